// The studio's overlay painters, read back from the draw lists they fill:
// the dial's scale and texts, the digit box's layout, the G-G point on its
// rim and the track map's projection.
#include "studio/studio_paint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/framework_harness.h"
#include "support/channels.h"
#include "support/drawn_text.h"
#include "support/language.h"

namespace vorn::studio {
namespace {

// The font and list pointers are null until paint() has run, so call it before text(),
// has_colour() or x_span(). They belong to the ImGui context and describe the latest frame only.
struct Painted {
    test::FrameworkImGui gui;
    ImFont* font = nullptr;
    std::vector<ImDrawVert> vertices;
    ImDrawList* list = nullptr;

    // Paints into the background list of one frame; its vertices are kept.
    void paint(const std::function<void(StudioPainter&, const StudioDrawContext&)>& body, StudioDrawContext ctx) {
        // The font and the background list are fetched inside the frame, while ImGui has one open.
        // ImGui empties that list when the next frame starts, so a second paint() on the same
        // object shows only its own drawing.
        gui.frame([&] {
            font = ui::font(ui::FontId{14.0f});
            list = ImGui::GetBackgroundDrawList();
            ImGuiStudioPainter painter(list, font);
            body(painter, ctx);
        });
    }
    std::optional<test::TextBox> text(std::string_view t) const { return test::find_text_with(*list, *font, t); }
    // The match is on the whole packed colour, alpha included. ImGui's anti-aliasing fringe has
    // the same red, green and blue but zero alpha, so it does not count here or in x_span().
    bool has_colour(ImU32 c) const {
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == c) return true;
        return false;
    }
    // The horizontal extent of the vertices of colour `c`: (lowest, highest).
    std::pair<float, float> x_span(ImU32 c) const {
        // The bounds start inverted, so a colour that was never drawn comes back with lowest above
        // highest. Callers assert the order first to tell that case from a real extent.
        float lo = 1e9f, hi = -1e9f;
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == c && std::isfinite(v.pos.x)) {
                lo = std::min(lo, v.pos.x);
                hi = std::max(hi, v.pos.x);
            }
        return {lo, hi};
    }
};

// Both the dial's needle and the G-G point are looked up by this colour, so it must equal the
// painter's exactly.
const ImU32 kNeedle = IM_COL32(255, 86, 40, 255);

// A bound left out stays empty in the element, which lets dial_scale() take it from the channel's
// range, or from 0 to 1 when the channel has none.
Element dial(std::string channel, std::optional<double> lo = {}, std::optional<double> hi = {}) {
    Compteur c;
    c.canal = std::move(channel);
    c.min = lo;
    c.max = hi;
    return Element{{0, 0, 1, 1}, c};
}

// Three samples at 0, 1 and 2 s, so a test picks a known value by its time: rpm is 4000 at 1.0 and
// temp is 90 at 2.0. The two g channels are constant, giving a total of 3 g at any of those times.
Dataset rpm_recording() {
    Dataset ds;
    ds.time = {0, 1, 2};
    Channel rpm = test::channel("rpm", {1000, 4000, 7200});
    rpm.cal = ChannelCal{1, 0, "tr/min"};
    ds.channels.push_back(rpm);
    Channel temp = test::channel("temp", {80, 85, 90});
    temp.cal = ChannelCal{1, 0, "\u00b0C"};
    ds.channels.push_back(temp);
    ds.channels.push_back(test::channel("glat", {3.0, 3.0, 3.0}));
    ds.channels.push_back(test::channel("glon", {0.0, 0.0, 0.0}));
    return ds;
}

TEST(StudioDial, ScalesAndTheirTicks) {
    const std::map<std::string, std::pair<double, double>> ranges{{"rpm", {0, 8000}}, {"speed", {0, 200}}};
    struct Case {
        Element e;
        double lo, hi, step;
        bool thousands;
        std::vector<std::string> ticks;
    };
    // An unknown channel and equal bounds both end up on 0 to 1. Bounds set on the element win
    // over the channel's range: rpm cut to 0 to 1500 gets steps of 200 and leaves thousands mode.
    const Case cases[] = {
        {dial("missing"), 0, 1, 0.2, false, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {dial("missing", 0.0, 0.0), 0, 1, 0.2, false, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {dial("rpm"), 0, 8000, 1000, true, {"0", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {dial("speed"), 0, 200, 20, false,
         {"0", "20", "40", "60", "80", "100", "120", "140", "160", "180", "200"}},
        {dial("rpm", 0.0, 1500.0), 0, 1500, 200, false, {"0", "200", "400", "600", "800", "1000", "1200", "1400"}},
    };
    for (const Case& c : cases) {
        const DialScale s = dial_scale(std::get<Compteur>(c.e.contenu), &ranges);
        EXPECT_EQ(s.lo, c.lo);
        EXPECT_EQ(s.hi, c.hi);
        EXPECT_DOUBLE_EQ(s.step, c.step) << c.hi;
        EXPECT_EQ(s.thousands, c.thousands) << c.hi;
        std::vector<std::string> ticks;
        // Ticks start at the first multiple of the step at or above the low end. The small
        // tolerance keeps a last tick that repeated addition pushed just past the high end, yet
        // for 0 to 1500 by 200 it still stops at 1400.
        for (double v = s.step * std::ceil(s.lo / s.step); v <= s.hi + s.step * 1e-6; v += s.step)
            ticks.push_back(dial_tick_text(s, v));
        EXPECT_EQ(ticks, c.ticks) << c.hi;
    }
}

TEST(StudioDial, AMissingChannelShowsADashAndNoNeedle) {
    test::LangGuard fr(0);
    Painted p;
    const Element e = dial("absent");
    // The default context carries no recording and no ranges, so the dial has a 0 to 1 scale to
    // label but no value to point at.
    p.paint([&](StudioPainter& dl, const StudioDrawContext& ctx) { paint_studio_element(dl, {{0, 0}, {300, 300}}, e, ctx); },
            StudioDrawContext{});
    EXPECT_TRUE(p.text("\u2014"));
    EXPECT_TRUE(p.text("0,2")) << "decimal comma in French";
    EXPECT_FALSE(p.has_colour(kNeedle));
}

TEST(StudioDial, ThousandsModeWritesTheFactorBeforeTheUnitAndTheNeedleShows) {
    test::LangGuard en(1);
    Painted p;
    const Dataset ds = rpm_recording();
    const std::map<std::string, std::pair<double, double>> ranges{{"rpm", {0, 8000}}};
    StudioDrawContext ctx;
    ctx.recording = &ds;
    ctx.auto_ranges = &ranges;
    ctx.time = 1.0;
    const Element e = dial("rpm");
    p.paint([&](StudioPainter& dl, const StudioDrawContext& c) { paint_studio_element(dl, {{0, 0}, {300, 300}}, e, c); },
            ctx);
    // The factor applies to the tick labels alone: the tick for 8000 reads "8", while the value at
    // 1.0 s is still written in full as "4000".
    EXPECT_TRUE(p.text("\u00d71000 tr/min"));
    EXPECT_TRUE(p.text("4000"));
    EXPECT_TRUE(p.text("8"));
    EXPECT_TRUE(p.has_colour(kNeedle));
}

TEST(StudioDigits, TheValueLeavesRoomForTheUnitCountedInCharacters) {
    test::LangGuard en(1);
    Painted p;
    const Dataset ds = rpm_recording();
    StudioDrawContext ctx;
    ctx.recording = &ds;
    ctx.time = 2.0;
    Compteur c;
    c.canal = "temp";
    c.style = StyleCompteur::Numerique;
    c.decimales = 1;
    const Element e{{0, 0, 1, 1}, c};
    const float h = 100, right = 400;
    p.paint([&](StudioPainter& dl, const StudioDrawContext& x) { paint_studio_element(dl, {{0, 0}, {right, h}}, e, x); },
            ctx);
    const auto value = p.text("90.0");
    ASSERT_TRUE(value);
    // With h = 100 this is 10 + 21.6 = 31.6, so the value should end at 400 - 10 - 31.6 = 358.4.
    // Counting the unit's three bytes instead would move it 10.8 to the left, well beyond the
    // tolerance of 2.
    const float u = 0.1f * h + 0.6f * 0.18f * h * 2;  // "°C" is two characters, three bytes
    // The text ends where the last "0" advances to; its drawn quad stops
    // short of that by the glyph's own right margin, which each font has its
    // own of (ImGui's built-in one a wide one).
    const ImFontGlyph* zero = p.font->FindGlyph('0');
    ASSERT_TRUE(zero);
    // Glyph metrics are in the font's own size, so the margin is scaled to the value's drawn
    // height of 0.52 h, here 52 pixels.
    const float margin = (zero->AdvanceX - zero->X1) * 0.52f * h / p.font->FontSize;
    EXPECT_NEAR(value->max.x + margin, right - 0.1f * h - u, 2.0f);
    EXPECT_TRUE(p.text("\u00b0C"));
    EXPECT_TRUE(p.text("temp")) << "no label: the channel's name";
}

TEST(StudioGg, APointPastTheLimitSitsOnTheRimWithItsTrueTotal) {
    test::LangGuard en(1);
    Painted p;
    const Dataset ds = rpm_recording();
    StudioDrawContext ctx;
    ctx.recording = &ds;
    ctx.time = 1.0;
    // The sample is 3 g sideways against a limit of 1.5, so the point has to be clamped while the
    // text keeps the unclamped total.
    const Element e{{0, 0, 1, 1}, Gg{"glat", "glon", 1.5}};
    p.paint([&](StudioPainter& dl, const StudioDrawContext& x) { paint_studio_element(dl, {{0, 0}, {200, 200}}, e, x); },
            ctx);
    EXPECT_TRUE(p.text("3.00 g"));
    EXPECT_TRUE(p.text("1.5 g"));
    // The point's disc: centred P = 0.86 R right of the centre.
    const float R = 0.96f * 100, P = 0.86f * R;
    const auto [x_lo, x_hi] = p.x_span(kNeedle);
    ASSERT_LT(x_lo, x_hi);
    // The disc is symmetrical, so the middle of its extent is its centre: R = 96 and P = 82.56 put
    // it at x = 182.56.
    EXPECT_NEAR((x_lo + x_hi) / 2, 100 + P, 1.0f);
}

TEST(StudioMap, OneLongitudeIsAVerticalLineAndSmallFramesDrawNothing) {
    Painted p;
    // The second number of each pair, the longitude, never changes, so the track has zero width
    // and a scale fitted to it alone would divide by zero.
    const std::vector<std::pair<double, double>> points{{45.0, 3.0}, {45.001, 3.0}, {45.002, 3.0}};
    StudioDrawContext ctx;
    ctx.track_points = &points;
    const Element e{{0, 0, 1, 1}, Plan{}};
    p.paint([&](StudioPainter& dl, const StudioDrawContext& x) { paint_studio_element(dl, {{0, 0}, {200, 100}}, e, x); },
            ctx);
    const auto [x_lo, x_hi] = p.x_span(IM_COL32(255, 255, 255, 255));
    ASSERT_LE(x_lo, x_hi) << "the white track is drawn";
    EXPECT_NEAR((x_lo + x_hi) / 2, 100.0f, 0.5f) << "centred";
    EXPECT_LT(x_hi - x_lo, 3.0f) << "only the stroke's width";

    // The context still holds the track from above, so for the map it is the 7 by 7 rectangle, not
    // a lack of points, that must stop the drawing.
    for (const Element& small : {Element{{0, 0, 1, 1}, Plan{}}, dial("rpm"), Element{{0, 0, 1, 1}, Gg{"a", "b", 1.5}}}) {
        p.paint([&](StudioPainter& dl, const StudioDrawContext& x) { paint_studio_element(dl, {{0, 0}, {7, 7}}, small, x); },
                ctx);
        EXPECT_TRUE(p.list->VtxBuffer.empty());
    }
}

TEST(StudioLayoutPaint, FramesThatAreNotFiniteOrOutsideDrawNothing) {
    Painted p;
    MiseEnPage m;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m.elements.push_back(Element{{nan, 0, 0.5f, 0.5f}, Plan{}});
    m.elements.push_back(Element{{2, 2, 0.5f, 0.5f}, Plan{}});
    // 1e30 times 640 still fits in a float, so a test for finite numbers alone would not reject
    // this frame.
    m.elements.push_back(Element{{0, 0, 1e30f, 1e30f}, Video{1e30f, -1e30f, 1e30f}});
    p.paint([&](StudioPainter& dl, const StudioDrawContext& x) {
        paint_studio_layout(dl, {{0, 0}, {640, 360}}, m, x, StudioVideoPictures{});
    }, StudioDrawContext{});
    EXPECT_TRUE(p.list->VtxBuffer.empty());
}

TEST(StudioLayoutPaint, TenThousandElementsWithWildFramesAndValues) {
    Painted p;
    const Dataset ds = rpm_recording();
    const std::map<std::string, std::pair<double, double>> ranges{{"rpm", {-1e300, 1e300}}};
    StudioDrawContext ctx;
    ctx.recording = &ds;
    ctx.auto_ranges = &ranges;
    // Every ordered comparison with NaN is false, so a sample search by time must still end on a
    // valid index.
    ctx.time = std::numeric_limits<double>::quiet_NaN();
    MiseEnPage m;
    const float wild[] = {-1e30f, -1.0f, 0.0f, 0.5f, 2.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 10000; ++i) {
        // The three indices count like base-7 digits, covering all 343 mixes of x, y and width. As
        // 343 and 4 share no factor, each mix meets each of the four element kinds within 1372
        // rounds. The width loses its sign but can still be NaN.
        const Frame f{wild[i % 7], wild[(i / 7) % 7], std::fabs(wild[(i / 49) % 7]), 0.5f};
        switch (i % 4) {
        case 0: {
            // Two thirds of the dials get a lower bound equal to the top of the range, 1e300. The
            // others leave it to the range, whose span of 2e300 fits a double but not a float.
            Element e = dial("rpm", i % 3 ? std::optional<double>(1e300) : std::nullopt);
            e.cadre = f;
            m.elements.push_back(std::move(e));
            break;
        }
        case 1: m.elements.push_back(Element{f, Gg{"rpm", "temp", i % 2 ? -1.0 : 1e300}}); break;
        case 2: m.elements.push_back(Element{f, Plan{}}); break;
        default: m.elements.push_back(Element{f, Video{1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()}});
        }
    }
    p.paint([&](StudioPainter& dl, const StudioDrawContext& x) {
        paint_studio_layout(dl, {{0, 0}, {320, 180}}, m, x, StudioVideoPictures{});
    }, ctx);
    // Nothing is asserted about what was drawn; getting here is the result.
    SUCCEED() << "no crash, no read out of range";
}

} // namespace
} // namespace vorn::studio
