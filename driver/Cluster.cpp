#include "driver/Cluster.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef LANTHIX_WITH_MPI
#include <mpi.h>
#endif

namespace {

// The variables the common launchers set in every process they start.
bool LaunchedByMpi() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

}  // namespace

#ifdef LANTHIX_WITH_MPI

bool Cluster::Start(int* argc, char*** argv) {
  if (started_ || !LaunchedByMpi()) return true;
  if (MPI_Init(argc, argv) != MPI_SUCCESS) {
    std::fprintf(stderr, "lanthix: cannot join the MPI job\n");
    return false;
  }
  started_ = true;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  return true;
}

void Cluster::Stop() {
  if (!started_) return;
  started_ = false;
  MPI_Finalize();
}

void Cluster::Abort(int status) {
  if (started_ && size_ > 1) MPI_Abort(MPI_COMM_WORLD, status);
}

void Cluster::Broadcast(int* values, int count) {
  if (size_ > 1) MPI_Bcast(values, count, MPI_INT, 0, MPI_COMM_WORLD);
}

void Cluster::Broadcast(double* values, int count) {
  if (size_ > 1) MPI_Bcast(values, count, MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

void Cluster::Send(int to, const char* bytes, long long length) {
  MPI_Send(&length, 1, MPI_LONG_LONG, to, 0, MPI_COMM_WORLD);
  for (long long done = 0; done < length; done += kPieceBytes) {
    const int piece = static_cast<int>(std::min<long long>(kPieceBytes, length - done));
    MPI_Send(bytes + done, piece, MPI_BYTE, to, 0, MPI_COMM_WORLD);
  }
}

void Cluster::Receive(int from, std::vector<char>* bytes) {
  long long length = 0;
  MPI_Recv(&length, 1, MPI_LONG_LONG, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  bytes->assign(static_cast<size_t>(length), 0);
  for (long long done = 0; done < length; done += kPieceBytes) {
    const int piece = static_cast<int>(std::min<long long>(kPieceBytes, length - done));
    MPI_Recv(bytes->data() + done, piece, MPI_BYTE, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  }
}

void Cluster::SumToRoot(double* values, int count) {
  if (size_ == 1) return;
  if (rank_ == 0) {
    MPI_Reduce(MPI_IN_PLACE, values, count, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  } else {
    MPI_Reduce(values, nullptr, count, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  }
}

void Cluster::GatherText(const std::string& text, std::vector<std::string>* all) {
  all->clear();
  if (size_ == 1) {
    all->push_back(text);
    return;
  }
  int length = static_cast<int>(text.size());
  std::vector<int> lengths(rank_ == 0 ? size_ : 0);
  MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::vector<int> starts(lengths.size());
  int total = 0;
  for (size_t p = 0; p < lengths.size(); ++p) {
    starts[p] = total;
    total += lengths[p];
  }
  std::vector<char> joined(total);
  MPI_Gatherv(text.data(), length, MPI_CHAR, joined.data(), lengths.data(), starts.data(), MPI_CHAR,
              0, MPI_COMM_WORLD);
  for (size_t p = 0; p < lengths.size(); ++p) all->emplace_back(joined.data() + starts[p], lengths[p]);
}

#else

// Built without MPI: one process, whatever started it.
bool Cluster::Start(int*, char***) {
  if (LaunchedByMpi()) {
    const char* size = std::getenv("OMPI_COMM_WORLD_SIZE");
    if (size != nullptr && std::atoi(size) > 1) {
      std::fprintf(stderr, "lanthix: built without MPI; every process trains alone\n");
    }
  }
  return true;
}

void Cluster::Stop() {}
void Cluster::Abort(int) {}
void Cluster::Broadcast(int*, int) {}
void Cluster::Broadcast(double*, int) {}
void Cluster::Send(int, const char*, long long) {}
void Cluster::Receive(int, std::vector<char>* bytes) { bytes->clear(); }
void Cluster::SumToRoot(double*, int) {}

void Cluster::GatherText(const std::string& text, std::vector<std::string>* all) {
  all->assign(1, text);
}

#endif
