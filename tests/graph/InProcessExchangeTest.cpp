#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "graph/InProcessExchange.h"

namespace {

// Between two parts the values arrive in the order sent, whatever the
// other senders do; each round of changes gives every part the largest of
// that round, not of another.
TEST(InProcessExchangeTest, LettersKeepTheirOrderAndRoundsTheirChanges) {
  const int parts = 3;
  const int rounds = 50;
  InProcessExchange exchange(parts);
  std::vector<std::vector<double>> seen(parts);
  std::vector<std::thread> threads;
  for (int p = 0; p < parts; ++p) {
    threads.emplace_back([&, p] {
      MessageExchange* me = exchange.endpoint(p);
      for (int round = 0; round < rounds; ++round) {
        // Parts 0 and 1 send part 2 letters of sizes 1 and 2.
        if (p < 2) {
          const std::vector<double> letter(p + 1, 100.0 * p + round);
          me->Send(2, letter.data(), letter.size());
        } else {
          for (int from : {1, 0}) {
            std::vector<double> letter(from + 1, -1.0);
            me->Receive(from, letter.data(), letter.size());
            seen[p].insert(seen[p].end(), letter.begin(), letter.end());
          }
        }
        // The largest change is round's own, on part round % 3.
        seen[p].push_back(me->LargestChange(p == round % parts ? 1.0 + round : 0.5 * round / rounds));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int p = 0; p < parts; ++p) {
    std::vector<double> expected;
    for (int round = 0; round < rounds; ++round) {
      if (p == 2) expected.insert(expected.end(), {100.0 + round, 100.0 + round, 0.0 + round});
      expected.push_back(1.0 + round);
    }
    EXPECT_EQ(seen[p], expected) << "part " << p;
  }
}

// A part that failed leaves its peers nothing to wait for: abandoning the
// exchange ends a wait for a letter and a wait for the changes, and those
// to come.
TEST(InProcessExchangeTest, AbandonEndsEveryWait) {
  InProcessExchange exchange(3);
  bool receive_ended = false;
  bool reduce_ended = false;
  std::thread receiver([&] {
    double value = 0.0;
    try {
      exchange.endpoint(0)->Receive(1, &value, 1);
    } catch (const std::runtime_error&) {
      receive_ended = true;
    }
  });
  std::thread reducer([&] {
    try {
      exchange.endpoint(2)->LargestChange(1.0);
    } catch (const std::runtime_error&) {
      reduce_ended = true;
    }
  });
  exchange.Abandon();
  receiver.join();
  reducer.join();
  EXPECT_TRUE(receive_ended);
  EXPECT_TRUE(reduce_ended);
  double value = 0.0;
  EXPECT_THROW(exchange.endpoint(1)->Receive(0, &value, 1), std::runtime_error);
}

// Both sides list the same messages; a letter of another size than the
// receiver expects is refused rather than read past.
TEST(InProcessExchangeTest, LetterOfAnotherSizeIsRefused) {
  InProcessExchange exchange(2);
  const double sent[2] = {1.0, 2.0};
  exchange.endpoint(0)->Send(1, sent, 2);
  double got[3] = {0.0, 0.0, 0.0};
  EXPECT_THROW(exchange.endpoint(1)->Receive(0, got, 3), std::logic_error);
}

}  // namespace
