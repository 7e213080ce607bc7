// The command under attack, end to end: odd names, two runs at once,
// inputs rewritten between a crash and a resume, journals tampered with,
// outputs that are inputs in disguise, types too small for the values, a
// full disk, signals. Every case ends with each input's bytes as they were
// before the command ran.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "cli_support.hpp"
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

}  // namespace
