// A forked child has none of its parent's threads: the pool must start its
// own there on first use and give the same results.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "ardolin/batch.h"

namespace {

std::vector<double> fit(int pixels, int n) {
  std::vector<double> in(static_cast<std::size_t>(pixels) * n);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = 0.2 + 0.5 * static_cast<double>((i * 37) % 17) / 17.0;
  std::vector<double> out(in.size());
  if (ardolin_batch_asymgauss(pixels, n, in.data(), 0.3, 0, 1, out.data(), ARDOLIN_GAPS_NAN, 4) !=
      0)
    out.clear();
  return out;
}

long threads_of_this_process() {
  long count = 0;
  for ([[maybe_unused]] const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST(Batch, ForkedChildStartsItsOwnThreads) {
  const std::vector<double> parent = fit(64, 20);  // the parent's pool is running now
  ASSERT_FALSE(parent.empty());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child has none of the pool's threads (a sanitizer may keep one
    // of its own). A single series starts no thread; three series (three
    // chunks) start two, whatever the thread count asked.
    const long base = threads_of_this_process();
    if (base > 2) _exit(2);
    std::vector<double> one(20, 0.5);
    std::vector<double> three(60, 0.5);
    if (ardolin_batch_asymgauss(1, 20, one.data(), 0.3, 0, 1, one.data(), ARDOLIN_GAPS_NAN, 8) != 0)
      _exit(3);
    if (threads_of_this_process() != base) _exit(4);
    if (ardolin_batch_asymgauss(3, 20, three.data(), 0.3, 0, 1, three.data(), ARDOLIN_GAPS_NAN,
                                8) != 0)
      _exit(5);
    if (threads_of_this_process() != base + 2) _exit(6);
    // The child's own pool is started, then reused.
    const bool same = fit(64, 20) == parent && fit(64, 20) == parent;
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child did not finish";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the child's results differ; 2 to 6: its threads";
  EXPECT_EQ(fit(64, 20), parent);
}

}  // namespace
