// The four instruments drawn headless through the pane body: the texts they
// paint for a small recording, the empty hints, and the "—" of a missing value.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/view_text.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

struct InstrumentScene {
    test::FrameworkImGui gui;
    Dataset ds;
    PlotWindow w;
    double cursor = 2.0;
    std::vector<Selection> sels;  // compare mode when not empty

    explicit InstrumentScene(WindowKind kind)
        : ds(test::make_dataset(test::ramp_time(5), {test::make_channel("lat", {0.1, 0.2, 0.3, 0.4, 0.5}),
                                                      test::make_channel("lon", {-1.0, -0.5, test::kNaN, 0.5, 1.0})})),
          w(PlotWindow::make(1, "i", {}, y_layout::Overlay{})) {
        set_language(1);
        w.kind = kind;
    }
    ~InstrumentScene() { set_language(1); }
    const ImDrawData* draw(ImVec2 size = ImVec2(600, 400)) {
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            plot_window_ui(w, ds, cursor, sels);
            ImGui::End();
        });
    }
    std::vector<std::string> texts() {
        start_view_text_capture();
        draw();
        return take_view_text();
    }
};

bool instruments_has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(InstrumentViews, EmptyInstrumentsShowTheirHintAlone) {
    const struct {
        WindowKind kind;
        std::size_t curves;
        const char* hint;
    } cases[] = {
        {WindowKind::Gg, 1, "Drop 2 channels: lateral (X) then longitudinal (Y) \u2014 e.g. acc_y, acc_x."},
        {WindowKind::Bars, 0, "Drop channels here: one bar per channel (value at cursor)."},
        {WindowKind::Gauge, 0, "Drop channels here: one gauge per channel (value at cursor)."},
        {WindowKind::Value, 0, "Drop channels here: value at cursor in big digits."},
    };
    for (const auto& c : cases) {
        InstrumentScene s(c.kind);
        for (std::size_t i = 0; i < c.curves; ++i) drop_channel(s.w, s.ds, i);
        EXPECT_EQ(s.texts(), std::vector<std::string>{c.hint});
    }
}

TEST(InstrumentViews, ValuesAtTheCursorAndTheirGaps) {
    {
        InstrumentScene s(WindowKind::Gg);
        drop_channel(s.w, s.ds, 0);
        drop_channel(s.w, s.ds, 1);
        const auto t = s.texts();
        EXPECT_TRUE(instruments_has(t, "lat = 0.300"));
        EXPECT_TRUE(instruments_has(t, "lon = NaN"));  // the dot hides, the readout stays
    }
    {
        InstrumentScene s(WindowKind::Value);
        drop_channel(s.w, s.ds, 0);
        drop_channel(s.w, s.ds, 1);
        s.w.datum = 0.0;
        const auto t = s.texts();
        EXPECT_TRUE(instruments_has(t, "0.300"));
        EXPECT_TRUE(instruments_has(t, "\u0394+0.200"));
        EXPECT_TRUE(instruments_has(t, "\u2014"));
    }
    {
        InstrumentScene s(WindowKind::Bars);
        drop_channel(s.w, s.ds, 0);
        s.w.curves.push_back(PlotCurve::for_channel(7, {1, 2, 3, 255}));  // a channel the recording lacks
        const auto t = s.texts();
        EXPECT_TRUE(instruments_has(t, "0.300"));
        EXPECT_TRUE(instruments_has(t, "\u2014"));
        EXPECT_TRUE(instruments_has(t, ""));  // its empty name
    }
    {
        InstrumentScene s(WindowKind::Gauge);
        drop_channel(s.w, s.ds, 0);
        s.w.curves[0].y_mode = curve_y::Fixed{0.0, 4.0};
        const auto t = s.texts();
        EXPECT_TRUE(instruments_has(t, "0.300"));
        EXPECT_TRUE(instruments_has(t, "0"));  // a range of 4: labels without decimals
        EXPECT_TRUE(instruments_has(t, "4"));
    }
}

// Two laps of one recording at 10 m/s whose "speed" reads the time: lap A
// from 0 s, lap B from 10 s. With a shared distance of 50 m every instrument
// reads A at 5 s and B at 15 s, whatever the common cursor (2 s) says.
TEST(InstrumentViews, CompareModeReadsEveryViewAtTheSharedDistance) {
    const auto scene = [](WindowKind kind, bool with_distance, std::optional<double> distance) {
        auto s = std::make_unique<InstrumentScene>(kind);
        std::vector<double> dist(31), speed(31);
        for (std::size_t i = 0; i < 31; ++i) {
            speed[i] = static_cast<double>(i);
            dist[i] = 10.0 * static_cast<double>(i);
        }
        std::vector<Channel> chans{test::make_channel("speed", speed)};
        if (with_distance) chans.push_back(test::make_channel("distance", dist));
        s->ds = test::make_dataset(test::ramp_time(31), std::move(chans));
        drop_channel(s->w, s->ds, 0);
        s->sels = {Selection{&s->ds, 0, 10, 0, "A", {200, 0, 0, 255}, true, distance},
                   Selection{&s->ds, 10, 20, 0, "B", {0, 0, 200, 255}, false, distance}};
        return s;
    };
    struct Case {
        WindowKind kind;
        bool with_distance;
        std::optional<double> distance;
        std::vector<std::string> shown, absent;
    };
    const Case cases[] = {
        {WindowKind::Gauge, true, 50.0, {"5.000", "15.000"}, {"2.000", "12.000"}},
        {WindowKind::Gauge, true, std::nullopt, {"2.000", "12.000"}, {"5.000"}},
        {WindowKind::Value, true, 50.0, {"5.000", "A : 5.000   B : 15.000"}, {"2.000"}},
        {WindowKind::Bars, true, 50.0, {"5.000"}, {"2.000"}},
        {WindowKind::Bars, true, std::nullopt, {"2.000"}, {"5.000"}},
        // A recording without distance reaches no shared distance: "—".
        {WindowKind::Gauge, false, 50.0, {"\u2014"}, {"2.000", "12.000"}},
        {WindowKind::Value, false, 50.0, {"\u2014"}, {"2.000"}},
        {WindowKind::Bars, false, 50.0, {"\u2014"}, {"2.000"}},
    };
    for (const Case& c : cases) {
        const auto s = scene(c.kind, c.with_distance, c.distance);
        const auto t = s->texts();
        for (const std::string& want : c.shown) EXPECT_TRUE(instruments_has(t, want)) << want;
        for (const std::string& not_wanted : c.absent) EXPECT_FALSE(instruments_has(t, not_wanted)) << not_wanted;
    }
}

// A tile about 345 points wide has no room for "193.756 km/h" or
// "3624.000 rpm" in 64-point digits: anchored at the right end, their first
// digits went past the left edge ("93.756 km/h" beside a gauge saying 3624).
// They shrink until the whole value fits; a value that fits keeps its size.
TEST(InstrumentViews, BigValuesShrinkToFitTheirRowAndAreNeverCut) {
    InstrumentScene s(WindowKind::Value);
    s.ds = test::make_dataset(test::ramp_time(5), {test::make_channel("speed", std::vector<double>(5, 193.756)),
                                                   test::make_channel("rpm", std::vector<double>(5, 3624.0)),
                                                   test::make_channel("gear", std::vector<double>(5, 3.0))});
    s.ds.channels[0].cal = ChannelCal{1.0, 0.0, "km/h"};
    s.ds.channels[1].cal = ChannelCal{1.0, 0.0, "rpm"};
    for (std::size_t i = 0; i < 3; ++i) drop_channel(s.w, s.ds, i);
    s.w.datum = 0.0;  // a small line under each value: "Δ+0.000"
    const struct {
        const char* text;
        bool fits_345;  // at its full size in the 345-point tile
    } values[] = {{"193.756 km/h", false}, {"3624.000 rpm", false}, {"3.000", true}, {"\u0394+0.000", true}};
    std::vector<float> full_widths;
    s.draw(ImVec2(1000, 420));
    const ImDrawData* wide = s.draw(ImVec2(1000, 420));
    for (const auto& v : values) {
        const auto b = test::find_text(wide, v.text);
        ASSERT_TRUE(b) << v.text;
        full_widths.push_back(b->max.x - b->min.x);
    }
    for (float width : {345.0f, 200.0f, 120.0f}) {
        SCOPED_TRACE(width);
        s.draw(ImVec2(width, 420));
        const ImDrawData* d = s.draw(ImVec2(width, 420));  // the smaller sizes baked
        for (std::size_t i = 0; i < std::size(values); ++i) {
            SCOPED_TRACE(values[i].text);
            const auto box = test::find_text(d, values[i].text);
            ASSERT_TRUE(box) << "not drawn whole";
            EXPECT_GE(box->min.x, 0.0f);
            EXPECT_LE(box->max.x, width);
            if (width != 345.0f) continue;
            const float drawn = box->max.x - box->min.x;
            if (values[i].fits_345) {
                EXPECT_FLOAT_EQ(drawn, full_widths[i]);
            } else {
                EXPECT_LT(drawn, full_widths[i]);
            }
        }
    }
}

TEST(InstrumentRules, SharedDistanceCursorIsTheFirstOpenWindows) {
    std::vector<PlotWindow> ws;
    for (std::uint64_t i = 0; i < 3; ++i) ws.push_back(PlotWindow::make(i, "w", {}, y_layout::SharedAuto{}));
    EXPECT_FALSE(shared_distance_cursor(ws)) << "no window on a distance axis";
    ws[1].distance_cursor = 120.0;
    ws[2].distance_cursor = 300.0;
    EXPECT_EQ(shared_distance_cursor(ws), 120.0);
    ws[1].open = false;
    EXPECT_EQ(shared_distance_cursor(ws), 300.0) << "a closed window gives nothing";
}

// Outside compare mode a dial's one needle is drawn in the cursor's colour,
// not the curve's.
TEST(InstrumentViews, LoneGaugeNeedleTakesTheCursorColour) {
    InstrumentScene s(WindowKind::Gauge);
    drop_channel(s.w, s.ds, 0);
    const Rgba odd{1, 2, 3, 255};  // a curve colour nothing else uses
    s.w.curves[0].color = odd;
    const auto draw = [&] {
        return s.gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            plot_window_ui(s.w, s.ds, s.cursor, {});
            ImGui::End();
        });
    };
    draw();
    const ImDrawData* d = draw();
    // Lines sample the font atlas's white pixel; the name and value texts,
    // still in the curve's colour, do not.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::set<ImU32> line_colours;
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.uv.x == white.x && v.uv.y == white.y) line_colours.insert(v.col);
    EXPECT_TRUE(line_colours.count(ui::to_imgui(ui::palette().slot(42))));
    EXPECT_FALSE(line_colours.count(IM_COL32(1, 2, 3, 255))) << "no needle in the curve's colour";
}

} // namespace
} // namespace vorn
