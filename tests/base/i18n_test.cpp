/*
 * Checks how the language flag chooses between French and English text and how numbers are
 * rewritten for French. The flag is shared by the whole process, so each test sets it through a
 * guard that restores it on leaving the scope.
 */
#include "base/i18n.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// The old flag is read in the initializer, before the body changes it; reading it later would save
// the new value. The destructor restores it even when a failed assertion leaves the test early.
struct LanguageGuard {
    explicit LanguageGuard(std::uint8_t flag) : saved(language_flag.load()) { set_language(flag); }
    ~LanguageGuard() { set_language(saved); }
    std::uint8_t saved;
};

TEST(Language, TrPicksEnglishOnlyForFlagOne) {
    for (std::uint8_t flag : {0, 2, 255}) {
        LanguageGuard g(flag);
        EXPECT_STREQ(tr("oui", "yes"), "oui") << int(flag);
        EXPECT_FALSE(is_english());
    }
    LanguageGuard g(1);
    EXPECT_STREQ(tr("oui", "yes"), "yes");
    EXPECT_TRUE(is_english());
}

TEST(Language, FrenchNumberTypography) {
    LanguageGuard g(0);
    const std::string m = "\xE2\x88\x92";
    // A point becomes a comma only between two ASCII digits, so "-.5" changes its sign alone. A
    // hyphen becomes the minus sign when a number follows and no letter, digit, underscore or
    // hyphen stands before it: "1.5e-3" keeps its exponent's hyphen.
    struct Case { std::string in, out; } cases[] = {
        {"-12.5", m + "12,5"},
        {"(-3.25)", "(" + m + "3,25)"},
        {"x = -0.5", "x = " + m + "0,5"},
        {"-.5", m + ".5"},
        {"1-2", "1-2"},
        {"1.5e-3", "1,5e-3"},
        {"--5", "--5"},
        {"_-5", "_-5"},
        {"\xC3\xA9-5", "\xC3\xA9-5"},        // é-5: after a Unicode letter
        {"\xC2\xB2-5", "\xC2\xB2-5"},        // ²-5: after a Unicode digit
        {"10 - 5", "10 - 5"},
        {"1.2.3", "1,2,3"},
        {"x2.5", "x2,5"},
        {"3. and .3", "3. and .3"},
        {"", ""},
        {"file-1.csv", "file-1.csv"},
        {"[-4]", "[" + m + "4]"},
        {"a/-4", "a/" + m + "4"},
        {"1.\xD9\xA3", "1.\xD9\xA3"},         // point before a non-ASCII digit stays
    };
    for (const Case& c : cases) {
        std::string once = localize_number_text(c.in);
        EXPECT_EQ(once, c.out) << c.in;
        EXPECT_EQ(localize_number_text(once), once) << "not idempotent: " << c.in;
    }
}

TEST(Language, EnglishLeavesTextAlone) {
    LanguageGuard g(1);
    EXPECT_EQ(localize_number_text("-12.5"), "-12.5");
}

TEST(Language, InvalidUtf8SurvivesUnchanged) {
    LanguageGuard g(0);
    std::string bad = "\xFF-1.5\xC3";
    // The literal is split because a hex escape takes in every hex digit that follows, and the "1"
    // would join \x92.
    EXPECT_EQ(localize_number_text(bad), "\xFF\xE2\x88\x92" "1,5\xC3");
}

} // namespace
} // namespace vorn
