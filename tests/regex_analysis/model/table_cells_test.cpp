/*
 * Tests how column specifications turn into concrete table columns, and how the text of a cell is
 * found in a row. A range reference such as "[x1 .. x4]" is parsed and expanded to one column per
 * index and name, cut short by the names that the given rows really hold. A single reference is
 * then resolved against a row's named captures, its numbered captures or its whole line. Rows come
 * both with stored values and with groups that are pieces of the line, and a reference has to work
 * on either kind.
 */
#include "regex_analysis/model/table_cells.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::regex_analysis::model;

TableColumnSpec column(std::string header, std::string capture_ref) {
  TableColumnSpec c;
  c.header = std::move(header);
  c.capture_ref = std::move(capture_ref);
  return c;
}

ResultLine scoped_row(std::map<std::string, std::string> scoped) {
  ResultLine::Parts row;
  row.display_text = "line";
  row.scoped_captures = std::move(scoped);
  return row;
}

std::vector<std::pair<std::string, std::string>> headers_and_refs(const ExpandedColumns& expanded) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : expanded.columns()) out.emplace_back(c.header, c.capture_ref);
  return out;
}

TEST(TableColumns, PlainColumnsAreHandedBackUncopied) {
  const std::vector<TableColumnSpec> columns = {column("A", "1"), column("B", " [x1 .. x3]")};
  // Comparing addresses shows that the result refers to the caller's own vector when nothing is
  // expanded, so that vector has to outlive it. The blank before the bracket keeps the second
  // reference from being a range.
  EXPECT_EQ(&expand_table_columns(columns, {}).columns(), &columns);
}

TEST(TableColumns, RangeColumnsExpandPerIndexAndName) {
  // "cpu0_user" splits into "cpu", 0 and "_user". Indexes 0 to 3 with two names each give eight
  // columns, ordered by index first and by name within it.
  std::vector<TableColumnSpec> columns = {column("First", "1"),
                                          column("[User; System]", "[cpu0_user; cpu0_sys .. cpu3_user]")};
  // Settings other than header and reference must carry over from the range column to each column
  // made from it.
  columns[1].sort_type = ColumnSortType::Decimal;
  const auto expanded = expand_table_columns(columns, {});
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(headers_and_refs(expanded), (std::vector<P>{{"First", "1"},
                                                        {"User", "cpu0_user"},
                                                        {"System", "cpu0_sys"},
                                                        {"User", "cpu1_user"},
                                                        {"System", "cpu1_sys"},
                                                        {"User", "cpu2_user"},
                                                        {"System", "cpu2_sys"},
                                                        {"User", "cpu3_user"},
                                                        {"System", "cpu3_sys"}}));
  for (size_t i = 1; i < expanded.columns().size(); ++i) {
    EXPECT_EQ(expanded.columns()[i].sort_type, ColumnSortType::Decimal);
  }
}

TEST(TableColumns, RangeEdgeCases) {
  using P = std::pair<std::string, std::string>;
  // The result holds copied strings, so it stays valid after the local columns are gone.
  const auto expand = [](std::string header, std::string ref, const std::vector<ResultLine>& rows = {}) {
    const std::vector<TableColumnSpec> columns = {column(std::move(header), std::move(ref))};
    return headers_and_refs(expand_table_columns(columns, rows));
  };
  // Padding is not kept: "core01" is read as index 1 and written back as "core1".
  EXPECT_EQ(expand("[L]", "[core01_load .. core04_load]"),
            (std::vector<P>{{"L", "core1_load"}, {"L", "core2_load"}, {"L", "core3_load"}, {"L", "core4_load"}}));
  // Without an end the range stops at its start index, and a header that is no template gives way
  // to the reference itself.
  EXPECT_EQ(expand("x", "[x1 .. ]"), (std::vector<P>{{"x1", "x1"}}));
  EXPECT_TRUE(expand("x", "[x5 .. x2]").empty());
  // Rows are given but none holds x1, so no column is left. With no rows at all the stated range
  // would stand.
  EXPECT_TRUE(expand("x", "[x1 .. x4]", {scoped_row({{"y1", "a"}})}).empty());
  // A plain header is lost; a short template heads the remaining pairs by their references.
  EXPECT_EQ(expand("CPU load", "[a1; b1 .. a1]"), (std::vector<P>{{"a1", "a1"}, {"b1", "b1"}}));
  // Surplus headers are dropped: "C" has no name to stand over.
  EXPECT_EQ(expand("[A; B; C]", "[a1; b1 .. a1]"), (std::vector<P>{{"A", "a1"}, {"B", "b1"}}));
  EXPECT_EQ(expand("[A]", "[a1; b1 .. a1]"), (std::vector<P>{{"A", "a1"}, {"b1", "b1"}}));
  // The scan tests only names from the first prefix, with every suffix.
  EXPECT_EQ(expand("h", "[rx1; tx1 .. rx4]", {scoped_row({{"rx1", "1"}, {"tx2", "2"}})}),
            (std::vector<P>{{"rx1", "rx1"}, {"tx1", "tx1"}}));
  // Not a range: unparsable, or blanks before the bracket.
  EXPECT_EQ(expand("h", "[a .. b]"), (std::vector<P>{{"h", "[a .. b]"}}));
}

TEST(TableColumns, EffectiveLastIndexFollowsTheRows) {
  const std::vector<TableColumnSpec> columns = {column("h", "[n1 .. n8]")};
  const auto last_ref = [&](const std::vector<ResultLine>& rows) {
    const auto expanded = expand_table_columns(columns, rows);
    return expanded.columns().empty() ? std::string() : expanded.columns().back().capture_ref;
  };
  const ResultLine first = scoped_row({{"n1", ""}, {"n2", ""}, {"n3", ""}});
  // Names are gathered across rows, and their values may be empty. The first row reaches n3, the
  // blank row changes nothing, and the third carries on with n4 and n5. In the second case no row
  // has n4, so the columns end at n3 although n5 exists.
  EXPECT_EQ(last_ref({first, ResultLine{}, scoped_row({{"n4", ""}, {"n5", ""}})}), "n5");
  EXPECT_EQ(last_ref({first, scoped_row({{"n5", ""}})}), "n3");
}

TEST(TableColumns, HugeStatedRangesAreCapped) {
  const std::vector<TableColumnSpec> columns = {column("h", "[n1 .. n99999999999]")};
  // No rows are given to shorten the range, so only the cap stands between this reference and
  // nearly a hundred billion columns.
  EXPECT_EQ(expand_table_columns(columns, {}).columns().size(), 65'536u);
}

TEST(TableColumns, RangeSpecParsing) {
  // The start comes from the first item and the end from the text after the dots. The empty item
  // behind the second semicolon is skipped, as are the outer blanks.
  EXPECT_EQ(parse_range_spec("  [a1; b1x ; .. a3] "), (RangeSpec{{{"a", ""}, {"b", "x"}}, 1, 3}));
  // Only the first item needs a number: "plain" becomes a name without a suffix, and an end
  // without a number falls back to the start.
  EXPECT_EQ(parse_range_spec("[a1; plain .. q]"), (RangeSpec{{{"a", ""}, {"plain", ""}}, 1, 1}));
  // These four fail in turn for a missing closing bracket, no item before the dots, a first item
  // without a number, and a number too large for 64 bits.
  EXPECT_FALSE(parse_range_spec("[a1 .. a2"));
  EXPECT_FALSE(parse_range_spec("[ .. a2]"));
  EXPECT_FALSE(parse_range_spec("[a .. a2]"));
  EXPECT_FALSE(parse_range_spec("[a99999999999999999999 .. a2]"));
  // A header template drops its empty items and whatever follows the dots, so "B .. C" leaves "B".
  EXPECT_EQ(parse_header_template(" [A; ;B .. C] "), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(parse_header_template("[ ; ]"));
  EXPECT_FALSE(parse_header_template("CPU"));
}

TEST(TableCells, ResolveNamedAndNumberedReferences) {
  ResultLine::Parts plain;
  plain.display_text = "whole line";
  plain.captures = {"", "one", "two"};
  ResultLine named = plain;
  // Names with a dot, an empty value and a name that looks like a number are all here to compete
  // with the numbered captures.
  named.set_scoped_captures({{"user", "bob"}, {"a.name", "x"}, {"empty", ""}, {"b", "y"}, {"1.2", "scoped"}});
  // One reference with the cell it must give in a row without names and in one with them.
  struct Case {
    const char* ref;
    const char* in_plain;
    const char* in_named;
  };
  // A full name comes before a number: "1.2" finds "scoped" in the named row but capture 1 in the
  // plain one. A number past the last capture is blank in both. An unknown name gives the whole
  // line in the plain row and a blank in the named one. In a list the first value that is not
  // empty wins, so "[empty, b]" gives "y".
  for (const Case& c : std::vector<Case>{{"$user", "whole line", "bob"},
                                         {" user ", "whole line", "bob"},
                                         {"a.name", "whole line", "x"},
                                         {"$a.user", "whole line", "bob"},
                                         {"a.2", "two", "two"},
                                         {"$2", "two", "two"},
                                         {"2.7", "two", "two"},
                                         {"+1", "one", "one"},
                                         {"0", "whole line", "whole line"},
                                         {"$$0", "whole line", "whole line"},
                                         {"$5", "", ""},
                                         {"-1", "whole line", ""},
                                         {"", "whole line", ""},
                                         {"1.2", "one", "scoped"},
                                         {"empty", "whole line", ""},
                                         {"[empty, b]", "whole line", "y"},
                                         {"[$missing, $user]", "whole line", "bob"},
                                         {"[missing, other]", "whole line", ""},
                                         {"[a .. b]", "whole line", ""}}) {
    EXPECT_EQ(table_cell_display_value(plain, column("h", c.ref)), c.in_plain) << c.ref;
    EXPECT_EQ(table_cell_display_value(named, column("h", c.ref)), c.in_named) << c.ref;
  }
}

// One reference reads, in turn, rows of searches whose names stand in other places, a row whose
// named groups took no part, a row of stored values and a plain row: each row's own cell.
TEST(TableCells, ReferenceKeptFromRowToRowReadsEachRowsOwnCell) {
  constexpr std::string_view kText = "web bob 7";
  // The groups are pieces of the line itself: "web" at 0, "bob" at 4 and "7" at 8. The first is
  // left empty for the whole match.
  const std::vector<std::string_view> groups{{}, kText.substr(0, 3), kText.substr(4, 3), kText.substr(8, 1)};
  const std::vector<std::pair<size_t, std::string>> host_user_n{{1, "host"}, {2, "user"}, {3, "n"}};
  // Here "user" names group 1, not group 2 as above. A position remembered from the first row
  // would read "bob" where "web" is right.
  const std::vector<std::pair<size_t, std::string>> user_only{{1, "user"}};
  const std::vector<ResultLine> rows{
      ResultLine(qv::LineNumber(0), kText, groups, CaptureNames::intern(host_user_n)),
      ResultLine(qv::LineNumber(1), kText, groups, CaptureNames::intern(user_only)),
      ResultLine(qv::LineNumber(2), kText, std::vector<std::string_view>{{}, {}, {}},
                 CaptureNames::intern(host_user_n)),
      scoped_row({{"user", "stored"}}),
      ResultLine(qv::LineNumber(3), kText, groups),
  };
  struct Case {
    const char* ref;
    std::vector<std::string_view> cells;  // one per row
  };
  // The third row shows the difference between kinds of reference: with all groups empty, a name
  // falls back to the whole line while the number 2 gives a blank.
  for (const Case& c : std::vector<Case>{{"user", {"bob", "web", kText, "stored", kText}},
                                         {"$host", {"web", "", kText, "", kText}},
                                         {"n", {"7", "", kText, "", kText}},
                                         {"2", {"bob", "bob", "", "", "bob"}},
                                         {"[n, user]", {"7", "web", kText, "stored", kText}},
                                         {"a.user", {"bob", "web", kText, "stored", kText}}}) {
    const CellReference kept(c.ref);
    // The second pass brings the reference from the plain last row back to the first, so nothing
    // it kept on the way may stick.
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(kept.value_of(rows[r]), c.cells[r]) << c.ref << " row " << r;
    }
  }
}

}  // namespace
