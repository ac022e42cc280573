// The circuit thumbnail: its outline cache, size and corner placement, the
// projection of the outline, the transparent frame's states and timing, and
// the window itself driven with scripted clicks.
#include <gtest/gtest.h>

#include <cmath>

#include "app/layout_host.h"
#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "map/minimap.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

// An ellipse of n points around 45, 7, sampled every 0.1 s. It starts at its easternmost point,
// exactly 45.0 and about 7.003, and stops one step short of closing. Other names for the first two
// channels make a recording without a GPS track; index 2 is a constant speed.
Dataset loop(std::size_t n, const char* lat = "gps_lat", const char* lng = "gps_lng") {
    Dataset ds;
    ds.source = "loop.csv";
    Channel a, b, c;
    a.name = lat;
    b.name = lng;
    c.name = "speed";
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        ds.time.push_back(static_cast<double>(i) * 0.1);
        a.values.push_back(45.0 + 0.002 * std::sin(t));
        b.values.push_back(7.0 + 0.003 * std::cos(t));
        c.values.push_back(1.0);
    }
    ds.channels = {a, b, c};
    return ds;
}

TEST(MinimapOutline, ThinnedAndRebuiltOnlyWhenItsKeyChanges) {
    const Dataset ds = loop(5000);
    MinimapState s;
    refresh_minimap_outline(s, &ds, "gps_lat", "gps_lng");
    // 5000 samples are cut down to the fixed number of outline points, and the first sample is
    // kept: sin 0 makes its latitude exactly 45.
    EXPECT_EQ(s.outline.size(), kMinimapOutlinePoints);
    EXPECT_EQ(s.outline.front().first, 45.0) << "(latitude, longitude) pairs";

    s.outline = {{1, 2}};  // a marker: a rebuild would replace it
    // Changes values but nothing in the key, which is made of the source, the length and the two
    // channel names. The marker surviving shows that the key alone decides.
    Dataset coloured = ds;
    coloured.channels[2].values.assign(5000, 9.0);
    refresh_minimap_outline(s, &coloured, "gps_lat", "gps_lng");
    EXPECT_EQ(s.outline.size(), 1u) << "same source, length and names: kept";
    refresh_minimap_outline(s, nullptr, "x", "y");
    EXPECT_EQ(s.outline.size(), 1u) << "no recording: the previous outline stays";
    refresh_minimap_outline(s, &ds, "speed", "gps_lng");
    // What a constant speed gives as a latitude does not matter here: any size but 1 proves that
    // the marker is gone.
    EXPECT_TRUE(s.outline.size() > 1 || s.outline.empty()) << "a new latitude name rebuilds";
    EXPECT_EQ(s.outline_key->lat, "speed");

    const Dataset none = loop(10, "a", "b");
    refresh_minimap_outline(s, &none, "gps_lat", "gps_lng");
    EXPECT_TRUE(s.outline.empty()) << "channels missing: no outline";
}

TEST(MinimapPlacement, SizesAndCorner) {
    // The default is 220 by 160, limited to the screen less 12 on each side: 200 by 150 leaves 176
    // by 126. Below that a minimum of 80 by 60 holds, so 100 by 80, which would leave 76 by 56,
    // gets the minimum.
    const struct {
        ImVec2 screen;
        ImVec2 expected;
    } defaults[] = {{{1600, 1000}, {220, 160}}, {{200, 150}, {176, 126}}, {{100, 80}, {80, 60}}, {{0, 0}, {80, 60}}};
    for (const auto& c : defaults) {
        const ImVec2 got = minimap_default_size(c.screen);
        EXPECT_EQ(got.x, c.expected.x) << c.screen.x;
        EXPECT_EQ(got.y, c.expected.y) << c.screen.y;
    }
    const ImVec2 big = minimap_applied_size({900, 700}, {800, 600});
    EXPECT_EQ(big.x, 776);
    EXPECT_EQ(big.y, 576);
    // The minimum wins over the screen limit: 50 less both margins would leave only 26.
    const ImVec2 tiny = minimap_applied_size({10, 10}, {50, 50});
    EXPECT_EQ(tiny.x, 80);
    EXPECT_EQ(tiny.y, 60);

    const ImVec2 corner = minimap_position({0, 0}, {1600, 1000}, {220, 160}, std::nullopt);
    EXPECT_EQ(corner.x, 1600 - 12 - 220);
    EXPECT_EQ(corner.y, 1000 - 12 - 160);
    // A dragged offset replaces the 12-pixel margin and is not added to it: 1600 - 100 - 220 =
    // 1280 and 1000 - 40 - 160 = 800.
    const ImVec2 dragged = minimap_position({0, 0}, {1600, 1000}, {220, 160}, ImVec2(100, 40));
    EXPECT_EQ(dragged.x, 1280);
    EXPECT_EQ(dragged.y, 800);
    // The corner rule would give 10 + 100 - 12 - 220 = -122, left of the screen's own origin at
    // 10, so the position is held at that origin.
    const ImVec2 clamped = minimap_position({10, 20}, {100, 80}, {220, 160}, std::nullopt);
    EXPECT_EQ(clamped.x, 10) << "never left of the screen";
    EXPECT_EQ(clamped.y, 20);
}

TEST(MinimapProjection, CentredAndEquallyScaled) {
    // A single point has no extent to derive a scale from; it must still land in the middle of the
    // area.
    const std::vector<std::pair<double, double>> one{{45, 7}};
    auto f = fit_outline(one, {0, 0}, {200, 100});
    ASSERT_TRUE(f);
    const ImVec2 c = f->at(45, 7);
    EXPECT_FLOAT_EQ(c.x, 100);
    EXPECT_FLOAT_EQ(c.y, 50);

    // 0.01° of latitude against 0.01° of longitude at 60°: half as wide.
    const std::vector<std::pair<double, double>> box{{60, 10}, {60.01, 10.01}};
    // The area is 16 larger than 200 by 100 each way, a margin of 8 per side. The latitude span
    // fills the 100 of height, and the longitude span is narrowed by the cosine of the middle
    // latitude to about 50. Screen y grows downwards, so the northern point has the smaller y.
    f = fit_outline(box, {0, 0}, {216, 116});
    ASSERT_TRUE(f);
    const ImVec2 lo = f->at(60, 10), hi = f->at(60.01, 10.01);
    EXPECT_NEAR(lo.y - hi.y, 100, 1e-3) << "the height limits the scale";
    EXPECT_NEAR(hi.x - lo.x, 100 * std::cos(60.005 * M_PI / 180), 1e-2);
    EXPECT_NEAR((lo.x + hi.x) / 2, 108, 1e-3);

    // No finite point remains, so there is no projection to return.
    const std::vector<std::pair<double, double>> bad{{NAN, 7}};
    EXPECT_FALSE(fit_outline(bad, {0, 0}, {200, 100}));
}

TEST(MinimapFrame, TransparentFrameStatesAndTiming) {
    MinimapState s;
    s.open = true;
    // eye-off: transparent, the frame visible until the pointer has been away 0.5 s.
    MinimapEvents e;
    e.toggle_transparent = true;
    e.decorations_shown = true;
    // The result is the delay until the next repaint is needed, here the whole half second since
    // the frame has just been shown.
    EXPECT_NEAR(*apply_minimap_events(s, e, 10.0), 0.5, 1e-9);
    EXPECT_TRUE(s.transparent && s.frame_visible);
    MinimapEvents inside;
    inside.decorations_shown = true;
    inside.pointer_inside = true;
    // The pointer being inside at 11.0 restarts the wait, so the frame is due to disappear at
    // 11.5.
    apply_minimap_events(s, inside, 11.0);
    // Filled by position: reordering the members of MinimapEvents would change what this event
    // says.
    const MinimapEvents away{false, false, false, false, true, false};
    EXPECT_NEAR(*apply_minimap_events(s, away, 11.3), 0.2, 1e-9) << "a repaint for the rest of the half second";
    EXPECT_TRUE(s.frame_visible);
    // At exactly half a second the frame goes, and with nothing left to wait for no repaint is
    // asked for.
    EXPECT_FALSE(apply_minimap_events(s, away, 11.5));
    EXPECT_FALSE(s.frame_visible);

    // Hidden: a click on the drawing brings it back.
    MinimapEvents click;
    click.area_clicked = true;
    apply_minimap_events(s, click, 20.0);
    EXPECT_TRUE(s.frame_visible);
    EXPECT_EQ(*s.shown_since, 20.0);
    MinimapEvents hide;
    hide.hide_frame = true;
    hide.decorations_shown = true;
    // Asking to hide works at once, only 0.1 s after the frame was shown.
    apply_minimap_events(s, hide, 20.1);
    EXPECT_FALSE(s.frame_visible);

    // Leaving transparent mode shows the normal frame for good.
    apply_minimap_events(s, e, 30.0);
    EXPECT_FALSE(s.transparent);
    // Ten seconds with the pointer away start no countdown, because the frame only times out in
    // transparent mode.
    EXPECT_FALSE(apply_minimap_events(s, away, 40.0));
    MinimapEvents close;
    close.close = true;
    apply_minimap_events(s, close, 41.0);
    EXPECT_FALSE(s.open);
}

TEST(MinimapLayout, AppliedLayoutPutsItBackAtTheCornerWithItsSize) {
    LayoutConfig layout;
    // Only the saved width and height, 300 and 200, are used; the position 50, 60 gives way to the
    // corner.
    layout.minimap = MinimapConfig{true, true, std::array<float, 4>{50, 60, 300, 200}};
    Dataset ds = loop(100);
    test::LayoutHost host;
    MinimapState& s = host.minimap;  // dragged away, frame shown, an outline of before
    s.corner_offset = ImVec2(300, 300);
    s.frame_visible = true;
    s.outline = {{1, 2}};
    // This key matches the recording about to be opened, so a stale outline could pass for a
    // current one. The 100 points expected at the end show that it was rebuilt.
    s.outline_key = MinimapKey{"loop.csv", 100, "gps_lat", "gps_lng"};
    s.generation = 2;
    host.open(ds, layout);
    EXPECT_EQ(s.generation, 3u);
    EXPECT_FALSE(s.frame_visible || s.corner_offset);

    test::FrameworkImGui gui;
    const std::vector<MinimapMark> marks{{0.0, 45.0, 7.003, IM_COL32(255, 0, 0, 255)}};
    // The mark sits on the loop's first point. The first frame takes the pending placement, and
    // the second shows that the size and corner hold without it.
    gui.frame([&] { show_minimap_window(s, &ds, "gps_lat", "gps_lng", marks, {0, 0}, {1200, 800}); });
    gui.frame([&] { show_minimap_window(s, &ds, "gps_lat", "gps_lng", marks, {0, 0}, {1200, 800}); });
    ASSERT_TRUE(s.rect);
    EXPECT_FALSE(s.placement) << "taken once";
    EXPECT_FLOAT_EQ((*s.rect)[2] - (*s.rect)[0], 300);
    EXPECT_FLOAT_EQ((*s.rect)[3] - (*s.rect)[1], 200);
    EXPECT_FLOAT_EQ((*s.rect)[2], 1200 - 12);
    EXPECT_FLOAT_EQ((*s.rect)[3], 800 - 12);
    EXPECT_EQ(s.outline.size(), 100u);
}

TEST(MinimapWindow, OptionsWithoutTrackAndAClickBringsTheFrameBack) {
    set_language(0);
    // The recording has channels, but none under the GPS names asked for below.
    Dataset ds = loop(10, "a", "b");
    MinimapState s;
    s.open = true;
    test::FrameworkImGui gui;
    const auto show = [&] {
        return gui.frame([&] { show_minimap_window(s, &ds, "gps_lat", "gps_lng", {}, {0, 0}, {1200, 800}); });
    };
    show();
    ImDrawData* d = show();
    EXPECT_TRUE(test::drew_text(d, "Pas de trace GPS"));
    EXPECT_TRUE(test::drew_text(d, "Miniature circuit")) << "the options row is still shown";
    ASSERT_TRUE(s.rect);
    // No layout was applied, so the window has its default width of 220.
    EXPECT_FLOAT_EQ((*s.rect)[2] - (*s.rect)[0], 220);
    EXPECT_FLOAT_EQ((*s.rect)[3], 800 - 12);

    // Transparent with the frame hidden: no title row; a click on the drawing brings it back.
    s.transparent = true;
    s.frame_visible = false;
    d = show();
    EXPECT_FALSE(test::drew_text(d, "Miniature circuit"));
    const ImVec2 mid(((*s.rect)[0] + (*s.rect)[2]) / 2, ((*s.rect)[1] + (*s.rect)[3]) / 2);
    // Press and release go in separate frames, because Dear ImGui registers a click only after
    // seeing both states.
    gui.mouse(mid.x, mid.y, true);
    show();
    gui.mouse(mid.x, mid.y, false);
    show();
    EXPECT_TRUE(s.frame_visible);
    d = show();
    EXPECT_TRUE(test::drew_text(d, "Miniature circuit"));
    EXPECT_FLOAT_EQ((*s.rect)[3], 800 - 12) << "the click did not move it";

    // The pointer leaves: hidden again once half a second has passed.
    gui.mouse(-10, -10, false);
    // Frames are drawn until the half second has run out; the limit of 40 turns a frame that never
    // hides into a failure instead of an endless loop.
    for (int i = 0; i < 40 && s.frame_visible; ++i) show();
    EXPECT_FALSE(s.frame_visible);
}

// Whether some vertex of the frame carries `col`.
bool drew_colour(const ImDrawData* d, ImU32 col) {
    // Compares the packed colour exactly, alpha included, so a similar shade or the same one at
    // another opacity does not count.
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.col == col) return true;
    return false;
}

TEST(MinimapWindow, OutlineAndHaloColoursFollowTheLightOrDarkPalette) {
    const Dataset ds = loop(200);
    test::FrameworkImGui gui;
    const struct {
        std::uint8_t palette;  // Paper is light, Night dark
        ImU32 outline, halo;
    } cases[] = {{0, IM_COL32(40, 40, 40, 255), IM_COL32(255, 255, 255, 200)},
                 {1, IM_COL32(225, 225, 225, 255), IM_COL32(0, 0, 0, 190)}};
    for (const auto& c : cases) {
        ui::current_palette_index = c.palette;
        // Each palette starts from a fresh state, so no outline or timing carries over from the
        // case before.
        MinimapState s;
        s.open = true;
        s.transparent = true;  // frame hidden: the halo goes under the outline
        ImDrawData* d = nullptr;
        for (int i = 0; i < 2; ++i)
            d = gui.frame([&] { show_minimap_window(s, &ds, "gps_lat", "gps_lng", {}, {0, 0}, {1200, 800}); });
        EXPECT_TRUE(drew_colour(d, c.outline)) << int(c.palette);
        EXPECT_TRUE(drew_colour(d, c.halo)) << int(c.palette);
        // With the same state and palette, only the frame changes, so the halo's absence can be
        // put down to it.
        s.transparent = false;
        d = gui.frame([&] { show_minimap_window(s, &ds, "gps_lat", "gps_lng", {}, {0, 0}, {1200, 800}); });
        EXPECT_FALSE(drew_colour(d, c.halo)) << int(c.palette) << ": no halo with the frame";
    }
    // The palette index is global, like the language, and is put back for later tests.
    ui::current_palette_index = 0;
}

} // namespace
} // namespace vorn
