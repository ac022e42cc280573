#include "tesk-text/last_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A last value judged against the same column's values in the rows before:
// a cut takes characters off its end.
TEST(TextLastLine, ALastValueIsCutWhenShorterThanItsColumn) {
    struct Case {
        std::vector<std::string> column;
        std::string last;
        bool cut;
    };
    const Case cases[] = {
        {{"250", "251"}, "25", true},
        {{"250", "251"}, "252", false},
        {{"250", "-9"}, "25", false},  // the narrowest is one digit: a sign is no digit
        {{"164.92", "165.03"}, "164.9", true},
        {{"164.92", "165.03"}, "164.", true},
        {{"164.92", "165.03"}, "16", true},
        {{"164.92", "165.03"}, "99.99", false},  // fewer digits, every decimal: whole
        {{"164.92", "165.03"}, "-0.00", false},
        {{"+4.627670E-01", "-1.000000E+00"}, "+4.62767", true},
        {{"+4.627670E-01", "-1.000000E+00"}, "+4.627670E-0", true},
        {{"+4.627670E-01", "-1.000000E+00"}, "+4.627670E-01", false},
        {{"1.5", "1.25", "2.75"}, "3.5", true},  // fewer decimals than most
        {{"1", "2"}, "", true},                  // no value at all
        {{}, "7", false},                        // nothing to compare with
        {{"", ""}, "7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        tesk::text::ColumnShapes column;
        for (const std::string& v : c.column) column.add(tesk::text::value_shape(v));
        EXPECT_EQ(column.cut_short(tesk::text::value_shape(c.last)), c.cut);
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
