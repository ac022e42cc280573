#include "framework/panels.h"

#include <imgui_internal.h>

#include <algorithm>

#include "framework/fonts.h"
#include "framework/palette.h"

namespace vorn::ui {

namespace {

// Side panes leave the central area, where the graphs are, at least this
// share of the main window's width: at a large zoom on a small screen a pane
// of its default width in points would otherwise push the graphs, and the
// bars below them, off the window.
constexpr float kCentralShare = 1.0f / 3.0f;

} // namespace

void PanelLayout::begin_frame() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    min_ = vp->WorkPos;
    max_ = ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y);
}

float& PanelLayout::remembered_size(const std::string& id, float initial) {
    for (Remembered& r : sizes_)
        if (r.id == id) return r.size;
    sizes_.push_back({id, initial});
    return sizes_.back().size;
}

void PanelLayout::show(const PanelDesc& desc, const std::function<void()>& content) {
    const bool vertical = desc.edge == PanelEdge::Left || desc.edge == PanelEdge::Right;
    const float z = zoom();
    const float room = vertical ? max_.x - min_.x : max_.y - min_.y;
    // Bars without a set size take the height their content asked for last frame.
    const float fallback = vertical ? 200.0f : (ImGui::GetFrameHeight() + pt(8.0f)) / z;
    float& size = remembered_size(desc.id, desc.default_size > 0 ? desc.default_size : fallback);
    size = std::clamp(std::max(size, desc.min_size), 0.0f, std::max(0.0f, room / z));
    float size_px = std::min(size * z, std::max(0.0f, room));
    // The most a side pane may take this frame; its narrowest width still
    // wins over the central area's share.
    float widest_px = room;
    if (vertical) {
        const float keep = ImGui::GetMainViewport()->WorkSize.x * kCentralShare;
        widest_px = std::max(std::min(desc.min_size * z, room), room - keep);
        size_px = std::min(size_px, widest_px);
    }

    ImVec2 pos = min_, extent = ImVec2(max_.x - min_.x, max_.y - min_.y);
    switch (desc.edge) {
    case PanelEdge::Left: extent.x = size_px; min_.x += size_px; break;
    case PanelEdge::Right: pos.x = max_.x - size_px; extent.x = size_px; max_.x -= size_px; break;
    case PanelEdge::Top: extent.y = size_px; min_.y += size_px; break;
    case PanelEdge::Bottom: pos.y = max_.y - size_px; extent.y = size_px; max_.y -= size_px; break;
    }

    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(extent);
    const PanelMargins given = desc.frame.value_or(PanelMargins{8, 8, 4, 4});
    const PanelMargins m{pt(given.left), pt(given.right), pt(given.top), pt(given.bottom)};
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.left, m.top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // A bar takes exactly the height it is given: ImGui's minimum window size
    // (32 points) would let a lower bar, such as the menu bar, reach over the
    // panes below it and cut their top.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    // Panels and panes are filled with `background` unless they name a fill;
    // the style's window fill is that of floating windows.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(desc.fill_slot ? palette().slot(*desc.fill_slot) : palette().background));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    const bool shown = ImGui::Begin(desc.id.c_str(), nullptr, flags | (desc.menu_bar ? ImGuiWindowFlags_MenuBar : 0));
    ImGui::PopStyleColor();  // windows opened from the content keep their own fill
    if (shown) {
        content();
        if (!vertical && desc.default_size <= 0) {
            // Fit the bar to what was drawn, for the next frame. A menu bar
            // is all there is of its panel: no item below it to measure.
            const float used = desc.menu_bar ? ImGui::GetCurrentWindow()->MenuBarHeight()
                                             : ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + m.bottom;
            size = std::max(desc.min_size, used / z);
        }
        if (desc.resizable && vertical) {
            // A 4-point grip on the inner edge resizes the pane.
            const float grip = pt(4.0f);
            const float gx = desc.edge == PanelEdge::Left ? pos.x + extent.x - grip : pos.x;
            ImGui::SetCursorScreenPos(ImVec2(gx, pos.y));
            // The grip lies in the margin, outside the content's clip, where
            // ImGui would never find the pointer over it.
            ImGui::PushClipRect(pos, ImVec2(pos.x + extent.x, pos.y + extent.y), false);
            ImGui::InvisibleButton("##panel_grip", ImVec2(grip, std::max(1.0f, extent.y)));
            ImGui::PopClipRect();
            if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
            if (ImGui::IsItemActive()) {
                const float dx = ImGui::GetIO().MouseDelta.x;
                // Widened from the width shown, so the grip follows the pointer.
                size = std::max(desc.min_size, size_px / z + (desc.edge == PanelEdge::Left ? dx : -dx) / z);
                size = std::min(size, std::max(desc.min_size, widest_px / z));
            }
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(4);
}

} // namespace vorn::ui
