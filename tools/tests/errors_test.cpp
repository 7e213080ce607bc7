// Bad input gets one clear line naming the file and the problem, and a
// non-zero exit; nothing is lost: the input is never written, a failing or
// interrupted run leaves no partial output and keeps an existing one, and a
// resumed run ends with the output an uninterrupted run gives.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_support.hpp"

namespace {

using namespace cli_test;

// Runs the command with good and bad arguments and checks the exit code, the error text and the
// files left behind. Every test builds its own Files, whose constructor fills a temporary
// directory with small inputs, sound and broken. The table of bad cases names these inputs by
// placeholders, which expand() turns into paths both in the arguments and in the expected message.
// The output tests also stop runs part-way through an environment setting, then look at the
// journal directory beside the output or resume from it.
struct Files {
  TempDir dir;
  Files() {
    // The reference input: 4 columns, 6 rows and 10 bands. Other inputs differ from it in one
    // respect, and the expected messages quote these sizes, so a change here must be carried into
    // the table of cases and the block counts below.
    write_tiff(dir / "a.tif", small_stack(4, 6, 10));
    write_tiff(dir / "b.tif", small_stack(4, 5, 10));  // other size
    write_tiff(dir / "q9.tif", small_stack(4, 6, 9));  // other band count
    // Single-band files, for commands that take a list of rasters. They differ only in rows, 6
    // against 5.
    write_tiff(dir / "a1.tif", small_stack(4, 6, 1));
    write_tiff(dir / "b1.tif", small_stack(4, 5, 1));
    // Cut short after its header, as a copy that stopped half-way leaves it.
    write_tiff(dir / "cut.tif", small_stack(100, 100, 36));
    // Half of a 100 x 100 raster with 36 bands still takes in the header, so the file opens and
    // the failure comes only when its values are read. A smaller remainder could fail as "not a
    // raster" instead.
    fs::resize_file(dir / "cut.tif", fs::file_size(dir / "cut.tif") / 2);
    write_text(dir / "text.tif", "this is not a raster\n");
    write_text(dir / "bad.csv", "id,a,b,c\nA,1,2,3\nB,4,five,6\n");
    write_text(dir / "short.csv", "1,2,3\n4,5\n");
    write_text(dir / "good.csv", "0.1,0.2,0.3,0.4,0.5,0.6\n0.6,0.5,0.4,0.3,0.2,0.1\n");
    // Nine dates, 16 days apart, against the ten bands of a.tif.
    write_text(dir / "dates9.txt",
               "010101\n010117\n010202\n010218\n010306\n010322\n010407\n010423\n010509\n");
  }
  // Only joins the name to the directory, so it also serves for files that must not exist yet,
  // such as out.tif and missing.tif. The result is a string, ready to be added to a command line.
  std::string operator/(const std::string &n) const { return dir / n; }
};

// One bad command line. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores. The message is searched for within the error output, so a
// distinctive part of the line is enough.
struct Bad {
  const char *name;
  std::string args;  // with {A}, {OUT} and the other names of expand()
  std::string message;
};

// Takes the text by value and returns it with the paths of this Files filled in. A placeholder
// that is not in the table stays as it is, so a new input needs an entry here too.
std::string expand(std::string s, const Files &f) {
  // The braces belong to the keys, so {A} cannot match inside {A1} and the order of the entries
  // does not matter.
  const std::pair<const char *, std::string> names[] = {{"{SHORTCSV}", f / "short.csv"},
                                                        {"{GOODCSV}", f / "good.csv"},
                                                        {"{BADCSV}", f / "bad.csv"},
                                                        {"{DATES9}", f / "dates9.txt"},
                                                        {"{MISSING}", f / "missing.tif"},
                                                        {"{TEXT}", f / "text.tif"},
                                                        {"{Q9}", f / "q9.tif"},
                                                        {"{OUT}", f / "out.tif"},
                                                        {"{A}", f / "a.tif"},
                                                        {"{B}", f / "b.tif"},
                                                        {"{A1}", f / "a1.tif"},
                                                        {"{B1}", f / "b1.tif"},
                                                        {"{CUT}", f / "cut.tif"}};
  for (const auto &[key, value] : names) {
    // Replaces every occurrence, as a case may name {A} twice. The search goes on behind the
    // inserted path, so the new text is not searched again for the same key.
    for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size())) {
      s.replace(at, std::string(key).size(), value);
    }
  }
  return s;
}

// GoogleTest finds this through the namespace of Bad and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const Bad &b, std::ostream *os) { *os << b.name; }

class BadInput : public ::testing::TestWithParam<Bad> {};

TEST_P(BadInput, OneLineNonZeroExitNoOutput) {
  const Files f;
  const Bad &b = GetParam();
  const Result r = run(expand(b.args, f));
  EXPECT_NE(r.code, 0);
  // Must use the same Files as the run, because the message quotes paths in that directory.
  const std::string message = expand(b.message, f);
  EXPECT_NE(r.err.find(message), std::string::npos)
      << "stderr: " << r.err << "\nwanted: " << message;
  // Exactly one line break: a second line of usage text or a warning fails the case, and so does a
  // message without its closing line break.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(fs::exists(f / "out.tif"));
  EXPECT_FALSE(fs::exists(f / "out.tif.partial"));
}

// Each case breaks one rule and keeps the rest of the line valid, so that no other check answers
// first. Where a limit is tested the value lies just past it: with window 5 the order may be 0 to
// 4, so order 5 is refused. The function at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        Bad{"missing_file", "bise --window 3 {MISSING} -o {OUT}", "{MISSING}: no such file"},
        Bad{"not_a_raster", "bise --window 3 {TEXT} -o {OUT}",
            "{TEXT}: not a raster GDAL can read"},
        Bad{"raster_cut_short", "bise --window 3 {CUT} -o {OUT}",
            "{CUT}: cannot read: Missing data"},
        Bad{"rasters_of_different_sizes", "bise --window 3 {A} -o {OUT} --quality {B} --mask cloud",
            "{B}: 4 x 5 but {A} is 4 x 6"},
        Bad{"list_of_different_sizes", "bise --window 3 {A1} {B1} -o {OUT}",
            "the rasters differ in size"},
        Bad{"quality_bands_differ", "bise --window 3 {A} -o {OUT} --quality {Q9} --mask cloud",
            "{Q9}: 9 periods but {A} has 10"},
        Bad{"bands_not_matching_dates", "bise --window 3 {A} -o {OUT} --dates {DATES9}",
            "{A}: 10 bands but 9 dates: the bands do not match the dates"},
        Bad{"csv_not_numeric", "bise --window 3 {BADCSV} -o {OUT}",
            "{BADCSV}: line 3, column 3: 'five' is not a number"},
        Bad{"csv_short_row", "bise --window 3 {SHORTCSV} -o {OUT}",
            "{SHORTCSV}: line 2, column 3: expected 3 fields, found 2"},
        Bad{"window_zero", "bise --window 0 {A} -o {OUT}",
            "bise --window 0: window: must be a whole number >= 1"},
        Bad{"savgol_even", "savgol --coefficients 1,2 {A} -o {OUT}",
            "savgol --coefficients: coefficients: must be an odd count"},
        Bad{"savgol_not_a_number", "savgol --coefficients 1,x,1 {A} -o {OUT}",
            "--coefficients: 'x' is not a number"},
        Bad{"savgol_order", "savgol --window 5 --order 5 {A} -o {OUT}",
            "savgol --window 5 --order 5: order: must be a whole number from 0 to window - 1"},
        Bad{"savgol_both", "savgol --window 5 --order 2 --coefficients 1 {A} -o {OUT}", "not both"},
        Bad{"width_scale", "gauss --width-scale 0 {A} -o {OUT}",
            "gauss --width-scale 0: width_scale: must be finite and > 0"},
        Bad{"baseline_zero", "sigmoid --baseline 0 --amplitude 1 {A} -o {OUT}",
            "sigmoid --baseline 0: baseline: must be finite and not 0"},
        Bad{"sigmoid_needs", "sigmoid --baseline 0.1 {A} -o {OUT}",
            "sigmoid needs --baseline B and --amplitude A"},
        Bad{"threads", "bise --window 3 {A} -o {OUT} --threads -2", "--threads must be 0"},
        Bad{"mask_without_quality", "bise --window 3 {A} -o {OUT} --mask cloud",
            "--mask needs --quality"},
        Bad{"unknown_mask", "bise --window 3 {A} -o {OUT} --quality {A} --mask snow",
            "unknown flag 'snow'"},
        Bad{"unknown_filter", "pipeline --filter median {A} -o {OUT}", "unknown filter 'median'"},
        Bad{"output_is_input", "bise --window 3 {A} -o {A} --overwrite", "{A}: is an input"},
        Bad{"scale_zero", "bise --window 3 {A} -o {OUT} --scale 0",
            "--scale must be a finite number other than 0"},
        Bad{"add_offset_infinite", "pipeline {A} -o {OUT} --add-offset inf",
            "--add-offset must be a finite number"},
        Bad{"decode_mask_without_quality", "decode {A} -o {OUT} --mask water",
            "--mask needs --quality FILE"},
        Bad{"plot_extension", "plot {A} --pixel 1,1 -o {OUT}",
            "the plot must be a .png or .svg file"},
        Bad{"plot_pixel_outside",
            "plot {A} --pixel 9,1 -o "
            "{OUT}.png",
            "no pixel at row 9, column 1"},
        Bad{"unknown_option", "bise --window 3 --frobnicate {A} -o {OUT}", "frobnicate"},
        Bad{"unknown_subcommand", "frobnicate {A} -o {OUT}",
            "unknown subcommand 'frobnicate' (one of bise,"},
        Bad{"baseline_with_asymgauss", "pipeline --fit asymgauss --baseline 1 {A} -o {OUT}",
            "--baseline does not apply to --fit asymgauss"},
        Bad{"width_scale_with_sigmoid",
            "pipeline --fit sigmoid --baseline 1 --amplitude 1 --width-scale 0.2 {A} -o {OUT}",
            "--width-scale does not apply to --fit sigmoid"},
        Bad{"window_with_filter_none", "pipeline --window 3 --fit gauss {A} -o {OUT}",
            "--window does not apply without a filter"},
        Bad{"order_with_bise", "pipeline --filter bise --window 3 --order 2 {A} -o {OUT}",
            "--order does not apply to --filter bise"},
        Bad{"min_valid_without_fit", "pipeline --filter bise --window 3 --min-valid 2 {A} -o {OUT}",
            "--min-valid does not apply without a fit"},
        Bad{"min_valid_negative", "gauss --min-valid -1 {A} -o {OUT}",
            "gauss --min-valid -1: min_valid: must be a whole number >= 0"},
        Bad{"quality_without_mask", "bise --window 3 {A} -o {OUT} --quality {A}",
            "--quality needs --mask"},
        Bad{"at_unknown", "savgol --window 5 --order 2 --at left {A} -o {OUT}",
            "--at must be element or centre"},
        Bad{"at_with_coefficients", "savgol --coefficients 1 --at centre {A} -o {OUT}", "not both"},
        Bad{"savgol_window_beyond_series", "savgol --window 201 --order 100 {A} -o {OUT}",
            "savgol --window 201 --order 100: "},
        Bad{"csv_to_raster", "bise --window 3 {GOODCSV} -o {OUT}",
            "a CSV table is written as a CSV table"},
        Bad{"vrt_output", "bise --window 3 {A} -o {OUT} --format VRT",
            "a VRT only describes other files"},
        Bad{"output_scale_zero",
            "bise --window 3 {A} -o {OUT} --output-type Int16 --output-scale 0",
            "--output-scale must be a finite number other than 0"}),
    [](const auto &info) { return std::string(info.param.name); });

// A message never names an option the user did not give.
TEST(Messages, SavgolWeightsNeverBlameCoefficients) {
  const Files f;
  // Windows of 201, 1003 and 21 are longer than the ten periods of a.tif; a window of 4 would fit
  // but is even. The weights are worked out from window and order in each run, so an error about
  // them has to be told in terms of --window.
  for (const char *args :
       {"savgol --window 201 --order 100", "savgol --window 4 --order 2",
        "savgol --window 1003 --order 2", "pipeline --filter savgol --window 21 --order 2"}) {
    const Result r = run(std::string(args) + " " + (f / "a.tif") + " -o " + (f / "out.tif"));
    // Exactly 1, not just non-zero, so a run that dies in some other way does not pass as a
    // reported error.
    EXPECT_EQ(r.code, 1) << args;
    EXPECT_EQ(r.err.find("--coefficients"), std::string::npos) << args << ": " << r.err;
    EXPECT_NE(r.err.find("--window"), std::string::npos) << args << ": " << r.err;
  }
}

TEST(Output, ExistingOutputIsKeptWithoutOverwrite) {
  const Files f;
  write_text(f / "out.tif", "precious");
  const Result r = run("bise --window 3 " + (f / "a.tif") + " -o " + (f / "out.tif"));
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("exists; use --overwrite"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(f / "out.tif"), "precious");
  const Result again =
      run("bise --window 3 " + (f / "a.tif") + " -o " + (f / "out.tif") + " --overwrite");
  EXPECT_EQ(again.code, 0) << again.err;
  // The old content was plain text, so reading ten bands proves that the file was really replaced.
  EXPECT_EQ(read_tiff(f / "out.tif").bands, 10);
}

TEST(Output, InterruptedRunLeavesExistingOutputAndNoPartialFile) {
  const Files f;
  write_text(f / "out.tif", "precious");
  // The process dies abruptly after two of six blocks, as a crash would.
  const Result r = run_hooked(
      "asymgauss " + (f / "a.tif") + " -o " + (f / "out.tif") + " --overwrite --block-rows 1",
      "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=2");
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(read_text(f / "out.tif"), "precious");
  // Only the journal of finished blocks is there, beside the output.
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(f.dir.path()))
    names.push_back(e.path().filename().string());
  EXPECT_NE(std::find(names.begin(), names.end(), "out.tif.partial"), names.end());
  // Counts by extension, since the journal directory may hold other files than the blocks. With
  // one row a block the six rows make six blocks, and the two finished before the crash must be
  // there.
  std::size_t blocks = 0;
  for (const auto &e : fs::directory_iterator(f / "out.tif.partial")) {
    blocks += e.path().extension() == ".bin" ? 1 : 0;
  }
  EXPECT_EQ(blocks, 2u);
}

// The order of the runs matters: a whole run for comparison, a run stopped after four blocks, two
// runs that must be refused, and last the real resume. The refused runs come in between to show
// that they leave the journal usable.
TEST(Output, ResumedRunEqualsUninterruptedRunByteForByte) {
  const Files f;
  const std::string args = "pipeline --filter bise --window 3 --fit asymgauss --width-scale 0.2 " +
                           (f / "a.tif") + " --block-rows 1 --threads 2";
  // Ends in "-o " so that the output path can follow directly; args stays separate so that a
  // further option can be put before it.
  const std::string common = args + " -o ";
  const Result whole = run(common + (f / "whole.tif"));
  ASSERT_EQ(whole.code, 0) << whole.err;

  const Result stopped =
      run_hooked(common + (f / "resumed.tif"), "ARDOLIN_TEST_CRASH_AFTER_BLOCKS=4");
  ASSERT_NE(stopped.code, 0);
  ASSERT_FALSE(fs::exists(f / "resumed.tif"));

  // Other parameters do not continue that run, nor another way of storing
  // the values (the journal may hold the output's own strips).
  for (const std::string &other_run :
       {"pipeline --filter bise --window 4 " + (f / "a.tif") + " --block-rows 1",
        args + " --output-nodata -2"}) {
    // The first variant changes the window and drops the fit; the second keeps every processing
    // step and changes only the stored nodata value. Both have to be turned away.
    const Result other = run(other_run + " --resume -o " + (f / "resumed.tif"));
    EXPECT_NE(other.code, 0) << other_run;
    EXPECT_NE(other.err.find("had other inputs or parameters"), std::string::npos) << other.err;
  }

  const Result resumed = run(common + (f / "resumed.tif") + " --resume");
  ASSERT_EQ(resumed.code, 0) << resumed.err;
  // The count shows that the four blocks were taken from the journal and not computed again, and
  // that the refused runs neither removed nor added any.
  EXPECT_NE(resumed.err.find("resumed, 4 of 6 blocks were already done"), std::string::npos)
      << resumed.err;
  // Compares the raw files, so layout and compression must agree as well as the values.
  EXPECT_EQ(read_text(f / "resumed.tif"), read_text(f / "whole.tif"));
  EXPECT_FALSE(fs::exists(f / "resumed.tif.partial"));
}

TEST(Output, CsvRunWritesNothingOnError) {
  const Files f;
  const Result r = run("runavg --window 3 " + (f / "bad.csv") + " -o " + (f / "out.csv"));
  EXPECT_NE(r.code, 0);
  EXPECT_FALSE(fs::exists(f / "out.csv"));
  // The same command on a sound table, which shows that the missing output above came from the bad
  // field and not from the command line.
  const Result ok =
      run("runavg --window 3 " + (f / "good.csv") + " -o " + (f / "out.csv") + " --quiet");
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_TRUE(ok.out.empty()) << "the running average's lines leaked: " << ok.out;
  EXPECT_TRUE(fs::exists(f / "out.csv"));
}

TEST(Plot, WritesPngAndSvg) {
  const Files f;
  for (const char *ext : {".png", ".svg"}) {
    // Only the extension differs between the two runs; it chooses the format.
    const std::string out = f / (std::string("plot") + ext);
    const Result r =
        run("plot " + (f / "good.csv") + " --row 1 --filter bise --window 2 --fit gauss -o " + out);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string data = read_text(out);
    // A PNG file starts with one non-text byte followed by these three letters, hence the offset
    // of 1. An SVG may have other text before its root tag, so that is searched for anywhere.
    if (std::string(ext) == ".png") EXPECT_EQ(data.substr(1, 3), "PNG");
    else EXPECT_NE(data.find("<svg"), std::string::npos);
  }
}

}  // namespace
