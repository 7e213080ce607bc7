// The persistent pool. Threads are started on demand, once, and then wait
// for work; a call queues one job, wakes at most as many threads as it has
// chunks beyond its own first, takes chunks itself alongside them, and
// returns when every thread that joined has left the job. Chunks go out in
// ascending order from one atomic counter, so the threads that free up
// first take the next ones; which thread runs a chunk never changes what it
// computes. Each thread that joins a job takes the next seat (1, 2, ...;
// the caller's is 0) and keeps it until it leaves, so work can keep state
// per seat without a lock.
//
// A forked child has none of its parent's threads: the fork handlers below
// abandon the parent's pool in the child, which starts its own on first use.
#include "pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace ardolin::batch {

namespace {

// More threads than this never pay off; a larger request is taken as this.
constexpr int kMaxThreads = 256;
// Chunks per thread: enough that the slowest thread's last chunk is a small
// share of its work.
constexpr std::int64_t kChunksPerThread = 32;

struct Job {
  const Work *work = nullptr;
  std::int64_t chunks = 0;
  std::atomic<std::int64_t> next{0};
  // Guarded by the pool's lock.
  int seats = 0;   // threads that may still join
  int joined = 0;  // threads that joined: their seats are 1 .. joined
  int inside = 0;  // threads that joined and have not left
  std::condition_variable left;
  // The first failure in chunk order.
  std::mutex failure_lock;
  std::int64_t failed_chunk = std::numeric_limits<std::int64_t>::max();
  int failure = ARDOLIN_BATCH_OK;
};

struct Pool {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Job *> queue;
  int threads = 0;
  Pool *retired = nullptr;  // the next abandoned pool, in a forked child
};

// The pool of this process, created on first use and never destroyed: its
// threads may still be waiting on it while the process exits.
std::atomic<Pool *> the_pool{nullptr};
std::mutex creation_lock;
Pool *abandoned = nullptr;  // the pools of the parents of a forked child
thread_local bool on_pool_thread = false;

void drain(Job &job, int worker) {
  const Work &w = *job.work;
  for (;;) {
    const std::int64_t k = job.next.fetch_add(1, std::memory_order_relaxed);
    if (k >= job.chunks) return;
    const std::int64_t begin = k * w.chunk;
    const std::int64_t end = std::min(w.count, begin + w.chunk);
    const int status = w.run(w.context, begin, end, worker);
    if (status != ARDOLIN_BATCH_OK) {
      const std::lock_guard<std::mutex> hold(job.failure_lock);
      if (k < job.failed_chunk) {
        job.failed_chunk = k;
        job.failure = status;
      }
    }
  }
}

void serve(Pool *pool) {
  on_pool_thread = true;
  std::unique_lock<std::mutex> hold(pool->lock);
  for (;;) {
    pool->wake.wait(hold, [pool] { return !pool->queue.empty(); });
    Job *job = pool->queue.front();
    if (--job->seats == 0) pool->queue.pop_front();
    const int worker = ++job->joined;
    ++job->inside;
    hold.unlock();
    drain(*job, worker);
    hold.lock();
    // The caller frees the job once the last thread inside has left; it
    // cannot wake before this thread releases the lock.
    if (--job->inside == 0) job->left.notify_one();
  }
}

void prepare_fork() {
  creation_lock.lock();
  Pool *pool = the_pool.load();
  if (pool != nullptr) pool->lock.lock();
}

void after_fork_in_parent() {
  Pool *pool = the_pool.load();
  if (pool != nullptr) pool->lock.unlock();
  creation_lock.unlock();
}

// The child has only the thread that forked: the parent's pool, its lock
// held since prepare_fork and its threads absent, is set aside (kept
// reachable, never used again) and the child's first call makes its own.
// Nothing is allocated here.
void after_fork_in_child() {
  Pool *pool = the_pool.load();
  if (pool != nullptr) {
    pool->retired = abandoned;
    abandoned = pool;
    the_pool.store(nullptr);
  }
  on_pool_thread = false;
  creation_lock.unlock();
}

Pool *pool() {
  Pool *p = the_pool.load(std::memory_order_acquire);
  if (p != nullptr) return p;
  const std::lock_guard<std::mutex> hold(creation_lock);
  p = the_pool.load();
  if (p == nullptr) {
    static const bool registered =
        pthread_atfork(prepare_fork, after_fork_in_parent, after_fork_in_child) == 0;
    (void)registered;
    p = new (std::nothrow) Pool;
    the_pool.store(p, std::memory_order_release);
  }
  return p;
}

// Starts threads until the pool has wanted of them or no more can be had;
// returns how many it has. Called with the pool's lock held.
int grow(Pool &p, int wanted) {
  while (p.threads < wanted) {
    try {
      std::thread(serve, &p).detach();
    } catch (...) {
      break;
    }
    ++p.threads;
  }
  return p.threads;
}

int count_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(hw);
}

}  // namespace

int resolve_threads(int requested) {
  const int t = requested > 0 ? requested : ardolin_batch_default_threads();
  return std::min(t, kMaxThreads);
}

std::int64_t chunk_size(std::int64_t count, int threads, std::int64_t grain) {
  if (threads <= 1 || count <= grain) return std::max<std::int64_t>(count, 1);
  const std::int64_t target = threads * kChunksPerThread;
  return std::max(grain, (count + target - 1) / target);
}

int run_chunks(const Work &work, int threads) noexcept {
  if (work.count <= 0) return ARDOLIN_BATCH_OK;
  Job job;
  job.work = &work;
  job.chunks = (work.count + work.chunk - 1) / work.chunk;
  const std::int64_t helpers = std::min<std::int64_t>(threads, job.chunks) - 1;
  Pool *p = helpers > 0 && !on_pool_thread ? pool() : nullptr;
  if (p == nullptr) {
    drain(job, 0);
    return job.failure;
  }
  int woken = 0;
  {
    const std::lock_guard<std::mutex> hold(p->lock);
    woken = std::min(grow(*p, static_cast<int>(helpers)), static_cast<int>(helpers));
    if (woken > 0) {
      try {
        p->queue.push_back(&job);
      } catch (...) {
        woken = 0;
      }
    }
    job.seats = woken;
  }
  for (int i = 0; i < woken; ++i) p->wake.notify_one();
  drain(job, 0);
  std::unique_lock<std::mutex> hold(p->lock);
  if (job.seats > 0) {
    // Threads that never came are no longer wanted.
    p->queue.erase(std::find(p->queue.begin(), p->queue.end(), &job));
    job.seats = 0;
  }
  job.left.wait(hold, [&job] { return job.inside == 0; });
  return job.failure;
}

}  // namespace ardolin::batch

extern "C" int ardolin_batch_default_threads(void) {
  // Read once: the count of cores this process may run on.
  static const int cores = ardolin::batch::count_cores();
  return cores;
}
