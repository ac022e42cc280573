/*
 * Draws the thumbnail's name and, in a borderless child window filling the rest of the line,
 * whatever buttons the caller's callback adds.
 */
#include "plot_window/thumbnail_row.h"

#include <imgui.h>

#include <algorithm>

#include "base/i18n.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"

namespace vorn {

void thumbnail_title_row(const std::function<void(ui::RightToLeft&)>& options) {
    const float height = ImGui::GetFrameHeight();
    ImGui::AlignTextToFramePadding();
    ui::text_label(tr("Miniature circuit", "Circuit thumbnail"), ui::text_style(ui::TextStyle::Small),
                   ui::palette().text_weak);
    ImGui::SameLine();
    // At least one pixel, because ImGui reads a child width of zero or less as relative to the
    // space left.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                        ImGuiWindowFlags_NoBackground;
    if (ImGui::BeginChild("##thumbnail_options", ImVec2(width, height), false, kFlags)) {
        ui::RightToLeft row(height);
        if (options) options(row);
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stays outside the if.
    ImGui::EndChild();
}

} // namespace vorn
