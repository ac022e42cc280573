// Applying the appearance: palette choice, clamps, re-application on change
// only, the style built from the palette, the plot decorations, and the looks
// of widget states ImGui does not give on its own (borders of hovered and
// pressed widgets, open menu titles and combo boxes, the menus' margin).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <imgui_internal.h>

#include "framework/context.h"
#include "framework/framework_harness.h"
#include "framework/inputs.h"
#include "framework/menu.h"
#include "framework/panels.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "support/drawn_text.h"

namespace vorn::ui {
namespace {

using test::FrameworkImGui;

TEST(Theme, SystemFollowsTheDesktopAndIsLightWhenItSaysNothing) {
    FrameworkImGui gui;
    struct Case {
        std::optional<bool> desktop;
        int palette;
    } cases[] = {{true, 1}, {false, 0}, {std::nullopt, 0}};
    for (const Case& c : cases) {
        // The desktop's answer must be in place before apply_theme, since that call is what turns
        // Theme::System into a palette: true gives 1, while false and no answer both give 0.
        set_desktop_dark(c.desktop);
        apply_theme(Settings{Theme::System, 13, ButtonStyle::Filled, 1});
        EXPECT_EQ(palette_index(), c.palette);
        // Dark visuals for the dark palette: ImGui's dark base shows in its defaults.
        EXPECT_EQ(kPalettes[palette_index()].dark != 0, c.palette == 1);
    }
    // The last case already leaves no answer behind; this line keeps it so if the cases are
    // reordered, because a later test using Theme::System would otherwise start from a leftover
    // value.
    set_desktop_dark(std::nullopt);
}

TEST(Theme, FixedThemesPickTheirPalettes) {
    FrameworkImGui gui;
    // The order matters: the position of a theme in this array is the palette index expected for
    // it. The tests below rely on the same numbering when they write kPalettes[1] for Night, [2]
    // for Oscilloscope, [3] for Lab and [4] for Draft.
    const Theme themes[] = {Theme::Paper, Theme::Night, Theme::Oscilloscope, Theme::Lab, Theme::Draft};
    for (int i = 0; i < 5; ++i) {
        apply_theme(Settings{themes[i], 13, ButtonStyle::Filled, 1});
        EXPECT_EQ(palette_index(), i);
        // ImGui keeps style colours as four floats and the palette does not, so both sides are
        // brought to a packed ImU32 before they are compared. This also shows that the style
        // itself was rebuilt, not just the index moved.
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Text]), to_imgui(kPalettes[i].text));
    }
}

// The expected rows follow one rule. The body size is held within 9 to 24, Small is two less but
// not under 9, Heading is three more and Monospace one less. So 30 becomes 24 with 22, 27 and 23,
// and 10 gives Small 9 rather than 8. A NaN size behaves like 13.
TEST(Theme, FontSizeIsClampedIntoTheTextStyles) {
    FrameworkImGui gui;
    struct Case {
        float font_size;
        float small, body, heading, mono;
    } cases[] = {
        {30, 22, 24, 27, 23},
        {5, 9, 9, 12, 8},
        {10, 9, 10, 13, 9},
        {13, 11, 13, 16, 12},
        {std::numeric_limits<float>::quiet_NaN(), 11, 13, 16, 12},
    };
    for (const Case& c : cases) {
        apply_theme(Settings{Theme::Paper, c.font_size, ButtonStyle::Filled, 1});
        EXPECT_EQ(text_style(TextStyle::Small).size, c.small) << c.font_size;
        EXPECT_EQ(text_style(TextStyle::Body).size, c.body) << c.font_size;
        EXPECT_EQ(text_style(TextStyle::Button).size, c.body) << c.font_size;
        EXPECT_EQ(text_style(TextStyle::Heading).size, c.heading) << c.font_size;
        EXPECT_EQ(text_style(TextStyle::Heading).family, FontFamily::SemiBold);
        EXPECT_EQ(text_style(TextStyle::Monospace).size, c.mono) << c.font_size;
        EXPECT_EQ(text_style(TextStyle::Monospace).family, FontFamily::Monospace);
        // Micro stays at 10 whatever the requested size, so it is compared against a constant in
        // each pass instead of a column of the table.
        EXPECT_EQ(text_style(TextStyle::Micro), (FontId{10, FontFamily::SemiBold}));
    }
}

// The zoom is held within 0.5 to 2, so 3 gives 2 and 0.2 gives 0.5. Values that are not finite are
// not clamped to the nearer end: infinity gives 1, just as NaN does.
TEST(Theme, ScaleIsClampedIntoTheZoom) {
    struct Case {
        float scale, zoom;
    } cases[] = {{3, 2}, {0.2f, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 1},
                 {std::numeric_limits<float>::infinity(), 1}, {1.25f, 1.25f}};
    for (const Case& c : cases) {
        // The scale goes in through the harness's own settings, with a new harness for each case,
        // so no zoom from the previous case can influence the result.
        FrameworkImGui gui(Settings{Theme::Paper, 13, ButtonStyle::Filled, c.scale});
        EXPECT_EQ(zoom(), c.zoom) << c.scale;
        // Style sizes are in pixels: points times the zoom.
        EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.x, 8 * c.zoom) << c.scale;
    }
}

TEST(Theme, ReappliesOnlyOnChangeAndKeepsAZoomMovedSinceTheScaleWasApplied) {
    FrameworkImGui gui;
    Settings s{Theme::Paper, 13, ButtonStyle::Filled, 1};
    apply_theme(s);
    // The return value tells whether anything was applied. The settings equal those of the
    // apply_theme call just above, so nothing has to happen.
    EXPECT_FALSE(apply_theme_if_changed(s));
    s.theme = Theme::Night;
    EXPECT_TRUE(apply_theme_if_changed(s));
    EXPECT_EQ(palette_index(), 1);
    EXPECT_FALSE(apply_theme_if_changed(s));

    // The zoom shortcuts move the zoom without touching the settings: a theme
    // change afterwards leaves it, a scale change sets it.
    set_zoom(1.5f);
    // The scale in the settings is still the 1 that was applied last, so only the theme counts as
    // changed and the zoom of 1.5 survives. The later 0.75 differs from that 1 and therefore
    // replaces the zoom.
    s.theme = Theme::Lab;
    EXPECT_TRUE(apply_theme_if_changed(s));
    EXPECT_EQ(zoom(), 1.5f);
    s.scale = 0.75f;
    EXPECT_TRUE(apply_theme_if_changed(s));
    EXPECT_EQ(zoom(), 0.75f);

    // Another context (here: the process-wide index changed behind its back).
    current_palette_index.store(0);
    // The settings are the same as in the previous call, so comparing them alone would report no
    // change. The stored index 0 no longer matches Lab's 3, and that mismatch must be enough to
    // apply the theme again.
    EXPECT_TRUE(apply_theme_if_changed(s));
    EXPECT_EQ(palette_index(), 3);
}

TEST(Theme, HairlineButtonsHaveNoFillAtRest) {
    const Palette& p = kPalettes[0];
    // The second argument selects the hairline look. The styles are built and compared as plain
    // values with no harness in this test, so build_visuals has to work without one.
    ImGuiStyle filled = build_visuals(p, false), hairline = build_visuals(p, true);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(filled.Colors[ImGuiCol_Button]), to_imgui(p.field_fill));
    // Only the alpha is checked, because the other channels of a fully transparent fill have no
    // visible effect. With no fill at rest, the one-pixel frame border checked below is what still
    // outlines the button.
    EXPECT_EQ(hairline.Colors[ImGuiCol_Button].w, 0.0f);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(hairline.Colors[ImGuiCol_ButtonHovered]), to_imgui(p.hover_fill));
    EXPECT_EQ(hairline.FrameBorderSize, 1.0f);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(hairline.Colors[ImGuiCol_Border]), to_imgui(p.border));
}

TEST(Theme, ExtremeBackgroundIsClearWhereADecorationShowsThrough) {
    EXPECT_EQ(extreme_background(kPalettes[0]), kPalettes[0].field_fill);
    // Palette 3 draws graph paper behind its plots, and an opaque background on top would hide it.
    // The scrollbar track must be clear for the same reason, whereas palette 0 has no decoration
    // and keeps its field fill.
    EXPECT_EQ(extreme_background(kPalettes[3]).a, 0);
    EXPECT_EQ(build_visuals(kPalettes[3], false).Colors[ImGuiCol_ScrollbarBg].w, 0.0f);
}

TEST(Theme, FloatingWindowsTakeTheWindowFillAndPanelsTheBackground) {
    // Oscilloscope, Lab and Draft fill their windows apart from their panels.
    for (int i = 0; i < kPaletteCount; ++i) {
        const ImGuiStyle st = build_visuals(kPalettes[i], false);
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_WindowBg]), to_imgui(kPalettes[i].window_fill)) << i;
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_PopupBg]), to_imgui(kPalettes[i].field_fill)) << i;
    }
    // Palette 2 has two different colours here, which gives the loop above its meaning: using the
    // panel background for WindowBg would fail there, whereas equal colours would let it pass.
    EXPECT_NE(kPalettes[2].window_fill, kPalettes[2].background);
}

// The colour and extent of the shadow vertices at the head of a window's
// draw list: the first command's.
struct ShadowSeen {
    bool found = false;
    // The bounds start inverted so that the first vertex sets both corners. They mean nothing
    // until found is true.
    ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
    ImU32 col = 0;
};

// Walks the vertices that the first draw command refers to and accepts them only if they all share
// the shadow's colour apart from alpha, since a shadow fades out at its rim. A single vertex of
// another colour gives an empty result, so a window whose own background comes first, or is merged
// into the same command, counts as having no shadow.
ShadowSeen shadow_of(const ImDrawList* dl, ImU32 solid) {
    ShadowSeen s;
    if (dl->CmdBuffer.Size == 0) return s;
    const ImDrawCmd& cmd = dl->CmdBuffer[0];
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        // Indices in a command are relative to its VtxOffset, so that offset is added after the
        // index buffer has been read, not before.
        const ImDrawVert& v = dl->VtxBuffer[int(cmd.VtxOffset + dl->IdxBuffer[int(cmd.IdxOffset + i)])];
        if ((v.col & ~IM_COL32_A_MASK) != (solid & ~IM_COL32_A_MASK)) return ShadowSeen{};
        s.found = true;
        // The colours differ only in alpha at this point, and alpha sits in the top byte of ImU32,
        // so the numeric maximum is the most opaque vertex, which should be the shadow's full
        // colour.
        s.col = std::max(s.col, v.col);
        s.min = ImVec2(std::min(s.min.x, v.pos.x), std::min(s.min.y, v.pos.y));
        s.max = ImVec2(std::max(s.max.x, v.pos.x), std::max(s.max.y, v.pos.y));
    }
    return s;
}

TEST(Theme, WindowsAndPopupsCastTheirShadowsUnderThemselvesAndPanelsNone) {
    FrameworkImGui gui(Settings{Theme::Night, 13, ButtonStyle::Filled, 1});
    const ImU32 solid = to_imgui(kPalettes[1].shadow);
    ImGuiWindow *floating = nullptr, *panel = nullptr, *popup = nullptr;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 800));
        // NoBringToFrontOnFocus keeps this screen-wide window behind the dialog and the popup.
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        panel = ImGui::GetCurrentWindow();
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("dialog");
        floating = ImGui::GetCurrentWindow();
        // Opening is requested on the first frame only; from then on ImGui keeps the popup open
        // and BeginPopup reports it. The position below is set on each frame because it applies to
        // just the next window begun.
        if (ImGui::GetFrameCount() == 1) ImGui::OpenPopup("menu");
        ImGui::SetNextWindowPos(ImVec2(600, 300));
        if (ImGui::BeginPopup("menu")) {
            popup = ImGui::GetCurrentWindow();
            ImGui::TextUnformatted("entry");
            ImGui::EndPopup();
        }
        ImGui::End();
        // This runs after the windows have ended but still inside the frame. Their contents are
        // already in the draw lists, and the shadows nevertheless have to come out as the first
        // command of each list, as shadow_of expects.
        paint_window_shadows();
    };
    // More than one frame is needed because ImGui hides an auto-sized window such as the popup on
    // the frame where it first measures its content.
    for (int i = 0; i < 3; ++i) gui.frame(body);
    ASSERT_TRUE(floating && panel && popup);

    const ShadowSeen w = shadow_of(floating->DrawList, solid);
    ASSERT_TRUE(w.found) << "the shadow is drawn before the window itself";
    EXPECT_EQ(w.col, solid);
    // Offset (0, 20) with a blur of 50: 25 out on each side of the moved rectangle.
    EXPECT_NEAR(w.min.x, 100 - 25, 0.5f);
    // The dialog covers 100 to 400 by 100 to 300. Horizontally the shadow spans 75 to 425.
    // Vertically the rectangle first moves to 120 to 320, and the blur then widens it to 95 to
    // 345.
    EXPECT_NEAR(w.max.x, 400 + 25, 0.5f);
    EXPECT_NEAR(w.min.y, 100 + 20 - 25, 0.5f);
    EXPECT_NEAR(w.max.y, 300 + 20 + 25, 0.5f);

    const ShadowSeen m = shadow_of(popup->DrawList, solid);
    ASSERT_TRUE(m.found);
    // The popup takes its size from its text, so the expected edges are computed from the window
    // instead of being written out. With an offset of 6 and a reach of 10, the shadow starts 4
    // above the popup and ends 16 below it.
    const ImVec2 pmax(popup->Pos.x + popup->Size.x, popup->Pos.y + popup->Size.y);
    EXPECT_NEAR(m.min.x, popup->Pos.x - 10, 0.5f) << "blur 20: 10 out";
    EXPECT_NEAR(m.min.y, popup->Pos.y + 6 - 10, 0.5f);
    EXPECT_NEAR(m.max.y, pmax.y + 6 + 10, 0.5f);

    // The panel's list begins with something other than the shadow colour, so shadow_of returns
    // its empty result.
    EXPECT_FALSE(shadow_of(panel->DrawList, solid).found);
}

TEST(Theme, ShadowOfAnEmptyOrInvertedRectangleIsNothing) {
    FrameworkImGui gui;
    gui.frame([&] {
        test::in_window([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int before = dl->VtxBuffer.Size;
            // This rectangle has no width, from x 10 to 10, and the next one runs backwards from
            // 10 to 5. Neither may add a vertex.
            paint_shadow(dl, ImVec2(10, 10), ImVec2(10, 50), 10, ImVec2(0, 6), 20, 0, kPalettes[0].shadow);
            paint_shadow(dl, ImVec2(10, 10), ImVec2(5, 5), 10, ImVec2(0, 6), 20, 0, kPalettes[0].shadow);
            EXPECT_EQ(dl->VtxBuffer.Size, before);
            // A blur wider than the rectangle still gives a core and a ring.
            paint_shadow(dl, ImVec2(10, 10), ImVec2(14, 14), 10, ImVec2(0, 0), 50, 0, kPalettes[0].shadow);
            // Half the blur is 25 while half the rectangle's side is only 2, so pulling the edges
            // inwards by the full amount would turn the core inside out. Output is still expected
            // here.
            EXPECT_GT(dl->VtxBuffer.Size, before);
        });
    });
}

// The quads one paint_decor call adds, in order, with anti-aliasing off so
// that every line and fill is one quad of four vertices.
struct Quad {
    // The corners bound the four vertices and the colour is the first vertex's, which is enough
    // because a line or fill has a single colour.
    ImVec2 min, max;
    ImU32 col;
};

// Runs paint_decor in a fresh context and regroups its vertices by fours. The palette is passed
// directly and need not be the one applied, so any index can be tried, including one out of range.
// The quads keep drawing order, which lets callers address the fill as quads[0] and the lines
// after it by position.
std::vector<Quad> decor_quads(int palette, ImVec2 min, ImVec2 max) {
    std::vector<Quad> quads;
    test::FrameworkImGui gui;
    gui.frame([&] {
        test::in_window([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->Flags &= ~(ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                           ImDrawListFlags_AntiAliasedFill);
            // The window has already put vertices of its own into the list, so reading starts at
            // the count taken just before the call.
            const int first = dl->VtxBuffer.Size;
            paint_decor(palette, dl, min, max);
            for (int v = first; v + 3 < dl->VtxBuffer.Size; v += 4) {
                Quad q{dl->VtxBuffer[v].pos, dl->VtxBuffer[v].pos, dl->VtxBuffer[v].col};
                for (int k = 1; k < 4; ++k) {
                    q.min = ImVec2(std::min(q.min.x, dl->VtxBuffer[v + k].pos.x), std::min(q.min.y, dl->VtxBuffer[v + k].pos.y));
                    q.max = ImVec2(std::max(q.max.x, dl->VtxBuffer[v + k].pos.x), std::max(q.max.y, dl->VtxBuffer[v + k].pos.y));
                }
                quads.push_back(q);
            }
        });
    });
    return quads;
}

// Tells lines apart by their longer side; a square counts as not vertical. Callers skip quads[0]
// because that is the fill, not a line.
bool vertical(const Quad& q) { return q.max.y - q.min.y > q.max.x - q.min.x; }

TEST(Decor, OscilloscopeGridCentreLinesAndTicks) {
    const Palette& p = kPalettes[2];
    auto quads = decor_quads(2, ImVec2(10, 10), ImVec2(110, 90));
    // The area is 100 by 80. After the fill come 9 and 7 inner lines, as for 10 by 8 divisions,
    // then the two centre lines. The ticks match five steps per division with both ends included:
    // 10 * 5 + 1 = 51 and 8 * 5 + 1 = 41.
    ASSERT_EQ(quads.size(), 1u + 9 + 7 + 2 + 51 + 41);
    EXPECT_EQ(quads[0].col, to_imgui(p.plot_background));
    int grid = 0, frame = 0;
    // The conditional yields one of the two counters itself, which is then incremented. Any colour
    // other than the grid's goes to frame, so the exact counts below also rule out a third colour
    // unless the totals still agree.
    for (size_t i = 1; i < quads.size(); ++i) (quads[i].col == to_imgui(p.grid) ? grid : frame)++;
    EXPECT_EQ(grid, 16);
    EXPECT_EQ(frame, 2 + 51 + 41);
    // Too narrow for the grid: the fill alone.
    EXPECT_EQ(decor_quads(2, ImVec2(10, 10), ImVec2(33, 110)).size(), 1u);
}

TEST(Decor, GraphPaperEveryFiveWithFifthAndTenthLines) {
    const Palette& p = kPalettes[3];
    auto quads = decor_quads(3, ImVec2(0, 0), ImVec2(100, 30));
    std::vector<Quad> verticals;
    for (size_t i = 1; i < quads.size(); ++i)
        if (vertical(quads[i])) verticals.push_back(quads[i]);
    // Lines fall on both edges: 0, 5, up to 100 makes 21 verticals, and 0 to 30 makes the 7
    // horizontals counted next.
    ASSERT_EQ(verticals.size(), 21u);
    EXPECT_EQ(quads.size(), 1u + 21 + 7);
    const ImU32 tenth = to_imgui(scale_premultiplied(p.plot_frame, 0.75f)), fifth = to_imgui(p.grid),
                minor = to_imgui(scale_premultiplied(p.grid, 0.55f));
    for (int k = 0; k <= 20; ++k)
        EXPECT_EQ(verticals[size_t(k)].col, k % 10 == 0 ? tenth : k % 5 == 0 ? fifth : minor) << k;
    EXPECT_EQ(decor_quads(3, ImVec2(0, 0), ImVec2(19, 100)).size(), 1u);
}

TEST(Decor, RuledPaperLinesEvery22PointsAndTheMargin) {
    const Palette& p = kPalettes[4];
    // One unit short of two 22-point rows, the page gets neither lines nor margin, even though a
    // line at 22 would fit.
    EXPECT_EQ(decor_quads(4, ImVec2(0, 0), ImVec2(200, 43)).size(), 1u);
    auto quads = decor_quads(4, ImVec2(0, 0), ImVec2(200, 44));
    ASSERT_EQ(quads.size(), 1u + 2 + 1);
    // The mean of the two edges is the middle of the line, independent of its thickness. The
    // tolerance of 0.6 leaves room for a half-pixel shift when the line is drawn.
    EXPECT_NEAR((quads[1].min.y + quads[1].max.y) / 2, 22, 0.6);
    EXPECT_NEAR((quads[2].min.y + quads[2].max.y) / 2, 44, 0.6);
    EXPECT_TRUE(vertical(quads[3]));
    EXPECT_NEAR((quads[3].min.x + quads[3].max.x) / 2, 38, 0.6);
    EXPECT_EQ(quads[3].col, to_imgui(scale_premultiplied(p.highlight, 0.35f)));
    // No margin when the page is not wider than it.
    EXPECT_EQ(decor_quads(4, ImVec2(0, 0), ImVec2(38, 44)).size(), 1u + 2);
}

TEST(Decor, PlainPalettesAndUnknownIndicesPaintTheFillOnly) {
    EXPECT_EQ(decor_quads(0, ImVec2(0, 0), ImVec2(200, 200)).size(), 1u);
    // Index 9 lies beyond the palettes, and the result must be the fill of palette 0, not a read
    // past the end of the table.
    auto quads = decor_quads(9, ImVec2(0, 0), ImVec2(200, 200));
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].col, to_imgui(kPalettes[0].plot_background));
}

// --- widget states ------------------------------------------------------------

constexpr int kPaperPalette = 0;

// What a draw list holds in one colour (its transparent fringe included).
struct InkedArea {
    int vertices = 0;
    // The bounds stay inverted when no vertex matches, so the tests assert a positive vertex count
    // before they read them.
    ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
};

// The comparison covers all 32 bits, alpha included, so a vertex with the same hue but another
// alpha does not count. An absent state therefore shows up as exactly zero vertices.
InkedArea inked_area(const ImDrawList& dl, Rgba colour) {
    const ImU32 c = to_imgui(colour);
    InkedArea out;
    for (const ImDrawVert& v : dl.VtxBuffer) {
        if (v.col != c) continue;
        ++out.vertices;
        out.min = ImVec2(std::min(out.min.x, v.pos.x), std::min(out.min.y, v.pos.y));
        out.max = ImVec2(std::max(out.max.x, v.pos.x), std::max(out.max.y, v.pos.y));
    }
    return out;
}

// A still window at (0, 0) whose body is drawn each frame, then the frame's
// state borders as the main window paints them.
struct StateScene {
    FrameworkImGui gui{Settings{Theme::Paper, 13, ButtonStyle::Filled, 1}};
    // This must be set before the first frame(), as calling an empty std::function throws. The
    // tests' bodies capture locals by reference, so those locals must live as long as frames are
    // run.
    std::function<void()> body;
    const ImGuiWindow* window = nullptr;

    ImDrawData* frame() {
        return gui.frame([&] {
            test::in_window([&] {
                window = ImGui::GetCurrentWindow();
                body();
            });
            // The borders are painted once the window's body is complete and the widgets' states
            // for this frame are known. They must still end up in that window's draw list, which
            // is where the tests look for them.
            paint_state_borders();
        });
    }
    // The pointer at (x, y), pressed or not, for two frames (hover shows from the second).
    ImDrawData* pointer(float x, float y, bool down = false) {
        // The position and button hold for both frames, so a press begins on the first and is
        // still held on the second. The draw data returned is the second frame's, where the state
        // has settled.
        gui.mouse(x, y, down);
        frame();
        return frame();
    }
};

TEST(StateBorders, HoveredAndPressedFramedWidgetsTakeTheirBorderColours) {
    const Palette& p = kPalettes[kPaperPalette];
    // A button and a check box; each state is looked for on its own widget.
    StateScene s;
    bool ticked = false;
    ImVec2 button_min, button_max, box_min;
    s.body = [&] {
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        ImGui::Button("Essai", ImVec2(120, 30));
        button_min = ImGui::GetItemRectMin();
        button_max = ImGui::GetItemRectMax();
        ImGui::SetCursorScreenPos(ImVec2(40, 120));
        // The cursor is read before the check box is submitted because the item's rectangle also
        // covers the label, while the test needs the corner of the box alone.
        box_min = ImGui::GetCursorScreenPos();
        ImGui::Checkbox("Option", &ticked);
    };
    // This point is clear of both widgets, which gives the resting state to compare against.
    s.pointer(500, 400);
    EXPECT_EQ(inked_area(*s.window->DrawList, p.border_hover).vertices, 0) << "at rest: the plain border";
    EXPECT_EQ(inked_area(*s.window->DrawList, p.accent).vertices, 0);

    // The point lies within the button, which covers 40 to 160 by 40 to 70.
    s.pointer(100, 55);
    const InkedArea hovered = inked_area(*s.window->DrawList, p.border_hover);
    ASSERT_GT(hovered.vertices, 0) << "hovered: border_hover";
    EXPECT_NEAR(hovered.min.x, button_min.x, 1.5f);
    EXPECT_NEAR(hovered.max.x, button_max.x, 1.5f);
    EXPECT_NEAR(hovered.max.y, button_max.y, 1.5f);

    s.pointer(100, 55, true);
    const InkedArea pressed = inked_area(*s.window->DrawList, p.accent);
    ASSERT_GT(pressed.vertices, 0) << "pressed: accent";
    EXPECT_NEAR(pressed.min.x, button_min.x, 1.5f);
    // The pointer is still over the button while it is pressed, so this checks that the accent
    // replaces the hover colour instead of being drawn along with it.
    EXPECT_EQ(inked_area(*s.window->DrawList, p.border_hover).vertices, 0);
    // Releases the button before moving on. A widget that is still held keeps ImGui from reporting
    // others as hovered, and the check box below would then show nothing.
    s.pointer(100, 55);

    s.pointer(box_min.x + 5, box_min.y + 5);
    const InkedArea box = inked_area(*s.window->DrawList, p.border_hover);
    ASSERT_GT(box.vertices, 0) << "a hovered check box";
    EXPECT_LT(box.max.x, box_min.x + 40) << "round the box, not its label";
}

TEST(StateBorders, ATextFieldShowsHoverAndEditingOnItsBorder) {
    const Palette& p = kPalettes[kPaperPalette];
    StateScene s;
    std::string text = "abc";
    s.body = [&] {
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        ImGui::SetNextItemWidth(200);
        input_text("##champ", nullptr, text);
    };
    s.pointer(500, 400);
    EXPECT_EQ(inked_area(*s.window->DrawList, p.border_hover).vertices, 0);
    s.pointer(100, 50);
    const InkedArea hovered = inked_area(*s.window->DrawList, p.border_hover);
    ASSERT_GT(hovered.vertices, 0);
    EXPECT_NEAR(hovered.max.x, 240, 1.5f) << "the field's frame";
    s.pointer(100, 50, true);
    // Moving away with the button up ends the hover but not the editing, since only a click
    // elsewhere would take the focus. The accent found next can therefore come from the editing
    // state alone.
    s.pointer(500, 400);
    EXPECT_GT(inked_area(*s.window->DrawList, p.accent).vertices, 0) << "being edited: accent";
}

TEST(OpenWidgets, AnOpenComboIsDrawnInFieldFillWithAnAccentBorderAndText) {
    const Palette& p = kPalettes[kPaperPalette];
    StateScene s;
    bool listed = false;
    s.body = [&] {
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        ImGui::SetNextItemWidth(150);
        listed = begin_combo("##vitesse", "Normale");
        if (listed) {
            ImGui::Selectable("Lente");
            end_combo();
        }
    };
    ImDrawData* d = s.pointer(500, 400);
    auto preview = test::find_text(d, "Normale");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->col, to_imgui(p.text)) << "closed";

    // Press and release on the box open the list; the pointer then leaves, so that neither a
    // hovered box nor a held button can account for the colours checked below.
    s.pointer(60, 50, true);
    s.pointer(60, 50);
    d = s.pointer(500, 400);
    ASSERT_TRUE(listed);
    preview = test::find_text(d, "Normale");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->col, to_imgui(p.accent)) << "open: accent text";
    const InkedArea border = inked_area(*s.window->DrawList, p.accent);
    ASSERT_GT(border.vertices, 0);
    EXPECT_NEAR(border.min.x, 40, 1.5f);
    EXPECT_NEAR(border.max.x, 190, 1.5f);
    // The border's bounds above, 40 to 190, are the item's left edge plus its width of 150. This
    // check then tells the open look from the hovered one, which uses another fill.
    EXPECT_EQ(inked_area(*s.window->DrawList, p.hover_fill).vertices, 0) << "field_fill, not the hovered fill";
    // The list is a window of its own, and the accent text colour of the open box must not carry
    // over to its entries.
    const auto row = test::find_text_topmost(d, "Lente");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->col, to_imgui(p.text)) << "the list keeps the normal look";
}

TEST(OpenWidgets, AnOpenMenuBarTitleIsDrawnOpenAndItsMenusKeepTheMenuMargin) {
    const Palette& p = kPalettes[kPaperPalette];
    FrameworkImGui gui(Settings{Theme::Paper, 13, ButtonStyle::Filled, 1.5f});
    const ImGuiWindow *bar = nullptr, *menu = nullptr, *submenu = nullptr, *plain = nullptr;
    bool open_it = false;
    auto frame = [&] {
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("barre", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_MenuBar);
            if (ImGui::BeginMenuBar()) {
                bar = ImGui::GetCurrentWindow();
                // The exchange clears the flag as it reads it, so the popup is requested on one
                // frame only. ImGui hashes the name with the current ID stack, so the request has
                // to be made here inside the menu bar to match the menu submitted below.
                if (std::exchange(open_it, false)) ImGui::OpenPopup("Fichier");
                if (begin_menu_bar_menu("Fichier")) {
                    menu = ImGui::GetCurrentWindow();
                    ImGui::MenuItem("Ouvrir");
                    // Requested on every frame the parent menu is open, which opens the submenu
                    // without having to hover its entry.
                    ImGui::OpenPopup("Récents");
                    if (ImGui::BeginMenu("Récents")) {
                        submenu = ImGui::GetCurrentWindow();
                        ImGui::MenuItem("essai.ld");
                        ImGui::EndMenu();
                    }
                    end_menu_bar_menu();
                }
                // The end call may follow only a begin that returned true, hence the conditional
                // whose other branch is an empty void expression.
                begin_menu_bar_menu("Aide") ? end_menu_bar_menu() : void();
                ImGui::EndMenuBar();
            }
            ImGui::End();
            ImGui::Begin("dialogue");
            plain = ImGui::GetCurrentWindow();
            ImGui::End();
        });
    };
    ImDrawData* d = frame();
    auto title = test::find_text(d, "Fichier");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->col, to_imgui(p.text)) << "closed";

    open_it = true;
    // The first frame opens the menus; the second provides the draw data in which the title is
    // judged.
    frame();
    d = frame();
    ASSERT_TRUE(menu && submenu && plain);
    title = test::find_text(d, "Fichier");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->col, to_imgui(p.accent)) << "open: accent text";
    EXPECT_EQ(test::find_text(d, "Aide")->col, to_imgui(p.text)) << "the other title stays closed";
    // A menu bar belongs to the window that holds it, so the title and its border are in that
    // window's list, while the opened menu has a separate one.
    const InkedArea border = inked_area(*bar->DrawList, p.accent);
    ASSERT_GT(border.vertices, 0) << "an accent border round the open title";
    EXPECT_LT(border.min.x, title->min.x);
    EXPECT_GT(border.max.x, title->max.x);
    EXPECT_EQ(inked_area(*bar->DrawList, p.accent_bg).vertices, 0) << "not the selection's fill";
    EXPECT_EQ(test::find_text_topmost(d, "Ouvrir")->col, to_imgui(p.text));

    // 6 points at 150 %, in the menu and its submenu; windows keep 10.
    EXPECT_FLOAT_EQ(menu->WindowPadding.x, 9.0f);
    EXPECT_FLOAT_EQ(menu->WindowPadding.y, 9.0f);
    EXPECT_FLOAT_EQ(submenu->WindowPadding.y, 9.0f);
    // Begin takes the padding from the style at that moment. This window is begun after the menus,
    // so 10 * 1.5 = 15 also shows that their narrower margin was taken back.
    EXPECT_FLOAT_EQ(plain->WindowPadding.x, 15.0f);
}

TEST(StateBorders, AHoveredComboBoxTakesTheHoveredBorderRoundTheWholeBox) {
    const Palette& p = kPalettes[kPaperPalette];
    StateScene s;
    s.body = [&] {
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        ImGui::SetNextItemWidth(150);
        if (begin_combo("##vitesse", "Normale")) end_combo();
    };
    s.pointer(500, 400);
    EXPECT_EQ(inked_area(*s.window->DrawList, p.border_hover).vertices, 0) << "at rest: the plain border";
    // Over the preview and over the arrow: the same box.
    for (const float x : {60.0f, 182.0f}) {
        // The box spans 40 to 190, so 60 falls on the preview and 182 is 8 pixels from the right
        // end. The same outer bounds are expected for both, which would fail if the arrow had a
        // border of its own.
        s.pointer(x, 50);
        const InkedArea hovered = inked_area(*s.window->DrawList, p.border_hover);
        ASSERT_GT(hovered.vertices, 0) << x;
        EXPECT_NEAR(hovered.min.x, 40, 1.5f) << x;
        EXPECT_NEAR(hovered.max.x, 190, 1.5f) << x;
    }
}

// A menu holding a plain submenu entry and an icon one; `open` names the
// entry whose submenu is opened.
struct SubmenuScene {
    FrameworkImGui gui{Settings{Theme::Paper, 13, ButtonStyle::Filled, 1}};
    const ImGuiWindow* menu = nullptr;
    // Null leaves both submenus closed. Otherwise the name must match an entry's label exactly, as
    // the popup's ID is derived from it.
    const char* open = nullptr;
    int frame_no = 0;

    ImDrawData* frame() {
        return gui.frame([&] {
            test::in_window([&] {
                if (frame_no++ == 0) ImGui::OpenPopup("menu");
                if (!begin_menu_popup("menu")) return;
                menu = ImGui::GetCurrentWindow();
                // Called between the menu's begin and end so that the name is hashed within the
                // menu, where the entries below look it up.
                if (open) ImGui::OpenPopup(open);
                if (begin_submenu("Zoom")) {
                    ImGui::MenuItem("Tout voir");
                    end_submenu();
                }
                // The escapes spell an accented letter as two UTF-8 bytes. The second one ends
                // where it should because the following m is not a hexadecimal digit.
                if (begin_icon_submenu("sun-moon", "Th\xC3\xA8me")) {
                    ImGui::MenuItem("Nuit");
                    end_icon_submenu();
                }
                end_menu_popup();
            });
        });
    }
};

TEST(OpenWidgets, AnOpenSubmenuEntryIsDrawnOpenAndItsSubmenuKeepsTheNormalLook) {
    const Palette& p = kPalettes[kPaperPalette];
    const struct {
        const char* entry;
        const char* other;
        const char* inside;
    } cases[] = {{"Zoom", "Th\xC3\xA8me", "Tout voir"}, {"Th\xC3\xA8me", "Zoom", "Nuit"}};
    for (const auto& c : cases) {
        // A new scene for each case, so that the submenu opened for the first entry cannot still
        // be open when the second is checked in its closed state.
        SubmenuScene s;
        s.gui.mouse(590, 490);
        s.frame();
        ImDrawData* d = s.frame();
        ASSERT_TRUE(s.menu) << c.entry;
        EXPECT_EQ(test::find_text_topmost(d, c.entry)->col, to_imgui(p.text)) << c.entry << " closed";
        EXPECT_EQ(inked_area(*s.menu->DrawList, p.accent).vertices, 0) << c.entry << " closed: no accent";

        s.open = c.entry;
        s.frame();
        d = s.frame();
        const auto label = test::find_text_topmost(d, c.entry);
        ASSERT_TRUE(label) << c.entry;
        EXPECT_EQ(label->col, to_imgui(p.accent)) << c.entry << " open: accent text";
        EXPECT_EQ(test::find_text_topmost(d, c.other)->col, to_imgui(p.text)) << c.entry << ": the other entry stays";
        // The submenu draws into its own window, so accent ink in the parent menu's list belongs
        // to the entry.
        const InkedArea border = inked_area(*s.menu->DrawList, p.accent);
        ASSERT_GT(border.vertices, 0) << c.entry << ": an accent border round the open entry";
        EXPECT_LT(border.min.x, label->min.x) << c.entry;
        EXPECT_LE(border.min.y, label->min.y) << c.entry;
        EXPECT_GE(border.max.y, label->max.y) << c.entry;
        EXPECT_GT(inked_area(*s.menu->DrawList, p.field_fill).vertices, 0) << c.entry << ": field_fill";
        EXPECT_EQ(inked_area(*s.menu->DrawList, p.accent_bg).vertices, 0) << c.entry << ": not the selection's fill";
        const auto inside = test::find_text_topmost(d, c.inside);
        ASSERT_TRUE(inside) << c.entry;
        EXPECT_EQ(inside->col, to_imgui(p.text)) << c.entry << ": the submenu keeps the normal look";
    }
}

TEST(OpenWidgets, MenuPopupsAndContextMenusKeepTheMenuMargin) {
    FrameworkImGui gui(Settings{Theme::Paper, 13, ButtonStyle::Filled, 1});
    const ImGuiWindow *popup = nullptr, *context = nullptr;
    int frame_no = 0;
    auto body = [&] {
        test::in_window([&] {
            ImGui::Button("cible");
            if (frame_no == 0) ImGui::OpenPopup("menu");
            if (begin_menu_popup("menu")) {
                popup = ImGui::GetCurrentWindow();
                ImGui::TextUnformatted("entrée");
                end_menu_popup();
            }
            // Both popups sit at the same level, where ImGui keeps only one open, so this request
            // replaces the first. That is why the first popup's window is captured earlier in the
            // same frame; ImGui keeps the window object, and its padding can still be read
            // afterwards.
            if (frame_no == 0) ImGui::OpenPopup("ctx");
            if (begin_context_menu("ctx")) {
                context = ImGui::GetCurrentWindow();
                ImGui::TextUnformatted("autre");
                end_menu_popup();
            }
        });
        ++frame_no;
    };
    for (int i = 0; i < 3; ++i) gui.frame(body);
    ASSERT_TRUE(popup && context);
    EXPECT_FLOAT_EQ(popup->WindowPadding.x, 6.0f);
    EXPECT_FLOAT_EQ(context->WindowPadding.y, 6.0f);
    // Read after all frames have ended, when a push without its matching pop would still show as a
    // padding of 6.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.x, 10.0f) << "every push taken back";
}

TEST(Panels, BarsLowerThanImGuisSmallestWindowReachOverNothing) {
    // The menu bar fits its content (24 points at 100 %); the bottom bar is
    // 20 points: both below ImGui's 32-point smallest window.
    for (const float scale : {1.0f, 2.0f}) {
        FrameworkImGui gui(Settings{Theme::Paper, 13, ButtonStyle::Filled, scale});
        PanelLayout panels;
        const ImGuiWindow *top = nullptr, *bottom = nullptr;
        ImVec2 free_min, free_max;
        for (int f = 0; f < 3; ++f)
            gui.frame([&] {
                // Starts the frame with the whole area free; each show() then takes its part, so
                // the order of the calls decides who gets space first and the remaining area is
                // read last.
                panels.begin_frame();
                panels.show({"barre", PanelEdge::Top, false, 0, 20, PanelMargins{8, 8, 3, 3}, 9, true}, [&] {
                    top = ImGui::GetCurrentWindow();
                    if (ImGui::BeginMenuBar()) {
                        ImGui::TextUnformatted("Fichier");
                        ImGui::EndMenuBar();
                    }
                });
                panels.show({"etat", PanelEdge::Bottom, false, 20, 20, std::nullopt, std::nullopt},
                            [&] { bottom = ImGui::GetCurrentWindow(); });
                free_min = panels.remaining_min();
                free_max = panels.remaining_max();
            });
        ASSERT_TRUE(top && bottom);
        EXPECT_LE(top->Pos.y + top->Size.y, free_min.y) << scale << ": the menu bar ends where the panes begin";
        // The position cancels out: the condition is that the window is at least as tall as its
        // menu bar, even though 20 was requested.
        EXPECT_GE(top->Pos.y + top->Size.y, top->Pos.y + top->MenuBarHeight()) << scale << ": and holds its bar";
        EXPECT_GE(bottom->Pos.y, free_max.y) << scale;
        EXPECT_LE(bottom->Pos.y + bottom->Size.y, 800.0f) << scale;
    }
}

// Panel sizes and margins are points: at 150 % and 200 % a 220-point pane and
// a 26-point bar are 330 and 39, 440 and 52 pixels, or the pane's texts are
// hidden and the bar's lower half is cut.
TEST(Panels, SizesAndMarginsFollowTheScale) {
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        FrameworkImGui gui(Settings{Theme::Paper, 13, ButtonStyle::Filled, scale});
        PanelLayout panels;
        const ImGuiWindow *bar = nullptr, *pane = nullptr;
        ImVec2 free_min, free_max, content_at;
        for (int f = 0; f < 2; ++f)
            gui.frame([&] {
                panels.begin_frame();
                panels.show({"etat", PanelEdge::Bottom, false, 26, 26, PanelMargins{6, 6, 2, 2}, 9},
                            [&] { bar = ImGui::GetCurrentWindow(); });
                panels.show({"liste", PanelEdge::Left, true, 220, 96, PanelMargins{12, 12, 10, 10}, 8}, [&] {
                    pane = ImGui::GetCurrentWindow();
                    // At the start of the body the cursor stands at the panel's corner plus its
                    // margins, so subtracting the position below gives 12 and 10 points scaled,
                    // for instance 18 and 15 pixels at 150 %.
                    content_at = ImGui::GetCursorScreenPos();
                });
                free_min = panels.remaining_min();
                free_max = panels.remaining_max();
            });
        ASSERT_TRUE(bar && pane);
        EXPECT_FLOAT_EQ(bar->Size.y, 26 * scale);
        EXPECT_FLOAT_EQ(free_max.y, bar->Pos.y) << "the panes end where the bar begins";
        EXPECT_FLOAT_EQ(pane->Size.x, 220 * scale);
        EXPECT_FLOAT_EQ(free_min.x, pane->Pos.x + 220 * scale);
        EXPECT_FLOAT_EQ(content_at.x - pane->Pos.x, 12 * scale) << "the margins too";
        EXPECT_FLOAT_EQ(content_at.y - pane->Pos.y, 10 * scale);
    }
}

// Side panes leave the central area a third of the window's width (400 of
// 1200 pixels): at 200 % the channel list (220 points) and the fusion dock
// (380 points) would take it all. A pane is narrowed to what is left, never
// below its narrowest width (96 points), and one that fits keeps its own.
TEST(Panels, SidePanesLeaveTheCentralAreaAThird) {
    // Each width is the smaller of the pane's own and what remains after earlier panes and the 400
    // reserved pixels. At 1.5 the dock wants 570 but gets 1200 - 330 - 400 = 470. In the last row
    // the tree wants 520 and gets 1200 - 440 - 400 = 360; nothing is left for the dock, so it
    // takes 96 * 2 = 192, and the centre shrinks to 208.
    const struct {
        float scale;
        bool tree;  // a third pane, on the right
        float list_px, dock_px, tree_px, free_px;
    } cases[] = {
        {1.0f, false, 220, 380, 0, 600},
        {1.5f, false, 330, 470, 0, 400},
        {2.0f, false, 440, 360, 0, 400},
        {1.0f, true, 220, 320, 260, 400},
        {2.0f, true, 440, 192, 360, 208},  // the dock's narrowest width wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.scale << (c.tree ? " with the tree" : ""));
        FrameworkImGui gui(Settings{Theme::Paper, 13, ButtonStyle::Filled, c.scale});
        PanelLayout panels;
        const ImGuiWindow *list = nullptr, *dock = nullptr, *tree = nullptr;
        ImVec2 free_min, free_max;
        for (int f = 0; f < 2; ++f)
            gui.frame([&] {
                panels.begin_frame();
                panels.show({"liste", PanelEdge::Left, true, 220, 96, std::nullopt, std::nullopt},
                            [&] { list = ImGui::GetCurrentWindow(); });
                // The tree is shown before the dock and so has the first claim. In the fourth row
                // it keeps its full 260 and the dock is narrowed to 320; the other way round, the
                // dock would keep 380 and the tree would get 200.
                if (c.tree)
                    panels.show({"arbre", PanelEdge::Right, true, 260, 96, std::nullopt, std::nullopt},
                                [&] { tree = ImGui::GetCurrentWindow(); });
                panels.show({"dock", PanelEdge::Left, true, 380, 96, std::nullopt, std::nullopt},
                            [&] { dock = ImGui::GetCurrentWindow(); });
                free_min = panels.remaining_min();
                free_max = panels.remaining_max();
            });
        ASSERT_TRUE(list && dock);
        EXPECT_FLOAT_EQ(list->Size.x, c.list_px);
        EXPECT_FLOAT_EQ(dock->Size.x, c.dock_px);
        if (c.tree) {
            ASSERT_TRUE(tree);
            EXPECT_FLOAT_EQ(tree->Size.x, c.tree_px);
        }
        EXPECT_FLOAT_EQ(free_max.x - free_min.x, c.free_px);
        EXPECT_FLOAT_EQ(free_min.x, dock->Pos.x + dock->Size.x) << "the graphs begin where the dock ends";
    }
}

// A pane the user widened keeps its width in points across a change of zoom,
// and its grip still follows the pointer pixel for pixel.
TEST(Panels, AWidenedPaneKeepsItsWidthInPointsWhenTheScaleChanges) {
    // A position in points, multiplied by the scale where the pointer is placed: at 200 % it is
    // 436, inside the grip's 432 to 440.
    const float grip_x = 220 - 2;  // inside the 4-point grip at the pane's right edge
    const struct {
        float from, to;
    } cases[] = {{1.0f, 2.0f}, {2.0f, 1.5f}, {1.5f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        FrameworkImGui gui(Settings{Theme::Paper, 13, ButtonStyle::Filled, c.from});
        PanelLayout panels;
        const ImGuiWindow* pane = nullptr;
        const auto frame = [&] {
            gui.frame([&] {
                panels.begin_frame();
                panels.show({"liste", PanelEdge::Left, true, 220, 96, std::nullopt, std::nullopt},
                            [&] { pane = ImGui::GetCurrentWindow(); });
            });
        };
        // Lays the pane out once before the pointer arrives, so that there is a grip to hover. The
        // hover, the press, the move and the release then each get a frame of their own, because
        // ImGui works with changes between frames.
        frame();
        // Dragged 60 pixels to the right.
        gui.mouse(grip_x * c.from, 300, false);
        frame();
        gui.mouse(grip_x * c.from, 300, true);
        frame();
        gui.mouse(grip_x * c.from + 60, 300, true);
        frame();
        gui.mouse(grip_x * c.from + 60, 300, false);
        frame();
        ASSERT_TRUE(pane);
        EXPECT_FLOAT_EQ(pane->Size.x, 220 * c.from + 60);
        // The theme is applied within the running context, not through a new harness, so the
        // layout keeps the width it stored during the drag.
        apply_theme(Settings{Theme::Paper, 13, ButtonStyle::Filled, c.to});
        frame();
        // The dragged pixels become points at the old scale and pixels again at the new one. From
        // 2 to 1.5, the 60 pixels are 30 points, and (220 + 30) * 1.5 = 375.
        EXPECT_FLOAT_EQ(pane->Size.x, (220 + 60 / c.from) * c.to);
    }
}

} // namespace
} // namespace vorn::ui
