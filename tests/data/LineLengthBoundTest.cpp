// The line reader hands out every line whole, as written, however the file
// arrives (by path or through a pipe, in pieces of any size), and stops at
// a line longer than its bound instead of holding it all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/LineReader.h"
#include "tests/TestUtil.h"

namespace {

// The lines of content as the reader should give them: cut at each line
// feed, without it; a last line without its line feed is a line too.
std::vector<std::string> SplitLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t feed; (feed = content.find('\n', start)) != std::string::npos; start = feed + 1) {
    lines.push_back(content.substr(start, feed - start));
  }
  if (start < content.size()) lines.push_back(content.substr(start));
  return lines;
}

struct Read {
  std::vector<std::string> lines;
  bool failed = false;
  std::string err;
};

Read ReadAll(const std::string& path, long long max_line) {
  Read read;
  LineReader reader;
  testing::internal::CaptureStderr();
  if (reader.Open(path)) {
    reader.set_max_line(max_line);
    std::string_view line;
    while (reader.ReadLine(&line)) {
      // The NUL after each line is part of the reader's contract.
      EXPECT_EQ(line.data()[line.size()], '\0');
      read.lines.emplace_back(line);
      EXPECT_EQ(reader.line_number(), static_cast<long long>(read.lines.size()));
    }
    read.failed = reader.failed();
  }
  read.err = testing::internal::GetCapturedStderr();
  return read;
}

// Lines of every length from none to a few times the reader's read size,
// with NUL bytes, carriage returns and bytes above 127 in them.
std::string RandomContent(unsigned seed, bool final_feed) {
  std::mt19937 rng(seed);
  const char bytes[] = {'a', 'b', ' ', '\t', '\r', '\0', '\xC3', ':', '7'};
  std::string content;
  for (int k = 0; k < 60; ++k) {
    const unsigned pick = rng() % 10;
    const size_t length = pick == 0 ? 0 : pick < 8 ? rng() % 200 : (1u << 20) - 2 + rng() % (5u << 20);
    for (size_t i = 0; i < length; ++i) content += bytes[rng() % sizeof(bytes)];
    content += '\n';
  }
  content += "last";
  if (final_feed) content += '\n';
  return content;
}

TEST(LineLengthBoundTest, EveryLineAsWrittenByPathAndThroughAPipe) {
  testutil::TempDir dir;
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    const std::string content = RandomContent(seed, seed == 1);
    const std::vector<std::string> expected = SplitLines(content);
    testutil::WriteFile(dir.File("lines.txt"), content);
    const Read by_path = ReadAll(dir.File("lines.txt"), LineReader::kDefaultMaxLine);
    EXPECT_FALSE(by_path.failed);
    EXPECT_EQ(by_path.err, "");
    EXPECT_TRUE(by_path.lines == expected);

    // A FIFO written in pieces of random sizes: reads return what is there.
    const std::string fifo = dir.File("fifo" + std::to_string(seed));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&content, &fifo, seed] {
      std::mt19937 rng(seed);
      FILE* out = std::fopen(fifo.c_str(), "w");
      ASSERT_NE(out, nullptr);
      for (size_t at = 0; at < content.size();) {
        const size_t piece = std::min(content.size() - at, static_cast<size_t>(1 + rng() % 300000));
        std::fwrite(content.data() + at, 1, piece, out);
        std::fflush(out);
        at += piece;
      }
      std::fclose(out);
    });
    const Read once = ReadAll(fifo, LineReader::kDefaultMaxLine);
    writer.join();
    EXPECT_FALSE(once.failed);
    EXPECT_TRUE(once.lines == expected);
  }
}

TEST(LineLengthBoundTest, ALineLongerThanTheBoundEndsTheRead) {
  struct Case {
    std::string name;
    std::string content;
    long long max_line;
    size_t lines_read;  // before the error
    std::string err;    // after "PATH:", empty for none
  };
  const std::string mib(1 << 20, 'x');
  const std::vector<Case> cases = {
      {"lines of the bound", "abcd\n\nabcd\nab", 4, 4, ""},
      {"one byte more", "abcd\nabcde\nabcd\n", 4, 1, "2: line longer than 4 bytes (raise it with -maxline)\n"},
      {"last line without its feed", "abcd\nabcde", 4, 1, "2: line longer than 4 bytes (raise it with -maxline)\n"},
      // The bound is in bytes; a carriage return is one.
      {"carriage return", "abc\r\nabcd\r\n", 4, 1, "2: line longer than 4 bytes (raise it with -maxline)\n"},
      {"long lines within the bound", mib + mib + "\n" + mib + "\nx\n", 2 << 20, 3, ""},
      {"long line past the bound", "x\n" + mib + mib + mib + "\nx\n", 2 << 20, 1,
       "2: line longer than 2097152 bytes (raise it with -maxline)\n"},
      {"bound of one byte", "a\n\nab\n", 1, 2, "3: line longer than 1 bytes (raise it with -maxline)\n"},
  };
  testutil::TempDir dir;
  const std::string path = dir.File("lines.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::WriteFile(path, c.content);
    const Read read = ReadAll(path, c.max_line);
    EXPECT_EQ(read.lines.size(), c.lines_read);
    EXPECT_EQ(read.failed, !c.err.empty());
    EXPECT_EQ(read.err, c.err.empty() ? "" : path + ":" + c.err);
  }
}

// A file without line ends at all: the read stops once the bound is passed.
TEST(LineLengthBoundTest, ADeviceWithoutLineEndsStopsAtTheBound) {
  const Read read = ReadAll("/dev/zero", 3 << 20);
  EXPECT_TRUE(read.lines.empty());
  EXPECT_TRUE(read.failed);
  EXPECT_EQ(read.err, "/dev/zero:1: line longer than 3145728 bytes (raise it with -maxline)\n");
}

}  // namespace
