// The histogram's and the numeric table's right-click menus and their
// per-curve submenus.
#include <imgui.h>

#include <fmt/format.h>

#include <cmath>

#include "base/i18n.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot_window/channel_entries.h"
#include "plot_window/curve_list.h"
#include "plot_window/curves.h"
#include "plot_window/pixel.h"
#include "plot_window/table_hist.h"
#include "plot_window/time_trace.h"
#include "plot_window/value_editors.h"

namespace vorn {

namespace {

void caption(const char* text) {
    ui::text_label(text, ui::text_style(ui::TextStyle::Small), ui::palette().text_weak);
}

// A selectable as wide as its text, so that two share a row; leaves the menu open.
bool choice(const char* label, bool selected) {
    return ImGui::Selectable(label, selected, ImGuiSelectableFlags_DontClosePopups, ImGui::CalcTextSize(label));
}

// The same submenu serves both views.
void curve_menu_ui(PlotWindow& w, const Dataset& ds, std::size_t index, std::optional<std::size_t>& removal) {
    if (index >= w.curves.size()) return;
    // A reference into the vector, valid only while no curve is added or removed; the editors
    // below change the curve in place through it.
    PlotCurve& c = w.curves[index];
    colour_editor(c.color);
    curve_filter_menu_entry(ds, c);
    // Assigned only when the entry returns an edit, so that drawing the menu without one leaves an
    // already queued request alone.
    if (std::optional<CalibrationEdit> e = linearization_menu_entry(ds, c.channel_index)) w.calibration_request = e;
    ImGui::Separator();
    if (ImGui::Button(tr("Supprimer", "Remove"))) {
        // Only noted here: erasing the curve now would leave c dangling and shift the indices that
        // channel_list_ui is still walking through.
        removal = index;
        ImGui::CloseCurrentPopup();
    }
}

// "Canaux" and one "● label" submenu per curve; the removal asked in one of
// them, for the caller to carry out once the list is drawn.
template <class CurveMenu>
std::optional<std::size_t> channel_list_ui(PlotWindow& w, const Dataset& ds, CurveMenu&& curve_menu) {
    ImGui::Separator();
    caption(tr("Canaux", "Channels"));
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        // ImGui takes the identifier from the part starting at "###", so a submenu keeps its state
        // when its label changes, and two curves of one channel stay distinct.
        const std::string title = fmt::format("\u25cf {}###curve{}", channel_label(ds, w.curves[i].channel_index), i);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(to_ui(w.curves[i].color)));
        const bool open = ui::begin_submenu(title.c_str());
        // Popped before the test on `open`, so that the push is balanced for closed submenus too
        // and the entries inside keep the normal text colour.
        ImGui::PopStyleColor();
        if (!open) continue;
        curve_menu(w, ds, i, removal);
        // Reached only when the submenu is open: as with ImGui's own menus, the end call pairs
        // only with a begin that returned true.
        ui::end_submenu();
    }
    return removal;
}

} // namespace

void histogram_curve_menu_ui(PlotWindow& w, const Dataset& ds, std::size_t index,
                             std::optional<std::size_t>& removal) {
    // This function and the table's below are passed to channel_list_ui as its callback, so their
    // parameters must match the call made there.
    curve_menu_ui(w, ds, index, removal);
}

void table_column_menu_ui(PlotWindow& w, const Dataset& ds, std::size_t index, std::optional<std::size_t>& removal) {
    curve_menu_ui(w, ds, index, removal);
}

void histogram_context_menu_ui(PlotWindow& w, const Dataset& ds) {
    caption(tr("Histogramme", "Histogram"));
    ImGui::TextUnformatted(tr("bandes", "bins"));
    ImGui::SameLine();
    // The widget edits a double, so it works on a copy already held to the limits. A stored value
    // outside them is shown corrected but is rewritten only once the user changes it.
    double bins = double(histogram_bin_count(w.hist_bins));
    const ui::DragSpec spec{1.0, double(kHistBinsMin), double(kHistBinsMax), {}};
    if (ui::drag_value("##hist_bins", bins, spec))
        w.hist_bins = std::uint64_t(to_int_clamped(std::round(bins), kHistBinsMin, kHistBinsMax));
    // Each pair of choices shares one flag: picking one clears the other, and clicking the
    // selected one changes nothing.
    if (choice("%", w.hist_percent)) w.hist_percent = true;
    ImGui::SameLine();
    if (choice(tr("secondes", "seconds"), !w.hist_percent)) w.hist_percent = false;
    if (choice(tr("Empil\u00e9s", "Stacked"), !w.hist_overlay)) w.hist_overlay = false;
    ImGui::SameLine();
    if (choice(tr("Superpos\u00e9s", "Overlaid"), w.hist_overlay)) w.hist_overlay = true;
    ImGui::Checkbox(tr("Suivre le zoom (p\u00e9riode visible)", "Follow zoom (visible period)"), &w.hist_follow);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Distribution calcul\u00e9e sur la p\u00e9riode zoom\u00e9e des fen\u00eatres temps ;\n"
                                   "d\u00e9coch\u00e9 : sur toute la s\u00e9rie.",
                                   "Distribution computed over the time windows' zoomed period;\n"
                                   "unchecked: over the whole series."));
    // The removal comes back only after the list is drawn, when no reference or index into the
    // curves is in use any more.
    const std::optional<std::size_t> removal = channel_list_ui(w, ds, histogram_curve_menu_ui);
    if (removal && *removal < w.curves.size()) {
        remove_window_curve(w, *removal);
        // Every cell goes: the next frame builds one per remaining curve.
        w.histogram_cells.clear();
    }
}

void table_context_menu_ui(PlotWindow& w, const Dataset& ds, const TableGeometry& g) {
    caption(tr("Table num\u00e9rique", "Numeric table"));
    caption(tr("Fr\u00e9quence (cadences des canaux)", "Frequency (channel rates)"));
    // Worked out again on every frame the menu is open, so the list follows the current curves.
    const std::vector<RateGroup> groups = table_rate_groups(w.curves, ds);
    // The free rate field appears only when no curve gives a usable rate; otherwise the choice is
    // limited to the channels' own rates.
    if (groups.empty()) {
        const ui::DragSpec spec{0.1, kTableHzMin, kTableHzMax, " Hz"};
        ui::drag_value("##table_hz", w.table_hz, spec);
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // The index after "##" is hidden but part of the identifier, so two groups whose long
        // names are cut to the same text remain separate entries.
        const std::string label = fmt::format("{}##rate{}", rate_group_label(groups[i]), i);
        // Picking a group stores its unrounded rate, not the six digits shown, and the tolerance
        // of rate_group_selected then marks it.
        if (ImGui::Selectable(label.c_str(), rate_group_selected(w.table_hz, groups[i].rate),
                              ImGuiSelectableFlags_DontClosePopups))
            w.table_hz = groups[i].rate;
    }
    ImGui::Checkbox(tr("Suivre le curseur", "Follow cursor"), &w.table_follow_cursor);
    if (ImGui::Button(tr("Copier (presse-papiers)", "Copy (clipboard)"))) {
        // The text is built in one go from the geometry passed in, so the copied rows start at the
        // same time and keep the same step as that table.
        const TableCopy copy = numeric_table_copy(w.curves, ds, g);
        ImGui::SetClipboardText(copy.text.c_str());
        // A long table at a high rate is cut short: the user is told.
        if (copy.rows < copy.total) w.status_request = StatusRequest{table_copy_status(copy.rows, copy.total), true};
        ImGui::CloseCurrentPopup();
    }
    const std::optional<std::size_t> removal = channel_list_ui(w, ds, table_column_menu_ui);
    // Unlike the histogram's menu, there are no cached cells to drop here: removing the curve is
    // enough.
    if (removal && *removal < w.curves.size()) remove_window_curve(w, *removal);
}

} // namespace vorn
