// Fixed vertical ranges fitted again to the curves' display values.
#include "plot_window/y_refit.h"

#include <gtest/gtest.h>

#include "plot_window/curves.h"
#include "plot_window/xy_menu.h"
#include "plot_fixture.h"

#include <cmath>
#include <limits>

namespace vorn {
namespace {

PlotCurve curve(double lo, double hi, CurveYMode mode) {
    PlotCurve c;
    c.full_min = lo;
    c.full_max = hi;
    c.y_mode = mode;
    return c;
}

TEST(YRefit, CurveFixedRangesFollowTheirValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double lo, hi;
        curve_y::Fixed want;
    };
    const Case cases[] = {
        {2, 8, {2, 8}},
        {100, 100, {95, 105}},   // flat: 5 % either side
        {0.2, 0.2, {-0.3, 0.7}}, // at least 0.5
        {nan, 3, {0, 1}},
        {5, 1, {4.5, 5.5}},      // not lo < hi: flat around lo
    };
    for (const Case& c : cases) {
        PlotWindow w;
        w.y_layout = y_layout::Overlay{};
        w.curves = {curve(c.lo, c.hi, curve_y::Fixed{-1, -1}), curve(c.lo, c.hi, curve_y::AutoFull{})};
        refit_fixed_y_ranges(w);
        const auto& got = std::get<curve_y::Fixed>(w.curves[0].y_mode);
        EXPECT_DOUBLE_EQ(got.min, c.want.min) << c.lo << " " << c.hi;
        EXPECT_DOUBLE_EQ(got.max, c.want.max) << c.lo << " " << c.hi;
        EXPECT_TRUE(std::holds_alternative<curve_y::AutoFull>(w.curves[1].y_mode));
    }
}

TEST(YRefit, SharedFixedSpansAllCurvesOrFallsBack) {
    PlotWindow w;
    w.y_layout = y_layout::SharedFixed{0, 0};
    w.curves = {curve(-2, 3, curve_y::AutoFull{}), curve(1, 9, curve_y::AutoFull{})};
    refit_fixed_y_ranges(w);
    EXPECT_EQ(std::get<y_layout::SharedFixed>(w.y_layout), (y_layout::SharedFixed{-2, 9}));
    w.curves = {curve(4, 4, curve_y::AutoFull{})};
    refit_fixed_y_ranges(w);
    EXPECT_EQ(std::get<y_layout::SharedFixed>(w.y_layout), (y_layout::SharedFixed{0, 1}));
}

TEST(YRefit, ACurveJoiningASharedFixedRangeWidensIt) {
    const Dataset ds = test::make_dataset(test::ramp_time(3), {test::make_channel("rpm", {4000, 9000, 12000}),
                                                               test::make_channel("throttle", {0, 50, 100})});
    for (const bool xy : {false, true}) {
        PlotWindow w;
        w.kind = xy ? WindowKind::Xy : WindowKind::Time;
        w.y_layout = y_layout::SharedFixed{0, 100};
        w.curves = {curve(0, 100, curve_y::Fixed{10, 20})};
        w.curves[0].channel_index = 1;
        if (xy)
            xy_add_y_channel(w, ds, 0);
        else
            drop_channel(w, ds, 0);
        ASSERT_EQ(w.curves.size(), 2u) << xy;
        EXPECT_EQ(std::get<y_layout::SharedFixed>(w.y_layout), (y_layout::SharedFixed{0, 12000})) << xy;
        // A curve's own scale is the user's and stays as typed.
        EXPECT_EQ(std::get<curve_y::Fixed>(w.curves[0].y_mode), (curve_y::Fixed{10, 20})) << xy;
    }
}

// Compare mode: a compared file whose speed peaks above the open one's must
// not be cut by a shared fixed scale, however the scale is made.
TEST(YRefit, SharedFixedScaleCoversTheComparedFiles) {
    const Dataset open = test::make_dataset(test::ramp_time(4), {test::make_channel("speed", {60, 252, 180, 90})});
    const Dataset other = test::make_dataset(test::ramp_time(4), {test::make_channel("speed", {50, 200, 265, 70})});
    // The other file's peak lies outside its compared span in the last case.
    const auto span = [](const Dataset& ds, double end) {
        Selection s;
        s.dataset = &ds;
        s.end = end;
        return s;
    };
    const Selection both[] = {span(open, 3), span(other, 3)};
    const Selection early[] = {span(open, 3), span(other, 1)};

    // A new curve on the window, and the menu's refit.
    PlotWindow w;
    w.kind = WindowKind::Time;
    w.y_layout = y_layout::SharedFixed{0, 1};
    drop_channel(w, open, 0, both);
    EXPECT_EQ(std::get<y_layout::SharedFixed>(w.y_layout), (y_layout::SharedFixed{50, 265}));
    refit_shared_y_range(w, &open, early);
    EXPECT_EQ(std::get<y_layout::SharedFixed>(w.y_layout), (y_layout::SharedFixed{50, 252}));
    refit_shared_y_range(w);  // outside compare mode: the open file's own span
    EXPECT_EQ(std::get<y_layout::SharedFixed>(w.y_layout), (y_layout::SharedFixed{60, 252}));
    // A formula edited or a fusion run refits every fixed range: the compared
    // file's peak stays inside.
    refit_fixed_y_ranges(w, &open, both);
    EXPECT_EQ(std::get<y_layout::SharedFixed>(w.y_layout), (y_layout::SharedFixed{50, 265}));

    // What is compared changes: the scale grows to the new values and never
    // shrinks, so a range the user set keeps what fits in it.
    struct Case {
        y_layout::SharedFixed before;
        y_layout::SharedFixed after;
    };
    const Case cases[] = {{{60, 252}, {50, 265}}, {{0, 300}, {0, 300}}, {{100, 150}, {50, 265}}};
    for (const Case& c : cases) {
        w.y_layout = c.before;
        widen_shared_y_range(w, open, both);
        EXPECT_EQ(std::get<y_layout::SharedFixed>(w.y_layout), c.after) << c.before.min << ".." << c.before.max;
    }
    // Other layouts and windows are left alone.
    w.y_layout = y_layout::Overlay{};
    widen_shared_y_range(w, open, both);
    EXPECT_TRUE(std::holds_alternative<y_layout::Overlay>(w.y_layout));
}

} // namespace
} // namespace vorn
