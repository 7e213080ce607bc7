// The command under attack, end to end: odd names, two runs at once,
// inputs rewritten between a crash and a resume, journals tampered with,
// outputs that are inputs in disguise, types too small for the values, a
// full disk, signals. Every case ends with each input's bytes as they were
// before the command ran.
#include <ardolin/season.h>
#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <map>
#include <sstream>

#include "cli_support.hpp"
#include "dates.hpp"
#include "journal_format.hpp"

namespace {

using namespace cli_test;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::size_t count_lines(const std::string &s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

class Attack : public ::testing::Test {
 protected:
  void SetUp() override {
    write_tiff(dir / "a.tif", small_stack(4, 6, 10));
    remember();
  }
  // Each file there now is an input whose bytes must survive the test.
  // (The command's own files in a journal are not inputs; a test names
  // a file it puts there itself.)
  void remember() {
    for (const auto &e : fs::recursive_directory_iterator(dir.path())) {
      const bool in_journal = e.path().parent_path().extension() == ".partial";
      if (e.is_regular_file() && !in_journal) remember(e.path().string());
    }
  }
  void remember(const std::string &path) {
    inputs[path] = std::hash<std::string>{}(read_text(path));
  }
  void TearDown() override {
    for (const auto &[path, hash] : inputs) {
      ASSERT_TRUE(fs::exists(path)) << path << " was removed";
      EXPECT_EQ(std::hash<std::string>{}(read_text(path)), hash) << path << " was changed";
    }
  }
  std::string a() const { return dir / "a.tif"; }
  bool journal_exists(const std::string &out) const { return fs::exists(out + ".partial"); }

  TempDir dir;
  std::map<std::string, std::size_t> inputs;
};

// A file or folder that merely has a journal's name is never removed, even
// when it is the input itself.
TEST_F(Attack, AnythingNamedLikeAJournalIsLeftAlone) {
  fs::copy_file(a(), dir / "fit.tif.partial");
  fs::create_directory(dir / "other.tif.partial");
  write_text(dir / "other.tif.partial/notes.txt", "mine");
  remember(dir / "other.tif.partial/notes.txt");
  fs::create_directory(dir / "cwd");
  fs::create_directory(dir / "cwd/.partial");
  write_text(dir / "cwd/.partial/keep.txt", "mine too");
  remember();

  const Result self =
      run("bise --window 3 " + (dir / "fit.tif.partial") + " -o " + (dir / "fit.tif"));
  EXPECT_EQ(self.code, 1);
  EXPECT_NE(self.err.find("is not a journal of ardolin"), std::string::npos) << self.err;
  EXPECT_EQ(count_lines(self.err), 1u) << self.err;

  const Result folder = run("bise --window 3 " + a() + " -o " + (dir / "other.tif"));
  EXPECT_EQ(folder.code, 1);
  EXPECT_NE(folder.err.find(dir / "other.tif.partial"), std::string::npos) << folder.err;

  const Result empty = run("bise --window 3 " + a() + " -o ''", "cd " + (dir / "cwd") + " &&");
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.err.find("-o: no output name given"), std::string::npos) << empty.err;
}

// An input is never read from a journal, not even through a hard link.
TEST_F(Attack, AnInputInsideAJournalIsRefused) {
  ASSERT_NE(run_hooked("bise --window 3 " + a() + " -o " + (dir / "o.tif") + " --block-rows 1",
                       "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=2")
                .code,
            0);
  fs::copy_file(a(), dir / "o.tif.partial/mine.tif");
  fs::create_hard_link(a(), dir / "o.tif.partial/output-9.tif");
  remember(dir / "o.tif.partial/mine.tif");
  const Result inside =
      run("bise --window 3 " + (dir / "o.tif.partial/mine.tif") + " -o " + (dir / "o.tif"));
  EXPECT_EQ(inside.code, 1);
  EXPECT_NE(inside.err.find("an input is never read from a journal"), std::string::npos)
      << inside.err;
  const Result linked = run("bise --window 3 " + a() + " -o " + (dir / "o.tif"));
  EXPECT_EQ(linked.code, 1);
  EXPECT_NE(linked.err.find("is the same file as"), std::string::npos) << linked.err;
}

// A journal from before the marker existed is neither reused nor removed.
TEST_F(Attack, AJournalWithoutMarkerIsRefusedWithHowToRemoveIt) {
  fs::create_directory(dir / "o.tif.partial");
  write_text(dir / "o.tif.partial/run.txt", "ardolin journal 1\nbise window=3\n");
  write_text(dir / "o.tif.partial/block-00000000.bin", std::string(64, 'x'));
  remember(dir / "o.tif.partial/run.txt");
  remember(dir / "o.tif.partial/block-00000000.bin");
  for (const char *resume : {"", " --resume"}) {
    const Result r = run("bise --window 3 " + a() + " -o " + (dir / "o.tif") + resume);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("rm -r '" + (dir / "o.tif.partial") + "'"), std::string::npos) << r.err;
  }
  EXPECT_NE(run("clean " + (dir / "o.tif")).code, 0);
}

// While a run holds its journal, a second run writing the same output
// refuses at once and changes nothing of the first's.
TEST_F(Attack, ASecondRunOnTheSameOutputRefusesAtOnce) {
  const std::string out = dir / "o.tif";
  ASSERT_NE(run_hooked("asymgauss " + a() + " -o " + out + " --block-rows 1",
                       "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=3")
                .code,
            0);
  std::vector<std::string> before;
  for (const auto &e : fs::directory_iterator(out + ".partial"))
    before.push_back(read_text(e.path().string()));
  // The first run, still going: its lock is held.
  const int fd = ::open((out + ".partial/lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  for (const char *resume : {"", " --resume"}) {
    const Result second = run("asymgauss " + a() + " -o " + out + " --block-rows 1" + resume);
    EXPECT_EQ(second.code, 1);
    EXPECT_NE(second.err.find("another ardolin run is writing"), std::string::npos) << second.err;
  }
  EXPECT_NE(run("clean " + out).code, 0);
  std::vector<std::string> after;
  for (const auto &e : fs::directory_iterator(out + ".partial"))
    after.push_back(read_text(e.path().string()));
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(out));
  ::close(fd);
  const Result resumed = run("asymgauss " + a() + " -o " + out + " --block-rows 1 --resume");
  EXPECT_EQ(resumed.code, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("3 of 6 blocks were already done"), std::string::npos) << resumed.err;
}

// Two real runs at once: the second refuses while the first goes on to
// write its own output whole.
TEST_F(Attack, TwoRunsAtOnceNeverMix) {
  write_tiff(dir / "s.tif", small_stack(100, 200, 36));
  remember();
  const std::string exe = command_exe();
  const std::string out = dir / "o.tif";
  const std::string args =
      " asymgauss " + (dir / "s.tif") + " -o " + out + " --block-rows 1 --threads 1 --quiet";
  const pid_t first = ::fork();
  if (first == 0) {
    const std::string cmd = "exec " + exe + args + " 2>" + (dir / "first.err");
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  // The second starts once the first has its journal.
  for (int i = 0; i < 2000 && !fs::exists(out + ".partial/block-00000000.bin"); ++i) ::usleep(5000);
  const Result second = run(args);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(dir / "first.err");
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("another ardolin run is writing"), std::string::npos) << second.err;
  ASSERT_EQ(run(" asymgauss " + (dir / "s.tif") + " -o " + (dir / "whole.tif") + " --quiet").code,
            0);
  EXPECT_EQ(read_text(out), read_text(dir / "whole.tif"));
}

// An input rewritten after a crash, even with its old modification time
// put back, refuses the resume; so does one replaced by another file.
TEST_F(Attack, AResumeAfterTheInputChangedIsRefused) {
  const std::string out = dir / "o.tif";
  const std::string common = "bise --window 3 " + a() + " -o " + out + " --block-rows 1";
  ASSERT_NE(run_hooked(common, "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=2").code, 0);
  const auto mtime = fs::last_write_time(a());
  write_tiff(a(), small_stack(4, 6, 10, 3000));
  fs::last_write_time(a(), mtime);  // touch -r: the change time still moves
  remember();
  const Result r = run(common + " --resume");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(a() + ": changed since the unfinished run"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
  // Started again without --resume, the output is the new input's.
  const Result fresh = run(common);
  ASSERT_EQ(fresh.code, 0) << fresh.err;
  ASSERT_EQ(run("bise --window 3 " + a() + " -o " + (dir / "whole.tif")).code, 0);
  EXPECT_EQ(read_tiff(out).values, read_tiff(dir / "whole.tif").values);
}

// The files behind a VRT count as inputs for the resume as well.
TEST_F(Attack, AResumeAfterAFileBehindAVrtChangedIsRefused) {
  const std::string vrt =
      "<VRTDataset rasterXSize=\"4\" rasterYSize=\"6\"><VRTRasterBand dataType=\"Float64\" "
      "band=\"1\">"
      "<SimpleSource><SourceFilename relativeToVRT=\"1\">a.tif</SourceFilename>"
      "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>";
  write_text(dir / "v.vrt", vrt);
  remember();
  const std::string common =
      "bise --window 1 " + (dir / "v.vrt") + " -o " + (dir / "o.tif") + " --block-rows 1";
  ASSERT_NE(run_hooked(common, "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=2").code, 0);
  write_tiff(a(), small_stack(4, 6, 10, 3000));
  remember();
  const Result r = run(common + " --resume");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("a.tif: changed since the unfinished run"), std::string::npos) << r.err;
}

// A finished block whose record was overwritten in part or replaced by
// another block's, or whose strips in the unfinished output were
// overwritten, is computed again: the resumed output is the uninterrupted
// one.
TEST_F(Attack, TamperedBlocksAreComputedAgain) {
  const std::string common = "asymgauss --width-scale 0.2 " + a() + " --block-rows 1 -o ";
  ASSERT_EQ(run(common + (dir / "whole.tif")).code, 0);
  struct Case {
    const char *name;
    std::function<void(const std::string &)> tamper;
    const char *resumed;  // how far the resumed run finds the blocks done
  };
  const Case cases[] = {
      {"record",
       [](const std::string &j) {
         std::string b1 = read_text(j + "block-00000001.bin");
         ASSERT_GT(b1.size(), 40u);
         std::fill(b1.begin() + 36, b1.end(), '\x7f');
         write_text(j + "block-00000001.bin", b1);
       },
       "1 of 6 blocks"},
      {"moved",
       [](const std::string &j) {
         fs::copy_file(j + "block-00000002.bin", j + "block-00000003.bin",
                       fs::copy_options::overwrite_existing);
       },
       "3 of 6 blocks"},
      {"strips",
       [](const std::string &j) {
         // Block 2's strip, found where the strips of blocks 0 to 3 follow
         // one another with the sizes and checksums their records hold.
         std::vector<std::pair<std::uint64_t, std::uint64_t>> strips;
         for (const char *b : {"0", "1", "2", "3"}) {
           const std::string record = read_text(j + "block-0000000" + b + ".bin").substr(32);
           ASSERT_EQ(record.size(), 16u);
           std::uint64_t size = 0;
           std::uint64_t sum = 0;
           std::memcpy(&size, record.data(), 8);
           std::memcpy(&sum, record.data() + 8, 8);
           strips.emplace_back(size, sum);
         }
         std::string t = read_text(j + "output-0.tif");
         const auto follow = [&](std::size_t at) {
           for (const auto &[size, sum] : strips) {
             if (at + size > t.size() ||
                 ardolin::cli::journal::checksum(std::string_view(t).substr(at, size)) != sum)
               return false;
             at += size;
           }
           return true;
         };
         std::size_t at = 0;
         while (at < t.size() && !follow(at)) ++at;
         ASSERT_LT(at, t.size());
         at += strips[0].first + strips[1].first + strips[2].first / 2;
         std::fill_n(t.begin() + static_cast<long>(at), 4, '\x7f');
         write_text(j + "output-0.tif", t);
       },
       "2 of 6 blocks"},
  };
  for (const Case &c : cases) {
    const std::string out = dir / (std::string("o-") + c.name + ".tif");
    ASSERT_NE(run_hooked(common + out, "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=4").code, 0);
    c.tamper(out + ".partial/");
    const Result r = run(common + out + " --resume");
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("resumed, ") + c.resumed + " were already done"),
              std::string::npos)
        << c.name << ": " << r.err;
    EXPECT_EQ(read_text(out), read_text(dir / "whole.tif")) << c.name;
  }
}

// --overwrite never replaces a file the inputs read: behind a VRT, through
// a hard link or a symbolic link.
TEST_F(Attack, OverwriteNeverReplacesAFileAnInputReads) {
  write_text(dir / "v.vrt",
             "<VRTDataset rasterXSize=\"4\" rasterYSize=\"6\"><VRTRasterBand dataType=\"Float64\" "
             "band=\"1\">"
             "<SimpleSource><SourceFilename relativeToVRT=\"1\">a.tif</SourceFilename>"
             "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>");
  fs::create_hard_link(a(), dir / "hard.tif");
  fs::create_symlink(a(), dir / "soft.tif");
  remember();
  const std::pair<std::string, std::string> cases[] = {
      {dir / "v.vrt", a()}, {a(), dir / "hard.tif"}, {a(), dir / "soft.tif"}};
  for (const auto &[in, out] : cases) {
    const Result r = run("bise --window 3 " + in + " -o " + out + " --overwrite");
    EXPECT_EQ(r.code, 1) << in << " -> " << out;
    EXPECT_NE(r.err.find(out + ": is an input"), std::string::npos) << r.err;
    EXPECT_FALSE(journal_exists(out));
  }
}

// Every output is checked before the first block: nothing is computed and
// no journal is left for an output that could not be written.
TEST_F(Attack, OutputProblemsAreFoundBeforeComputing) {
  fs::create_directory(dir / "folder.tif");
  write_text(dir / "exists.tif", "precious");
  remember();
  struct Case {
    std::string args;
    std::string out;
    std::string message;
  };
  const Case cases[] = {
      {"-o ''", "", "-o: no output name given"},
      {"-o " + (dir / "folder.tif") + " --overwrite", dir / "folder.tif", "is a folder"},
      {"-o " + (dir / "exists.tif"), dir / "exists.tif", "exists; use --overwrite"},
      {"-o " + (dir / "no/o.tif"), dir / "no/o.tif", "does not exist"},
      {"-o " + (dir / "o.tif") + " --co FROBNICATE=YES", dir / "o.tif",
       "does not take these creation options"},
      {"-o " + (dir / "o.png") + " --format PNG", dir / "o.png", "GDAL cannot create PNG files"},
      {"-o " + (dir / "o.tif") + " --format NOSUCH", dir / "o.tif", "no GDAL format named NOSUCH"},
      {"-o " + (dir / "o.vrt"), dir / "o.vrt", "a VRT only describes other files"},
      {"-o " + (dir / "o.csv"), dir / "o.csv", "a raster input is written as a raster"},
      {"-o " + (dir / "o.tif") + " --output-type CFloat64", dir / "o.tif",
       "not a data type the command writes"},
  };
  for (const Case &c : cases) {
    const Result r = run_hooked("asymgauss " + a() + " " + c.args + " --block-rows 1",
                                "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=1");
    EXPECT_EQ(r.code, 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    if (!c.out.empty()) {
      EXPECT_FALSE(journal_exists(c.out)) << c.args;
    }
  }
  EXPECT_EQ(read_text(dir / "exists.tif"), "precious");
}

// A type that cannot hold the nodata value is refused unless a value it
// holds is named; values outside its range are reported, never silently
// clipped.
TEST_F(Attack, OutputTypesMustHoldTheNodataValueAndClippingIsReported) {
  const std::string out = dir / "o.tif";
  const Result byte = run("bise --window 3 " + a() + " -o " + out + " --output-type Byte");
  EXPECT_EQ(byte.code, 1);
  EXPECT_NE(byte.err.find("--output-type Byte cannot hold the nodata value -1"), std::string::npos)
      << byte.err;
  EXPECT_FALSE(fs::exists(out));

  const Result wrong =
      run("bise --window 3 " + a() + " -o " + out + " --output-type Byte --output-nodata 300");
  EXPECT_EQ(wrong.code, 1);

  // The stored values (2000 to 7000) at a scale of 1 do not fit in a Byte.
  const Result clipped = run("bise --window 3 " + a() + " --scale 1 -o " + out +
                             " --output-type Byte --output-nodata 255 --quiet");
  ASSERT_EQ(clipped.code, 0) << clipped.err;
  EXPECT_NE(clipped.err.find(" values outside Byte (0 to 255, whole numbers) were stored as the "
                             "nearest value it holds"),
            std::string::npos)
      << clipped.err;
  const Raster r = read_tiff(out);
  EXPECT_EQ(r.nodata, 255);
  // 255 marks gaps; every value is clipped to the highest left.
  const auto values = std::count(r.values.begin(), r.values.end(), 254.0);
  EXPECT_GT(values, 0);
  EXPECT_EQ(values + std::count(r.values.begin(), r.values.end(), 255.0),
            static_cast<long>(r.values.size()));
}

// A journal that would not fit on the disk fails before computing, with
// both figures; a disk that fills up mid-run keeps every existing output
// and says so. Needs a small tmpfs, so root.
class SmallDisk : public Attack {
 protected:
  void SetUp() override {
    Attack::SetUp();
    fs::create_directory(dir / "disk");
    if (::geteuid() != 0 || ::mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, "size=3m") != 0) {
      GTEST_SKIP() << "a small tmpfs needs root";
    }
    mounted = true;
    // 1.9 MB of doubles: the journal fits in 3 MB, journal and output do not.
    write_tiff(dir / "big.tif", small_stack(120, 100, 20));
    remember();
  }
  void TearDown() override {
    if (mounted) ::umount2((dir / "disk").c_str(), MNT_DETACH);
    Attack::TearDown();
  }
  bool mounted = false;
};

TEST_F(SmallDisk, AJournalThatWouldNotFitFailsBeforeComputing) {
  write_text(dir / "disk/filler", std::string(2 << 20, 'f'));
  const Result r = run("bise --window 3 " + (dir / "big.tif") + " -o " + (dir / "disk/o.tif"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the run needs 1.9 MB for its journal"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" free"), std::string::npos) << r.err;
  EXPECT_FALSE(journal_exists(dir / "disk/o.tif"));
}

TEST_F(SmallDisk, AFullDiskMidRunKeepsTheExistingOutput) {
  write_text(dir / "disk/o.tif", "precious");
  const Result r = run("bise --window 3 " + (dir / "big.tif") + " -o " + (dir / "disk/o.tif") +
                       " --overwrite --co COMPRESS=NONE --block-rows 10");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(count_lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find(dir / "disk/o.tif is unchanged"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--resume continues the run"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(dir / "disk/o.tif"), "precious");
}

// SIGINT or SIGTERM ends the run between blocks with one line saying how
// far it got; --resume then finishes it as an uninterrupted run would.
TEST_F(Attack, ASignalEndsTheRunWithALineAndResumeContinuesIt) {
  const std::string common = "asymgauss " + a() + " --block-rows 1 -o ";
  ASSERT_EQ(run(common + (dir / "whole.tif")).code, 0);
  struct Case {
    const char *signal;
    int code;
    const char *line;
  };
  for (const Case &c : {Case{"INT", 130, "interrupted (SIGINT): no output was written; "},
                        Case{"TERM", 143, "stopped (SIGTERM): no output was written; "}}) {
    const std::string out = dir / (std::string("o-") + c.signal + ".tif");
    const Result stopped = run_hooked(common + out, std::string("ARDOLIN_TEST_SIGNAL=") + c.signal +
                                                        " ARDOLIN_TEST_SIGNAL_AFTER_BLOCKS=2");
    EXPECT_EQ(stopped.code, c.code) << stopped.err;
    EXPECT_EQ(count_lines(stopped.err), 1u) << stopped.err;
    EXPECT_NE(stopped.err.find(c.line), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("of 6 blocks are done and kept in " + out +
                               ".partial: the same command with --resume continues the run"),
              std::string::npos)
        << stopped.err;
    const Result resumed = run(common + out + " --resume");
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    EXPECT_EQ(read_text(out), read_text(dir / "whole.tif"));
    EXPECT_FALSE(journal_exists(out));
  }
}

// The command itself has no test hooks: the variables that end a run of its
// test build at a known block change nothing of a run of the command.
TEST_F(Attack, TheCommandHasNoTestHooks) {
  const std::string common = "bise --window 3 " + a() + " --block-rows 1 -o ";
  const std::string hooks = "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=1 ARDOLIN_TEST_SIGNAL_AFTER_BLOCKS=1";
  const Result shipped = run(common + (dir / "o.tif"), hooks);
  EXPECT_EQ(shipped.code, 0) << shipped.err;
  EXPECT_TRUE(fs::exists(dir / "o.tif"));
  EXPECT_FALSE(journal_exists(dir / "o.tif"));
  EXPECT_EQ(run_hooked(common + (dir / "p.tif"), hooks).code, 75);
}

// A killed run resumes byte for byte, for a CSV table as for a raster.
TEST_F(Attack, AKilledCsvRunResumesByteForByte) {
  std::string text = "id,a,b,c,d,e\n";
  for (int r = 0; r < 40; ++r) {
    text += "s" + std::to_string(r);
    for (int c = 0; c < 5; ++c) text += "," + std::to_string(1000 + (r * 7 + c * 13) % 6000);
    text += "\n";
  }
  write_text(dir / "t.csv", text);
  remember();
  const std::string common = "pipeline --filter bise --window 2 --fit gauss " + (dir / "t.csv") +
                             " --scale 0.0001 --block-rows 3 -o ";
  ASSERT_EQ(run(common + (dir / "whole.csv")).code, 0);
  ASSERT_NE(run_hooked(common + (dir / "o.csv"), "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=5").code, 0);
  const Result resumed = run(common + (dir / "o.csv") + " --resume");
  ASSERT_EQ(resumed.code, 0) << resumed.err;
  EXPECT_EQ(read_text(dir / "o.csv"), read_text(dir / "whole.csv"));
}

// clean removes a journal the user no longer wants, and nothing else.
TEST_F(Attack, CleanRemovesOnlyTheCommandsJournal) {
  const std::string out = dir / "o.tif";
  ASSERT_NE(run_hooked("bise --window 3 " + a() + " -o " + out + " --block-rows 1",
                       "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=2")
                .code,
            0);
  write_text(out + ".partial/mine.txt", "mine");
  remember(out + ".partial/mine.txt");
  const Result foreign = run("clean " + out);
  EXPECT_EQ(foreign.code, 1);
  EXPECT_NE(foreign.err.find("holds mine.txt, which ardolin did not write; nothing was removed"),
            std::string::npos)
      << foreign.err;
  inputs.erase(out + ".partial/mine.txt");
  fs::remove(out + ".partial/mine.txt");
  const Result r = run("clean " + out);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("removed " + out + ".partial (2 finished blocks)"), std::string::npos)
      << r.err;
  EXPECT_FALSE(journal_exists(out));
  EXPECT_EQ(run("clean " + out).code, 1);
}

// A table's length does not set the memory a run takes: it is read in
// blocks of rows.
TEST_F(Attack, CsvMemoryDoesNotGrowWithTheTable) {
  // A child's peak starts from the memory of the process it was forked
  // from: under the sanitizers or valgrind, their own.
  const char *preload = std::getenv("LD_PRELOAD");
  if (kSanitized || (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr)) {
    GTEST_SKIP() << "the checker's own memory would be measured";
  }
  std::string text;
  text.reserve(30 << 20);
  for (int r = 0; r < 100000; ++r) {
    for (int c = 0; c < 36; ++c) {
      text += std::to_string(1000 + (r * 31 + c * 17) % 8000);
      text += c < 35 ? ',' : '\n';
    }
  }
  write_text(dir / "big.csv", text);
  remember();
  const double table_mb = static_cast<double>(text.size()) / (1 << 20);
  text.clear();
  text.shrink_to_fit();
  // The command's own peak, apart from every other process the test ran.
  const std::string cmd = "exec " + command_exe() + " bise --window 3 " + (dir / "big.csv") +
                          " -o " + (dir / "o.csv") + " --block-rows 4096 --quiet";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // The whole table as doubles alone would be 29 MB.
  EXPECT_LT(peak_mb, 0.8 * table_mb + 40)
      << "peak " << peak_mb << " MB for a table of " << table_mb << " MB";
}

// A bad field of a megabyte is shown cut; old Macintosh line ends are line
// ends.
TEST_F(Attack, CsvMessagesStayShortAndCrLineEndsAreRead) {
  write_text(dir / "long.csv", "1,2,3\n4," + std::string(1 << 20, 'x') + ",6\n");
  write_text(dir / "cr.csv", "id,a,b,c\rs1,1,2,3\rs2,4,5,6\r");
  remember();
  const Result bad = run("bise --window 1 " + (dir / "long.csv") + " -o " + (dir / "o.csv"));
  EXPECT_EQ(bad.code, 1);
  EXPECT_LT(bad.err.size(), 300u);
  EXPECT_NE(bad.err.find("line 2, column 2: 'xxxxxxxxxx"), std::string::npos)
      << bad.err.substr(0, 300);
  EXPECT_NE(bad.err.find("...' (1048576 bytes) is not a number"), std::string::npos)
      << bad.err.substr(0, 300);
  const Result cr = run("bise --window 1 " + (dir / "cr.csv") + " -o " + (dir / "cr_out.csv"));
  ASSERT_EQ(cr.code, 0) << cr.err;
  EXPECT_EQ(read_text(dir / "cr_out.csv"), "id,a,b,c\ns1,1,2,3\ns2,4,5,6\n");
}

// Memory that cannot be had is named with what it was for.
TEST_F(Attack, MemoryThatCannotBeHadIsNamed) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  // Blocks of 230 MB under a limit of 400 MB, of which the libraries take
  // about 200: the first block cannot be had.
  write_tiff(dir / "wide.tif", small_stack(4000, 200, 36));
  remember();
  const Result r = run("bise --window 3 " + (dir / "wide.tif") + " -o " + (dir / "o.tif") +
                           " --block-rows 200 --threads 1",
                       "ulimit -v 400000 &&");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(dir / "wide.tif: not enough memory for blocks of 200 rows (230.4 MB each"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
  EXPECT_FALSE(journal_exists(dir / "o.tif"));
}

// An output never takes the place of what an input reads, whatever name it
// goes by: the dates file, the archive an input is read from, a file of the
// folder an input is (a Zarr store), reached through a link or not. Each is
// refused before anything is written or removed.
TEST_F(Attack, AnOutputNeverReplacesHoldsOrLiesInsideWhatAnInputReads) {
  const std::string dates = dir / "dates.txt";
  write_text(dates,
             "010101\n010206\n010314\n010419\n010525\n010630\n010805\n010910\n011016\n011121\n");
  const std::string tiff = read_text(a());
  const auto write_vsi = [](const std::string &name, const std::string &bytes) {
    VSILFILE *f = VSIFOpenL(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    ASSERT_EQ(VSIFWriteL(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(VSIFCloseL(f), 0);
  };
  const std::string zip = dir / "stack.zip";
  const std::string gz = dir / "stack.tif.gz";
  write_vsi("/vsizip/" + zip + "/a.tif", tiff);
  write_vsi("/vsigzip/" + gz, tiff);
  struct Case {
    std::string args;
    std::string out;
    std::string message;
  };
  std::vector<Case> cases = {
      {"bise --window 1 " + a() + " --dates " + dates, dates, dates + ": is an input"},
      {"season " + a() + " --dates " + dates, dates, dates + ": is an input"},
      {"bise --window 1 /vsizip/" + zip + "/a.tif", zip, zip + ": is an input"},
      {"bise --window 1 /vsigzip/" + gz, gz, gz + ": is an input"},
  };
  // A plot is never the file behind a VRT either.
  TiffLayout words;
  words.type = GDT_UInt16;
  write_tiff(dir / "one.tif", small_stack(4, 6, 1), words);
  GDALDatasetH one = GDALOpen((dir / "one.tif").c_str(), GA_ReadOnly);
  GDALClose(GDALCreateCopy(GDALGetDriverByName("PNG"), (dir / "one.png").c_str(), one, FALSE,
                           nullptr, nullptr, nullptr));
  GDALClose(one);
  write_text(dir / "png.vrt",
             "<VRTDataset rasterXSize=\"4\" rasterYSize=\"6\"><VRTRasterBand dataType=\"UInt16\" "
             "band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"1\">one.png</SourceFilename>"
             "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>");
  cases.push_back({"plot " + (dir / "png.vrt") + " --pixel 0,0", dir / "one.png",
                   dir / "one.png: is an input"});
  // A Zarr store is a folder of files: a chunk of it, or a name made in it
  // through a link, lies inside the input.
  GDALDriverH zarr = GDALGetDriverByName("Zarr");
  if (zarr != nullptr) {
    const std::string store = dir / "stack.zarr";
    GDALDatasetH src = GDALOpen(a().c_str(), GA_ReadOnly);
    GDALClose(GDALCreateCopy(zarr, store.c_str(), src, FALSE, nullptr, nullptr, nullptr));
    GDALClose(src);
    std::string chunk;
    for (const auto &e : fs::directory_iterator(store + "/Band1")) {
      if (e.path().filename().string().front() != '.') chunk = e.path().string();
    }
    ASSERT_FALSE(chunk.empty());
    fs::create_directory_symlink(store + "/Band1", dir / "link");
    const std::string in = "bise --window 1 'ZARR:\"" + store + "\":/Band1'";
    cases.push_back({in + " --format GTiff", chunk, "lies inside " + store});
    cases.push_back({in, dir / "link/new.tif", "lies inside " + store});
  }
  remember();
  for (const Case &c : cases) {
    const Result r = run(c.args + " -o " + c.out + " --overwrite");
    EXPECT_EQ(r.code, 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    EXPECT_FALSE(journal_exists(c.out)) << c.args;
  }
  if (zarr == nullptr) GTEST_SKIP() << "GDAL reads no Zarr stores here";
}

// An input rewritten while a run reads it (at the same size: only its times
// tell) ends the run with a line naming the file: the output from before is
// left as it was and the journal is kept, and --resume refuses what it holds;
// a new run writes the new input's output. So for a VRT's source rewritten
// in place or replaced, a table, and a source rewritten after the last block
// is read (found before the output is renamed into place).
TEST_F(Attack, AnInputChangedDuringARunNeverGivesAMixedOutput) {
  std::string vrt = "<VRTDataset rasterXSize=\"4\" rasterYSize=\"6\">";
  for (int b = 1; b <= 10; ++b) {
    vrt += "<VRTRasterBand dataType=\"Float64\" band=\"" + std::to_string(b) +
           "\"><SimpleSource><SourceFilename relativeToVRT=\"1\">a.tif</SourceFilename>"
           "<SourceBand>" +
           std::to_string(b) + "</SourceBand></SimpleSource></VRTRasterBand>";
  }
  write_text(dir / "v.vrt", vrt + "</VRTDataset>");
  write_tiff(dir / "new.tif", small_stack(4, 6, 10, 3000));
  ASSERT_EQ(fs::file_size(dir / "new.tif"), fs::file_size(a()));
  std::string table;
  std::string changed;
  for (int r = 0; r < 8; ++r) {
    table += "s" + std::to_string(r);
    changed += "s" + std::to_string(r);
    for (int c = 0; c < 6; ++c) {
      table += "," + std::to_string(1000 + (r * 7 + c * 13) % 6000);
      changed += "," + std::to_string(9000 - (r * 7 + c * 13) % 6000);
    }
    table += "\n";
    changed += "\n";
  }
  write_text(dir / "t.csv", "id,a,b,c,d,e,f\n" + table);
  write_text(dir / "new.csv", "id,a,b,c,d,e,f\n" + changed);
  fs::copy_file(a(), dir / "old.tif");
  fs::copy_file(dir / "t.csv", dir / "old.csv");
  remember();
  struct Case {
    const char *name;
    std::string input;
    std::string changed;  // the file the hook rewrites
    std::string hooks;
  };
  const std::string d = dir.path().string();
  const std::string rewrite_tif = " ARDOLIN_TEST_RUN='cp " + d + "/new.tif " + a() + "'";
  const Case cases[] = {
      {"source", dir / "v.vrt", a(), "ARDOLIN_TEST_BEFORE_READING_BLOCK=3" + rewrite_tif},
      {"replaced", dir / "v.vrt", a(),
       "ARDOLIN_TEST_BEFORE_READING_BLOCK=2 ARDOLIN_TEST_RUN='cp " + d + "/new.tif " + d +
           "/b.tif && mv " + d + "/b.tif " + a() + "'"},
      {"table", dir / "t.csv", dir / "t.csv",
       "ARDOLIN_TEST_BEFORE_READING_BLOCK=2 ARDOLIN_TEST_RUN='cp " + d + "/new.csv " + d +
           "/t.csv'"},
      {"last", dir / "v.vrt", a(), "ARDOLIN_TEST_RUN_AFTER_BLOCKS=6" + rewrite_tif},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bool csv = c.input.ends_with(".csv");
    const std::string out = dir / (std::string("o-") + c.name + (csv ? ".csv" : ".tif"));
    const std::string common = "bise --window 3 " + c.input + " --block-rows 1 --quiet -o " + out;
    write_text(out, "previous");
    const Result r = run_hooked(common + " --overwrite", c.hooks);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.changed + ": changed during the run"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(out + " is unchanged; "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("are kept in " + out + ".partial"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(out), "previous");
    EXPECT_TRUE(journal_exists(out));
    const Result resumed = run(common + " --overwrite --resume");
    EXPECT_EQ(resumed.code, 1) << resumed.err;
    EXPECT_NE(resumed.err.find("changed since the unfinished run"), std::string::npos)
        << resumed.err;
    EXPECT_EQ(read_text(out), "previous");
    // Started again, the output is the new input's.
    const std::string fresh = dir / (std::string("fresh-") + c.name + (csv ? ".csv" : ".tif"));
    ASSERT_EQ(run(common + " --overwrite").code, 0);
    ASSERT_EQ(run("bise --window 3 " + c.input + " --block-rows 1 --quiet -o " + fresh).code, 0);
    EXPECT_EQ(read_text(out), read_text(fresh));
    EXPECT_FALSE(journal_exists(out));
    fs::copy_file(dir / "old.tif", a(), fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "old.csv", dir / "t.csv", fs::copy_options::overwrite_existing);
  }
}

// The example table (tools/example/make_stack.py) names its periods by their
// dates: a first line whose first field is a name is a header, even with
// numbers after it; --header no reads such a line as data, and a first line
// of numbers is data. The rule is in --help.
TEST_F(Attack, AFirstLineStartingWithANameIsAHeader) {
  struct Case {
    const char *name;
    std::string text;
    std::string options;
    std::string first_line;  // of the output
    std::size_t lines;
  };
  const Case cases[] = {
      {"dates", "pixel,010101,010117,010202\npx0,1513,1621,1700\npx1,1400,1255,1755\n", "",
       "pixel,010101,010117,010202", 3},
      {"names", "site,a,b,c\nA,1,2,3\n", "", "site,a,b,c", 2},
      {"ids", "s1,1,2,3\ns2,4,5,6\n", " --header no", "s1,1,2,3", 2},
      {"numbers", "1,2,3\n4,5,6\n", "", "1,2,3", 2},
  };
  for (const Case &c : cases) {
    const std::string in = dir / (std::string(c.name) + ".csv");
    const std::string out = dir / (std::string(c.name) + "_out.csv");
    write_text(in, c.text);
    remember(in);
    const Result r = run("bise --window 1 " + in + c.options + " --quiet -o " + out);
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
    const std::string text = read_text(out);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line) << c.name;
    EXPECT_EQ(count_lines(text), c.lines) << c.name << ": " << text;
  }
  const Result help = run("bise --help");
  EXPECT_NE(help.out.find("the first line is a header when its first field is not a number"),
            std::string::npos)
      << help.out;
}

// A list of single-band files is one grid: a file in another coordinate
// system, on another geotransform or without either is refused, named with
// what differs.
TEST_F(Attack, AListOfFilesOnOtherGridsIsRefused) {
  const TiffLayout same;
  write_tiff(dir / "p1.tif", small_stack(4, 6, 1));
  write_tiff(dir / "p3.tif", small_stack(4, 6, 1));
  struct Case {
    const char *name;
    TiffLayout layout;
    std::string message;  // empty: accepted
  };
  TiffLayout zone = same;
  zone.epsg = 32633;
  TiffLayout shifted = same;
  shifted.transform[0] += 30;
  TiffLayout coarse = same;
  coarse.transform[1] = 60;
  coarse.transform[5] = -60;
  TiffLayout bare = same;
  bare.georeferenced = false;
  const Case cases[] = {
      {"zone", zone, "coordinate system WGS 84 / UTM zone 33N, but "},
      {"shifted", shifted, "geotransform (300030, 30, 0, 4000000, 0, -30), but "},
      {"coarse", coarse, "geotransform (300000, 60, 0, 4000000, 0, -60), but "},
      {"bare", bare, "coordinate system none, but "},
      {"same", same, ""},
  };
  for (const Case &c : cases) {
    const std::string p2 = dir / (std::string(c.name) + ".tif");
    write_tiff(p2, small_stack(4, 6, 1, 2500), c.layout);
    remember();
    const std::string out = dir / (std::string("o-") + c.name + ".tif");
    const Result r = run("bise --window 1 " + (dir / "p1.tif") + " " + p2 + " " + (dir / "p3.tif") +
                         " --quiet -o " + out);
    if (c.message.empty()) {
      EXPECT_EQ(r.code, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_NE(r.err.find(p2 + ": " + c.message + (dir / "p1.tif") + " has "), std::string::npos)
        << r.err;
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(journal_exists(out));
  }
}

// season --output-nodata stores missing metrics as the value named, and the
// bands' nodata is that value; without it they stay NaN, the default --help
// shows.
TEST_F(Attack, SeasonOutputNodataIsTheOneNamed) {
  Raster r = small_stack(4, 6, 10);
  for (int b = 0; b < 10; ++b) r.values[static_cast<std::size_t>(b) * 24] = -3000;  // no data
  write_tiff(dir / "s.tif", r);
  remember();
  const std::string common =
      "season " + (dir / "s.tif") +
      " --dates 20010101,20010206,20010314,20010419,20010525,20010630,20010805,20010910,20011016,"
      "20011121 --quiet -o ";
  ASSERT_EQ(run(common + (dir / "nan.tif")).code, 0);
  const Result given = run(common + (dir / "given.tif") + " --output-nodata -1");
  ASSERT_EQ(given.code, 0) << given.err;
  const Raster nan = read_tiff(dir / "nan.tif");
  const Raster out = read_tiff(dir / "given.tif");
  EXPECT_TRUE(nan.has_nodata && std::isnan(nan.nodata));
  EXPECT_TRUE(out.has_nodata);
  EXPECT_EQ(out.nodata, -1.0);
  ASSERT_EQ(out.values.size(), nan.values.size());
  std::size_t missing = 0;
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < out.values.size(); ++i) {
    missing += std::isnan(nan.values[i]) ? 1 : 0;
    wrong += out.values[i] != (std::isnan(nan.values[i]) ? -1.0 : nan.values[i]) ? 1 : 0;
  }
  EXPECT_GT(missing, 0u);
  EXPECT_EQ(wrong, 0u) << "of " << out.values.size() << " values";
  const Result help = run("season --help");
  EXPECT_NE(help.out.find("missing metrics in raster outputs (default NaN)"), std::string::npos)
      << help.out;
}

// Every value of a season table reads back as the double the season layer
// computed for the series, bit for bit (10 significant digits would cut
// 117.37985200477442 to 117.379852).
TEST_F(Attack, SeasonTableValuesAreTheComputedOnesBitForBit) {
  std::string dates;
  std::vector<int> doy;
  for (int y = 2001; y <= 2003; ++y) {
    const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int day = 1; day <= 365; day += 16) {
      int m = 0;
      int rest = day;
      while (rest > lengths[m]) rest -= lengths[m++];
      char line[16];
      std::snprintf(line, sizeof line, "%04d-%02d-%02d\n", y, m + 1, rest);
      dates += line;
      doy.push_back(day);
    }
  }
  write_text(dir / "dates.txt", dates);
  const int n = static_cast<int>(doy.size());
  const int pixels = 4;
  std::vector<double> values;
  std::string table;
  for (int p = 0; p < pixels; ++p) {
    table += "s" + std::to_string(p);
    for (int i = 0; i < n; ++i) {
      const double x = (doy[static_cast<std::size_t>(i)] - 150.0 - 9.7 * p) / (31.0 + 3.1 * p);
      const double v = 0.1 + 0.61 * std::exp(-0.5 * x * x) + 0.013 * std::sin(1.7 * i + p);
      char field[40];
      std::snprintf(field, sizeof field, ",%.17g", v);
      table += field;
      values.push_back(std::strtod(field + 1, nullptr));
    }
    table += "\n";
  }
  write_text(dir / "t.csv", table);
  remember();
  const Result r = run("season " + (dir / "t.csv") + " --dates " + (dir / "dates.txt") +
                       " --header no --quiet -o " + (dir / "o.csv"));
  ASSERT_EQ(r.code, 0) << r.err;

  const std::vector<double> days = ardolin::cli::read_day_numbers(dir / "dates.txt");
  ardolin_season_options o{};
  ardolin_season_defaults(&o);
  int slots = 0;
  ASSERT_EQ(ardolin_season_layout(n, days.data(), &o, &slots, nullptr, nullptr), 0);
  std::vector<double> fields(static_cast<std::size_t>(pixels * slots * ARDOLIN_SEASON_FIELDS));
  ASSERT_EQ(ardolin_season_run(pixels, n, values.data(), nullptr, 0, days.data(), &o, slots,
                               fields.data(), 1),
            0);

  std::istringstream lines(read_text(dir / "o.csv"));
  std::string line;
  std::getline(lines, line);  // the header
  std::size_t rows = 0;
  std::size_t compared = 0;
  std::size_t differ = 0;
  std::string first;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::size_t at = 0;
    for (std::size_t next = 0; next != std::string::npos; at = next + 1) {
      next = line.find(',', at);
      cells.push_back(line.substr(at, next == std::string::npos ? next : next - at));
    }
    ASSERT_EQ(cells.size(),
              static_cast<std::size_t>(2 + ARDOLIN_SEASON_FIELDS - ARDOLIN_SEASON_SOS))
        << line;
    for (int f = ARDOLIN_SEASON_SOS; f < ARDOLIN_SEASON_FIELDS; ++f) {
      const double want = fields[rows * ARDOLIN_SEASON_FIELDS + static_cast<std::size_t>(f)];
      const std::string &cell = cells[static_cast<std::size_t>(2 + f - ARDOLIN_SEASON_SOS)];
      const double got = cell.empty() ? NAN : std::strtod(cell.c_str(), nullptr);
      const bool same = std::isnan(want) ? cell.empty()
                                         : std::bit_cast<std::uint64_t>(got) ==
                                               std::bit_cast<std::uint64_t>(want);
      if (!same && differ++ == 0) {
        std::ostringstream text;
        text << "row " << rows << ", " << ardolin_season_field_name(f) << ": " << cell << " for "
             << std::setprecision(17) << want;
        first = text.str();
      }
      ++compared;
    }
    ++rows;
  }
  EXPECT_EQ(rows, static_cast<std::size_t>(pixels * slots));
  EXPECT_GT(compared, rows * 10);
  EXPECT_EQ(differ, 0u) << "of " << compared << " values; the first: " << first;
}

// --threads beyond the 256 a run computes on is taken as 256, with a line
// that says so, and the output is the one of any other thread count; the
// limit is in --help.
TEST_F(Attack, ThreadsBeyondTheCapAreCappedAndSaid) {
  ASSERT_EQ(run("bise --window 3 " + a() + " --threads 1 --quiet -o " + (dir / "one.tif")).code, 0);
  const Result r =
      run("bise --window 3 " + a() + " --threads 100000 --quiet -o " + (dir / "o.tif"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(
                "warning: --threads 100000 is taken as 256: a run computes on at most 256 threads"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_text(dir / "o.tif"), read_text(dir / "one.tif"));
  EXPECT_NE(run("bise --help").out.find("Threads to use, 0 for every core; at most 256"),
            std::string::npos);
}

}  // namespace
