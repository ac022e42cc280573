/*
 * Draws small inline widgets straight into ImGui's draw list. The clickable ones share one path:
 * measure the text, build an ID, reserve a rectangle, ask press_behaviour for hover and press,
 * paint, and pack the outcome into a Response. The pills and framed chips open a Frame instead,
 * paint their text or icon inside it and return what Frame::end gives. Nothing is kept here
 * between frames; the toggle's value belongs to the caller. Sizes are written in points and become
 * pixels through pt.
 */
#include "framework/chips.h"

#include <imgui_internal.h>

#include <string>

#include "framework/icons.h"
#include "framework/labels.h"
#include "framework/text_case.h"
#include "framework/theme.h"

namespace vorn::ui {
namespace {

ImU32 col(Rgba c) { return ImGui::GetColorU32(to_imgui(c)); }

// Size in pixels without wrapping. Both ends of the view are passed, so `s` needs no terminating
// null.
ImVec2 text_size(FontId id, std::string_view s) {
    return font(id)->CalcTextSizeA(font_px(id), FLT_MAX, 0.0f, s.data(), s.data() + s.size());
}

void paint_text(ImDrawList* dl, FontId id, ImVec2 pos, Rgba colour, std::string_view s) {
    dl->AddText(font(id), font_px(id), pos, col(colour), s.data(), s.data() + s.size());
}

// Reserves `size` at the cursor under `id`; false when clipped away.
bool reserve(ImGuiID id, ImVec2 size, ImRect& bb) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // ImGui sets SkipItems when nothing in the window can be seen, for instance when it is
    // collapsed.
    if (window->SkipItems) return false;
    // Read before ItemSize, which moves the cursor on.
    const ImVec2 pos = window->DC.CursorPos;
    bb = ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // The space is taken even if the item is then found to be clipped, so scrolling does not
    // change the layout.
    ImGui::ItemSize(size);
    return add_focusable_item(bb.Min, bb.Max, id);
}

// Call it while the button is still the last submitted item, because the focus is read from that
// item. Painting into the draw list in between does not disturb this.
Response button_response(const ImRect& bb, bool hovered, bool pressed) {
    Response r;
    r.min = bb.Min;
    r.max = bb.Max;
    r.hovered = hovered;
    r.clicked = pressed;
    r.has_focus = ImGui::IsItemFocused();
    return r;
}

// A row of parts drawn inside a frame, vertically centred on the tallest.
struct Part {
    // When set, the part is an icon, and neither `font` nor `text` is used for it.
    std::optional<IconImage> icon;
    FontId font;
    // Only a view: the characters must stay alive until the row is painted.
    std::string_view text;
    Rgba colour;
    // In pixels, filled in by measure_row.
    ImVec2 size;
};

// Sizes each part and returns the row's size.
ImVec2 measure_row(Part* parts, int count, float gap_points) {
    // The height is that of the tallest part, and a gap precedes each part except the first. A 10
    // px icon, a 5 px gap and 40 px of text give a width of 55 px.
    float h = 0, w = 0;
    for (int i = 0; i < count; ++i) {
        Part& p = parts[i];
        p.size = p.icon ? ImVec2(pt(p.icon->size), pt(p.icon->size)) : text_size(p.font, p.text);
        h = std::max(h, p.size.y);
        w += p.size.x + (i ? pt(gap_points) : 0.0f);
    }
    return ImVec2(w, h);
}

void lay_out_row(Part* parts, int count, float gap_points) {
    const auto [w, h] = measure_row(parts, count, gap_points);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The whole row is one item, submitted before the visibility test so that an unseen row still
    // takes its space.
    ImGui::Dummy(ImVec2(w, h));
    if (!ImGui::IsItemVisible()) return;
    float x = pos.x;
    for (int i = 0; i < count; ++i) {
        const Part& p = parts[i];
        // Centres each part on the row's height: a 10 px icon in a 14 px row sits 2 px down.
        const ImVec2 at(x, pos.y + (h - p.size.y) / 2);
        if (p.icon)
            draw_icon(dl, at, *p.icon);
        else
            paint_text(dl, p.font, at, p.colour, p.text);
        x += p.size.x + pt(gap_points);
    }
}

} // namespace

Response toggle_chip(bool& value, std::string_view text) {
    const Palette& p = palette();
    const FontId f = medium_font(12);
    const ImVec2 ts = text_size(f, text);
    // The ID comes from the text under a fixed prefix. Two toggles with the same text in one ID
    // scope would clash, so the caller has to push an ID of its own around them.
    ImGui::PushID("vorn_toggle_chip");
    const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
    ImGui::PopID();
    ImRect bb;
    // Adds 12 points on each side and 6 above and below. When nothing can be shown, `value` stays
    // as it is.
    if (!reserve(id, ImVec2(ts.x + pt(24), ts.y + pt(12)), bb)) return {};
    bool hovered = false, held = false;
    const bool pressed = press_behaviour(bb.Min, bb.Max, id, &hovered, &held);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    Rgba text_colour = p.text_secondary;
    // The on state takes precedence over hovering, so a chip that is on looks the same under the
    // pointer.
    if (value) {
        dl->AddRectFilled(bb.Min, bb.Max, col(p.accent_bg), pt(4));
        // Inside the edge: half the stroke in from the rectangle.
        const float h = pt(1) / 2;
        dl->AddRect(ImVec2(bb.Min.x + h, bb.Min.y + h), ImVec2(bb.Max.x - h, bb.Max.y - h), col(p.accent), pt(4), 0,
                    pt(1));
        text_colour = p.accent;
    } else if (hovered) {
        dl->AddRectFilled(bb.Min, bb.Max, col(p.hover_fill), pt(4));
        text_colour = p.text;
    }
    const ImVec2 c = bb.GetCenter();
    paint_text(dl, f, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), text_colour, text);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (pressed) value = !value;
    return button_response(bb, hovered, pressed);
}

Response icon_button(std::optional<std::string_view> icon_name, std::string_view text) {
    return icon_button(icon_name, text, palette().text);
}

Response icon_button(std::optional<std::string_view> icon_name, std::string_view text, Rgba icon_tint) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const FontId f = text_style(TextStyle::Button);
    const ImVec2 ts = text_size(f, text);
    const float icon_w = icon_name ? pt(14) : 0.0f;
    // The gap exists only between an icon and a text, so an icon alone stays centred between the
    // paddings.
    const float gap = icon_name && !text.empty() ? style.ItemInnerSpacing.x : 0.0f;
    const float content_h = std::max(ts.y, icon_w);
    // With a 14 px icon, a 4 px gap, 50 px of text and 8 px of padding, the width is 84 px. At one
    // pixel per point, a height of 24 px would be raised to 26.
    const ImVec2 size(icon_w + gap + ts.x + 2 * style.FramePadding.x,
                      std::max(content_h + 2 * style.FramePadding.y, pt(26)));
    ImGui::PushID("vorn_icon_button");
    // The icon name is part of the ID, so buttons with equal or empty texts but different icons
    // stay distinct. The pop below has the same condition as this push.
    if (icon_name) ImGui::PushID(icon_name->data(), icon_name->data() + icon_name->size());
    const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
    if (icon_name) ImGui::PopID();
    ImGui::PopID();
    ImRect bb;
    if (!reserve(id, size, bb)) return {};
    bool hovered = false, held = false;
    const bool pressed = press_behaviour(bb.Min, bb.Max, id, &hovered, &held);
    // The pressed colour needs both held and hovered; a button held with the pointer elsewhere
    // shows its rest colour.
    const ImU32 fill = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                          : hovered       ? ImGuiCol_ButtonHovered
                                                          : ImGuiCol_Button);
    // The border of the widget's state: hovered, pressed, at rest.
    const Palette& p = palette();
    const Rgba border = held && hovered ? p.accent : hovered ? p.border_hover : p.border;
    // RenderFrame takes its border colour from the style, so the colour is pushed for that call
    // alone. The style's frame border size still decides whether a border appears.
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(border));
    ImGui::RenderFrame(bb.Min, bb.Max, fill, true, style.FrameRounding);
    ImGui::PopStyleColor();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cy = bb.GetCenter().y;
    float x = bb.Min.x + style.FramePadding.x;
    if (icon_name) {
        draw_icon(dl, ImVec2(x, cy - icon_w / 2), icon(*icon_name, icon_tint, 14));
        x += icon_w + gap;
    }
    paint_text(dl, f, ImVec2(x, cy - ts.y / 2), p.text, text);
    return button_response(bb, hovered, pressed);
}

Response icon_only_button(std::string_view icon_name, Rgba tint) {
    ImGui::PushID("vorn_icon_only");
    // The icon name alone makes the ID, so the same icon repeated in a list needs an ID pushed by
    // the caller for each row.
    const ImGuiID id = ImGui::GetID(icon_name.data(), icon_name.data() + icon_name.size());
    ImGui::PopID();
    const IconImage img = icon(icon_name, tint, 13);
    const float side = std::max(pt(20), pt(13));
    ImRect bb;
    if (!reserve(id, ImVec2(side, side), bb)) return {};
    bool hovered = false, held = false;
    const bool pressed = press_behaviour(bb.Min, bb.Max, id, &hovered, &held);
    const ImVec2 c = bb.GetCenter();
    // Centres the 13-point icon in the 20-point square, 3.5 points from each side. Neither hover
    // nor press changes the drawing; a caller wanting such an effect varies `tint`.
    draw_icon(ImGui::GetWindowDrawList(), ImVec2(c.x - pt(13) / 2, c.y - pt(13) / 2), img);
    return button_response(bb, hovered, pressed);
}

ToneColours tone_colours(const Palette& p, Tone tone) {
    // There is no default case, so a compiler can warn when a new tone is not handled. The return
    // after the switch gives a value outside the enum the neutral colours.
    switch (tone) {
    case Tone::Neutral: return {p.text_weak, p.field_fill};
    case Tone::Accent: return {p.accent, p.accent_bg};
    case Tone::Success: return {p.success, p.success_bg};
    case Tone::Warning: return {p.warning, p.warning_bg};
    case Tone::Danger: return {p.danger, p.danger_bg};
    }
    return {p.text_weak, p.field_fill};
}

namespace {

// In points, shared by tone_button and tone_button_size so that the drawn and the measured pill
// agree.
constexpr float kToneMarginX = 7, kToneMarginY = 1;

// Fills one or two parts and returns how many, with the text last. Taking the array by reference
// makes the compiler check that it has exactly two places.
int tone_parts(Part (&parts)[2], Rgba colour, std::optional<std::string_view> icon_name, std::string_view text) {
    const FontId f{11.5f, text_style(TextStyle::Body).family};
    int n = 0;
    if (icon_name) parts[n++] = Part{icon(*icon_name, colour, 10), f, {}, colour, {}};
    parts[n++] = Part{std::nullopt, f, text, colour, {}};
    return n;
}

} // namespace

Response tone_button(Tone tone, std::optional<std::string_view> icon_name, std::string_view text) {
    const ToneColours c = tone_colours(palette(), tone);
    FrameStyle fs;
    fs.margin_left = fs.margin_right = kToneMarginX;
    fs.margin_top = fs.margin_bottom = kToneMarginY;
    fs.rounding = 9;
    fs.fill = c.fill;
    Frame frame(fs);
    Part parts[2];
    // tone_parts fills the array while the arguments are evaluated, so it is ready when
    // lay_out_row starts. The gap of 5 must match the one in tone_button_size.
    lay_out_row(parts, tone_parts(parts, c.text, icon_name, text), 5);
    return frame.end();
}

ImVec2 tone_button_size(std::optional<std::string_view> icon_name, std::string_view text) {
    Part parts[2];
    // The colour has no effect on the size, so a blank one will do.
    const ImVec2 row = measure_row(parts, tone_parts(parts, Rgba{}, icon_name, text), 5);
    // Adds the margins on both sides: at one pixel per point, a row of 55 × 14 px gives a pill of
    // 69 × 16 px.
    return ImVec2(row.x + pt(2 * kToneMarginX), row.y + pt(2 * kToneMarginY));
}

Response outlined_chip(std::string_view text) {
    const Palette& p = palette();
    FrameStyle fs;
    fs.margin_left = fs.margin_right = 5;
    fs.margin_top = fs.margin_bottom = 1;
    fs.rounding = 4;
    fs.stroke = p.border;
    Frame frame(fs);
    // ImGui has no letter spacing: the glyphs are placed one by one.
    const std::string upper = to_upper(text);
    const FontId f = mono_font(10.5f);
    ImFont* fnt = font(f);
    const float size = font_px(f), spacing = pt(0.4f);
    float w = 0;
    const char* s = upper.data();
    const char* end = s + upper.size();
    int glyphs = 0;
    // The first pass only adds up widths, because the item must be reserved before anything is
    // painted.
    for (const char* q = s; q < end;) {
        unsigned int cp = 0;
        const int len = ImTextCharFromUtf8(&cp, q, end);
        w += fnt->CalcTextSizeA(size, FLT_MAX, 0.0f, q, q + len).x;
        // Moves on by at least one byte, so the loop ends whatever length the decoder reports.
        q += std::max(len, 1);
        ++glyphs;
    }
    // Spacing goes between glyphs and not after the last: four glyphs at 0.4 px add 1.2 px.
    if (glyphs > 1) w += spacing * float(glyphs - 1);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, size));
    if (ImGui::IsItemVisible()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        float x = pos.x;
        // The second pass steps through the same bytes with the same widths as the first, so the
        // painted glyphs fill the reserved width.
        for (const char* q = s; q < end;) {
            unsigned int cp = 0;
            const int len = std::max(ImTextCharFromUtf8(&cp, q, end), 1);
            dl->AddText(fnt, size, ImVec2(x, pos.y), col(p.text_secondary), q, q + len);
            x += fnt->CalcTextSizeA(size, FLT_MAX, 0.0f, q, q + len).x + spacing;
            q += len;
        }
    }
    return frame.end();
}

Response filled_chip(std::string_view key, std::string_view description) {
    const Palette& p = palette();
    FrameStyle fs;
    fs.margin_left = fs.margin_right = 7;
    fs.margin_top = fs.margin_bottom = 1;
    fs.rounding = 4;
    fs.fill = p.field_fill;
    Frame frame(fs);
    const FontId f = mono_font(11);
    // Both parts are views painted before the function returns, so the caller's strings need to
    // last only for the call.
    Part parts[2] = {{std::nullopt, f, key, p.accent, {}}, {std::nullopt, f, description, p.text_weak, {}}};
    lay_out_row(parts, 2, 5);
    return frame.end();
}

Response status_dot(Rgba colour) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The dot's radius is 4 points, which leaves 1 point free on each side of the square.
    const ImVec2 size(pt(10), pt(10));
    ImGui::Dummy(size);
    Response r;
    r.min = pos;
    r.max = ImVec2(pos.x + size.x, pos.y + size.y);
    r.hovered = ImGui::IsItemHovered();
    // A colour with zero alpha paints nothing but keeps its place, so neighbouring items do not
    // shift.
    if (ImGui::IsItemVisible() && colour.a)
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(pos.x + size.x / 2, pos.y + size.y / 2), pt(4), col(colour));
    return r;
}

} // namespace vorn::ui
