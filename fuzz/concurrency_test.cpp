// Every operation that may run on several threads at once, called from many
// threads at the same moment on shared read-only inputs: each thread's
// results must equal, bit for bit, what one thread computed alone first.
// Under ThreadSanitizer (the tsan preset) this also shows that the calls
// share no data. The batch layer is driven the same way: several stack calls
// at once, each splitting its stack over threads of its own, the quality-word
// decoders included (the batch layer serialises them).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "support.hpp"

namespace {

using testing_support::random_series;
using testing_support::same_bits;

// Each job runs kThreads * kRounds = 16 times at once, after one run alone for the expected
// result.
constexpr int kThreads = 8;
constexpr int kRounds = 2;

// One operation call on fixed inputs, its result as doubles (ints widened).
struct Job {
  std::string name;
  // Several threads call the same object at the same time, so a job may write only to its own
  // locals and must return a fresh vector on each call.
  std::function<std::vector<double>()> run;
};

// A double holds every 32-bit int exactly, so comparing the widened results loses nothing.
std::vector<double> widen(const std::vector<int> &v) { return {v.begin(), v.end()}; }

// The shared inputs: read by every thread, written by none.
struct Inputs {
  std::vector<std::vector<double>> series;  // with NaN, zeros, gap markers
  std::vector<std::vector<double>> clean;   // no NaN: runAVG prints nothing
  std::vector<int> dates;
  std::vector<int> years;
  const double coefficients[5] = {-0.0857, 0.3429, 0.4857, 0.3429, -0.0857};
};

// The function-local static is built once, even if several threads arrive together, and lives to
// the end of the program. Jobs can therefore keep pointers into it.
const Inputs &inputs() {
  static const Inputs in = [] {
    Inputs v;
    // A fixed seed, so a failing run can be repeated. Both sets draw from this one generator, so
    // adding or reordering draws changes the series that follow.
    std::mt19937_64 rng(20240601);
    for (const std::size_t n : {23U, 36U, 46U}) {
      v.series.push_back(random_series(rng, n, true));
      v.clean.push_back(random_series(rng, n, false));
    }
    for (int yy : {0, 4, 80, 81, 96, 99}) {
      for (int mm : {1, 2, 3, 12}) {
        // Packs year, month and day 15 as yymmdd: 96 and 2 give 960215, while year 0 and month 1
        // give just 115. Six years by four months make 24 dates.
        v.dates.push_back(yy * 10000 + mm * 100 + 15);
      }
    }
    // 53 multiples of four, among them 1900 and 2100, which are not leap years in the Gregorian
    // calendar, and 2000, which is. The negative year added after them makes 54.
    for (int y = 1896; y <= 2104; y += 4) v.years.push_back(y);
    v.years.push_back(-400);
    return v;
  }();
  return in;
}

std::vector<Job> core_jobs() {
  const Inputs &in = inputs();
  std::vector<Job> jobs;
  for (std::size_t k = 0; k < in.series.size(); ++k) {
    // These point into the static inputs, not into locals, so the jobs stay valid after this
    // function returns.
    const std::vector<double> *s = &in.series[k];
    const std::vector<double> *c = &in.clean[k];
    const int n = static_cast<int>(s->size());
    const std::string tag = std::to_string(n);
    // n is captured by value because the operations take it by address: each job passes the
    // address of its own copy, not of a loop variable that is gone by then.
    jobs.push_back({"bise " + tag, [s, n] {
                      const int w = 3;
                      std::vector<double> out(s->size());
                      bise(&n, s->data(), &w, out.data());
                      return out;
                    }});
    jobs.push_back({"runAVG " + tag, [c, n] {
                      const int w = 5;
                      std::vector<double> out(c->size());
                      runAVG(&n, c->data(), &w, out.data());
                      return out;
                    }});
    // Capturing in by reference is sound here, since it names the static object and not something
    // on this function's stack.
    jobs.push_back({"SavGol " + tag, [s, n, &in] {
                      const int count = 5;
                      std::vector<double> out(s->size());
                      SavGol(&n, s->data(), in.coefficients, &count, out.data());
                      return out;
                    }});
    jobs.push_back({"gauss " + tag, [s, n] {
                      const double scale = 0.1;
                      const double offset = 0.05;
                      std::vector<double> out(s->size());
                      gauss(&n, s->data(), nullptr, &scale, &offset, out.data());
                      return out;
                    }});
    jobs.push_back({"sigmoid " + tag, [s, n] {
                      const double base = 0.1;
                      const double amp = 0.6;
                      std::vector<double> out(s->size());
                      sigmoid(&n, s->data(), &base, &amp, out.data());
                      return out;
                    }});
    jobs.push_back({"sort and condition " + tag, [s, n] {
                      std::vector<int> index(s->size());
                      sort(s->data(), index.data(), n);
                      std::vector<double> r = widen(index);
                      // Compares the series with itself shifted by one. The count is n - 1 so that
                      // the shifted pointer stops at the last element: 22 pairs for the series of
                      // 23.
                      r.push_back(condition(s->data(), s->data() + 1, n - 1));
                      r.push_back(maximum(s->data(), n));
                      return r;
                    }});
  }
  // The asymmetric fit costs most: one series keeps the test quick.
  const std::vector<double> *a = &in.series[0];
  jobs.push_back({"asymgauss", [a] {
                    const int n = static_cast<int>(a->size());
                    const double scale = 0.1;
                    const double offset = 0.05;
                    std::vector<double> out(a->size());
                    asymgauss(&n, a->data(), nullptr, &scale, &offset, out.data());
                    return out;
                  }});
  jobs.push_back({"model curves", [] {
                    // The curves go into one buffer at offsets 0, 30 and 60, so a generator that
                    // writes past its 30 values can disturb the next curve's part.
                    std::vector<double> out(90);  // three curves of 30
                    gaussianfct(12, 0.1, 1.5, 0.05, 30, out.data());
                    asymgaussianfct(12, 0.1, 0.2, 1.5, 0.05, 30, out.data() + 30);
                    sigmoidfct(0.1, 0.6, 0.3, 20.0, 30, out.data() + 60);
                    return out;
                  }});
  jobs.push_back({"dates", [&in] {
                    std::vector<double> r;
                    for (const int d : in.dates) {
                      int doy = 0;
                      int days = 0;
                      date2doy(&d, &doy);
                      getDaysCount(&d, &days);
                      r.push_back(doy);
                      r.push_back(days);
                    }
                    for (const int y : in.years) {
                      r.push_back(isLeap(y));
                      // The remainder gives a two-digit year: 1896 becomes 96, and -400 becomes 0.
                      r.push_back(getFullYear(y % 100));
                    }
                    return r;
                  }});
  return jobs;
}

// Runs every job on kThreads threads at once, kRounds times each (each
// thread in its own order), and compares with the single-threaded results.
void run_together(const std::vector<Job> &jobs) {
  std::vector<std::vector<double>> expected;
  expected.reserve(jobs.size());
  // The reference results are computed before any thread starts, so they cannot depend on how
  // calls interleave.
  for (const Job &job : jobs) expected.push_back(job.run());

  // Every slot exists before the threads start, and each thread writes only under its own t.
  // Nothing is resized while they run, so no lock is needed.
  std::vector<std::vector<std::vector<double>>> got(
      kThreads, std::vector<std::vector<double>>(jobs.size() * kRounds));
  // Holds each thread until all eight have arrived. Without it the first could finish its jobs
  // before the last was created, and few calls would overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The other names are captured by
    // reference, which holds because the threads are joined before this function returns.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        for (std::size_t k = 0; k < jobs.size(); ++k) {
          // Shifts the starting job by three per thread, so that different operations overlap, and
          // wraps round: with the 11 batch jobs thread 4 starts at 12 % 11 = 1. Each round still
          // visits every job once.
          const std::size_t j = (k + static_cast<std::size_t>(t) * 3) % jobs.size();
          // Stored under the job number j and not the step k, so that results line up with
          // expected whatever the thread's order. Round 1 follows round 0 in the same row.
          got[t][r * jobs.size() + j] = jobs[j].run();
        }
      }
    });
  }
  // The joins must come before the comparison: they make the threads' writes visible here and end
  // all use of got.
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      for (std::size_t j = 0; j < jobs.size(); ++j) {
        // EXPECT rather than ASSERT lets the loops go on, so one run reports every job, thread and
        // round that differs.
        EXPECT_TRUE(same_bits(got[t][r * jobs.size() + j], expected[j]))
            << jobs[j].name << ", thread " << t << ", round " << r;
      }
    }
  }
}

TEST(Concurrency, CoreOperationsOnManyThreadsMatchOneThread) { run_together(core_jobs()); }

// A stack of pixels x n doubles built from the shared series.
struct Stack {
  int n = 23;
  std::int64_t pixels = 7;
  std::vector<double> data;
  explicit Stack(std::int64_t count = 7) : pixels(count) {
    // The same seed for every stack, so two stacks of the same count hold the same data. The last
    // test relies on this when it builds its own.
    std::mt19937_64 rng(77);
    for (std::int64_t p = 0; p < pixels; ++p) {
      const auto s = random_series(rng, static_cast<std::size_t>(n), false);
      // Series lie one after another, so series p starts at data[p * n].
      data.insert(data.end(), s.begin(), s.end());
    }
  }
};

std::vector<Job> batch_jobs() {
  // Static because the jobs keep a pointer to it and run after this function has returned.
  static const Stack stack;
  const Stack *st = &stack;
  const std::size_t total = stack.data.size();
  constexpr int kInner = 3;  // each batch call splits its stack over 3 threads
  std::vector<Job> jobs;
  // Turns a batch call into a job. The buffer has room for the whole stack, 7 * 23 = 161 values,
  // and the status is appended, so a call that returns another status under load also fails the
  // comparison.
  const auto series_job = [&](const std::string &name,
                              std::function<int(const double *, double *)> call) {
    // call is copied into the job, since the parameter ends with this helper. The job starts each
    // run with a zeroed buffer of its own.
    jobs.push_back({name, [call, st, total] {
                      std::vector<double> out(total);
                      const int rc = call(st->data.data(), out.data());
                      out.push_back(rc);
                      return out;
                    }});
  };
  const int n = stack.n;
  const std::int64_t p = stack.pixels;
  static const double coef[5] = {-0.0857, 0.3429, 0.4857, 0.3429, -0.0857};
  // This must stay the first job, with window 3 and the marker for gaps: the last test takes it as
  // jobs[0] and compares it with direct calls of bise.
  series_job("batch bise", [=](const double *in, double *out) {
    return ardolin_batch_bise(p, n, in, 3, out, ARDOLIN_GAPS_MARKER, kInner);
  });
  series_job("batch runavg", [=](const double *in, double *out) {
    return ardolin_batch_runavg(p, n, in, 5, out, ARDOLIN_GAPS_MARKER, kInner);
  });
  series_job("batch savgol", [=](const double *in, double *out) {
    return ardolin_batch_savgol(p, n, in, coef, 5, out, ARDOLIN_GAPS_MARKER, kInner);
  });
  series_job("batch gauss", [=](const double *in, double *out) {
    return ardolin_batch_gauss(p, n, in, 0.1, 0.05, 0, out, ARDOLIN_GAPS_MARKER, kInner);
  });
  // Fits only two of the seven series because this fit costs most. The call covers 46 of the 161
  // values; the others start at zero and are compared too.
  series_job("batch asymgauss", [=](const double *in, double *out) {
    return ardolin_batch_asymgauss(2, n, in, 0.1, 0.05, 0, out, ARDOLIN_GAPS_MARKER, kInner);
  });
  series_job("batch sigmoid", [=](const double *in, double *out) {
    return ardolin_batch_sigmoid(p, n, in, 0.1, 0.6, 0, out, ARDOLIN_GAPS_MARKER, kInner);
  });
  series_job("batch asymgauss, NaN gaps, min_valid", [=](const double *in, double *out) {
    return ardolin_batch_asymgauss(p, n, in, 0.3, 0.0, 12, out, ARDOLIN_GAPS_NAN, kInner);
  });
  // A stack of many chunks for a filter, and the pipeline with a mask.
  static const Stack large(3000);
  // large is static and kInner a constant, so the lambda needs no capture. The result holds 3000 *
  // 23 = 69000 values and the status.
  jobs.push_back({"batch bise, 3000 series, NaN gaps", [] {
                    std::vector<double> out(large.data.size());
                    const int rc = ardolin_batch_bise(large.pixels, large.n, large.data.data(), 3,
                                                      out.data(), ARDOLIN_GAPS_NAN, kInner);
                    out.push_back(rc);
                    return out;
                  }});
  jobs.push_back({"batch pipeline", [] {
                    std::vector<double> quality(large.data.size());
                    for (std::size_t i = 0; i < quality.size(); ++i) {
                      // Spreads the index over 16-bit words without a random generator, so every
                      // run builds the same ones: 0, 31153, 62306, 27923 and so on. The mask keeps
                      // only the low 16 bits, so the width of size_t makes no difference.
                      quality[i] = static_cast<double>((i * 2654435761U) & 0xFFFFU);
                    }
                    ardolin_batch_pipeline steps;
                    // steps is uninitialised until this call, so the fields that the test chooses
                    // are set after it.
                    ardolin_batch_pipeline_defaults(&steps);
                    steps.mask = ARDOLIN_MASK_CLOUD | ARDOLIN_MASK_WATER;
                    steps.filter = ARDOLIN_FILTER_BISE;
                    steps.fit = ARDOLIN_FIT_GAUSS;
                    steps.min_valid = 6;
                    std::vector<double> out(large.data.size());
                    const int rc =
                        ardolin_batch_pipeline_run(400, large.n, large.data.data(), quality.data(),
                                                   &steps, out.data(), ARDOLIN_GAPS_NAN, kInner);
                    // The pipeline gets only the first 400 series, so the buffer is cut to their
                    // 9200 values before the status goes on the end.
                    out.resize(400 * static_cast<std::size_t>(large.n));
                    out.push_back(rc);
                    return out;
                  }});
  jobs.push_back({"batch decode and bits", [] {
                    std::vector<int> words;
                    // 71 words from 0 to 69790. The last five, from 65802 on, do not fit in 16
                    // bits.
                    for (int w = 0; w < 70000; w += 997) words.push_back(w);
                    const auto count = static_cast<std::int64_t>(words.size());
                    std::vector<int> land(words.size()), cloud(words.size()), day(words.size());
                    // 17 characters a word, all of them compared, not just the text up to a
                    // terminator. The two calls below take no thread count, unlike the other batch
                    // calls here.
                    std::vector<char> text(words.size() * 17);
                    const int rc1 = ardolin_batch_decode(count, words.data(), land.data(),
                                                         cloud.data(), day.data());
                    const int rc2 = ardolin_batch_bits(count, words.data(), text.data());
                    std::vector<double> r = widen(land);
                    r.insert(r.end(), cloud.begin(), cloud.end());
                    r.insert(r.end(), day.begin(), day.end());
                    r.insert(r.end(), text.begin(), text.end());
                    r.push_back(rc1);
                    r.push_back(rc2);
                    return r;
                  }});
  jobs.push_back({"batch dates and years", [] {
                    // Fetched inside the job, which is sound from any thread because the static is
                    // built only once. These are the same dates and years that the core job uses.
                    const Inputs &in = inputs();
                    const auto count = static_cast<std::int64_t>(in.dates.size());
                    std::vector<int> doy(in.dates.size()), days(in.dates.size());
                    const int rc1 = ardolin_batch_dates(count, in.dates.data(), doy.data(),
                                                        days.data(), kInner);
                    const auto yc = static_cast<std::int64_t>(in.years.size());
                    std::vector<int> leap(in.years.size()), full(in.years.size());
                    const int rc2 = ardolin_batch_is_leap(yc, in.years.data(), leap.data(), kInner);
                    const int rc3 =
                        ardolin_batch_full_year(yc, in.years.data(), full.data(), kInner);
                    std::vector<double> r = widen(doy);
                    r.insert(r.end(), days.begin(), days.end());
                    r.insert(r.end(), leap.begin(), leap.end());
                    r.insert(r.end(), full.begin(), full.end());
                    r.push_back(rc1);
                    r.push_back(rc2);
                    r.push_back(rc3);
                    return r;
                  }});
  return jobs;
}

// Threads nest here: eight callers run at once, and most jobs ask the batch layer for three
// threads each.
TEST(Concurrency, BatchCallsOnManyThreadsMatchOneThread) { run_together(batch_jobs()); }

// The batch results themselves are what one core call per series gives, so
// the comparison above is against the right thing.
TEST(Concurrency, BatchEqualsOneCallPerSeries) {
  const auto jobs = batch_jobs();
  // A second stack of the default seven series, equal to the one inside batch_jobs because count
  // and seed are the same.
  const Stack stack;
  const int n = stack.n;
  // Must match the window that the first batch job passes.
  const int w = 3;
  std::vector<double> want;
  for (std::int64_t p = 0; p < stack.pixels; ++p) {
    std::vector<double> out(static_cast<std::size_t>(n));
    bise(&n, stack.data.data() + p * n, &w, out.data());
    want.insert(want.end(), out.begin(), out.end());
  }
  want.push_back(0);  // the status
  // Relies on the order in batch_jobs, where bise comes first. Both sides hold 161 values and then
  // the status, so a failing status breaks the match even if the values agree.
  EXPECT_TRUE(same_bits(jobs[0].run(), want));
}

}  // namespace
