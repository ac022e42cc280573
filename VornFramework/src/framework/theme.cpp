/*
 * Turns the settings into what a frame is drawn with: the palette index in force, the ImGui style,
 * the text styles and the zoom. install_theme loads the fonts and applies the settings once;
 * apply_theme_if_changed then compares them with the record left in the context and re-applies
 * them on a difference. The painting functions below read the palette and zoom at the time of the
 * call, so they follow a change without being told. paint_window_shadows also ends the ImGui
 * frame, so it comes after the last widget.
 */
#include "framework/theme.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/i18n.h"
#include "framework/context.h"
#include "framework/context_data.h"
#include "framework/window.h"
#include "platform/desktop_theme.h"

namespace vorn::ui {
namespace {

// What was last applied to a context. Font size and scale as in the settings
// (not clamped), compared exactly; the zoom the style sizes were scaled with.
struct AppliedTheme {
    float font_size = 0;
    float scale = 0;
    // The palette index the theme resolved to, not the theme: a desktop switch from light to dark
    // under Theme::System then shows up as a difference.
    std::uint8_t palette = 0;
    std::uint8_t buttons = 0;
    float style_zoom = 0;
};

ImGuiID applied_theme_id() { return ImHashStr("vorn_applied_theme"); }

// One state for the whole process. The environment is read on the first call; set_desktop_dark
// replaces the value afterwards, and an empty optional means unknown.
std::optional<bool>& desktop_dark_state() {
    // Until the desktop is asked (the window's watcher), GTK's override is
    // the one hint at hand.
    static std::optional<bool> state = platform::gtk_theme_is_dark(std::getenv("GTK_THEME"));
    return state;
}

ImVec4 v4(Rgba c) { return ImGui::ColorConvertU32ToFloat4(to_imgui(c)); }

} // namespace

const char* theme_label(Theme theme) {
    switch (theme) {
    case Theme::System: return tr("Système", "System");
    case Theme::Paper: return tr("Stintbook Papier", "Stintbook Paper");
    case Theme::Night: return tr("Stintbook Nuit", "Stintbook Night");
    case Theme::Oscilloscope: return "Oscilloscope";
    case Theme::Lab: return tr("Laboratoire (papier millimétré)", "Lab (graph paper)");
    case Theme::Draft: return tr("Brouillon (manuscrit)", "Draft (handwritten)");
    }
    return "";
}

// Stores the answer without applying it: under Theme::System the next apply_theme_if_changed sees
// another palette index and rebuilds the style.
void set_desktop_dark(std::optional<bool> dark) { desktop_dark_state() = dark; }
std::optional<bool> desktop_dark() { return desktop_dark_state(); }

// The results index kPalettes, so they must keep its order. With Theme::System, an unknown desktop
// preference counts as light and gives 0.
int theme_palette_index(Theme theme) {
    switch (theme) {
    case Theme::System: return desktop_dark().value_or(false) ? 1 : 0;
    case Theme::Paper: return 0;
    case Theme::Night: return 1;
    case Theme::Oscilloscope: return 2;
    case Theme::Lab: return 3;
    case Theme::Draft: return 4;
    }
    return 0;
}

bool theme_is_dark(Theme theme) { return kPalettes[theme_palette_index(theme)].dark != 0; }

// A palette with a decoration gets a fully transparent colour here, so that what is painted behind
// a scrollbar shows through its track.
Rgba extreme_background(const Palette& p) { return p.decor == Decor::Plain ? p.field_fill : Rgba{}; }

// Starts from a fresh style and leaves the sizes in points; apply_theme scales them by the zoom
// afterwards.
ImGuiStyle build_visuals(const Palette& p, bool hairline) {
    ImGuiStyle style;  // ImGui's defaults for every field not set here
    // The stock colours come first, so that an entry not assigned below still suits a dark or
    // light palette.
    if (p.dark)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);
    ImVec4* c = style.Colors;
    const ImVec4 clear(0, 0, 0, 0);
    c[ImGuiCol_Text] = v4(p.text);
    c[ImGuiCol_TextDisabled] = v4(p.text_weak);
    c[ImGuiCol_WindowBg] = v4(p.window_fill);  // floating windows and dialogs; panels push `background`
    c[ImGuiCol_ChildBg] = clear;
    c[ImGuiCol_PopupBg] = v4(p.field_fill);  // open menus
    c[ImGuiCol_Border] = v4(p.border);
    c[ImGuiCol_BorderShadow] = clear;
    c[ImGuiCol_FrameBg] = v4(p.field_fill);  // text fields and other framed widgets
    c[ImGuiCol_FrameBgHovered] = v4(p.hover_fill);
    c[ImGuiCol_FrameBgActive] = v4(p.accent_bg);
    c[ImGuiCol_TitleBg] = v4(p.bar_fill);
    c[ImGuiCol_TitleBgActive] = v4(p.bar_fill);
    c[ImGuiCol_TitleBgCollapsed] = v4(p.bar_fill);
    c[ImGuiCol_MenuBarBg] = v4(p.bar_fill);
    c[ImGuiCol_ScrollbarBg] = v4(extreme_background(p));
    c[ImGuiCol_ScrollbarGrab] = v4(p.border);
    c[ImGuiCol_ScrollbarGrabHovered] = v4(p.border_hover);
    c[ImGuiCol_ScrollbarGrabActive] = v4(p.border_strong);
    c[ImGuiCol_CheckMark] = v4(p.accent);
    c[ImGuiCol_SliderGrab] = v4(p.accent);
    c[ImGuiCol_SliderGrabActive] = v4(p.accent_hover);
    // A hairline button has no fill at rest: its 1-point frame border alone outlines it until it
    // is hovered or pressed.
    c[ImGuiCol_Button] = hairline ? clear : v4(p.field_fill);
    c[ImGuiCol_ButtonHovered] = v4(p.hover_fill);
    c[ImGuiCol_ButtonActive] = v4(p.accent_bg);
    c[ImGuiCol_Header] = v4(p.accent_bg);  // selection
    c[ImGuiCol_HeaderHovered] = v4(p.hover_fill);
    c[ImGuiCol_HeaderActive] = v4(p.accent_bg);
    c[ImGuiCol_Separator] = v4(p.separator);
    c[ImGuiCol_SeparatorHovered] = v4(p.border_hover);
    c[ImGuiCol_SeparatorActive] = v4(p.accent);
    c[ImGuiCol_ResizeGrip] = clear;
    c[ImGuiCol_ResizeGripHovered] = v4(p.border_hover);
    c[ImGuiCol_ResizeGripActive] = v4(p.accent);
    c[ImGuiCol_Tab] = v4(p.field_fill);
    c[ImGuiCol_TabHovered] = v4(p.hover_fill);
    c[ImGuiCol_TabActive] = v4(p.accent_bg);
    c[ImGuiCol_TabUnfocused] = v4(p.field_fill);
    c[ImGuiCol_TabUnfocusedActive] = v4(p.accent_bg);
    c[ImGuiCol_PlotLines] = v4(p.series[0]);
    c[ImGuiCol_PlotLinesHovered] = v4(p.highlight);
    c[ImGuiCol_PlotHistogram] = v4(p.series[0]);
    c[ImGuiCol_PlotHistogramHovered] = v4(p.highlight);
    c[ImGuiCol_TableHeaderBg] = v4(p.bar_fill);
    c[ImGuiCol_TableBorderStrong] = v4(p.border);
    c[ImGuiCol_TableBorderLight] = v4(p.separator);
    c[ImGuiCol_TableRowBg] = clear;
    c[ImGuiCol_TableRowBgAlt] = v4(p.faint_fill);
    c[ImGuiCol_TextSelectedBg] = v4(p.accent_bg);
    c[ImGuiCol_DragDropTarget] = v4(p.accent);
    c[ImGuiCol_NavHighlight] = v4(p.accent);
    c[ImGuiCol_NavWindowingHighlight] = v4(p.accent);
    c[ImGuiCol_NavWindowingDimBg] = v4(p.shadow);
    c[ImGuiCol_ModalWindowDimBg] = v4(p.shadow);

    // Every widget state: corners of 4, 1-point borders, no growth on hover.
    style.FrameRounding = 4;
    style.GrabRounding = 4;
    style.TabRounding = 4;
    style.ChildRounding = 4;
    style.ScrollbarRounding = 4;
    style.FrameBorderSize = 1;
    style.WindowRounding = 10;
    style.WindowBorderSize = 1;
    style.PopupRounding = 6;
    style.PopupBorderSize = 1;
    return style;
}

// Reads what apply_framework_style last wrote for this context, so a style must have been applied
// first.
FontId text_style(TextStyle s) { return context_data().text_styles[size_t(s)]; }

// Derives the text styles and spacings from the body size `f`, in points. With f = 14, Small is
// 12, Heading 17 and Monospace 13; the vertical padding is (24 - 14) / 2 = 5, which makes a frame
// 14 + 10 = 24 high. With f = 18 the padding would be 3 and is held at 4, for a height of 26.
void apply_framework_style(ImGuiStyle& style, float f) {
    auto& ts = context_data().text_styles;
    ts[size_t(TextStyle::Small)] = {std::max(f - 2.0f, 9.0f), FontFamily::Proportional};
    ts[size_t(TextStyle::Body)] = {f, FontFamily::Proportional};
    ts[size_t(TextStyle::Button)] = {f, FontFamily::Proportional};
    ts[size_t(TextStyle::Heading)] = {f + 3.0f, FontFamily::SemiBold};
    ts[size_t(TextStyle::Monospace)] = {f - 1.0f, FontFamily::Monospace};
    ts[size_t(TextStyle::Micro)] = {10.0f, FontFamily::SemiBold};

    style.ItemSpacing = ImVec2(8, 6);
    // Interactive widgets are at least 24 points high: ImGui makes a frame
    // as high as the text plus twice the vertical padding.
    style.FramePadding = ImVec2(9, std::max(4.0f, (24.0f - f) * 0.5f));
    style.WindowPadding = ImVec2(10, 10);
    style.IndentSpacing = 16;
    style.ScrollbarSize = 8;
    style.ItemInnerSpacing = ImVec2(6, 4);
}

void apply_theme(const Settings& settings) {
    const int p = theme_palette_index(settings.theme);
    // Relaxed order is enough: the index is a lone value into constant tables, with no other data
    // published along with it.
    current_palette_index.store(std::uint8_t(p), std::memory_order_relaxed);
    const float f = clamped_font_size(settings.font_size);

    const ImGuiID id = applied_theme_id();
    // Null on the first application in this context, which therefore sets the zoom. It must be
    // read before temp_set below replaces the record.
    const AppliedTheme* prev = temp_get<AppliedTheme>(id);
    // A re-application for a theme or font change leaves the zoom alone: the
    // zoom shortcuts may have moved it since the scale was last applied.
    if (!prev || prev->scale != settings.scale) set_zoom(clamped_scale(settings.scale));

    ImGuiStyle style = build_visuals(kPalettes[p], settings.buttons == ButtonStyle::Hairline);
    apply_framework_style(style, f);
    // Comes after set_zoom, and works on the newly built style: scaling multiplies in place, so
    // repeating it on the live style would compound. A rounding of 4 at zoom 1.5 becomes 6 however
    // often the theme is applied.
    style.ScaleAllSizes(zoom());
    ImGui::GetStyle() = style;
    set_default_font(text_style(TextStyle::Body));
    // Asked for now so that the next atlas build has them all at once.
    for (int t = 0; t <= int(TextStyle::Micro); ++t) font(text_style(TextStyle(t)));
    font(mono_font(11));

    // The raw settings are recorded, not the clamped ones: apply_theme_if_changed compares them
    // with raw settings, and an out-of-range size would otherwise differ on every call. The zoom
    // is the one in force, which the shortcuts may have moved away from settings.scale.
    temp_set(id, AppliedTheme{settings.font_size, settings.scale, std::uint8_t(p),
                              std::uint8_t(settings.buttons), zoom()});
}

bool apply_theme_if_changed(const Settings& settings) {
    const int p = theme_palette_index(settings.theme);
    const AppliedTheme* a = temp_get<AppliedTheme>(applied_theme_id());
    // The last two tests catch changes made outside the settings: the palette index is shared by
    // the process while this record belongs to one context, and the zoom can move by shortcut.
    const bool same = a && a->font_size == settings.font_size && a->scale == settings.scale && a->palette == p &&
                      a->buttons == std::uint8_t(settings.buttons) && palette_index() == p && a->style_zoom == zoom();
    if (same) return false;
    apply_theme(settings);
    request_repaint_after(0.0);
    return true;
}

// Fonts go first, because apply_theme sets the default font and requests the sizes it needs.
void install_theme(const Settings& settings) {
    install_fonts();
    apply_theme(settings);
}

void paint_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, ImVec2 offset, float blur, float spread,
                  Rgba colour) {
    min = ImVec2(min.x + offset.x - spread, min.y + offset.y - spread);
    max = ImVec2(max.x + offset.x + spread, max.y + offset.y + spread);
    // Written as a negated test so that a NaN coordinate is turned away as well as an empty box,
    // such as one shrunk by a negative spread.
    if (!(max.x > min.x && max.y > min.y)) return;
    // A solid core, then a ring that fades from the core's edge to the
    // outer edge: the edge is blurred over `blur`, half inside, half out.
    const float half = std::max(blur, 0.0f) / 2;
    // The inner half of the blur stops at the middle of the box. With a blur of 50 on a box 30
    // wide, `half` is 25 but `in` is 15, and the core narrows to a line instead of turning inside
    // out.
    const float in = std::min({half, (max.x - min.x) / 2, (max.y - min.y) / 2});
    const float r = std::clamp(rounding, 0.0f, std::min(max.x - min.x, max.y - min.y) / 2);
    // Radii shrink inwards and grow outwards with the blur. A rounding of 10 and a blur of 50 on a
    // large box give r_in = 0, a square-cornered core, and r_out = 35.
    const float r_in = std::max(r - in, 0.0f), r_out = r + half;
    constexpr int kSteps = 8;  // segments per corner
    constexpr int kPoints = 4 * (kSteps + 1);
    ImVec2 inner[kPoints], outer[kPoints];
    const ImVec2 imin(min.x + in, min.y + in), imax(max.x - in, max.y - in);
    const ImVec2 omin(min.x - half, min.y - half), omax(max.x + half, max.y + half);
    // Corners clockwise from the top left; angles in screen axes (y down).
    const struct {
        ImVec2 c_in, c_out;
        float a0;
    } corners[4] = {
        {{imin.x + r_in, imin.y + r_in}, {omin.x + r_out, omin.y + r_out}, IM_PI},
        {{imax.x - r_in, imin.y + r_in}, {omax.x - r_out, omin.y + r_out}, IM_PI * 1.5f},
        {{imax.x - r_in, imax.y - r_in}, {omax.x - r_out, omax.y - r_out}, 0.0f},
        {{imin.x + r_in, imax.y - r_in}, {omin.x + r_out, omax.y - r_out}, IM_PI * 0.5f},
    };
    // Each corner gives 9 points, both ends of its quarter turn included, so 36 in each outline.
    // The straight sides need no points of their own: they run from the last point of one corner
    // to the first of the next.
    int n = 0;
    for (const auto& c : corners)
        for (int i = 0; i <= kSteps; ++i, ++n) {
            const float a = c.a0 + IM_PI * 0.5f * float(i) / kSteps;
            inner[n] = ImVec2(c.c_in.x + std::cos(a) * r_in, c.c_in.y + std::sin(a) * r_in);
            outer[n] = ImVec2(c.c_out.x + std::cos(a) * r_out, c.c_out.y + std::sin(a) * r_out);
        }
    const ImU32 solid = to_imgui(colour);
    // Same colour bytes with zero alpha: the ring fades in opacity alone, where transparent black
    // would also pull the colour towards black.
    const ImU32 clear = solid & ~IM_COL32_A_MASK;
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    // The core as a fan around its first point, the ring as quads.
    dl->PrimReserve((kPoints - 2) * 3 + kPoints * 6, kPoints * 2);
    // Read after PrimReserve, which may start a new vertex offset and reset the current index. The
    // writes below must match the reserved amounts exactly: 34 * 3 + 36 * 6 = 318 indices and 72
    // vertices.
    const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
    // Inner and outer points alternate, so point i of the core is base + 2i and its partner on the
    // outer edge is base + 2i + 1.
    for (int i = 0; i < kPoints; ++i) {
        dl->PrimWriteVtx(inner[i], uv, solid);
        dl->PrimWriteVtx(outer[i], uv, clear);
    }
    // A fan from one point fills the core because its outline is convex.
    for (int i = 1; i + 1 < kPoints; ++i) {
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(ImDrawIdx(base + 2 * i));
        dl->PrimWriteIdx(ImDrawIdx(base + 2 * (i + 1)));
    }
    for (int i = 0; i < kPoints; ++i) {
        // Wraps from point 35 back to point 0 to close the ring.
        const int j = (i + 1) % kPoints;
        const ImDrawIdx a = ImDrawIdx(base + 2 * i), b = ImDrawIdx(base + 2 * j);
        dl->PrimWriteIdx(a);
        dl->PrimWriteIdx(ImDrawIdx(a + 1));
        dl->PrimWriteIdx(ImDrawIdx(b + 1));
        dl->PrimWriteIdx(a);
        dl->PrimWriteIdx(ImDrawIdx(b + 1));
        dl->PrimWriteIdx(b);
    }
}

void paint_window_shadows() {
    // Finishes the windows' draw lists before they are added to. ImGui::Render does not end the
    // frame a second time, so this runs between the last widget and Render.
    ImGui::EndFrame();
    ImGuiContext& g = *GImGui;
    const Palette& p = palette();
    const float z = zoom();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active || w->Hidden || (w->Flags & ImGuiWindowFlags_ChildWindow) || w->SkipItems) continue;
        // Panels and the central area sit under everything and cast nothing.
        if (w->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus) continue;
        const bool popup = w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip);
        ImDrawList* dl = w->DrawList;
        // Drawn last, then moved in front of the window's own commands, so
        // that the shadow lies under the window (ImGui dims behind modal
        // windows the same way).
        dl->PushClipRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), false);
        // A new command keeps the shadow from being merged into the window's last one, so that it
        // can be moved on its own.
        dl->AddDrawCmd();
        const int first = dl->CmdBuffer.Size - 1;
        const ImVec2 max(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
        // Popups and tooltips sit closer to the page than dialogs. At zoom 1 a popup's shadow
        // reaches 10 + 6 = 16 pixels below it and 4 above; a dialog's reaches 25 + 20 = 45 below
        // and 5 above.
        if (popup)
            paint_shadow(dl, w->Pos, max, w->WindowRounding, ImVec2(0, 6 * z), 20 * z, 0, p.shadow);
        else
            paint_shadow(dl, w->Pos, max, w->WindowRounding, ImVec2(0, 20 * z), 50 * z, 0, p.shadow);
        // Taken before the clip is popped, since the pop may append a command that has to stay at
        // the end.
        const int end = dl->CmdBuffer.Size;
        dl->PopClipRect();
        // With three window commands and the shadow in slot 3, the order 0, 1, 2, 3 becomes 3, 0,
        // 1, 2. Moving commands is enough, as each carries its own offset into the index buffer.
        std::rotate(dl->CmdBuffer.Data, dl->CmdBuffer.Data + first, dl->CmdBuffer.Data + end);
    }
}

void paint_theme_background(ImDrawList* dl, ImVec2 min, ImVec2 max) { paint_decor(palette_index(), dl, min, max); }

void paint_decor(int index, ImDrawList* dl, ImVec2 min, ImVec2 max) {
    // An index outside the table falls back to palette 0 instead of reading past it.
    const Palette& p = kPalettes[index >= 0 && index < kPaletteCount ? index : 0];
    const float z = zoom();
    const float w = max.x - min.x, h = max.y - min.y;
    dl->AddRectFilled(min, max, to_imgui(p.plot_background));
    auto line = [&](float x0, float y0, float x1, float y1, Rgba c) {
        dl->AddLine(ImVec2(x0, y0), ImVec2(x1, y1), to_imgui(c), z);
    };
    switch (p.decor) {
    case Decor::Plain: break;
    case Decor::ScopeGrid: {
        // A small area keeps the plain fill. At a positive zoom this test also keeps dx and dy
        // above zero, without which the tick loops below would never advance.
        if (w < 24 * z || h < 24 * z) break;
        const float dx = w / 10, dy = h / 8;
        for (int k = 1; k <= 9; ++k) line(min.x + float(k) * dx, min.y, min.x + float(k) * dx, max.y, p.grid);
        for (int k = 1; k <= 7; ++k) line(min.x, min.y + float(k) * dy, max.x, min.y + float(k) * dy, p.grid);
        // The axes cover the grid lines k = 5 and k = 4, which fall on the same centre, so they
        // are drawn after them. Ticks come five to a division: 500 pixels of width give divisions
        // of 50 and ticks every 10.
        const float cx = (min.x + max.x) / 2, cy = (min.y + max.y) / 2;
        line(cx, min.y, cx, max.y, p.plot_frame);
        line(min.x, cy, max.x, cy, p.plot_frame);
        const float t = 3 * z;
        for (float x = min.x; x <= max.x; x += dx / 5) line(x, cy - t, x, cy + t, p.plot_frame);
        for (float y = min.y; y <= max.y; y += dy / 5) line(cx - t, y, cx + t, y, p.plot_frame);
        break;
    }
    case Decor::GraphPaper: {
        if (w < 20 * z || h < 20 * z) break;
        const Rgba minor = scale_premultiplied(p.grid, 0.55f), fifth = p.grid,
                   tenth = scale_premultiplied(p.plot_frame, 0.75f);
        auto colour = [&](int k) { return k % 10 == 0 ? tenth : k % 5 == 0 ? fifth : minor; };
        const float step = 5 * z;
        int k = 0;
        for (float x = min.x; x <= max.x; x += step, ++k) line(x, min.y, x, max.y, colour(k));
        k = 0;
        for (float y = min.y; y <= max.y; y += step, ++k) line(min.x, y, max.x, y, colour(k));
        break;
    }
    case Decor::RuledPaper: {
        if (h < 44 * z) break;
        // Starts at k = 1 to leave the top edge bare: at zoom 1 a height of 100 gets lines at 22,
        // 44, 66 and 88.
        for (int k = 1; min.y + float(k) * 22 * z <= max.y; ++k)
            line(min.x, min.y + float(k) * 22 * z, max.x, min.y + float(k) * 22 * z, p.grid);
        // The margin line is left out when it would fall on or beyond the right edge.
        if (max.x > min.x + 38 * z)
            line(min.x + 38 * z, min.y, min.x + 38 * z, max.y, scale_premultiplied(p.highlight, 0.35f));
        break;
    }
    }
}

} // namespace vorn::ui
