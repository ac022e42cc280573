// The export's canvas and the track lines: corners that stay near their
// points where GPS jitter folds the track (in the window's ImGui lines and
// in the export's own), type rasterised at the size it is drawn, and a
// whole layout painted off the interface thread without a call into ImGui.
#include "studio/studio_canvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <span>
#include <thread>

#include "framework/framework_harness.h"
#include "framework/track_line.h"
#include "support/channels.h"
#include "support/imgui_allocator_watch.h"

namespace vorn::studio {
namespace {

// Where a standing car's GPS wanders: fixes a few metres apart in every
// direction, the line folding back on itself at almost every point.
std::vector<ImVec2> jitter(ImVec2 at, int n, float spread) {
    std::vector<ImVec2> out;
    unsigned seed = 12345;
    for (int i = 0; i < n; ++i) {
        // A small generator with a fixed seed makes the same points on each run. The product
        // overflows often, which is well defined for unsigned numbers. The angle comes out as 0 …
        // 6.282 radians and the radius stays below the spread.
        seed = seed * 1103515245u + 12345u;
        const float a = float(seed % 6283) / 1000.0f;
        seed = seed * 1103515245u + 12345u;
        const float r = spread * float(seed % 1000) / 1000.0f;
        out.emplace_back(at.x + r * std::cos(a), at.y + r * std::sin(a));
    }
    return out;
}

// The name labels failures and also picks out the case on which ImGui's own line is checked, so
// renaming "pits" would silently drop that check.
struct TrackCase {
    const char* name;
    std::vector<ImVec2> points;
    float width;
};

std::vector<TrackCase> track_cases() {
    std::vector<TrackCase> cases;
    cases.push_back({"hairpin", {{10, 10}, {200, 10}, {20, 14}, {200, 18}}, 9.0f});
    cases.push_back({"pits", jitter({100, 100}, 300, 6.0f), 9.0f});
    cases.push_back({"thin pits", jitter({100, 100}, 300, 3.0f), 3.0f});
    // A line thinner than a pixel: the allowed reach counts it as 1 px wide, giving 1.5 px times
    // the mitre limit.
    cases.push_back({"hair line", jitter({100, 100}, 100, 2.0f), 0.6f});
    // Equal neighbours and two points 0.001 px apart give segments of almost no length, from which
    // no direction can be taken. They must not throw a vertex far away.
    cases.push_back({"repeats", {{0, 0}, {0, 0}, {50, 0}, {50, 0}, {50.001f, 0}, {0, 1}}, 5.0f});
    std::vector<ImVec2> bend;
    // Steps of 0.08 radian on a radius of 80 make segments of about 6.4 px over a little more than
    // half a circle, with no sharp turn anywhere.
    for (int i = 0; i <= 40; ++i) bend.emplace_back(100 + 80 * std::cos(i * 0.08f), 100 + 80 * std::sin(i * 0.08f));
    cases.push_back({"smooth bend", bend, 12.0f});
    return cases;
}

// How far the farthest vertex lies from its nearest point of the line.
template <typename Vertices>
float vertex_reach(const Vertices& vertices, const std::vector<ImVec2>& points) {
    // The distance is measured to the points, not the segments, since a line has its vertices
    // around its points. An empty vertex list gives 0 and would pass any upper limit, so a caller
    // must check for vertices on its own.
    float worst = 0;
    for (const auto& v : vertices) {
        float nearest = 1e30f;
        for (const ImVec2& p : points) nearest = std::min(nearest, std::hypot(v.pos.x - p.x, v.pos.y - p.y));
        worst = std::max(worst, nearest);
    }
    return worst;
}

// Mitres within the limit, the fringe's pixel included; cut corners at the half-width.
float reach_allowed(float width) { return ui::kTrackMitreLimit * (std::max(width, 1.0f) / 2 + 1.0f) + 0.01f; }

TEST(StudioTrackLine, CornersStayNearTheirPointsInTheWindowAndInTheExport) {
    test::FrameworkImGui gui;
    for (const TrackCase& c : track_cases()) {
        SCOPED_TRACE(c.name);
        float window = 0, plain = 0;
        gui.frame([&] {
            ImDrawList* dl = ImGui::GetBackgroundDrawList();
            // Both lines go into the same list, and the buffer sizes taken before each one tell
            // their vertices apart.
            const int first = dl->VtxBuffer.Size;
            ui::add_track_line(dl, c.points, IM_COL32(0, 0, 0, 160), c.width);
            const int second = dl->VtxBuffer.Size;
            dl->AddPolyline(c.points.data(), int(c.points.size()), IM_COL32(0, 0, 0, 160), 0, c.width);
            // Taken only after both lines are drawn, because adding vertices may move the buffer.
            // It is read inside the frame, while the list still holds them.
            const std::span<const ImDrawVert> all(dl->VtxBuffer.Data, std::size_t(dl->VtxBuffer.Size));
            window = vertex_reach(all.subspan(std::size_t(first), std::size_t(second - first)), c.points);
            plain = vertex_reach(all.subspan(std::size_t(second)), c.points);
        });
        EXPECT_LE(window, reach_allowed(c.width));

        // No glyphs are passed because this canvas draws only lines.
        StudioCanvas canvas(400, 300, nullptr);
        canvas.polyline(c.points, IM_COL32(255, 255, 255, 255), c.width);
        EXPECT_FALSE(canvas.vertices().empty());
        EXPECT_LE(vertex_reach(canvas.vertices(), c.points), reach_allowed(c.width));
        // Guards the fixture itself: if the jitter no longer made ImGui's mitres spike, the limits
        // above would pass without proving anything.
        if (std::string_view(c.name) == "pits") {
            EXPECT_GT(plain, 3 * reach_allowed(c.width)) << "ImGui's own mitres spike here: the fixture shows the fault";
        }
    }
}

TEST(StudioTrackLine, OnlySharpCornersAreCut) {
    std::vector<ImVec2> kept;
    std::vector<std::size_t> breaks;
    // Turns of 60° and 40° (kept, with a repeated point between), of 100°
    // and a U-turn (cut).
    const std::vector<ImVec2> pts{{0, 0}, {10, 0}, {15, 8.66f}, {15, 8.66f}, {13.26f, 18.51f}, {20, 18.51f}, {10, 18.51f}};
    ui::track_line_runs(pts, kept, breaks);
    EXPECT_EQ(kept.size(), pts.size() - 1) << "the repeat skipped, every other point kept as it is";
    // The breaks are indices into the kept points, not the input. Once the repeat is gone, the
    // 100° turn is at 3 and the U-turn at 4, where the input has them at 4 and 5.
    EXPECT_EQ(breaks, (std::vector<std::size_t>{3, 4}));
}

ui::FaceBytes export_faces() { return ui::text_face_bytes(ui::FontFamily::Proportional); }

// The glyph quads of a canvas: their size on the picture and in their page.
struct GlyphQuad {
    // The first pair is in pixels of the picture, the second in texels of the glyph page. Equal
    // pairs mean that the glyph is not scaled.
    float width, height, texels_wide, texels_high;
};
std::vector<GlyphQuad> glyph_quads(const StudioCanvas& canvas, ExportGlyphs& glyphs) {
    std::vector<GlyphQuad> out;
    for (const CanvasCommand& cmd : canvas.commands()) {
        if (cmd.texture.kind != CanvasTexture::Kind::Glyphs) continue;
        const ExportGlyphs::Page& page = glyphs.pages()[cmd.texture.page];
        // A glyph takes six indices, two triangles. The first and third of them are opposite
        // corners, so their difference is the whole quad. Another index order in the canvas would
        // break this measurement.
        for (std::uint32_t i = cmd.first; i < cmd.first + cmd.count; i += 6) {
            const CanvasVertex& a = canvas.vertices()[canvas.indices()[i]];
            const CanvasVertex& c = canvas.vertices()[canvas.indices()[i + 2]];
            // Texture coordinates run from 0 to 1 over a page, so the page size turns them into
            // texels.
            out.push_back({c.pos.x - a.pos.x, c.pos.y - a.pos.y, (c.uv.x - a.uv.x) * float(page.width),
                           (c.uv.y - a.uv.y) * float(page.height)});
        }
    }
    return out;
}

TEST(StudioCanvasText, EveryGlyphIsRasterisedAtTheSizeItIsDrawn) {
    auto glyphs = ExportGlyphs::create(export_faces());
    ASSERT_TRUE(glyphs) << "no face to draw with";
    Dataset ds;
    ds.time = {0, 1};
    Channel speed = test::channel("speed", {87.5, 90});
    speed.cal = ChannelCal{1, 0, "km/h"};
    ds.channels.push_back(speed);
    Compteur digits;
    digits.canal = "speed";
    digits.style = StyleCompteur::Numerique;
    digits.decimales = 1;
    Compteur dial = digits;
    dial.style = StyleCompteur::Analogique;
    const MiseEnPage layout{"l", {Element{{0.05f, 0.05f, 0.3f, 0.2f}, digits}, Element{{0.5f, 0.3f, 0.4f, 0.6f}, dial}}};
    const std::map<std::string, std::pair<double, double>> ranges{{"speed", {0, 200}}};
    const std::vector<std::pair<double, double>> no_track;
    const std::optional<std::pair<std::string, std::string>> no_channels;
    // 720p to 4K: the same layout, its type ever larger and never stretched.
    float previous_height = 0;
    for (const auto& [w, h] : {std::pair{1280.0f, 720.0f}, std::pair{1920.0f, 1080.0f}, std::pair{3840.0f, 2160.0f}}) {
        SCOPED_TRACE(w);
        // The canvas is new for each size but the glyphs are shared, so a larger picture must get
        // its own rasters and not stretch those of a smaller one.
        StudioCanvas canvas(w, h, glyphs.get());
        paint_studio_layout(canvas, {ImVec2(0, 0), ImVec2(w, h)}, layout,
                            studio_draw_context(no_track, no_channels, ranges, &ds, 0.0), StudioVideoPictures{});
        const std::vector<GlyphQuad> quads = glyph_quads(canvas, *glyphs);
        // Without this, a layout that drew no text would pass the loop below untested.
        ASSERT_GT(quads.size(), 10u);
        float tallest = 0;
        for (const GlyphQuad& q : quads) {
            EXPECT_FLOAT_EQ(q.width, q.texels_wide) << "one texel a pixel";
            EXPECT_FLOAT_EQ(q.height, q.texels_high);
            tallest = std::max(tallest, q.height);
        }
        // The value's digits are 0.52 of the box's height.
        const float size = 0.52f * 0.2f * h;
        // Digits are lower than their line, so the limits are wide. At 720 px the size is 0.52 ×
        // 0.2 × 720 = 74.9, and the tallest glyph must lie between 30 and 82 px.
        EXPECT_GT(tallest, 0.4f * size);
        EXPECT_LT(tallest, 1.1f * size);
        // The heights grow by 1.5 and then by 2, so 1.4 leaves room for rounding to whole pixels.
        // The first pass compares with 0.
        EXPECT_GT(tallest, previous_height * 1.4f);
        previous_height = tallest;
    }
}

TEST(StudioCanvasText, TextIsAnchoredAsTheWindowAnchorsIt) {
    auto glyphs = ExportGlyphs::create(export_faces());
    ASSERT_TRUE(glyphs);
    StudioCanvas canvas(800, 600, glyphs.get());
    const float size = 60;
    const float width = glyphs->width("42.0", size);
    EXPECT_GT(width, size);
    // The two factors choose the anchor inside the text: 1 puts its right edge on x = 400, and 0.5
    // puts the middle of its line on y = 300. A 60 px line then spans 270 to 330.
    canvas.text(size, ImVec2(400, 300), 1.0f, 0.5f, IM_COL32(255, 255, 255, 255), "42.0");
    float right = 0, top = 1e9f, bottom = 0;
    for (const CanvasVertex& v : canvas.vertices()) {
        right = std::max(right, v.pos.x);
        top = std::min(top, v.pos.y);
        bottom = std::max(bottom, v.pos.y);
    }
    EXPECT_LE(right, 400.5f) << "right-aligned on the anchor";
    // The lower bound shows that the text really reaches the anchor: its last glyph must end
    // within 12 px of it.
    EXPECT_GT(right, 400.0f - 0.2f * size);
    EXPECT_GE(top, 270.0f - 1) << "inside the line box centred on the anchor";
    EXPECT_LE(bottom, 330.0f + 1);
    // Broken UTF-8 and characters no face has cost nothing worse than "?".
    canvas.text(size, ImVec2(10, 10), 0, 0, IM_COL32(255, 255, 255, 255), std::string("\xE2\x82", 2) + "\U0001F600");
}

// Every kind of element, painted as the export paints it, on a thread of its
// own while the interface keeps running frames.
TEST(StudioCanvas, PaintingOffTheInterfaceThreadNeverCallsImGui) {
    test::FrameworkImGui gui;
    // The font bytes are fetched here, on the interface thread, so that the worker needs nothing
    // from the interface while it paints.
    const ui::FaceBytes bytes = export_faces();
    Dataset ds;
    std::vector<double> lat, lon, gx, gy;
    for (int i = 0; i <= 50; ++i) {
        ds.time.push_back(i * 0.1);
        lat.push_back(45 + 0.001 * std::sin(i * 0.2));
        lon.push_back(5 + 0.001 * std::cos(i * 0.2));
        gx.push_back(std::sin(i * 0.3));
        gy.push_back(std::cos(i * 0.3));
    }
    ds.channels = {test::channel("lat", lat), test::channel("lon", lon), test::channel("gx", gx), test::channel("gy", gy)};
    std::vector<std::pair<double, double>> track;
    for (std::size_t i = 0; i < lat.size(); ++i) track.emplace_back(lat[i], lon[i]);
    const std::optional<std::pair<std::string, std::string>> gps{{"lat", "lon"}};
    const std::map<std::string, std::pair<double, double>> ranges;
    Compteur digits;
    digits.canal = "gx";
    digits.style = StyleCompteur::Numerique;
    Compteur dial;
    dial.canal = "gy";
    const MiseEnPage layout{"l",
                            {Element{{0, 0, 1, 1}, Video{}}, Element{{0, 0, 0.3f, 0.2f}, digits},
                             Element{{0.3f, 0, 0.3f, 0.5f}, dial}, Element{{0.6f, 0, 0.4f, 0.5f}, Gg{"gx", "gy", 1.5}},
                             Element{{0, 0.5f, 0.5f, 0.5f}, Plan{}}}};

    // A plain number is enough: the worker writes it before it finishes, and it is read only after
    // the join.
    std::size_t painted = 0;
    std::atomic<bool> done{false};
    {
        // The watch covers just this block, from before the worker starts until after it has
        // ended.
        test::ImGuiAllocatorWatch watch;
        std::thread worker([&] {
            // Made inside the worker, so that loading the faces and rasterising the glyphs are
            // watched along with the painting.
            auto glyphs = ExportGlyphs::create(bytes);
            StudioCanvas canvas(1920, 1080, glyphs.get());
            for (int frame = 0; frame < 3; ++frame) {
                // Clearing lets one canvas serve all three frames, so the count taken after the
                // loop is that of the last frame alone.
                canvas.clear();
                paint_studio_layout(canvas, {ImVec2(0, 0), ImVec2(1920, 1080)}, layout,
                                    studio_draw_context(track, gps, ranges, &ds, 0.1 * frame), StudioVideoPictures{});
            }
            painted = canvas.vertices().size();
            done = true;
        });
        while (!done) gui.frame([] { ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, {10, 10}, 0xFFFFFFFF); });
        // Joined before the count is checked, so that calls made while the worker winds down are
        // included.
        worker.join();
        EXPECT_EQ(watch.off_thread(), 0);
    }
    // Shows that the worker really painted: an empty picture would also make no calls into ImGui.
    EXPECT_GT(painted, 1000u);
}

// Wild frames, values and sizes, one GPS fix, channels the recording lacks:
// the export's painter draws what it can and nothing else.
TEST(StudioCanvas, WildLayoutsAndASingleFixDrawWithoutFault) {
    auto glyphs = ExportGlyphs::create(export_faces());
    Dataset ds;
    ds.time = {0};
    ds.channels = {test::channel("lat", {45.0}), test::channel("lon", {5.0}), test::channel("rpm", {1e300})};
    const std::vector<std::pair<double, double>> one_fix{{45.0, 5.0}};
    const std::optional<std::pair<std::string, std::string>> gps{{"lat", "lon"}};
    // These limits are finite as doubles but far beyond a float, so a careless conversion on the
    // way to the vertices would give infinities.
    const std::map<std::string, std::pair<double, double>> ranges{{"rpm", {-1e300, 1e300}}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float wild[] = {-1e30f, -1.0f, 0.0f, 0.5f, 2.0f, 1e30f, nan};
    MiseEnPage m;
    for (int i = 0; i < 1000; ++i) {
        // The three divisors walk through all 7 × 7 × 7 = 343 combinations. As 343 is not a
        // multiple of 3, a combination that comes round again meets another kind of element. The
        // width is made positive, but a NaN stays NaN.
        const Frame f{wild[i % 7], wild[(i / 7) % 7], std::fabs(wild[(i / 49) % 7]), 0.5f};
        Compteur c;
        c.canal = i % 2 ? "rpm" : "missing";
        c.style = i % 3 ? StyleCompteur::Numerique : StyleCompteur::Analogique;
        switch (i % 3) {
        case 0: m.elements.push_back(Element{f, c}); break;
        case 1: m.elements.push_back(Element{f, Gg{"rpm", "missing", i % 2 ? -1.0 : 1e300}}); break;
        default: m.elements.push_back(Element{f, Plan{}});
        }
    }
    StudioCanvas canvas(320, 180, glyphs.get());
    paint_studio_layout(canvas, {ImVec2(0, 0), ImVec2(320, 180)}, m, studio_draw_context(one_fix, gps, ranges, &ds, 0.0),
                        StudioVideoPictures{});
    for (const CanvasVertex& v : canvas.vertices()) {
        EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
        // Stops at the first bad vertex, so one fault does not print a failure for each of the
        // rest.
        if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y)) break;
    }
    // A command that reached past the index list would make whoever draws the canvas read beyond
    // its end.
    for (const CanvasCommand& cmd : canvas.commands()) EXPECT_LE(cmd.first + cmd.count, canvas.indices().size());
}

} // namespace
} // namespace vorn::studio
