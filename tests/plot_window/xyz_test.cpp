// The 3D views: projection, the X/Y/Z cloud's cache and texts, the planes'
// rules, and both views and their menus drawn headless through the pane body.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "framework/key_script.h"
#include "framework/keys.h"
#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/heat_color.h"
#include "plot_window/pane_fixture.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/view_text.h"
#include "plot_window/xyz.h"
#include "support/drawn_text.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// The scripted pointer positions below assume this size: (400, 250) is the middle of the pane, so
// a change here moves the target of those clicks.
constexpr float kXyzPaneW = 800, kXyzPaneH = 500;

// n samples 1 s apart; a = t, b = 2t + 1, c = t², d = −t.
Dataset ramps(std::size_t n) {
    std::vector<double> a(n), b(n), c(n), d(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i);
        a[i] = t;
        b[i] = 2 * t + 1;
        c[i] = t * t;
        d[i] = -t;
    }
    // The order of this list is the channel index the tests use: 0 is a, 1 is b, 2 is c and 3 is
    // d.
    return test::make_dataset(test::ramp_time(n), {test::make_channel("a", a), test::make_channel("b", b),
                                                   test::make_channel("c", c), test::make_channel("d", d)});
}

// The kind is set before the drops because it decides where a channel lands. In an Xyz window the
// first becomes X in xy_x_curves, the second Y in curves[0], the third Z in curves[1], and one
// more replaces Z. In a Time window they all go to curves.
PlotWindow window_of(WindowKind kind, const Dataset& ds, std::initializer_list<std::size_t> channels) {
    PlotWindow w = PlotWindow::make(1, "3d", {}, y_layout::Overlay{});
    w.kind = kind;
    for (const std::size_t c : channels) drop_channel(w, ds, c);
    return w;
}

// A plot window drawn through the pane body, with a scripted pointer.
class Scene {
public:
    // Language 1 gives the English texts and decimal points that the scenes search for. The
    // destructor goes back to language 0, which writes decimal commas, so a scene leaves no
    // language behind for the next test.
    Scene(Dataset d, PlotWindow win) : ds(std::move(d)), w(std::move(win)) {
        set_language(1);
        ui::clear_plot_states();
        test::map_glfw_keys();
    }
    ~Scene() {
        set_language(0);
        ui::clear_key_events();
    }
    // The draw data belongs to ImGui and holds only until the next frame begins, so find() and
    // vertices_of() see the latest frame and need at least one frame() before them.
    ImDrawData* frame() {
        last = gui.frame([&] { test::draw_plot_pane(w, ds, cursor, ImVec2(kXyzPaneW, kXyzPaneH)); });
        return last;
    }
    std::vector<std::string> texts() {
        start_view_text_capture();
        frame();
        return take_view_text();
    }
    // The pointer rests for a frame before the button goes down, so the press meets an item that
    // is already hovered. Press and release need a frame each to be seen as two events, and the
    // last frame gives a menu opened by the release time to reach the draw data.
    void click(ImVec2 at, int button = 0) {
        gui.mouse(at.x, at.y);
        frame();
        ImGui::GetIO().MouseDown[button] = true;
        frame();
        ImGui::GetIO().MouseDown[button] = false;
        frame();
        frame();
    }
    bool menu_open() const { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }
    std::optional<test::TextBox> find(std::string_view text) const { return test::find_text_topmost(last, text); }
    // The pointer goes 2 px inside the text's left edge, at mid-height. Several frames pass so
    // that a submenu opened by the hover is laid out before the next find(). A failed assertion
    // leaves only this helper, and the test goes on.
    void hover(std::string_view text) {
        const auto box = find(text);
        ASSERT_TRUE(box) << text;
        gui.mouse(box->min.x + 2, (box->min.y + box->max.y) / 2);
        for (int i = 0; i < 4; ++i) frame();
    }
    void click_text(std::string_view text) {
        const auto box = find(text);
        ASSERT_TRUE(box) << text;
        click(ImVec2(box->min.x + 2, (box->min.y + box->max.y) / 2));
    }
    // The empty key set in the second frame releases the key, so that a second call with the same
    // key counts as a new press.
    void key(int k) {
        test::press({k});
        frame();
        test::press({});
        frame();
    }
    // Counts vertices whose packed colour matches exactly, alpha included. The transparent outer
    // vertices of an antialiased edge do not count, so a filled shape gives a lower bound and the
    // tests compare with "at least".
    std::size_t vertices_of(ImU32 c) const {
        std::size_t n = 0;
        for (int l = 0; l < last->CmdListsCount; ++l)
            for (const ImDrawVert& v : last->CmdLists[l]->VtxBuffer) n += v.col == c;
        return n;
    }

    // Declared first so that the ImGui context exists before the constructor body runs and is
    // destroyed after the other members.
    test::FrameworkImGui gui;
    Dataset ds;
    PlotWindow w;
    // The pane gets this by reference and writes the time of a clicked sample back into it, which
    // is how the click tests see their result.
    double cursor = 0.0;
    ImDrawData* last = nullptr;
};

bool xyz_has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Pixels per cube unit of a view at zoom 1 in the pane: the pane's content
// is the window less its padding on both sides, centred on (400, 250).
float pane_scale() {
    // Reads the current style, so a Scene must be alive. With a padding of 8 px, for example, the
    // scale is min(784, 484) × 0.52 = 251.68 pixels per unit.
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    return std::min(kXyzPaneW - 2 * pad.x, kXyzPaneH - 2 * pad.y) * 0.52f;
}

// --- Projection and view rules -----------------------------------------------

TEST(View3dRules, ProjectionPlacesTheCubeAndHoldsThePerspectiveFactor) {
    // A 200 × 100 rectangle: centre (100, 50), scale 100 × 0.52 = 52.
    const struct {
        float yaw, pitch;
        bool persp;
        Point3f p;
        float x, y;
    } cases[] = {
        {0, 0, false, {0.5f, 0, 0}, 126, 50},        // X to the right
        {0, 0, false, {0, 0, 0.5f}, 100, 24},        // Z up the screen
        {0, 0, false, {0, 0.5f, 0}, 100, 50},        // Y away from the viewer
        {float(M_PI / 2), 0, false, {0, 0.5f, 0}, 126, 50},  // a quarter turn brings Y to the right
        {0, float(M_PI / 2), false, {0, 0.5f, 0}, 100, 24},  // looking down: Y goes up the screen
        {0, 0, true, {1, 2, 0}, 256, 50},            // depth −2: factor 2.6 / 0.6 held to 3
        {0, 0, true, {1, -20, 0}, 115.6f, 50},       // depth 20: factor 0.115 raised to 0.3
        {0, 0, true, {0.5f, 0, 0}, 126, 50},         // depth 0: factor 1
    };
    // Each expected pixel is the centre plus 52 times the turned coordinate times the factor. With
    // the factor held to 3, x = 1 lands at 100 + 52 × 3 = 256, and with 0.3 at 100 + 52 × 0.3 =
    // 115.6.
    for (const auto& c : cases) {
        const View3d v = view_3d(c.yaw, c.pitch, 1.0f, ImVec2(0, 0), ImVec2(200, 100), c.persp);
        const ImVec2 s = project_point_3d(v, c.p);
        EXPECT_NEAR(s.x, c.x, 1e-3) << c.p[0] << " " << c.p[1] << " " << c.p[2];
        EXPECT_NEAR(s.y, c.y, 1e-3) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
    // The orthographic list ignores the view's perspective flag.
    const View3d v = view_3d(0, 0, 1.0f, ImVec2(0, 0), ImVec2(200, 100), true);
    // The same point as in the held perspective case: without a factor it lands at 100 + 52 = 152
    // instead of 256.
    const Point3f far{1, 2, 0};
    EXPECT_NEAR(project_points_orthographic_3d(std::span(&far, 1), v)[0].x, 152.0f, 1e-3);
}

TEST(View3dRules, DragAndWheelAreHeldInTheirLimits) {
    const struct {
        float limit, lo, hi;
    } views[] = {{1.55f, 0.2f, 10.0f}, {1.5f, 0.3f, 6.0f}};
    // Both sets of limits go through the same two functions, so the limits are the caller's and
    // not built into the functions.
    for (const auto& v : views) {
        float yaw = 0.0f, pitch = 0.0f, zoom = 1.0f;
        // A drag of 100 px turns by 1 radian, so 1000 px would pitch by 10 and is cut to the
        // limit. Yaw has no limit. The pitch comparison is exact because a held value is the limit
        // itself, not a rounded result.
        turn_view_3d(yaw, pitch, 100.0f, 1000.0f, v.limit);
        EXPECT_FLOAT_EQ(yaw, 1.0f);
        EXPECT_EQ(pitch, v.limit);
        turn_view_3d(yaw, pitch, 0.0f, -5000.0f, v.limit);
        EXPECT_EQ(pitch, -v.limit);
        // The wheel acts through an exponential, so a huge step may overflow to infinity or sink
        // to zero before the limits bring it back. Both ends must still come out exact.
        zoom_view_3d(zoom, 1e6, v.lo, v.hi);
        EXPECT_EQ(zoom, v.hi);
        zoom_view_3d(zoom, -1e6, v.lo, v.hi);
        EXPECT_EQ(zoom, v.lo);
        // The step before left the zoom at its lower limit. Starting again from 1 shows the plain
        // factor, exp(0.1) or about 1.105, which lies inside both sets of limits.
        zoom = 1.0f;
        zoom_view_3d(zoom, 50.0, v.lo, v.hi);  // one notch
        EXPECT_NEAR(zoom, std::exp(0.1), 1e-6);
    }
}

TEST(View3dRules, NearestScreenPointWithinItsRadius) {
    const std::vector<ImVec2> pts{{10, 10}, {50, 10}, {50, 10}};
    // (45, 12) is √(25 + 4) ≈ 5.4 px from both points at (50, 10). In the next two lines the
    // distances are 23.9 and 24.5 px, on either side of the radius of 24.
    EXPECT_EQ(nearest_screen_point(pts, ImVec2(45, 12), 24), 1u) << "the first of equal distances";
    EXPECT_EQ(nearest_screen_point(pts, ImVec2(50, 33.9f), 24), 1u);
    EXPECT_FALSE(nearest_screen_point(pts, ImVec2(50, 34.5f), 24));
    EXPECT_FALSE(nearest_screen_point({}, ImVec2(0, 0), 24));
}

TEST(View3dRules, TextsAnglesAndLabelDecimals) {
    set_language(1);
    const float deg = float(M_PI / 180.0);
    EXPECT_NEAR(yaw_degrees_reduced(370 * deg), 10.0, 1e-3);
    EXPECT_NEAR(yaw_degrees_reduced(-30 * deg), 330.0, 1e-3);
    // Angles are given in radians and shown as whole degrees: 0.42 is 24.06° and shows as 24. Yaw
    // is first brought into 0 … 360, while pitch keeps its sign. Both are padded so that the text
    // does not shift while the view turns.
    EXPECT_EQ(xyz_status_text(370 * deg, 0.42f, 1.0f, 5, false),
              "\u03b8   10\u00b0   \u03c6  24\u00b0   \u00d71.00   5 pts");
    EXPECT_EQ(xyz_status_text(-30 * deg, -0.42f, 2.5f, 120, true),
              "\u03b8  330\u00b0   \u03c6 -24\u00b0   \u00d72.50   120 pts   persp.");
    EXPECT_EQ(planes_status_text(0.55f, 0.35f, 1.0f),
              "\u03b8   32\u00b0   \u03c6  20\u00b0   \u00d71.00   drag: rotate \u00b7 wheel: zoom \u00b7 PgUp/PgDn: front curve");
    set_language(0);
    EXPECT_EQ(xyz_status_text(0, 0, 1.25f, 7, false), "\u03b8    0\u00b0   \u03c6   0\u00b0   \u00d71,25   7 pts");

    const struct {
        double min, max;
        int decimals;
    } cases[] = {{0, 0.05, 4}, {0, 100, 0}, {-500, 500, 0}, {0, 5, 2}, {0, 1e-12, 6}, {3, 1, 0}};
    // The expected values fit 2 − floor(log10(max − min)) held to 0 … 6: a span of 0.05 gives 2 +
    // 2 = 4, a span of 5 gives 2, and 1e-12 would give 14 and is held to 6. A reversed range has
    // no logarithm and gives 0.
    for (const auto& c : cases) EXPECT_EQ(range_label_decimals(c.min, c.max), c.decimals) << c.min << " " << c.max;
    EXPECT_EQ(range_label_text(-1.5, 2), "\u22121,50");
    EXPECT_EQ(faded_colour(ui::Rgba{200, 100, 11, 200}, 0.7f), (ui::Rgba{140, 70, 8, 140}));
    EXPECT_EQ(premultiplied_with_alpha(ui::Rgba{255, 100, 0, 255}, 20), (ui::Rgba{20, 8, 0, 20}));
}

// --- X/Y/Z cloud -------------------------------------------------------------

TEST(XyzCloud, AxesOnTheXTimeBase) {
    Dataset ds = ramps(11);
    // A channel on its own base, twice as dense: resampled onto the recording's.
    Channel own = test::make_channel("own", {0, 5, 10, 15, 20});
    own.time = std::vector<double>{0, 2.5, 5, 7.5, 10};
    ds.channels.push_back(own);
    PlotCurve same = PlotCurve::for_channel(1, {});
    same.refresh(ds);
    // Here the time list passed in is the curve's own base, so the values come back as they are,
    // with nothing interpolated.
    EXPECT_EQ(resample_xyz_axes(ds, ds.time, same), ds.channels[1].values);
    // Index 4 is the channel just added behind a to d. At 3 s it lies between 5 at 2.5 s and 10 at
    // 5 s, so r[3] is 5 + 5 × 0.5 / 2.5 = 6.
    PlotCurve resampled = PlotCurve::for_channel(4, {});
    resampled.refresh(ds);
    const std::vector<double> r = resample_xyz_axes(ds, ds.time, resampled);
    ASSERT_EQ(r.size(), 11u);
    EXPECT_DOUBLE_EQ(r[3], 6.0);
    // A copy of an equal list that is not the same storage is resampled too, to the same values.
    const std::vector<double> copy = ds.time;
    EXPECT_EQ(resample_xyz_axes(ds, copy, same), ds.channels[1].values);
}

TEST(XyzCloud, WithoutYNoCloudThenThePlaneZZero) {
    const Dataset ds = ramps(11);
    PlotWindow w = window_of(WindowKind::Xyz, ds, {0});
    ASSERT_EQ(w.xy_x_curves.size(), 1u);
    // The return value tells whether a cloud was built, not whether one exists. It is false here
    // because Y is missing, and false again at the end because the cached cloud still fits its
    // key.
    EXPECT_FALSE(update_xyz_cache(w, ds));
    EXPECT_FALSE(w.xyz_cache);
    drop_channel(w, ds, 1);
    EXPECT_TRUE(update_xyz_cache(w, ds));
    ASSERT_TRUE(w.xyz_cache);
    EXPECT_FALSE(w.xyz_cache->has_z);
    ASSERT_EQ(w.xyz_cache->points.size(), 11u);
    for (const Point3f& p : w.xyz_cache->points) EXPECT_EQ(p[2], 0.0f);
    // Each axis maps its own range onto −0.5 … 0.5, so the first and last samples of a rising ramp
    // sit on opposite faces of the cube.
    EXPECT_EQ(w.xyz_cache->points.front()[0], -0.5f);
    EXPECT_EQ(w.xyz_cache->points.back()[1], 0.5f);
    EXPECT_EQ(w.xyz_cache->ranges[1], (Range{1.0, 21.0}));
    EXPECT_FALSE(update_xyz_cache(w, ds)) << "an unchanged key builds nothing";
}

TEST(XyzCloud, OneValidSampleSitsAtTheCentreOfWidenedRanges) {
    Dataset ds = ramps(3);
    // Only the sample at 1 s stays valid, with the values 1, 3 and 100. A range without width is
    // widened by 5 % of the value or at least 0.5 on either side: 3 gives 2.5 … 3.5 and 100 gives
    // 95 … 105, and the value itself falls on 0.
    for (Channel& c : ds.channels) c.values = {test::kNaN, c.values[1], test::kNaN};
    ds.channels[2].values[1] = 100.0;
    PlotWindow w = window_of(WindowKind::Xyz, ds, {0, 1, 2});
    update_xyz_cache(w, ds);
    ASSERT_TRUE(w.xyz_cache);
    ASSERT_EQ(w.xyz_cache->points.size(), 1u);
    EXPECT_EQ(w.xyz_cache->points[0], (Point3f{0, 0, 0}));
    EXPECT_EQ(w.xyz_cache->ranges[0], (Range{0.5, 1.5}));
    EXPECT_EQ(w.xyz_cache->ranges[1], (Range{2.5, 3.5}));
    EXPECT_EQ(w.xyz_cache->ranges[2], (Range{95.0, 105.0}));
    EXPECT_EQ(w.xyz_cache->times, std::vector<double>{1.0});
}

TEST(XyzCloud, PeriodFollowsOnlyWhenAskedAndKnown) {
    const Dataset ds = ramps(101);
    PlotWindow w = window_of(WindowKind::Xyz, ds, {0, 1});
    const struct {
        bool follow;
        std::optional<Range> period;
        std::size_t points;
        double first;
    } cases[] = {{true, Range{10.0, 20.0}, 11, 10.0},
                 {true, std::nullopt, 101, 0.0},
                 {false, Range{10.0, 20.0}, 101, 0.0},
                 {true, Range{20.5, 20.6}, 0, 0.0}};
    // Both ends of the period count, so 10 … 20 keeps 11 samples. A period between two samples
    // still makes a cache, with no points. Reading its first time would be undefined, hence the
    // check on c.points.
    for (const auto& c : cases) {
        w.xyz_follow = c.follow;
        w.linked_view_range = c.period;
        update_xyz_cache(w, ds);
        ASSERT_TRUE(w.xyz_cache);
        EXPECT_EQ(w.xyz_cache->points.size(), c.points) << c.follow;
        if (c.points) {
            EXPECT_EQ(w.xyz_cache->times.front(), c.first);
        }
    }
    // The last case left the period at 20.5 … 20.6. With following off the key holds infinite
    // limits instead, so moving the period cannot cause a rebuild.
    w.xyz_follow = false;
    update_xyz_cache(w, ds);
    EXPECT_EQ(w.xyz_cache->key.lo, -kInf);
    EXPECT_EQ(w.xyz_cache->key.hi, kInf);
}

TEST(XyzCloud, StrideKeepsFewerThanTwiceTheUnit) {
    const struct {
        std::size_t n, stride, points;
    } cases[] = {{119999, 1, 119999}, {120000, 2, 60000}, {180001, 3, 60001}};
    // The stride is n / 60000 rounded down, and at least 1. 180001 samples give 3 and keep indices
    // 0, 3, … 180000, which is 60001 points. Just below 120000 the stride is still 1, which is the
    // largest cloud.
    for (const auto& c : cases) {
        EXPECT_EQ(xyz_stride(c.n), c.stride);
        const Dataset ds = ramps(c.n);
        PlotWindow w = window_of(WindowKind::Xyz, ds, {0, 1});
        update_xyz_cache(w, ds);
        EXPECT_EQ(w.xyz_cache->points.size(), c.points) << c.n;
    }
    // Zero samples must still give 1, because a stride of 0 would never advance.
    EXPECT_EQ(xyz_stride(0), 1u);
}

TEST(XyzCloud, NonFiniteSamplesAreSkippedOneByOne) {
    Dataset ds = ramps(5);
    ds.channels[0].values[1] = test::kNaN;
    ds.channels[2].values[3] = kInf;
    PlotWindow w = window_of(WindowKind::Xyz, ds, {0, 1, 2});
    update_xyz_cache(w, ds);
    // A sample goes when any one of its three axes is not finite: the one at 1 s for X, the one at
    // 3 s for Z. The infinity stays out of the Z range too, which is left with 0, 4 and 16.
    EXPECT_EQ(w.xyz_cache->times, (std::vector<double>{0, 2, 4}));
    EXPECT_EQ(w.xyz_cache->ranges[2], (Range{0.0, 16.0}));
}

TEST(XyzCloud, EditedAxisDataRebuildsTheCloud) {
    const Dataset ds = ramps(50);
    PlotWindow w = window_of(WindowKind::Xyz, ds, {0, 1, 2});
    ASSERT_TRUE(update_xyz_cache(w, ds));
    // A filter from the menu keeps the channel and the length: only the data
    // version tells the cloud that its Z values changed.
    w.curves[1].filter = Filter::moving_average(10000.0);
    w.curves[1].refresh(ds);
    EXPECT_TRUE(update_xyz_cache(w, ds));
    // A Z axis removed and a period changed rebuild too.
    w.curves.resize(1);
    EXPECT_TRUE(update_xyz_cache(w, ds));
    EXPECT_FALSE(w.xyz_cache->has_z);
    // A new window follows the period by default, so setting one changes the key and forces a
    // build. The second call finds the key unchanged.
    w.linked_view_range = Range{1.0, 2.0};
    EXPECT_TRUE(update_xyz_cache(w, ds));
    EXPECT_FALSE(update_xyz_cache(w, ds));
}

// --- X/Y/Z view and menu -----------------------------------------------------

TEST(XyzView, HintWithoutYThenCloudWithoutBarThenBarWithZ) {
    Scene s(ramps(21), window_of(WindowKind::Xyz, ramps(21), {0}));
    const char* hint = "Pick the X, Y (and Z) axes \u2014 right-click, or drop channels.";
    EXPECT_TRUE(xyz_has(s.texts(), hint));
    // The colour of the lowest heat value stands for the bar: no vertex has it while the points
    // take the Y curve's plain colour, and at least one quad has it once Z is there.
    const ImU32 bar_bottom = ui::to_imgui(heat_color(0.0));
    drop_channel(s.w, s.ds, 1);
    std::vector<std::string> t = s.texts();
    EXPECT_FALSE(xyz_has(t, hint));
    EXPECT_TRUE(xyz_has(t, "X \u2014 a"));
    EXPECT_TRUE(xyz_has(t, "Y \u2014 b"));
    EXPECT_FALSE(xyz_has(t, "Z \u2014 c"));
    // The starting angles 0.7 and 0.42 radians are 40.1° and 24.06°. Each of the 21 points must
    // then add at least four vertices in the curve's colour.
    EXPECT_TRUE(xyz_has(t, "\u03b8   40\u00b0   \u03c6  24\u00b0   \u00d71.00   21 pts"));
    EXPECT_GE(s.vertices_of(ui::to_imgui(ui::Rgba{s.w.curves[0].color[0], s.w.curves[0].color[1],
                                                   s.w.curves[0].color[2], s.w.curves[0].color[3]})),
              21u * 4);
    EXPECT_EQ(s.vertices_of(bar_bottom), 0u);
    drop_channel(s.w, s.ds, 2);
    t = s.texts();
    EXPECT_TRUE(xyz_has(t, "Z \u2014 c"));
    EXPECT_TRUE(xyz_has(t, "400")) << "the Z maximum above the bar";
    EXPECT_GE(s.vertices_of(bar_bottom), 4u);
}

TEST(XyzView, ClickOnAPointMovesTheCursorAndAFarClickDoesNot) {
    Scene s(ramps(3), window_of(WindowKind::Xyz, ramps(3), {0, 1}));
    s.w.xyz_yaw = 0.0f;
    s.w.xyz_pitch = 0.0f;
    // No sample has the time 0.4, so any snap to a point shows as a changed cursor.
    s.cursor = 0.4;
    s.frame();
    // Seen from the front, z = 0: the points lie on the horizontal line
    // through the centre, at x = 400 − k / 2, 400 and 400 + k / 2.
    const float half = pane_scale() / 2;
    // The last point has the time 2 and lies 3 px away. The neighbouring points are about 126 px
    // apart, so the search radius of 24 px never covers two of them.
    s.click(ImVec2(400 + half + 3, 250));
    EXPECT_EQ(s.cursor, 2.0);
    s.click(ImVec2(400 + half, 250 + 25));
    EXPECT_EQ(s.cursor, 2.0) << "25 px away";
    s.click(ImVec2(400 - half + 20, 250 + 10));
    EXPECT_EQ(s.cursor, 0.0) << "about 22 px away";
}

TEST(XyzMenu, XSubmenuMakesAPlaceholderAtOnce) {
    const Dataset ds = ramps(10);
    PlotWindow w = PlotWindow::make(1, "3d", {}, y_layout::Overlay{});
    w.kind = WindowKind::Xyz;
    Scene s(ds, std::move(w));
    s.frame();
    s.click(ImVec2(400, 250), 1);
    ASSERT_TRUE(s.menu_open());
    EXPECT_TRUE(s.find("Y axis \u2014 (none)"));
    // Hovering alone opens the submenu and creates the X curve, so that its channel list has a
    // curve to edit. It starts on channel 0, whose highest value over ten samples is 9.
    s.hover("X axis \u2014 (none)");
    ASSERT_EQ(s.w.xy_x_curves.size(), 1u);
    EXPECT_EQ(s.w.xy_x_curves[0].channel_index, 0u);
    EXPECT_EQ(s.w.xy_x_curves[0].color, curve_palette_colour(0));
    EXPECT_EQ(s.w.xy_x_curves[0].full_max, 9.0) << "refreshed at once";
    EXPECT_TRUE(s.find("Channel\u2026"));
}

TEST(XyzMenu, AddThenRemoveZAndResetKeepsTheOptions) {
    const Dataset ds = ramps(10);
    Scene s(ds, window_of(WindowKind::Xyz, ds, {0, 1}));
    s.w.xyz_persp = true;
    s.w.xyz_connect = true;
    s.w.xyz_follow = false;
    // Angles and zoom are moved off their defaults, and the three options are set as well, so that
    // the reset shows which fields it touches and which it leaves.
    s.w.xyz_yaw = 3.0f;
    s.w.xyz_pitch = -1.0f;
    s.w.xyz_zoom = 4.0f;
    s.frame();
    s.click(ImVec2(400, 250), 1);
    ASSERT_TRUE(s.menu_open());
    EXPECT_FALSE(s.find("Z axis \u2014 c"));
    s.hover("Add a Z axis\u2026");
    // The rows span the list: a point right of the short name is on its row.
    const auto row = s.find("c");
    ASSERT_TRUE(row);
    s.click(ImVec2(row->max.x + 20, (row->min.y + row->max.y) / 2));
    ASSERT_EQ(s.w.curves.size(), 2u);
    EXPECT_EQ(s.w.curves[1].channel_index, 2u);
    EXPECT_EQ(s.w.curves[1].color, curve_palette_colour(2));

    s.click(ImVec2(400, 250), 1);
    ASSERT_TRUE(s.menu_open());
    EXPECT_FALSE(s.find("Add a Z axis\u2026"));
    s.click_text("Reset view");
    EXPECT_TRUE(s.menu_open());
    EXPECT_EQ(s.w.xyz_yaw, 0.7f);
    EXPECT_EQ(s.w.xyz_pitch, 0.42f);
    EXPECT_EQ(s.w.xyz_zoom, 1.0f);
    EXPECT_TRUE(s.w.xyz_persp && s.w.xyz_connect && !s.w.xyz_follow);

    drop_channel(s.w, s.ds, 3);  // replaces Z
    // Two more curves are put in behind Y and Z, past what drops would leave there. Removing Z
    // must cut the list back to Y alone; erasing one entry would let the next curve move up and
    // become Z.
    s.w.curves.push_back(PlotCurve::for_channel(0, {}));
    s.w.curves.push_back(PlotCurve::for_channel(1, {}));
    s.frame();
    s.hover("Z axis \u2014 d");
    s.click_text("Remove Z axis");
    EXPECT_FALSE(s.menu_open());
    ASSERT_EQ(s.w.curves.size(), 1u);
    EXPECT_EQ(s.w.curves[0].channel_index, 1u);
}

// --- Per-curve planes --------------------------------------------------------

TEST(PlanesRules, DepthFrontStepAndSpan) {
    // A single plane sits in the middle. Several spread evenly over −0.45 … 0.45: the second of
    // three is at −0.45 + 0.9 × 1 / 2 = 0.
    EXPECT_EQ(plane_depth(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(plane_depth(0, 3), -0.45f);
    EXPECT_FLOAT_EQ(plane_depth(1, 3), 0.0f);
    EXPECT_FLOAT_EQ(plane_depth(2, 3), 0.45f);
    const struct {
        std::size_t front, n;
        bool next;
        std::size_t result;
    } steps[] = {{2, 3, true, 0}, {0, 3, false, 2}, {1, 3, true, 2}, {0, 1, true, 0}, {0, 0, false, 0}};
    // The step wraps at both ends, from 2 forward to 0 and from 0 back to 2. With no curves the
    // result is 0, so nothing is divided by the count.
    for (const auto& c : steps) EXPECT_EQ(step_front_curve(c.front, c.n, c.next), c.result) << c.front << c.n;

    const Dataset ds = ramps(11);
    PlotWindow w = window_of(WindowKind::Time, ds, {0});
    EXPECT_EQ(planes_time_span(w, ds), (Range{0.0, 10.0}));
    w.linked_view_range = Range{2.0, 4.0};
    EXPECT_EQ(planes_time_span(w, ds), (Range{2.0, 4.0}));
    // A period without width is passed over in favour of the recording's span. It is still set in
    // the next check, where the recording is empty too and 0 … 1 is the last resort.
    w.linked_view_range = Range{4.0, 4.0};
    EXPECT_EQ(planes_time_span(w, ds), (Range{0.0, 10.0}));
    EXPECT_EQ(planes_time_span(w, Dataset{}), (Range{0.0, 1.0}));
}

TEST(PlanesRules, ShiftedCurveIsSampledAtCursorMinusShiftOnTheCommonAxis) {
    const Dataset ds = ramps(11);
    PlotCurve c = PlotCurve::for_channel(0, {});
    c.refresh(ds);
    c.shift_x = 2.0;
    // The cursor is on the shifted axis, so the sample is looked up at 5 − 2 = 3 s. At 5.5 the
    // lookup falls on 3.5, halfway between two samples.
    EXPECT_EQ(plane_value_at(c, ds, 5.0), 3.0);
    EXPECT_EQ(plane_value_at(c, ds, 5.5), 3.0) << "a tie takes the earlier sample";
    const PlaneTrace t = plane_trace(c, ds, Range{2.0, 6.0}, 0.0f, plane_value_range(c));
    ASSERT_EQ(t.points.size(), 5u);  // samples 0 … 4, shown at 2 … 6
    EXPECT_EQ(t.times.front(), 2.0);
    // The span fills −0.6 … 0.6 across. The height uses the curve's whole value range, so 0, the
    // lowest value of a, sits at the bottom, −0.38.
    EXPECT_FLOAT_EQ(t.points.front()[0], -0.6f);
    EXPECT_FLOAT_EQ(t.points.back()[0], 0.6f);
    EXPECT_FLOAT_EQ(t.points.front()[2], -0.38f);
    // Fewer than two samples in the span: no trace.
    EXPECT_TRUE(plane_trace(c, ds, Range{2.0, 2.5}, 0.0f, plane_value_range(c)).points.empty());
}

TEST(PlanesRules, LegendLines) {
    set_language(1);
    const Dataset ds = ramps(11);
    PlotCurve c = PlotCurve::for_channel(1, {});
    c.refresh(ds);
    EXPECT_EQ(planes_legend_line(c, ds, 2.0, std::nullopt, false), "b = 5.000");
    // The difference is the value at the cursor less the value at the datum: 5 − 9 = −4 for a
    // datum at 4 s, and 5 − 3 = +2 for one at 1 s.
    EXPECT_EQ(planes_legend_line(c, ds, 2.0, 4.0, true), "\u25b6 b = 5.000  \u0394-4.000");
    EXPECT_EQ(planes_legend_line(c, ds, 2.0, 1.0, false), "b = 5.000  \u0394+2.000");
    set_language(0);
    // The minus after the letter Δ stays a hyphen-minus, as in an exponent.
    EXPECT_EQ(planes_legend_line(c, ds, 2.0, 4.0, false), "b = 5,000  \u0394-4,000");
    EXPECT_EQ(planes_legend_line(c, Dataset{}, 2.0, 4.0, false), " = NaN");
}

PlotWindow planes_window(const Dataset& ds, std::initializer_list<std::size_t> channels) {
    PlotWindow w = window_of(WindowKind::Time, ds, channels);
    w.fx3d = true;
    return w;
}

TEST(PlanesView, OneCurveHasNoFrontMarkAndIgnoresPageKeys) {
    const Dataset ds = ramps(11);
    Scene s(ds, planes_window(ds, {0}));
    s.cursor = 3.0;
    s.gui.mouse(400, 250);
    const std::vector<std::string> t = s.texts();
    EXPECT_TRUE(xyz_has(t, "a = 3.000"));
    EXPECT_TRUE(xyz_has(t, "0.0 s"));
    EXPECT_TRUE(xyz_has(t, "10.0 s"));
    // With a single curve there is nothing to step to, so the index stays at 0 and the menu leaves
    // out its front curve entry.
    s.key(GLFW_KEY_PAGE_DOWN);
    EXPECT_EQ(s.w.front_curve, 0u);
    s.click(ImVec2(400, 250), 1);
    ASSERT_TRUE(s.menu_open());
    EXPECT_TRUE(s.find("3D view enabled"));
    EXPECT_FALSE(s.find("Front curve"));
}

TEST(PlanesView, FrontCurveModuloPageKeysAndLegendSide) {
    const Dataset ds = ramps(11);
    Scene s(ds, planes_window(ds, {0, 1, 2}));
    // The stored index may exceed the number of curves and is reduced when used: 4 modulo 3 is 1,
    // which is b.
    s.w.front_curve = 4;
    s.cursor = 2.0;
    s.gui.mouse(400, 250);
    std::vector<std::string> t = s.texts();
    ASSERT_GE(t.size(), 3u);
    EXPECT_TRUE(xyz_has(t, "\u25b6 b = 5.000"));
    EXPECT_TRUE(xyz_has(t, "c = 4.000"));
    const auto right = s.find("\u25b6 b = 5.000");
    ASSERT_TRUE(right);
    const float pad = ImGui::GetStyle().WindowPadding.x;
    // The legend ends 8 px inside the pane's content, which itself begins after the window
    // padding. In Left mode the same inset is measured from the other edge.
    EXPECT_NEAR(right->max.x, kXyzPaneW - pad - 8, 3);
    s.w.value_mode = ValueMode::Left;
    s.frame();
    const auto left = s.find("\u25b6 b = 5.000");
    ASSERT_TRUE(left);
    EXPECT_NEAR(left->min.x, pad + 8, 3);

    s.w.front_curve = 2;
    s.key(GLFW_KEY_PAGE_DOWN);
    EXPECT_EQ(s.w.front_curve, 0u);
    s.key(GLFW_KEY_PAGE_UP);
    EXPECT_EQ(s.w.front_curve, 2u);
    s.w.datum = 0.0;
    EXPECT_TRUE(xyz_has(s.texts(), "\u25b6 c = 4.000  \u0394+4.000"));
}

TEST(PlanesView, ClickNearTheFrontTraceOnlyAndNoCurveNoCrash) {
    const Dataset ds = ramps(11);
    Scene s(ds, planes_window(ds, {0}));
    s.w.fx3d_yaw = 0.0f;
    s.w.fx3d_pitch = 0.0f;
    s.cursor = 0.0;
    s.frame();
    // Seen from the front: the trace runs from (400 − 0.6 k, 250 + 0.38 k) to
    // (400 + 0.6 k, 250 − 0.38 k).
    const float k = pane_scale();
    s.click(ImVec2(400, 400));
    EXPECT_EQ(s.cursor, 0.0) << "150 px below the middle point, over 100 px from the trace";
    // With a scale of 251.68 the last point is near (551, 154). The click 30 px beyond it still
    // takes that sample, at 10 s.
    s.click(ImVec2(400 + 0.6f * k + 30, 250 - 0.38f * k));
    EXPECT_EQ(s.cursor, 10.0) << "30 px right of the last point";

    // With its only curve hidden, the view has nothing to take the front index modulo of. It must
    // show the hint instead, even with a stored index of 5.
    s.w.curves[0].hidden = true;
    s.w.front_curve = 5;
    EXPECT_TRUE(xyz_has(s.texts(), "No visible curve \u2014 drop channels here."));
}

TEST(PlanesView, UntickingTheViewReturnsToTheTraceKeepingTheAngles) {
    const Dataset ds = ramps(11);
    Scene s(ds, planes_window(ds, {0, 1}));
    s.w.fx3d_yaw = 1.25f;
    s.frame();
    s.click(ImVec2(400, 250), 1);
    ASSERT_TRUE(s.menu_open());
    EXPECT_TRUE(s.find("Front curve"));
    // The entry clears only the flag. The yaw of 1.25 stays in the window, so ticking it again
    // brings back the same view.
    s.click_text("3D view enabled");
    EXPECT_FALSE(s.w.fx3d);
    EXPECT_EQ(s.w.fx3d_yaw, 1.25f);
}

} // namespace
} // namespace vorn
