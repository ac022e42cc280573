// Tick texts of the plot axes and the ticks of the value scales.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "plot/ticks.h"

namespace vorn::ui {
namespace {

// Spelled as the three UTF-8 bytes, because the label checks compare strings byte for byte; an
// ASCII hyphen would not match.
constexpr const char* kMinus = "\xE2\x88\x92";  // U+2212

// Sets the language for one scope. The destructor goes back to 0 (French, as the tests below use
// it), not to the value found before, so guards must not be nested. Give each guard a name: an
// unnamed temporary would be destroyed before the checks run.
struct LanguageGuard {
    explicit LanguageGuard(std::uint8_t flag) { set_language(flag); }
    ~LanguageGuard() { set_language(0); }
};

// The number of decimals is −log10 of the step rounded up, held between 0 and 16. The value's own
// digits play no part: 0.1234 at step 0.001 gets three decimals and reads 0.123.
TEST(PlotTickLabel, DecimalsFollowTheStep) {
    const LanguageGuard english(1);
    const struct {
        double value, step;
        const char* text;
    } cases[] = {
        {1.5, 0.25, "1.5"},       // −log10 0.25 = 0.60 → 1
        {10, 5, "10"},            // −0.70 → 0
        {3.5, 0.5, "3.5"},        // 0.30 → 1: 3 and 3.5 never both read "4"
        {0.4, 0.4, "0.4"},        // 0.40 → 1
        {12.35, 0.05, "12.35"},   // 1.30 → 2
        {0.3, 0.1, "0.3"},        // 1 exactly: one decimal, not two
        {0.1234, 0.001, "0.123"},
        {-1.26, 0.1, "-1.3"},
        {2, 1e-20, "2.0000000000000000"},  // capped at 16
        {3, 0, "3.0000000000000000"},      // a zero step asks for every decimal
        {7, -1, "7"},                      // no number of decimals: none
        {-0.0, 1, "0"},                    // never a negative zero
    };
    for (const auto& c : cases) EXPECT_EQ(plot_tick_label(c.value, c.step), c.text) << c.value << " / " << c.step;
}

TEST(PlotTickLabel, FrenchUsesCommaAndTrueMinus) {
    const LanguageGuard french(0);
    EXPECT_EQ(plot_tick_label(1.5, 0.25), "1,5");
    EXPECT_EQ(plot_tick_label(-1.26, 0.1), std::string(kMinus) + "1,3");
}

// Length over spacing gives the number of intervals wanted, and the range divided by it is raised
// to a 1-2-5 step. For −0.31..0.31, 600 / 40 = 15 and 0.62 / 15 = 0.041, so the step is 0.05 and
// −0.3 to 0.3 makes 13 ticks. For 3..97 the raw step 18.8 becomes 20; 0 and 100 each lie about 13
// px outside, which leaves 20 to 80.
TEST(AxisTicks, OneTwoFiveStepsAtTheWantedSpacing) {
    const struct {
        double lo, hi;
        float length, spacing;
        double first, step;
        int count;
    } cases[] = {
        {0, 10, 100, 20, 0, 2, 6},
        {-0.31, 0.31, 600, 40, -0.3, 0.05, 13},
        {3, 97, 400, 80, 20, 20, 4},
    };
    for (const auto& c : cases) {
        const AxisTicks t = axis_ticks(c.lo, c.hi, c.length, c.spacing);
        // Multiples of 0.05 are not exact in binary, so first and step are compared within a few
        // ulps.
        EXPECT_DOUBLE_EQ(t.first, c.first) << c.lo << ".." << c.hi;
        EXPECT_DOUBLE_EQ(t.step, c.step) << c.lo << ".." << c.hi;
        EXPECT_EQ(t.count, c.count) << c.lo << ".." << c.hi;
    }
    // An empty, a reversed and an infinite range must all give no ticks.
    for (auto [lo, hi] : {std::pair{1.0, 1.0}, {2.0, 1.0}, {0.0, std::numeric_limits<double>::infinity()}})
        EXPECT_EQ(axis_ticks(lo, hi, 100, 20).count, 0) << lo << ".." << hi;
}

std::vector<std::string> texts(const std::vector<ValueTick>& ticks) {
    std::vector<std::string> out;
    for (const auto& t : ticks) out.push_back(t.text);
    return out;
}

TEST(ValueScaleTicks, StepsAndLabels) {
    const LanguageGuard english(1);
    using V = std::vector<std::string>;
    const struct {
        double lo, hi, band;
        V want;
    } cases[] = {
        {0, 100, 200, {"0", "20", "40", "60", "80", "100"}},       // n = 5, raw 20 → step 20
        {0, 1, 200, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},    // step 0.2: one decimal
        {-1, 1, 200, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},        // zero is not "-0.0"
        {0, 100, 20, {"0", "50", "100"}},                           // a short band still wants 2 ticks
        {0, 12, 2000, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},  // at most 12 wanted
        {0, 1e-15, 200, {"0.000000"}},  // 1e-12 wide: step 2e-13, decimals capped at 6
        {5, 5, 200, {}},
        {6, 5, 200, {}},
    };
    // Comparing whole lists checks the count, order and text of the ticks together.
    for (const auto& c : cases) EXPECT_EQ(texts(value_scale_ticks(c.lo, c.hi, c.band)), c.want) << c.lo << ".." << c.hi;
    const auto ticks = value_scale_ticks(0, 100, 200);
    ASSERT_EQ(ticks.size(), 6u);
    EXPECT_EQ(ticks[3].value, 60);
}

// Doubles near 1e17 are 16 apart, so adding a smaller step can round back to the same value. A
// loop ending only on the value might then never finish; the cap on the count bounds it.
TEST(ValueScaleTicks, NeverMoreThan64) {
    // One ulp wide at 1e17: the step is below the spacing of the doubles.
    EXPECT_LE(value_scale_ticks(1e17, 1e17 + 16, 480).size(), 64u);
    EXPECT_TRUE(value_scale_ticks(0, std::numeric_limits<double>::infinity(), 200).empty());
}

TEST(ValueScaleTicks, FrenchLabels) {
    const LanguageGuard french(0);
    EXPECT_EQ(texts(value_scale_ticks(-1, 1, 200)),
              (std::vector<std::string>{std::string(kMinus) + "1,0", std::string(kMinus) + "0,5", "0,0", "0,5", "1,0"}));
}

TEST(TickLabelPlacement, LabelsNearAnEdgeAreShiftedInside) {
    // A plot spanning 100..500 px along its axis.
    const struct {
        const char* what;
        float centre, size;
        float start;
    } cases[] = {
        {"in the middle: centred on its tick", 300, 20, 290},
        {"the last X label at the right edge (450 s) ends at the edge", 500, 24, 476},
        {"a tick 5 px from the right edge", 495, 24, 476},
        {"the first label at the left edge starts at it", 100, 24, 100},
        {"the top tick of a Y scale (label 14 px high) starts at the top", 102, 14, 100},
        {"the bottom tick ends at the bottom", 500, 14, 486},
        {"exactly fitting against the edge stays centred", 488, 24, 476},
        {"a label longer than the axis starts at its beginning", 300, 500, 100},
    };
    // The start is centre − size / 2, kept between 100 and 500 − size: 495 − 12 = 483 becomes 476.
    // For the 500 px label the upper limit is 0, so the lower limit has to win.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(label_start_inside(c.centre, c.size, 100, 500), c.start) << c.what;
}

TEST(TickLabelPlacement, ATickAtMostTwoPixelsBeyondAnEndIsKept) {
    const LanguageGuard english(1);
    // 0..99.9 % over 600 px: 100 lies 0.6 px above the top.
    EXPECT_EQ(texts(value_scale_ticks(0, 99.9, 600)).back(), "100");
    EXPECT_EQ(texts(value_scale_ticks(0.1, 100, 600)).front(), "0");
    EXPECT_EQ(texts(value_scale_ticks(0, 95, 600)).back(), "90") << "5 units = 30 px: beyond";
    EXPECT_EQ(texts(value_scale_ticks(0, 99.9, 6000)).back(), "90") << "0.1 = 6 px on a tall band: beyond";
    // The X axis of a 449.99 s recording over 740 px, a tick every 78 px at least.
    const AxisTicks x = axis_ticks(0, 449.99, 740, 78);
    // The step is 50 and 450 lies only about 0.02 px past the end, so it is kept.
    EXPECT_DOUBLE_EQ(x.value(x.count - 1), 450.0);
    const AxisTicks short_x = axis_ticks(0, 445, 740, 78);
    // Here 450 would lie about 8 px past the end, so the last tick is 400.
    EXPECT_DOUBLE_EQ(short_x.value(short_x.count - 1), 400.0);
}

TEST(TickLabelPlacement, EveryTickLabelIsLocalised) {
    const LanguageGuard french(0);
    EXPECT_EQ(plot_tick_label(3.5, 0.5), "3,5");
    // The literal is split because a hex escape takes every hex digit after it and would swallow
    // the 0 of "0,25".
    EXPECT_EQ(plot_tick_label(-0.25, 0.05), "\xE2\x88\x92" "0,25");
    EXPECT_EQ(plot_tick_label(450, 50), "450");
    const std::vector<std::string> speed = texts(value_scale_ticks(0, 244, 480));
    ASSERT_FALSE(speed.empty());
    // With a step of 50 the top tick would be 200, as 250 lies about 12 px beyond the end.
    EXPECT_EQ(speed.back(), "240") << "the top tick of a 0..244 km/h scale is kept";
    EXPECT_EQ(texts(value_scale_ticks(0, 100, 200)).back(), "100");
    EXPECT_EQ(texts(value_scale_ticks(0, 3.5, 300)).back(), "3,5");
}

} // namespace
} // namespace vorn::ui
