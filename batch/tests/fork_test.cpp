// A forked child has none of its parent's threads: the pool must start its
// own there on first use and give the same results.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "ardolin/batch.h"

namespace {

std::vector<double> fit(int pixels, int n) {
  std::vector<double> in(static_cast<std::size_t>(pixels) * n);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.2 + 0.5 * ((i * 37) % 17) / 17.0;
  std::vector<double> out(in.size());
  if (ardolin_batch_asymgauss(pixels, n, in.data(), 0.3, 0, 1, out.data(), ARDOLIN_GAPS_NAN, 4) != 0) out.clear();
  return out;
}

TEST(Batch, ForkedChildStartsItsOwnThreads) {
  const std::vector<double> parent = fit(64, 20);  // the parent's pool is running now
  ASSERT_FALSE(parent.empty());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Twice: the child's own pool is started, then reused.
    const bool same = fit(64, 20) == parent && fit(64, 20) == parent;
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child did not finish";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's results differ";
  EXPECT_EQ(fit(64, 20), parent);
}

}  // namespace
