// The two tool windows of a time window: Max & Min (statistics of every
// curve over the visible range or the whole recording) and Go to (a time
// typed for the cursor).
#include <imgui.h>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/dialog_size.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/keys.h"
#include "plot_window/min_max_grid.h"
#include "plot_window/stats.h"
#include "plot_window/time_trace.h"

namespace vorn {

namespace {

struct MaxMinRequests {
    std::optional<std::string> copy;
    std::optional<double> cursor_jump;
};

void max_min_header_row(double t1, double t2, bool& all, std::span<const MinMaxRow> rows, MaxMinRequests& req) {
    ImGui::TextUnformatted(max_min_range_label(t1, t2).c_str());
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    if (ImGui::Selectable(tr("Zone visible", "Visible range"), !all, 0, ImGui::CalcTextSize(tr("Zone visible", "Visible range"))))
        all = false;
    ImGui::SameLine();
    if (ImGui::Selectable(tr("Tout", "All"), all, 0, ImGui::CalcTextSize(tr("Tout", "All")))) all = true;
    ImGui::SameLine();
    if (ImGui::Button(tr("Copier", "Copy"))) req.copy = max_min_copy_text(rows);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Copier le tableau dans le presse-papiers", "Copy the table to the clipboard"));
}

// True when the user asked to go: Enter in the field, or OK.
bool go_to_time_row(std::string& text) {
    ImGui::TextUnformatted(tr("temps (s) :", "time (s):"));
    ImGui::SameLine();
    // The field takes the keyboard as the window opens, so the time can be
    // typed at once. Asked for again in later frames it would take the press
    // of OK or of the close button away from them, and come back after the
    // Escape that ended its edit.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(ui::pt(90.0f));
    ui::input_text("##goto", nullptr, text);
    const ImGuiIO& io = ImGui::GetIO();
    const bool enter = ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter], false) ||
                       ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter], false);
    const bool go = ImGui::IsItemDeactivated() && enter;
    ImGui::SameLine();
    return ImGui::Button("OK") || go;
}

} // namespace

void max_min_window(PlotWindow& w, const Dataset& ds, double& cursor, Range visible_time, Range time_extent) {
    if (!w.max_min_open || w.kind != WindowKind::Time) return;
    const Range r = w.all ? time_extent : visible_time;
    const std::vector<MinMaxRow>& rows = max_min_rows(w, ds, r.first, r.second, w.all);
    const std::string title = fmt::format("{}###maxmin_wnd{}", tr("Max & Min", "Max & Min"), w.number);
    ui::next_dialog_size(title.c_str(), ImVec2(620.0f, 0.0f));
    MaxMinRequests req;
    if (ImGui::Begin(title.c_str(), &w.max_min_open)) {
        max_min_header_row(r.first, r.second, w.all, rows, req);
        ImGui::Separator();
        const float row_h = ImGui::GetFrameHeightWithSpacing();
        const float h = std::min(360.0f, row_h * static_cast<float>(rows.size() + 1) + 8.0f);
        ImGui::BeginChild("mm_scroll", ImVec2(0.0f, h), false, ImGuiWindowFlags_HorizontalScrollbar);
        min_max_grid_ui(rows, req.cursor_jump);
        ImGui::EndChild();
        ImGui::TextDisabled("%s", tr("Clic sur Min X / Max X : placer le curseur.", "Click Min X / Max X to move the cursor."));
    }
    ui::end_dialog(w.max_min_open);
    if (req.cursor_jump) cursor = *req.cursor_jump;
    if (req.copy) ImGui::SetClipboardText(req.copy->c_str());
}

void go_to_window(PlotWindow& w, double& cursor, Range time_extent) {
    if (!w.goto_open) return;
    // The time is typed with the pointer still over the plot: "-" and the
    // arrows belong to the field.
    ui::keep_keyboard_in_window();
    const std::string title = fmt::format("{}###moveto_wnd{}", tr("Aller \u00e0\u2026", "Go to\u2026"), w.number);
    bool go = false;
    ui::next_dialog_size(title.c_str(), ImVec2(0, 0));
    const bool shown = ImGui::Begin(title.c_str(), &w.goto_open, ImGuiWindowFlags_AlwaysAutoResize);
    // Escape closes the box as its close button does, the field's edit
    // included (the time typed was not asked for), folded or not.
    if (ui::escape_closes_prompt()) w.goto_open = false;
    else if (shown) go = go_to_time_row(w.goto_text);
    ImGui::End();
    if (!go) return;
    if (const auto t = go_to_target(w.goto_text, time_extent)) cursor = *t;
    w.goto_open = false;
}

} // namespace vorn
