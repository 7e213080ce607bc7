// The CSV reader: header and id detection, missing values, quoting, and the
// line and column of every kind of error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "csv.hpp"

namespace {

using ardolin::cli::CsvError;
using ardolin::cli::CsvOptions;
using ardolin::cli::parse_csv;
using ardolin::cli::Presence;

constexpr double kMissing = -999.0;  // stands for NaN in the expectations

std::vector<double> values_of(const ardolin::cli::CsvTable &t) {
  std::vector<double> v = t.values;
  for (double &x : v) {
    if (std::isnan(x)) x = kMissing;
  }
  return v;
}

struct Case {
  const char *name;
  const char *text;
  bool header;
  bool id;
  std::size_t rows;
  std::size_t columns;
  std::vector<double> values;
  std::vector<std::string> ids;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class CsvCases : public ::testing::TestWithParam<Case> {};

TEST_P(CsvCases, ReadsTable) {
  const Case &c = GetParam();
  const auto t = parse_csv(c.text);
  EXPECT_EQ(t.has_header, c.header);
  EXPECT_EQ(t.has_id, c.id);
  EXPECT_EQ(t.rows, c.rows);
  EXPECT_EQ(t.columns, c.columns);
  EXPECT_EQ(values_of(t), c.values);
  EXPECT_EQ(t.ids, c.ids);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CsvCases,
    ::testing::Values(
        Case{"plain", "0.1,0.2\n0.3,0.4\n", false, false, 2, 2, {0.1, 0.2, 0.3, 0.4}, {}},
        Case{"header_and_id",
             "site,t1,t2\nA,1,2\nB,3,4\n",
             true,
             true,
             2,
             2,
             {1, 2, 3, 4},
             {"A", "B"}},
        // A first line starting with a name is a header, its period names
        // numbers or not; an id column of text follows it.
        Case{"numeric_period_names",
             "pixel,010101,010117\npx0,3,4\npx1,5,6",
             true,
             true,
             2,
             2,
             {3, 4, 5, 6},
             {"px0", "px1"}},
        // A first line of names only, its first field blank, is a header.
        Case{"blank_corner", ",a,b\n1,2,3\n", true, false, 1, 3, {1, 2, 3}, {}},
        // A first value missing starts a line of data.
        Case{"missing_first_value",
             ",1,2\n3,4,5\n",
             false,
             false,
             2,
             3,
             {kMissing, 1, 2, 3, 4, 5},
             {}},
        Case{"missing_values",
             "1,,nan\nNA, NaN ,2\n",
             false,
             false,
             2,
             3,
             {1, kMissing, kMissing, kMissing, kMissing, 2},
             {}},
        Case{"crlf_blank_lines_bom",
             "\xEF\xBB\xBFx,y\r\n\r\n5,6\r\n\n",
             true,
             false,
             1,
             2,
             {5, 6},
             {}},
        Case{"quoted",
             "\"id\",\"a\"\n\"x, \"\"y\"\"\",\"7\"\n",
             true,
             true,
             1,
             1,
             {7},
             {"x, \"y\""}},
        Case{"exponents_signs_spaces",
             " +1e-3 , -2.5E2,3\n",
             false,
             false,
             1,
             3,
             {0.001, -250, 3},
             {}},
        Case{"empty", "", false, false, 0, 0, {}, {}},
        // Old Macintosh line ends: a CR alone ends a line.
        Case{"cr_line_ends", "id,a\rA,1\r\rB,2\r", true, true, 2, 1, {1, 2}, {"A", "B"}},
        Case{"mixed_line_ends", "1,2\r3,4\r\n5,6\n", false, false, 3, 2, {1, 2, 3, 4, 5, 6}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Csv, ExplicitChoicesOverrideDetection) {
  CsvOptions o;
  o.header = Presence::yes;
  o.id_column = Presence::yes;
  const auto t = parse_csv("1,2,3\n4,5,6\n", o);
  EXPECT_TRUE(t.has_header);
  EXPECT_EQ(t.ids, std::vector<std::string>{"4"});
  EXPECT_EQ(t.values, (std::vector<double>{5, 6}));

  // A table of ids without a header says so.
  CsvOptions ids;
  ids.header = Presence::no;
  const auto t2 = parse_csv("A,1,2\nB,3,4", ids);
  EXPECT_FALSE(t2.has_header);
  EXPECT_EQ(t2.ids, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(t2.values, (std::vector<double>{1, 2, 3, 4}));

  CsvOptions no;
  no.header = Presence::no;
  no.id_column = Presence::no;
  EXPECT_THROW(parse_csv("a,1\n", no), CsvError);
}

struct Bad {
  const char *name;
  const char *text;
  std::size_t line;
  std::size_t column;
  const char *message;
};

void PrintTo(const Bad &b, std::ostream *os) { *os << b.name; }

class CsvErrors : public ::testing::TestWithParam<Bad> {};

TEST_P(CsvErrors, NameLineAndColumn) {
  const Bad &b = GetParam();
  try {
    parse_csv(b.text);
    FAIL() << "no error for " << b.text;
  } catch (const CsvError &e) {
    EXPECT_EQ(e.line(), b.line);
    EXPECT_EQ(e.column(), b.column);
    EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind(
                  "line " + std::to_string(b.line) + ", column " + std::to_string(b.column), 0),
              0u)
        << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CsvErrors,
    ::testing::Values(Bad{"word_in_values", "id,a,b\nA,1,2\nB,3,x4\n", 3, 3,
                          "'x4' is not a number"},
                      Bad{"blank_lines_count", "1,2\n\n\n1,oops\n", 4, 2, "'oops' is not a number"},
                      Bad{"trailing_garbage", "1,2\n1,2.5.1\n", 2, 2, "not a number"},
                      Bad{"infinity", "1,2\n1,inf\n", 2, 2, "not a number"},
                      Bad{"short_row", "1,2,3\n4,5\n", 2, 3, "expected 3 fields, found 2"},
                      Bad{"long_row", "1,2\n4,5,6\n", 2, 3, "expected 2 fields, found 3"},
                      Bad{"open_quote", "1,\"2\n", 1, 2, "unterminated quoted field"},
                      Bad{"text_after_quote", "\"a\"b,1\n", 1, 1, "text after the closing quote"},
                      Bad{"stray_quote", "1,2\"3\n", 1, 2, "quote inside an unquoted field"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Csv, ZeroByteIsReported) {
  const std::string text("1,2\n3,\0\n", 8);
  try {
    parse_csv(text);
    FAIL();
  } catch (const CsvError &e) {
    EXPECT_EQ(e.line(), 2u);
  }
}

TEST(Csv, QuoteFieldRoundTrips) {
  EXPECT_EQ(ardolin::cli::quote_csv_field("plain"), "plain");
  // Delimiters, quotes and line breaks inside an id survive writing and
  // reading back.
  const std::string odd = "a,\"b\"\r\nc";
  const auto t = parse_csv("id,v\n" + ardolin::cli::quote_csv_field(odd) + ",1\nB,2\n");
  EXPECT_EQ(t.ids, (std::vector<std::string>{odd, "B"}));
  EXPECT_EQ(t.values, (std::vector<double>{1, 2}));
  // Errors after a quoted line break still name the file's own line.
  try {
    parse_csv("id,v\n\"a\nb\",1\nB,x\n");
    FAIL() << "no error for the bad value";
  } catch (const CsvError &e) {
    EXPECT_EQ(e.line(), 4u);
    EXPECT_EQ(e.column(), 2u);
  }
}

TEST(Csv, WhitespaceDelimiters) {
  // With tabs as delimiters a line of tabs is a row of missing values, not
  // a blank line: dropping it would shift every row after it.
  CsvOptions tab;
  tab.delimiter = '\t';
  const auto t = parse_csv("1\t2\t3\n\t\t\n4\t5\t6\n", tab);
  EXPECT_EQ(t.rows, 3u);
  EXPECT_EQ(values_of(t), (std::vector<double>{1, 2, 3, kMissing, kMissing, kMissing, 4, 5, 6}));
  // With spaces as delimiters a space before a quote is a delimiter too.
  CsvOptions space;
  space.delimiter = ' ';
  const auto u = parse_csv("1  \"2\"\n3 4 5\n", space);
  EXPECT_EQ(u.rows, 2u);
  EXPECT_EQ(values_of(u), (std::vector<double>{1, kMissing, 2, 3, 4, 5}));
}

// Read in pieces of any size, a table is the table read whole; the reader
// holds one record at a time.
TEST(Csv, PiecesOfAnySizeGiveTheSameTable) {
  const std::string text = "\xEF\xBB\xBFid,a,b\r\n\"x\ny\",1,2\rB,\"3\",4\n\nC,5,\n";
  const auto whole = parse_csv(text);
  for (const std::size_t piece : {1u, 2u, 3u, 7u}) {
    std::size_t at = 0;
    ardolin::cli::CsvReader reader(
        [&](char *buffer, std::size_t size) {
          const std::size_t n = std::min({size, piece, text.size() - at});
          text.copy(buffer, n, at);
          at += n;
          return n;
        },
        ',');
    std::vector<std::vector<std::string>> records;
    std::vector<std::size_t> lines;
    ardolin::cli::CsvRecord r;
    while (reader.next(r)) {
      records.push_back(r.fields);
      lines.push_back(r.line);
    }
    ASSERT_EQ(records.size(), 4u) << piece;
    EXPECT_EQ(records[1], (std::vector<std::string>{"x\ny", "1", "2"})) << piece;
    EXPECT_EQ(records[0].front(), "id");
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2, 4, 6})) << piece;
  }
  EXPECT_EQ(whole.rows, 3u);
  EXPECT_EQ(whole.ids, (std::vector<std::string>{"x\ny", "B", "C"}));
}

// A long bad field is shown cut in the message.
TEST(Csv, LongBadFieldsAreCutInMessages) {
  const std::string field(100000, 'z');
  try {
    parse_csv("1,2\n3," + field + "\n");
    FAIL() << "no error";
  } catch (const CsvError &e) {
    const std::string what = e.what();
    EXPECT_LT(what.size(), 120u) << what.substr(0, 200);
    EXPECT_NE(what.find("line 2, column 2: 'zzzz"), std::string::npos) << what;
    EXPECT_NE(what.find("...' (100000 bytes) is not a number"), std::string::npos) << what;
  }
}

}  // namespace
