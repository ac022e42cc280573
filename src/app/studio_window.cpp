// The studio window's three areas: the export panel along the bottom (64
// points), the layout editor on the left (resizable, 270 points at first,
// at least 96) and the preview in the rest.
#include "app/studio_window.h"

#include <imgui.h>

#include <algorithm>

#include "base/i18n.h"
#include "framework/fonts.h"
#include "framework/palette.h"
#include "studio/studio_editor.h"
#include "studio/studio_export_panel.h"
#include "studio/studio_preview.h"

namespace vorn {

namespace {

constexpr float kStudioBottomHeight = 64.0f;
constexpr float kStudioPanelWidth = 270.0f;
constexpr float kStudioPanelMin = 96.0f;
constexpr float kStudioSplitter = 6.0f;

} // namespace

void studio_window_body(studio::StudioState& s, const StudioWindowInputs& in, bool& export_requested) {
    const ImVec2 origin = ImGui::GetCursorPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float z = ui::zoom();
    const float bottom_h = ui::pt(kStudioBottomHeight), splitter = ui::pt(kStudioSplitter);
    const float upper_h = std::max(1.0f, avail.y - bottom_h - spacing);

    // The editor's width is the window's own, kept while the program runs, in
    // points: its texts keep their room at every zoom.
    float& panel_pt = *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID("studio_panneau_width"), kStudioPanelWidth);
    panel_pt = std::clamp(panel_pt, kStudioPanelMin, std::max(kStudioPanelMin, avail.x / z - kStudioPanelMin));
    const float panel_w = panel_pt * z;

    ImGui::SetCursorPos(origin);
    if (ImGui::BeginChild("studio_panneau", ImVec2(panel_w, upper_h), true))
        studio::studio_editor_ui(s, in.recording, in.video_is_360, in.laps);
    ImGui::EndChild();

    ImGui::SetCursorPos(ImVec2(origin.x + panel_w, origin.y));
    ImGui::InvisibleButton("##studio_splitter", ImVec2(splitter, upper_h));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) panel_pt = std::max(kStudioPanelMin, panel_pt + ImGui::GetIO().MouseDelta.x / z);

    ImGui::SetCursorPos(ImVec2(origin.x + panel_w + splitter, origin.y));
    const float central_w = std::max(1.0f, avail.x - panel_w - splitter);
    if (ImGui::BeginChild("studio_centre", ImVec2(central_w, upper_h), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        // The library could not be read or written: said above the picture
        // until a save succeeds.
        if (s.library_notice) {
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().danger));
            ImGui::TextWrapped("%s", s.library_notice->text().c_str());
            ImGui::PopStyleColor();
        }
        if (!in.video)
            ImGui::TextDisabled("%s", tr("Pas de vidéo dans la séance : les cadres vidéo restent vides.",
                                         "No video in the session: video frames stay empty."));
        studio::studio_preview_ui(s, in.video, in.recording, in.video_is_360, in.time);
    }
    ImGui::EndChild();

    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + upper_h + spacing));
    if (ImGui::BeginChild("studio_bas", ImVec2(avail.x, bottom_h), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
        studio::studio_export_panel_ui(s, in.laps, export_requested);
    ImGui::EndChild();
}

} // namespace vorn
