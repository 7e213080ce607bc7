// The pool for the layers above (ardolin_batch_parallel): every chunk once,
// worker indices that a workspace per worker can rely on, the thread count
// read as for every operation, failures and exceptions reported in chunk
// order, and threads that persist from call to call.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ardolin/batch.h"
#include "ardolin/batch_pool.h"

namespace {

// What each chunk saw: how often it ran, on which worker and thread.
struct Record {
  explicit Record(int64_t chunks)
      : runs(static_cast<std::size_t>(chunks)), worker(runs.size()), thread(runs.size()) {}
  std::vector<std::atomic<int>> runs;
  std::vector<int> worker;
  std::vector<std::thread::id> thread;
  // A little work per chunk, so pool threads have time to join.
  std::atomic<double> sink{0.0};
};

int record(void *context, int64_t chunk, int worker) {
  auto &r = *static_cast<Record *>(context);
  const auto k = static_cast<std::size_t>(chunk);
  r.runs[k].fetch_add(1);
  r.worker[k] = worker;
  r.thread[k] = std::this_thread::get_id();
  double x = 0.0;
  for (int i = 0; i < 2000; ++i) x += 1.0 / (1.0 + i + static_cast<double>(chunk));
  r.sink.store(x);
  return ARDOLIN_BATCH_OK;
}

struct Shape {
  int64_t chunks;
  int threads;
};

// Named in test output by its fields (GoogleTest would otherwise print the
// struct's bytes, padding included).
void PrintTo(const Shape &s, std::ostream *os) {
  *os << s.chunks << " chunks on " << s.threads << " threads";
}

class PoolShapes : public testing::TestWithParam<Shape> {};

TEST_P(PoolShapes, EveryChunkOnceOnWorkersThatEachOwnOneThread) {
  const auto [chunks, threads] = GetParam();
  Record r(chunks);
  ASSERT_EQ(ardolin_batch_parallel(chunks, threads, record, &r), ARDOLIN_BATCH_OK);
  const int workers = ardolin_batch_workers(threads);
  std::map<int, std::thread::id> owner;
  for (int64_t k = 0; k < chunks; ++k) {
    const auto i = static_cast<std::size_t>(k);
    ASSERT_EQ(r.runs[i].load(), 1) << "chunk " << k;
    ASSERT_GE(r.worker[i], 0);
    ASSERT_LT(r.worker[i], workers);
    ASSERT_LT(r.worker[i], chunks);
    // The caller is worker 0; any other worker index is one pool thread.
    if (r.worker[i] == 0) {
      EXPECT_EQ(r.thread[i], std::this_thread::get_id());
    }
    const auto [at, fresh] = owner.emplace(r.worker[i], r.thread[i]);
    EXPECT_EQ(at->second, r.thread[i]) << "worker " << r.worker[i] << " on two threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, PoolShapes,
                         testing::Values(Shape{0, 4}, Shape{1, 8}, Shape{2, 8}, Shape{57, 1},
                                         Shape{57, 3}, Shape{1000, 8}, Shape{1000, 0},
                                         Shape{300, -2}, Shape{700, 1 << 30}));

TEST(Pool, WorkersAreTheThreadCountOfEveryOperation) {
  const int cores = ardolin_batch_default_threads();
  const std::pair<int, int> cases[] = {{1, 1},
                                       {7, 7},
                                       {256, 256},
                                       {257, 256},
                                       {1 << 30, 256},
                                       {0, std::min(cores, 256)},
                                       {-1, std::min(cores, 256)}};
  for (const auto &[threads, workers] : cases) {
    EXPECT_EQ(ardolin_batch_workers(threads), workers) << "threads " << threads;
  }
}

struct Failing {
  std::atomic<int> runs{0};
};

int fail_some(void *context, int64_t chunk, int /*worker*/) {
  static_cast<Failing *>(context)->runs.fetch_add(1);
  if (chunk == 13) return -3;
  if (chunk == 40 || chunk == 700) return -5;
  if (chunk == 41) throw std::bad_alloc();
  if (chunk == 42) throw std::runtime_error("not from the pool");
  return ARDOLIN_BATCH_OK;
}

int throw_late(void *, int64_t chunk, int) {
  if (chunk >= 90) throw std::runtime_error("late");
  return ARDOLIN_BATCH_OK;
}

TEST(Pool, FailuresAndExceptionsComeBackInChunkOrder) {
  for (int threads : {1, 2, 8, 0}) {
    Failing f;
    EXPECT_EQ(ardolin_batch_parallel(1000, threads, fail_some, &f), -3) << threads;
    EXPECT_EQ(f.runs.load(), 1000) << "every chunk runs despite failures";
    EXPECT_EQ(ardolin_batch_parallel(100, threads, throw_late, nullptr), ARDOLIN_BATCH_NO_MEMORY);
  }
}

int never(void *, int64_t, int) {
  ADD_FAILURE() << "called";
  return ARDOLIN_BATCH_OK;
}

TEST(Pool, RefusesWhatNoCallCanTake) {
  EXPECT_EQ(ardolin_batch_parallel(-1, 4, never, nullptr), ARDOLIN_BATCH_BAD_ARGUMENT);
  EXPECT_EQ(ardolin_batch_parallel(10, 4, nullptr, nullptr), ARDOLIN_BATCH_BAD_ARGUMENT);
  EXPECT_EQ(ardolin_batch_parallel(0, 4, never, nullptr), ARDOLIN_BATCH_OK);
}

// A work function that runs a call of its own: the inner call completes with
// its own worker indices, whether it runs on the caller or on a pool thread.
struct Nested {
  std::atomic<int64_t> sum{0};
  std::atomic<int> bad_worker{0};
};

int inner(void *context, int64_t chunk, int worker) {
  auto &n = *static_cast<Nested *>(context);
  if (worker >= ardolin_batch_workers(4)) n.bad_worker.fetch_add(1);
  n.sum.fetch_add(chunk);
  return ARDOLIN_BATCH_OK;
}

int outer(void *context, int64_t /*chunk*/, int /*worker*/) {
  return ardolin_batch_parallel(50, 4, inner, context);
}

TEST(Pool, CallsFromInsideWorkComplete) {
  Nested n;
  ASSERT_EQ(ardolin_batch_parallel(20, 4, outer, &n), ARDOLIN_BATCH_OK);
  EXPECT_EQ(n.sum.load(), 20 * (49 * 50 / 2));
  EXPECT_EQ(n.bad_worker.load(), 0);
}

long threads_of_this_process() {
  long count = 0;
  for ([[maybe_unused]] const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST(Pool, ThreadsPersistFromCallToCall) {
  Record first(200);
  ASSERT_EQ(ardolin_batch_parallel(200, 4, record, &first), ARDOLIN_BATCH_OK);
  const long started = threads_of_this_process();
  EXPECT_GE(started, 4) << "the caller and three pool threads";
  for (int call = 0; call < 5; ++call) {
    Record r(200);
    ASSERT_EQ(ardolin_batch_parallel(200, 4, record, &r), ARDOLIN_BATCH_OK);
    EXPECT_EQ(threads_of_this_process(), started) << "call " << call;
  }
}

}  // namespace
