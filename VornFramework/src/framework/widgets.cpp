/*
 * Builds the shared widget pieces on ImGui's internal state: item registration and pressing,
 * framed areas, right-hand layout, enable scopes, localised text and a spinner. A custom item is
 * first added to ImGui and then asked for its press, because the second step reads what the first
 * left as the last item. Frame and EnableScope open ImGui stacks in their constructors and close
 * them in their destructors, so they must nest strictly within one window.
 */
#include "framework/widgets.h"

#include <imgui_internal.h>

#include <utility>

#include "base/i18n.h"

namespace vorn::ui {

bool add_focusable_item(ImVec2 min, ImVec2 max, ImGuiID id) {
    // This ImGui stops Tab only on items marked as taking input; such an item
    // reached by Tab is asked for text input, which a button ignores.
    return ImGui::ItemAdd(ImRect(min, max), id, nullptr, ImGuiItemFlags_Inputable);
}

// Call right after add_focusable_item: the disabled check reads the flags of the last item. Enter
// adds to the returned press only; `hovered` and `held` stay as ButtonBehavior set them.
bool press_behaviour(ImVec2 min, ImVec2 max, ImGuiID id, bool* hovered, bool* held) {
    ImGuiContext& g = *GImGui;
    const ImRect bb(min, max);
    bool pressed = ImGui::ButtonBehavior(bb, id, hovered, held);
    const bool focused = g.NavId == id && g.NavWindow == g.CurrentWindow;
    if (focused && !(g.LastItemData.InFlags & ImGuiItemFlags_Disabled)) {
        const ImGuiIO& io = g.IO;
        // ImGui's keyboard activation is Space; Enter presses too.
        const bool enter = ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter], false) ||
                           ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter], false);
        // Tab lands here asking for input, with the focus frame hidden when
        // the pointer was used last; show it, so that Space (which needs it)
        // presses.
        if (g.NavActivateInputId == id && !enter) g.NavDisableHighlight = false;
        // Enter counts only while the focus frame shows, so a hidden focus is not pressed by
        // surprise. The key is read without repeat: holding it presses once.
        if (enter && !g.NavDisableHighlight) pressed = true;
    }
    ImGui::RenderNavHighlight(bb, id);
    return pressed;
}

bool item_under_pointer() {
    ImGuiContext& g = *GImGui;
    // The flag is lowered for this one query and put back, since the rest of the frame still
    // depends on it.
    const bool keyboard_hides_hover = std::exchange(g.NavDisableMouseHover, false);
    const bool over = ImGui::IsItemHovered();
    g.NavDisableMouseHover = keyboard_hides_hover;
    return over;
}

Frame::Frame(const FrameStyle& style) : style_(style) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    dl_ = window->DrawList;
    start_ = window->DC.CursorPos;
    // Contents on layer 1, the fill on layer 0 once the contents are measured.
    splitter_.Split(dl_, 2);
    splitter_.SetCurrentChannel(dl_, 1);
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start_.x + pt(style_.margin_left), start_.y + pt(style_.margin_top)));
    ImGui::BeginGroup();
}

// Leaving the scope early still closes both groups and merges the channels; after an explicit
// end() this does nothing.
Frame::~Frame() { end(); }

Response Frame::end() {
    Response r;
    if (!open_) return r;
    open_ = false;
    ImGui::EndGroup();
    ImVec2 inner_max = ImGui::GetItemRectMax();
    ImVec2 inner_min = ImGui::GetItemRectMin();
    // With contents 50 pixels wide, min_width 100 and side margins of 8 pixels each, the frame is
    // 116 wide.
    float inner_w = std::max(inner_max.x - inner_min.x, style_.min_width);
    ImVec2 max(start_.x + pt(style_.margin_left) + inner_w + pt(style_.margin_right),
               inner_max.y + pt(style_.margin_bottom));
    // The dummy spans the whole frame from its origin, so the outer group, and the layout after
    // it, includes the margins.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(max.x - start_.x, max.y - start_.y));
    ImGui::EndGroup();
    splitter_.SetCurrentChannel(dl_, 0);
    if (style_.fill.a) dl_->AddRectFilled(start_, max, ImGui::GetColorU32(to_imgui(style_.fill)), pt(style_.rounding));
    if (style_.stroke.a)
        dl_->AddRect(start_, max, ImGui::GetColorU32(to_imgui(style_.stroke)), pt(style_.rounding), 0, pt(1));
    splitter_.Merge(dl_);
    r.min = start_;
    r.max = max;
    // The rectangle test is purely geometric; the window test rules out a pointer over another
    // window on top.
    r.hovered = ImGui::IsMouseHoveringRect(start_, max) && ImGui::IsWindowHovered();
    return r;
}

void align_right(float width) {
    ImGui::SameLine();
    float x = ImGui::GetWindowContentRegionMax().x - width;
    // When the line already reaches past that point the cursor stays, so the item overflows rather
    // than covering its neighbours.
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

RightToLeft::RightToLeft(float height)
    : right_(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x),
      top_(ImGui::GetCursorScreenPos().y),
      height_(height) {}

void RightToLeft::place(float width, float item_height) {
    // With the edge at 500, spacing 8 and widths 100 then 60, the items start at 400 and 332.
    right_ -= width;
    ImGui::SetCursorScreenPos(ImVec2(right_, top_ + (height_ - item_height) / 2));
    right_ -= ImGui::GetStyle().ItemSpacing.x;
}

EnableScope::EnableScope(bool enabled) {
    // A sequence number per window and frame: stable from frame to frame as
    // long as the scopes are drawn in the same order.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiStorage* st = &window->StateStorage;
    const ImGuiID frame_key = ImHashStr("vorn_scope_frame"), seq_key = ImHashStr("vorn_scope_seq");
    const int frame = ImGui::GetFrameCount();
    if (st->GetInt(frame_key, -1) != frame) {
        st->SetInt(frame_key, frame);
        st->SetInt(seq_key, 0);
    }
    // A scope drawn only sometimes shifts the number, and so the identifiers, of those after it in
    // the window.
    const int seq = st->GetInt(seq_key, 0);
    st->SetInt(seq_key, seq + 1);
    ImGui::PushID("vorn_scope");
    ImGui::PushID(seq);
    ImGui::BeginDisabled(!enabled);
}

EnableScope::~EnableScope() {
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}

Response paint_localised_str(ImDrawList* dl, Anchor anchor, std::string_view text, FontId font_id, Rgba colour,
                             ImVec2 pos) {
    return paint_localised_text(dl, anchor, std::string(text), font_id, colour, pos);
}

Response paint_localised_text(ImDrawList* dl, Anchor anchor, std::string text, FontId font_id, Rgba colour,
                              ImVec2 pos) {
    // Localise before measuring, as the replaced characters can change the width used for
    // alignment.
    text = localize_number_text(std::move(text));
    ImFont* f = font(font_id);
    const float size = font_px(font_id);
    ImVec2 sz = f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // For a width of 40 at x = 100, Start begins at 100, Center at 80 and End at 60.
    auto shift = [](Align a, float extent) { return a == Align::Start ? 0.0f : a == Align::Center ? extent / 2 : extent; };
    ImVec2 min(pos.x - shift(anchor.x, sz.x), pos.y - shift(anchor.y, sz.y));
    dl->AddText(f, size, min, ImGui::GetColorU32(to_imgui(colour)), text.data(), text.data() + text.size());
    Response r;
    r.min = min;
    r.max = ImVec2(min.x + sz.x, min.y + sz.y);
    return r;
}

void busy_spinner() {
    const float r = ImGui::GetTextLineHeight() * 0.4f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(2 * r + 4, h));
    const ImVec2 c(p.x + r + 2, p.y + h * 0.5f);
    // Six radians a second is about one turn a second; the arc spans 4.2 radians, roughly 240
    // degrees, and the gap makes the turning visible.
    const float a0 = float(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, a0, a0 + 4.2f, 16);
    dl->PathStroke(to_imgui(palette().text), 0, 2.0f);
}

} // namespace vorn::ui
