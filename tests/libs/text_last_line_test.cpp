#include "tesk-text/last_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A last value judged against the same column's values in the rows before,
// oldest first: a cut takes characters off its end.
TEST(TextLastLine, ALastValueIsCutWhenShorterThanItsColumn) {
    struct Case {
        std::vector<std::string> column;
        std::string last;
        bool cut;
    };
    const Case cases[] = {
        {{"250", "251"}, "25", true},
        {{"250", "251"}, "252", false},
        {{"-9", "249", "250"}, "25", true},  // narrowest one digit, but "25" would uncut to 250
        {{"250", "-9"}, "25", false},    // narrowest one digit, and "-9" just before
        {{"12", "11", "10"}, "9", false},  // one digit fewer, in line
        {{"9", "850", "11980", "11985"}, "119", true},
        {{"9", "850", "11980", "11985"}, "11990", false},
        {{"9", "850", "11980", "11985"}, "9", false},  // far, but no longer number starting "9" is in line
        {{"-9", "-11980", "-11985"}, "-119", true},
        {{"164.92", "165.03"}, "164.9", true},
        {{"164.92", "165.03"}, "164.", true},
        {{"164.92", "165.03"}, "16", true},
        {{"164.92", "165.03"}, "99.99", false},  // fewer digits, every decimal: whole
        {{"164.92", "165.03"}, "-0.00", false},
        {{"+4.627670E-01", "-1.000000E+00"}, "+4.62767", true},
        {{"+4.627670E-01", "-1.000000E+00"}, "+4.627670E-0", true},
        {{"+4.627670E-01", "-1.000000E+00"}, "+4.627670E-01", false},
        // Decimals that vary are numbers in their shortest form: as few as
        // another row's is whole, fewer is cut.
        {{"1.5", "1.25", "2.75"}, "3.5", false},
        {{"0.1208014", "0.120802", "0.1208033"}, "0.120804", false},
        {{"0.1208014", "0.120802", "0.1208033"}, "0.12", true},
        {{"1", "2"}, "", true},       // no value at all
        {{"1", "", "2"}, "", false},  // a column that holds empty values
        {{}, "7", false},             // nothing to compare with
        {{"", ""}, "7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        tesk::text::ColumnShapes column;
        for (const std::string& v : c.column) column.add(tesk::text::value_shape(v), tesk::text::plain_decimal(v));
        EXPECT_EQ(column.cut_short(tesk::text::value_shape(c.last), c.last), c.cut);
    }
}

TEST(TextLastLine, ValueShapes) {
    struct Case {
        std::string text;
        int width, tail;
    };
    const Case cases[] = {{"", 0, 0}, {"-12.50", 5, 2}, {"+007", 3, 0}, {"4.627670E-01", 12, 10}, {"nan", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = tesk::text::value_shape(c.text);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.tail, c.tail);
    }
}

} // namespace
