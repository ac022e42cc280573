// The formula reference: its table and the search over both languages.
#include "core/formula/vchan_reference.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

// "Section: syntax" of every row the search keeps.
std::vector<std::string> kept(std::string_view search) {
    // Filters one section at a time, so results follow the table's order and a section without a
    // match adds nothing. Section titles are always the English ones, even when a row matched
    // through its French text.
    std::vector<std::string> out;
    for (const ReferenceSection& s : vchan_reference_sections())
        for (const ReferenceRow* r : filter_reference_rows(s.rows, search)) out.push_back(std::string(s.en) + ": " + r->syntax);
    return out;
}

TEST(VchanReference, TableShape) {
    const auto sections = vchan_reference_sections();
    // The fixed indices below depend on this count, so the test stops here if it is wrong.
    ASSERT_EQ(sections.size(), 9u);
    EXPECT_EQ(kept("").size(), 39u);
    EXPECT_STREQ(sections[4].fr, "Trigonom\u00e9trie");
    // The two descriptions differ in more than words: French uses a decimal comma and English a
    // point.
    EXPECT_STREQ(sections[1].rows[0].fr, "\u03c0 \u2248 3,14159265.");
    EXPECT_STREQ(sections[1].rows[0].en, "\u03c0 \u2248 3.14159265.");
    EXPECT_STREQ(sections[7].rows[0].en,
                 "Evaluates to \u201cthen\u201d if condition \u2260 0 (and not NaN), else \u201celse\u201d.");
    // The last section has no examples and the other eight have one in every row. A missing
    // example must be an empty string, because EXPECT_STREQ does not accept a null pointer as
    // equal to "".
    for (const ReferenceRow& r : sections[8].rows) EXPECT_STREQ(r.example, "") << r.syntax;
    for (std::size_t i = 0; i < 8; ++i)
        for (const ReferenceRow& r : sections[i].rows) EXPECT_STRNE(r.example, "") << r.syntax;
}

TEST(VchanReference, SearchKeepsRowsWhoseSyntaxOrEitherDescriptionHolds) {
    EXPECT_EQ(kept("radians"), (std::vector<std::string>{
                                   "Trigonometry: sin(x) / cos(x) / tan(x)",
                                   "Trigonometry: asin(x) / acos(x) / atan(x)",
                                   "Trigonometry: atan2(y, x)",
                                   "Trigonometry: deg(x) / rad(x)",
                               }));
    EXPECT_EQ(kept("lag"), (std::vector<std::string>{"Signal: lag(x, dt) / lead(x, dt)"}));
    // Lower-case "nan" finds "NaN", so the search ignores case. The conditional row qualifies
    // through its description, as its syntax does not contain the word.
    EXPECT_EQ(kept("nan"), (std::vector<std::string>{
                               "Signal: lag(x, dt) / lead(x, dt)",
                               "Conditional: if(condition, alors, sinon)",
                               "Useful recipes: if(gps_valid > 0, gps_alt, 0/0)",
                           }));
    EXPECT_TRUE(kept("no such thing").empty());
    // Both languages, whatever the current one; examples are not searched.
    EXPECT_EQ(kept("subtraction"), kept("soustraction"));
    // Without this count the comparison above would also pass if both searches found nothing.
    EXPECT_EQ(kept("subtraction").size(), 1u);
    EXPECT_TRUE(kept("gps_hdop").empty());
    // A French word with an accent finds the row although the result is shown under its English
    // section title.
    EXPECT_EQ(kept("\u00e9cart-type"), (std::vector<std::string>{"Series aggregates: chstd(x)"}));
}

} // namespace
} // namespace vorn
