// The icon table: exact lookups, the "circle-help" fallback, and drawings
// rasterised at the pixel size they are shown at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/embedded_assets.h"
#include "framework/icons.h"
#include "framework/framework_harness.h"

namespace vorn::ui {
namespace {

// Checks the icon table, lookups by name, the rasterised drawings and the size an icon takes in
// the font atlas. This list is the expected table: it is compared index by index with icon_name,
// then used to look up each drawing. A lookup of an unknown name comes back empty, whereas icon
// still returns something to draw. A build may lack the SVG assets, so checks on drawings first
// ask have_icons. A name added here must go in at its sorted place, which shifts the index of
// those after it.
const char* const kNames[] = {
    "app-window", "archive", "archive-restore", "arrow-down", "arrow-left", "arrow-right", "arrow-right-left",
    "arrow-up", "audio-waveform", "axis-3d", "book-a", "book-open", "car", "chart-bar", "chart-column", "chart-line",
    "chart-scatter", "check", "chevron-down", "chevron-left", "chevron-right", "chevron-up", "circle-check",
    "circle-dot", "circle-gauge", "circle-help", "clipboard-list", "clock", "copy", "corner-down-right",
    "corner-left-up", "crosshair", "download", "ellipsis", "eye", "eye-off", "file-archive", "file-code",
    "file-cog", "file-down", "file-lock", "file-pen-line", "file-plus", "file-text", "film", "filter",
    "fingerprint", "flag", "folder", "folder-git-2", "folder-open", "folder-plus", "gauge", "git-compare-arrows",
    "globe", "grid-2x2", "hard-drive", "hash", "history", "house", "image", "info", "key-round", "keyboard",
    "languages", "layout-grid", "link", "list", "list-ordered", "loader-circle", "lock", "log-out", "map",
    "map-pin", "merge", "moon", "mountain", "move-horizontal", "move-up-right", "music", "palette", "panel-left",
    "panel-left-open", "panel-right", "pause", "pencil", "pencil-ruler", "pin", "play", "plug", "plus", "replace",
    "rotate-3d", "rotate-cw", "route", "ruler", "satellite-dish", "save", "scissors", "search", "settings",
    "shield-alert", "shield-check", "shield-x", "sigma", "sparkles", "square-function", "star", "sun", "sun-moon",
    "sunrise", "table", "terminal", "timer", "trash-2", "trending-up", "triangle-alert", "type", "undo-2",
    "unlock", "unplug", "video", "waves", "x", "zoom-in", "zoom-out"};

// The first entry answers for the whole table: its svg pointer is null in a build without the
// assets.
bool have_icons() { return assets::kIcons[0].svg != nullptr; }

TEST(Icons, TableHoldsTheNamesInByteOrder) {
    // Stops the test on a mismatch, since the loop below would read past the end of a shorter
    // list.
    ASSERT_EQ(std::size(kNames), size_t(kIconNameCount));
    for (int i = 0; i < kIconNameCount; ++i) EXPECT_EQ(icon_name(i), kNames[i]);
    // The names are compared as std::string because "<" on two char pointers would order
    // addresses, not text.
    EXPECT_TRUE(std::is_sorted(std::begin(kNames), std::end(kNames),
                               [](const char* a, const char* b) { return std::string(a) < std::string(b); }));
}

TEST(Icons, EveryNameResolvesToAWhiteStrokedDrawing) {
    if (!have_icons()) GTEST_SKIP() << "built without the icon assets";
    for (const char* name : kNames) {
        auto src = icon_source(name);
        // The source is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(src) << name;
        EXPECT_EQ(src->uri, std::string("bytes://lucide/") + name + ".svg");
        EXPECT_NE(src->bytes.find("viewBox=\"0 0 24 24\""), std::string_view::npos) << name;
        // White multiplied by a tint gives the tint itself, so one drawing serves every colour.
        EXPECT_NE(src->bytes.find("stroke=\"#FFFFFF\""), std::string_view::npos) << name;
        EXPECT_EQ(src->bytes.find("currentColor"), std::string_view::npos) << name;
    }
    // "unlock" is the open padlock; three drawings come from the newer release.
    EXPECT_NE(icon_svg("unlock")->find("lucide-lock-open"), std::string_view::npos);
    for (const char* name : {"history", "undo-2", "shield-x"})
        EXPECT_NE(icon_svg(name)->find("v1.41.0"), std::string_view::npos) << name;
    EXPECT_NE(icon_svg("zoom-in")->find("v0.451.0"), std::string_view::npos);
}

TEST(Icons, UnknownNamesFindNothingAndDrawCircleHelp) {
    const Rgba tint{10, 20, 30, 255};
    // Near misses of a real name: wrong case, a trailing space, only its beginning, nothing at
    // all, and extra letters. A lookup by prefix or without regard to case would accept some of
    // them.
    for (const char* name : {"Zoom-in", "zoom-in ", "zoom", "", "zoom-in-x", "circle"}) {
        EXPECT_FALSE(icon_source(name)) << name;
        EXPECT_FALSE(icon_svg(name)) << name;
        // The fallback changes only the drawing; the tint and size asked for are kept, with or
        // without the assets.
        IconImage img = icon(name, tint, 14);
        EXPECT_EQ(img.tint, tint);
        EXPECT_EQ(img.size, 14.0f);
        if (have_icons()) {
            EXPECT_EQ(img.source.uri, "bytes://lucide/circle-help.svg") << name;
        }
    }
    // The counterpart: a known name must not end up on the fallback.
    IconImage zoom_in = icon("zoom-in", tint, 14);
    if (have_icons()) {
        EXPECT_EQ(zoom_in.source.uri, "bytes://lucide/zoom-in.svg");
    }
}

TEST(Icons, DrawingsAreRasterisedAtTheirPixelSize) {
    if (!have_icons()) GTEST_SKIP() << "built without the icon assets";
    // A position in the sorted table, which moves when a name is added before it; the assertion
    // below catches that.
    const int plus = 90;  // "plus": two strokes through the centre
    ASSERT_EQ(icon_name(plus), "plus");
    // An icon of 14 points at zoom 1, 1.5 and 2.
    for (int px : {14, 21, 28}) {
        // One value per pixel, row by row: at 14 pixels the centre is row 7, column 7, index 7 *
        // 14 + 7 = 105.
        const auto& cov = icon_coverage(plus, px);
        ASSERT_EQ(cov.size(), size_t(px * px)) << "librsvg missing?";
        // Covered at the centre, clear in the corners.
        EXPECT_GT(cov[size_t(px / 2) * size_t(px) + size_t(px / 2)], 128) << px;
        EXPECT_EQ(cov[0], 0) << px;
    }
}

TEST(Icons, AZoomChangeBakesTheIconAgainAtTheLargerSize) {
    if (!have_icons()) GTEST_SKIP() << "built without the icon assets";
    test::FrameworkImGui gui;
    auto draw = [&] {
        return gui.frame([] { test::in_window([] { add_icon(icon("zoom-in", Rgba{255, 255, 255, 255}, 14)); }); });
    };
    // Pixels of the atlas the image samples: the size it was rasterised at.
    auto texels = [](ImDrawData* d) {
        const ImDrawList* dl = d->CmdLists[0];
        // The icon is the last thing drawn in the window, as a quad, so its corners are the last
        // four vertices. Anything drawn after it would break this.
        const ImDrawVert* v = &dl->VtxBuffer[dl->VtxBuffer.Size - 4];
        // Taking the smallest and largest u makes the order of the corners irrelevant.
        float u0 = std::min({v[0].uv.x, v[1].uv.x, v[2].uv.x, v[3].uv.x});
        float u1 = std::max({v[0].uv.x, v[1].uv.x, v[2].uv.x, v[3].uv.x});
        // Texture coordinates are fractions of the atlas width: in an atlas 512 wide, a span of
        // 21/512 gives 21. Rounding removes the float error.
        return std::lround((u1 - u0) * float(ImGui::GetIO().Fonts->TexWidth));
    };
    EXPECT_EQ(texels(draw()), 14);
    // 14 points at this zoom are 21 pixels, a size the atlas does not hold for this icon yet.
    set_zoom(1.5f);
    draw();  // asks for 21 pixels, baked before the next frame
    EXPECT_EQ(texels(draw()), 21);
}

} // namespace
} // namespace vorn::ui
