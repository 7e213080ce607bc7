// The table of operations: what the batch layer registers, what a layer
// adds through the same calls, the checks and their messages in each
// host's words, and the text every host reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ardolin/batch.h"
#include "ardolin/operations.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls twice: with a null buffer and size 0 the library returns only the text's length, not
// counting the terminating NUL, so one char more is allocated for it. The second call fills the
// buffer, and its own return value sets the final size, since another thread may register a row
// between the two calls.
std::string table_text() {
  std::string text(static_cast<std::size_t>(ardolin_batch_op_table_text(nullptr, 0)) + 1, '\0');
  const int length = ardolin_batch_op_table_text(text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Splits one record at its tabs and keeps empty fields, so that a field's index is its column.
// "a\t\tb" gives a, an empty field and b. An empty line gives no fields at all, so a caller must
// not index the result for one.
std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, '\t')) out.push_back(f);
  // getline reports no field after a final tab, so a record whose last column is empty would come
  // out one short: "a\tb\t" yields a and b there, and the empty third field is added here.
  if (!line.empty() && line.back() == '\t') out.emplace_back();
  return out;
}

// One call of the pipeline check and its outcome. The given list holds parameter names separated
// by commas, spelled as the host spells them, and the message is expected in the same spelling. A
// filter or fit may be "none", empty or, for the fit, null: each means that the step is left out.
struct Given {
  const char *filter, *fit, *given;
  int host, status;
  const char *message;
};

class PipelineCheck : public ::testing::TestWithParam<Given> {};

TEST_P(PipelineCheck, StatusAndMessageInTheHostsWords) {
  const Given &g = GetParam();
  char message[200] = "untouched";
  EXPECT_EQ(ardolin_batch_pipeline_check(g.filter, g.fit, g.given, g.host, message, sizeof message),
            g.status);
  // An accepted case leaves the message out of the comparison, so the empty text in those rows is
  // a filler and says nothing about what the buffer holds.
  if (g.status != ARDOLIN_BATCH_OK) {
    EXPECT_STREQ(message, g.message);
  }
}

constexpr int kCommand = ARDOLIN_HOST_COMMAND;
constexpr int kPython = ARDOLIN_HOST_PYTHON;

// Several cases break more than one rule and so fix the order of the checks.
// "--quality,--baseline" with sigmoid lacks both the mask and the amplitude, and the mask is
// reported. "--coefficients,--at" is a conflict because --at belongs to the window form of savgol,
// even with no window given. A blank after a comma, as in "coefficients, min_valid", is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineCheck,
    ::testing::Values(
        // The choice first, even when a parameter would not apply either.
        Given{"bsie", "none", "--window", kCommand, ARDOLIN_BATCH_BAD_FILTER,
              "unknown filter 'bsie' (bise, runavg, savgol or none)"},
        Given{"none", "gaus", "", kPython, ARDOLIN_BATCH_BAD_FIT,
              "unknown fit 'gaus' (gauss, asymgauss, sigmoid or none)"},
        Given{"bise", "none", "--window,--order", kCommand, ARDOLIN_BATCH_NOT_APPLICABLE,
              "--order does not apply to --filter bise"},
        Given{"none", "gauss", "--window", kCommand, ARDOLIN_BATCH_NOT_APPLICABLE,
              "--window does not apply without a filter"},
        Given{"bise", nullptr, "--window,--min-valid", kCommand, ARDOLIN_BATCH_NOT_APPLICABLE,
              "--min-valid does not apply without a fit"},
        Given{"none", "sigmoid", "--baseline,--amplitude,--offset", kCommand,
              ARDOLIN_BATCH_NOT_APPLICABLE, "--offset does not apply to --fit sigmoid"},
        // Python's names are the row's: savgol's window is window_length.
        Given{"bise", "none", "window_length", kPython, ARDOLIN_BATCH_NOT_APPLICABLE,
              "window_length does not apply to filter 'bise'"},
        Given{"savgol", "none", "window", kPython, ARDOLIN_BATCH_NOT_APPLICABLE,
              "window does not apply to filter 'savgol'"},
        Given{"savgol", "none", "--coefficients,--at", kCommand, ARDOLIN_BATCH_CONFLICT,
              "savgol takes either --coefficients or --window with --order, not both"},
        Given{"savgol", "none", "coefficients,window_length", kPython, ARDOLIN_BATCH_CONFLICT,
              "savgol takes either coefficients or window_length with polyorder, not both"},
        Given{"savgol", "none", "--window", kCommand, ARDOLIN_BATCH_MISSING,
              "savgol needs --coefficients, or --window K with --order P"},
        Given{"bise", "none", "", kCommand, ARDOLIN_BATCH_MISSING, "bise needs --window W"},
        Given{"none", "sigmoid", "baseline", kPython, ARDOLIN_BATCH_MISSING,
              "sigmoid needs baseline and amplitude"},
        Given{"none", "frobnicate", "--window", kCommand, ARDOLIN_BATCH_BAD_FIT,
              "unknown fit 'frobnicate' (gauss, asymgauss, sigmoid or none)"},
        Given{"none", "none", "--lagg", kCommand, ARDOLIN_BATCH_UNKNOWN,
              "--lagg is not a parameter of any operation"},
        // A mask and its quality words need each other; the steps first.
        Given{"", "", "--mask", kCommand, ARDOLIN_BATCH_MISSING, "--mask needs --quality FILE"},
        Given{"none", "sigmoid", "--quality,--baseline", kCommand, ARDOLIN_BATCH_MISSING,
              "--quality needs --mask cloud, water or cloud,water"},
        Given{"", "", "--quality,--mask", kCommand, ARDOLIN_BATCH_OK, ""},
        // Python's pipeline takes the quality words at its run, not as a keyword.
        Given{"", "", "mask", kPython, ARDOLIN_BATCH_OK, ""},
        Given{"", "", "quality", kPython, ARDOLIN_BATCH_UNKNOWN,
              "quality is not a parameter of any operation"},
        // Accepted: the steps always apply, optional parameters may be left.
        Given{"savgol", "asymgauss", "--mask,--quality,--window,--order,--at", kCommand,
              ARDOLIN_BATCH_OK, ""},
        Given{"savgol", "gauss", "coefficients, min_valid", kPython, ARDOLIN_BATCH_OK, ""},
        Given{"", "", "scale,add_offset,nodata", kPython, ARDOLIN_BATCH_OK, ""}));

TEST(Operations, ValuesRefusedWithTheParametersStatus) {
  const int savgol = ardolin_batch_op_find("filter", "savgol");
  const int at = ardolin_batch_op_parameter_find(savgol, "at");
  // 7 is not a value of this parameter, so reading the centre constant afterwards proves that the
  // call wrote it.
  int value = 7;
  char message[100];
  EXPECT_EQ(ardolin_batch_op_choice(savgol, at, "centre", kCommand, &value, message, 100), 0);
  EXPECT_EQ(value, ARDOLIN_SAVGOL_AT_CENTRE);
  // A word that names no choice gets the general BAD_CHOICE status; a number out of range, as
  // below, gets the status stored with the parameter.
  EXPECT_EQ(ardolin_batch_op_choice(savgol, at, "left", kCommand, &value, message, 100),
            ARDOLIN_BATCH_BAD_CHOICE);
  EXPECT_STREQ(message, "--at must be element or centre, not 'left'");
  const int window = ardolin_batch_op_parameter_find(savgol, "window");
  EXPECT_EQ(ardolin_batch_op_check_value(savgol, window, 5), 0);
  // Each value breaks the rule "odd whole number from 1 to 1001" in its own way: 4 is even, 1003
  // is odd but too large, -1 is odd but too small, 2.5 is not whole, and NaN fails every
  // comparison.
  for (double bad : {4.0, 1003.0, -1.0, 2.5, kNaN}) {
    EXPECT_EQ(ardolin_batch_op_check_value(savgol, window, bad), ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW)
        << bad;
  }
  const int gauss = ardolin_batch_op_find("fit", "gauss");
  const int width = ardolin_batch_op_parameter_find(gauss, "width_scale");
  // The lower limit is exclusive: zero is refused below, yet a positive number as tiny as 1e-300
  // passes.
  EXPECT_EQ(ardolin_batch_op_check_value(gauss, width, 1e-300), 0);
  for (double bad : {0.0, -1.0, HUGE_VAL, kNaN}) {
    EXPECT_EQ(ardolin_batch_op_check_value(gauss, width, bad), ARDOLIN_BATCH_BAD_WIDTH_SCALE);
  }
}

// The kind, row and parameter are the table's own names, whatever the host: "window" finds
// savgol's window even where the message must call it window_length.
struct ValueWords {
  const char *kind, *row, *parameter;
  double value;
  int host, status;
  const char *message;  // "" for a value accepted
};

class ValueCheck : public ::testing::TestWithParam<ValueWords> {};

// What a parameter accepts, worded from its type, flags and limits in the
// host's names; the status is the parameter's own.
TEST_P(ValueCheck, StatusAndWordsFromTheParameter) {
  const ValueWords &v = GetParam();
  const int row = ardolin_batch_op_find(v.kind, v.row);
  const int index = ardolin_batch_op_parameter_find(row, v.parameter);
  // A negative index means that the row has no such parameter; the calls below would then test
  // nothing of interest, so the case stops here.
  ASSERT_GE(index, 0) << v.parameter;
  char message[120] = "untouched";
  EXPECT_EQ(ardolin_batch_op_check_value_text(row, index, v.value, v.host, message, sizeof message),
            v.status);
  // The variant without a message must reach the same status, so that a host may use either one.
  EXPECT_EQ(ardolin_batch_op_check_value(row, index, v.value), v.status);
  // An accepted value must leave the caller's buffer alone, hence the comparison with the text it
  // was filled with.
  EXPECT_STREQ(message, *v.message != '\0' ? v.message : "untouched");
}

// A status can be shared: add_offset is refused with the status of scale, and only the message
// tells them apart. For scale, zero alone is excluded among finite numbers, so -0.5 passes. An
// odd-only limit, a choice and a set of flags each get their own wording.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueCheck,
    ::testing::Values(
        ValueWords{"pipeline", "pipeline", "scale", 0.0, kCommand, ARDOLIN_BATCH_BAD_SCALE,
                   "--scale must be a finite number other than 0"},
        ValueWords{"pipeline", "pipeline", "scale", kNaN, kPython, ARDOLIN_BATCH_BAD_SCALE,
                   "scale must be a finite number other than 0"},
        ValueWords{"pipeline", "pipeline", "add_offset", HUGE_VAL, kCommand,
                   ARDOLIN_BATCH_BAD_SCALE, "--add-offset must be a finite number"},
        ValueWords{"pipeline", "pipeline", "scale", -0.5, kCommand, ARDOLIN_BATCH_OK, ""},
        ValueWords{"filter", "bise", "window", 0, kCommand, ARDOLIN_BATCH_BAD_WINDOW,
                   "--window must be a whole number >= 1"},
        ValueWords{"filter", "savgol", "window", 4, kPython, ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW,
                   "window_length must be an odd whole number from 1 to 1001"},
        ValueWords{"filter", "savgol", "at", 7, kCommand, ARDOLIN_BATCH_BAD_POSITION,
                   "--at must be element or centre"},
        ValueWords{"fit", "gauss", "width_scale", 0.0, kPython, ARDOLIN_BATCH_BAD_WIDTH_SCALE,
                   "width_scale must be a finite number > 0"},
        ValueWords{"pipeline", "pipeline", "mask", 4, kCommand, ARDOLIN_BATCH_BAD_MASK,
                   "--mask must be cloud, water or cloud,water"},
        ValueWords{"call", "series", "gaps", 2, kPython, ARDOLIN_BATCH_BAD_GAPS,
                   "gaps must be nan or marker"}));

// A flags parameter takes a comma-separated list and combines the named bits with OR. Empty items
// are skipped, so ",water," is water alone and an empty text is 0. Names are matched by case,
// which is why "Cloud" is unknown.
TEST(Operations, FlagsByTheirNames) {
  const int steps = ardolin_batch_op_find("pipeline", "pipeline");
  const int mask = ardolin_batch_op_parameter_find(steps, "mask");
  int value = 7;
  char message[100] = "";
  EXPECT_EQ(ardolin_batch_op_choice(steps, mask, "cloud,water", kCommand, &value, nullptr, 0), 0);
  EXPECT_EQ(value, ARDOLIN_MASK_CLOUD | ARDOLIN_MASK_WATER);
  EXPECT_EQ(ardolin_batch_op_choice(steps, mask, ",water,", kCommand, &value, nullptr, 0), 0);
  EXPECT_EQ(value, ARDOLIN_MASK_WATER);
  EXPECT_EQ(ardolin_batch_op_choice(steps, mask, "", kCommand, &value, nullptr, 0), 0);
  EXPECT_EQ(value, 0);
  // The refusal comes at the second item, after "cloud" has been recognised. The 7 must survive
  // it: the result is stored only once the whole list is valid, never a partial mask.
  value = 7;
  EXPECT_EQ(ardolin_batch_op_choice(steps, mask, "cloud,snow", kCommand, &value, message, 100),
            ARDOLIN_BATCH_BAD_CHOICE);
  EXPECT_STREQ(message, "--mask: unknown flag 'snow' (known: cloud, water)");
  EXPECT_EQ(value, 7);
  EXPECT_EQ(ardolin_batch_op_choice(steps, mask, "Cloud", kPython, &value, message, 100),
            ARDOLIN_BATCH_BAD_CHOICE);
  EXPECT_STREQ(message, "mask: unknown flag 'Cloud' (known: cloud, water)");
}

TEST(Operations, ListsFromTheHostsText) {
  const int savgol = ardolin_batch_op_find("filter", "savgol");
  const int c = ardolin_batch_op_parameter_find(savgol, "coefficients");
  double values[4] = {9, 9, 9, 9};
  int count = 0;
  char message[100] = "";
  // Blanks around an item are ignored and an infinity counts as a number when the text is read.
  // Three items fit the four places, so the last place must keep its 9.
  EXPECT_EQ(ardolin_batch_op_list(savgol, c, " 0.25, 0.5 ,-inf", kCommand, values, 4, &count,
                                  message, 100),
            0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(values[0], 0.25);
  EXPECT_EQ(values[2], -HUGE_VAL);
  EXPECT_EQ(values[3], 9);
  // With room for two of five values the call still succeeds. A caller must therefore compare the
  // count with its capacity before using the array, and can use the count to allocate the right
  // size.
  EXPECT_EQ(ardolin_batch_op_list(savgol, c, "1,2,3,4,5", kPython, values, 2, &count, nullptr, 0),
            0);
  EXPECT_EQ(count, 5);  // the count of all, the first two written
  // Unlike a list of flags, a list of numbers refuses an empty item, in the middle or after a
  // final comma, and quotes it as ''. "0x10" is refused too, although strtod would read it as 16.
  for (const auto &[text, item] : {std::pair<const char *, const char *>{"1,x,1", "'x'"},
                                   {"1,,1", "''"},
                                   {"1,2,", "''"},
                                   {"0x10", "'0x10'"}}) {
    EXPECT_EQ(ardolin_batch_op_list(savgol, c, text, kCommand, values, 4, &count, message, 100),
              ARDOLIN_BATCH_BAD_COEFFICIENTS)
        << text;
    EXPECT_EQ(std::string(message), std::string("--coefficients: ") + item + " is not a number");
  }
  const int at = ardolin_batch_op_parameter_find(savgol, "at");
  // The text is a valid number, but this parameter is a choice and not a list, so the call itself
  // is wrong and the status is BAD_ARGUMENT.
  EXPECT_EQ(ardolin_batch_op_list(savgol, at, "1", kCommand, values, 4, &count, nullptr, 0),
            ARDOLIN_BATCH_BAD_ARGUMENT);
}

// The gaps choice of every series operation's call: the values of
// ardolin_batch_gaps, NaN by default, R's "na" an alias.
TEST(Operations, GapsAreTheCallsChoice) {
  const int call = ardolin_batch_op_find("call", "series");
  const int gaps = ardolin_batch_op_parameter_find(call, "gaps");
  ASSERT_GE(gaps, 0);
  EXPECT_EQ(ardolin_batch_op_parameter(call, gaps)->default_value, ARDOLIN_GAPS_NAN);
  for (const auto &[name, want] : {std::pair<const char *, int>{"nan", ARDOLIN_GAPS_NAN},
                                   {"na", ARDOLIN_GAPS_NAN},
                                   {"marker", ARDOLIN_GAPS_MARKER}}) {
    // Reset for each name: "nan" and "na" share one value, so a call that wrote nothing for "na"
    // would otherwise pass on the value left by "nan".
    int value = -9;
    EXPECT_EQ(ardolin_batch_op_choice(call, gaps, name, kPython, &value, nullptr, 0), 0) << name;
    EXPECT_EQ(value, want) << name;
  }
}

TEST(Operations, PipelineDefaultsComeFromTheTable) {
  // Left uninitialised on purpose of the test's checks: each member read below must have been
  // written by the defaults call.
  ardolin_batch_pipeline p;
  ardolin_batch_pipeline_defaults(&p);
  EXPECT_EQ(p.scale, 1.0);
  EXPECT_EQ(p.add_offset, 0.0);
  // nodata has no default, so a separate member says whether it was set, and the number itself is
  // not read before the store below.
  EXPECT_EQ(p.has_nodata, 0);
  EXPECT_EQ(p.mask, 0);
  EXPECT_EQ(p.filter, ARDOLIN_FILTER_NONE);
  EXPECT_EQ(p.window, 3);
  EXPECT_EQ(p.coefficients, nullptr);
  EXPECT_EQ(p.count, 0);
  EXPECT_EQ(p.fit, ARDOLIN_FIT_NONE);
  EXPECT_EQ(p.width_scale, 0.1);
  EXPECT_EQ(p.offset, 0.0);
  EXPECT_EQ(p.baseline, 1.0);
  EXPECT_EQ(p.amplitude, 1.0);
  EXPECT_EQ(p.min_valid, 1);
  // Storing a parameter without a default marks it set.
  const int steps = ardolin_batch_op_find("pipeline", "pipeline");
  EXPECT_EQ(
      ardolin_batch_op_store(steps, ardolin_batch_op_parameter_find(steps, "nodata"), -3000, &p),
      0);
  EXPECT_EQ(p.has_nodata, 1);
  EXPECT_EQ(p.nodata, -3000);
}

// Lets a host that cannot include the header place the members by name. An empty member name asks
// for the size of the whole struct, and an unknown one gives -1, which no real offset can be.
TEST(Operations, LayoutIsTheCompilersOwn) {
  const char *s = "ardolin_batch_pipeline";
  EXPECT_EQ(ardolin_batch_layout(s, ""), static_cast<int>(sizeof(ardolin_batch_pipeline)));
  EXPECT_EQ(ardolin_batch_layout(s, "coefficients"),
            static_cast<int>(offsetof(ardolin_batch_pipeline, coefficients)));
  EXPECT_EQ(ardolin_batch_layout(s, "min_valid"),
            static_cast<int>(offsetof(ardolin_batch_pipeline, min_valid)));
  EXPECT_EQ(ardolin_batch_layout(s, "frobnicate"), -1);
  // Every parameter with a field names a member at that offset.
  for (int row = 0; row < ardolin_batch_op_count(); ++row) {
    for (int i = 0; i < ardolin_batch_op_number(row, ARDOLIN_OP_PARAMETERS); ++i) {
      const ardolin_batch_parameter *p = ardolin_batch_op_parameter(row, i);
      // The comparison covers the filter rows. A negative field marks a parameter without a member
      // in the struct, and for the others the parameter's table name must also be the member's
      // name.
      if (std::string(ardolin_batch_op_text(row, ARDOLIN_OP_KIND)) == "filter" && p->field >= 0) {
        EXPECT_EQ(ardolin_batch_layout(s, p->name), p->field) << p->name;
      }
    }
  }
}

TEST(Operations, StatusesByNameAndBack) {
  EXPECT_EQ(ardolin_batch_status_code("BAD_WINDOW"), ARDOLIN_BATCH_BAD_WINDOW);
  EXPECT_EQ(ardolin_batch_status_code("NOT_APPLICABLE"), ARDOLIN_BATCH_NOT_APPLICABLE);
  // Failure is reported as 1 because statuses run from 0 downwards; 0 or a negative number would
  // look like a real status.
  EXPECT_EQ(ardolin_batch_status_code("BAD_WINDOWS"), 1);
  // Walks every code from 0 down to BAD_SMOOTHING_WINDOW, so the codes in that range must have no
  // holes. A code without a name stops the test before the null pointer is passed on.
  for (int s = 0; s >= ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW; --s) {
    const char *name = ardolin_batch_status_name(s);
    ASSERT_NE(name, nullptr) << s;
    EXPECT_EQ(ardolin_batch_status_code(name), s);
  }
  EXPECT_EQ(ardolin_batch_status_name(-999), nullptr);
}

// A row and a parameter added the way a layer adds its own: at once in the
// text, in the checks and in the accessors; the earlier rows untouched.
TEST(Operations, ALayerAddsRowsThroughTheSameCalls) {
  // Taken before anything is added, to be compared at the end with what the same lookup gives once
  // the table has grown.
  const ardolin_batch_parameter *window =
      ardolin_batch_op_parameter(ardolin_batch_op_find("filter", "bise"), 0);
  const int row = ardolin_batch_op_add("test", "smooth", 1, ARDOLIN_BATCH_BAD_ARGUMENT, "A test");
  ASSERT_GE(row, 0);
  // Adding the same kind, name and value again returns the existing row, even with another help
  // text, so a layer may register twice. Within a kind a name keeps its value and a value its
  // name, as the next two calls show. Another kind may reuse the number: bise is 1 among the
  // filters.
  EXPECT_EQ(ardolin_batch_op_add("test", "smooth", 1, ARDOLIN_BATCH_BAD_ARGUMENT, "again"), row);
  EXPECT_EQ(ardolin_batch_op_add("test", "smooth", 2, 0, "other value"),
            ARDOLIN_BATCH_BAD_ARGUMENT);
  EXPECT_EQ(ardolin_batch_op_add("test", "rough", 1, 0, "taken value"), ARDOLIN_BATCH_BAD_ARGUMENT);
  // A required int with limits 0 and 5, refused with status -2 and tied to no member of the
  // pipeline struct.
  ardolin_batch_parameter lag{
      "lag", ARDOLIN_TYPE_INT, ARDOLIN_PARAM_REQUIRED, 0, 0.0, 0.0, 5.0, -2, -1, -1, "",
      "L",   "How far back",   {"--lag", "lag", "lag"}};
  // The 0 is the new parameter's index in the row, not merely a success code; the second one added
  // below returns 1.
  EXPECT_EQ(ardolin_batch_op_add_parameter(row, &lag), 0);
  EXPECT_EQ(ardolin_batch_op_add_parameter(row, &lag), ARDOLIN_BATCH_BAD_ARGUMENT);  // twice
  lag.name = "window";  // the name is an int elsewhere: a double would clash
  lag.type = ARDOLIN_TYPE_DOUBLE;
  EXPECT_EQ(ardolin_batch_op_add_parameter(row, &lag), ARDOLIN_BATCH_BAD_ARGUMENT);
  lag.name = "tabbed";
  // The table's text separates columns with tabs, so a tab inside a help text would shift the
  // columns that follow.
  lag.help = "a\thelp";
  EXPECT_EQ(ardolin_batch_op_add_parameter(row, &lag), ARDOLIN_BATCH_BAD_ARGUMENT);
  char message[100];
  EXPECT_EQ(ardolin_batch_op_check("test", "smooth", "", kCommand, message, 100),
            ARDOLIN_BATCH_MISSING);
  EXPECT_STREQ(message, "smooth needs --lag L");
  // 6 lies above the limit of 5, and -2 is the status that was registered with the parameter.
  EXPECT_EQ(ardolin_batch_op_check_value(row, 0, 6), -2);
  // A relation between two of its parameters: giving one needs the other.
  ardolin_batch_parameter lead = lag;
  lead.name = "lead";
  lead.flags = 0;
  lead.names[0] = "--lead";
  lead.metavar = "D";
  lead.help = "How far ahead";
  ASSERT_EQ(ardolin_batch_op_add_parameter(row, &lead), 1);
  // A need must join two different parameters that the row already has; the same name twice, an
  // unknown name and an invalid row are each refused.
  EXPECT_EQ(ardolin_batch_op_add_need(row, "lead", "lead"), ARDOLIN_BATCH_BAD_ARGUMENT);
  EXPECT_EQ(ardolin_batch_op_add_need(row, "lead", "frobnicate"), ARDOLIN_BATCH_BAD_ARGUMENT);
  EXPECT_EQ(ardolin_batch_op_add_need(-1, "lead", "lag"), ARDOLIN_BATCH_BAD_ARGUMENT);
  const int need = ardolin_batch_op_add_need(row, "lag", "lead");
  ASSERT_GE(need, 0);
  EXPECT_EQ(ardolin_batch_op_add_need(row, "lag", "lead"), need);
  // Giving --lag satisfies its required flag, so what is missing here comes from the need alone.
  // The need runs one way: lag asks for lead.
  EXPECT_EQ(ardolin_batch_op_check("test", "smooth", "--lag", kCommand, message, 100),
            ARDOLIN_BATCH_MISSING);
  EXPECT_STREQ(message, "--lag needs --lead D");
  EXPECT_EQ(ardolin_batch_op_check("test", "smooth", "--lag,--lead", kCommand, message, 100), 0);
  EXPECT_NE(table_text().find("need\ttest\tsmooth\tlag\tlead\n"), std::string::npos);
  // Spells out a whole record, so a change in the order or number of columns fails here. The empty
  // column before the L must stay, or the later ones move.
  EXPECT_NE(table_text().find("parameter\ttest\tsmooth\tlag\t0\t1\t0\t0\t0\t5\t-2\t-1\t-1\t\tL\t"
                              "--lag\tlag\tlag\tHow far back\n"),
            std::string::npos);
  // Many rows later the first pointer still reads the same.
  for (int i = 0; i < 100; ++i) {
    std::string name = "row_";
    name += std::to_string(i);
    ardolin_batch_op_add("test", name.c_str(), 100 + i, 0, "");
  }
  // The address must be unchanged, not just the contents: callers may hold such a pointer while
  // other layers register, so adding rows must not move the parameters already there.
  EXPECT_EQ(ardolin_batch_op_parameter(ardolin_batch_op_find("filter", "bise"), 0), window);
  EXPECT_STREQ(window->names[ARDOLIN_HOST_COMMAND], "--window");
}

// Four threads each add 50 rows and read the whole text after each one. Names and values come from
// t * 1000 + i, so thread 3 uses 3000 to 3049 and no two threads collide; a shared value would be
// refused. The bise row must be found in every reading.
TEST(Operations, ReadWhileOthersRegister) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        std::string name = "r";
        name += std::to_string(t * 1000 + i);
        EXPECT_GE(ardolin_batch_op_add("concurrent", name.c_str(), t * 1000 + i, 0, ""), 0);
        EXPECT_NE(table_text().find("row\tfilter\tbise\t1\t"), std::string::npos);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  // Counts by kind because the table belongs to the process and also holds the built-in rows and
  // those of other tests. 4 times 50 gives the 200 expected.
  int rows = 0;
  for (int r = 0; r < ardolin_batch_op_count(); ++r) {
    rows += std::string(ardolin_batch_op_text(r, ARDOLIN_OP_KIND)) == "concurrent" ? 1 : 0;
  }
  EXPECT_EQ(rows, 200);
}

// Every record of the text says what the accessors say.
TEST(Operations, TextAgreesWithTheAccessors) {
  std::stringstream in(table_text());
  std::string line;
  int parameters = 0;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    if (f[0] == "row") {
      // The sizes are asserted before the columns are used, as an index past the end of the vector
      // would be undefined.
      ASSERT_EQ(f.size(), 6U) << line;
      EXPECT_EQ(ardolin_batch_op_number(ardolin_batch_op_find(f[1].c_str(), f[2].c_str()),
                                        ARDOLIN_OP_VALUE),
                std::stoi(f[3]));
    } else if (f[0] == "parameter") {
      ASSERT_EQ(f.size(), 19U) << line;
      const int row = ardolin_batch_op_find(f[1].c_str(), f[2].c_str());
      const int i = ardolin_batch_op_parameter_find(row, f[3].c_str());
      ASSERT_GE(i, 0) << line;
      // Compared exactly, so the text must print a double with enough digits to read back as the
      // same number. Columns 7 and 9 are the default and the upper limit.
      EXPECT_EQ(std::stod(f[7]), ardolin_batch_op_parameter_number(row, i, ARDOLIN_PARAM_DEFAULT));
      EXPECT_EQ(std::stod(f[9]), ardolin_batch_op_parameter_number(row, i, ARDOLIN_PARAM_MAX));
      // The hosts' names start at column 15 in the order of the names array, so column 16 is the
      // name for host 1.
      EXPECT_EQ(f[16], ardolin_batch_op_parameter_text(row, i, ARDOLIN_PARAM_TEXT_HOST + 1));
      ++parameters;
    } else if (f[0] == "need") {
      ASSERT_EQ(f.size(), 5U) << line;
      const int row = ardolin_batch_op_find(f[1].c_str(), f[2].c_str());
      EXPECT_GE(ardolin_batch_op_parameter_find(row, f[3].c_str()), 0) << line;
      EXPECT_GE(ardolin_batch_op_parameter_find(row, f[4].c_str()), 0) << line;
    } else if (f[0] == "status") {
      EXPECT_EQ(f[4], ardolin_batch_status_text(std::stoi(f[1])));
    } else {
      // A new type of record must be added to this chain, or the test stops at it.
      ASSERT_EQ(f[0], "layout") << line;
    }
  }
  // Keeps the loop from passing on a text with no parameters. It is a lower bound because tests
  // run earlier in the same process may have added their own.
  EXPECT_GE(parameters, 18);
}

}  // namespace
