/*
 * Draws the bodies of small editors inside a menu or popup that is already open. The filter and
 * calibration editors start from the values passed in and report a change through an optional,
 * which they leave untouched when nothing happens. The reference-value and colour rows instead
 * edit the caller's lists in place. The channel context menu goes through the entries of
 * channel_entries, which call back here for their contents, and queues the edits they return.
 */
#include "plot_window/channel_popups.h"

#include <imgui.h>

#include <algorithm>
#include <variant>

#include "base/i18n.h"
#include "framework/icons.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/menu.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "plot_window/channel_entries.h"
#include "plot_window/value_editors.h"

namespace vorn {
namespace {

constexpr float kUnitFieldWidth = 90;

void weak_line(const char* text) {
    ui::text_label(text, ui::text_style(ui::TextStyle::Small), ui::palette().text_weak);
}

// The popup stays open after a click, so another row can be tried straight away.
void none_row(const Filter& current, std::optional<Filter>& result) {
    if (ImGui::Selectable(tr("Aucun", "None"), current.kind == FilterKind::None, ImGuiSelectableFlags_DontClosePopups))
        result = Filter::none();
}

// The rows share one result, so the last row to write in a frame decides it.
void filter_rows(const Filter& current, std::optional<Filter>& result) {
    none_row(current, result);
    filter_value_row(FilterKind::LowPass, current, result);
    filter_value_row(FilterKind::MovingAverage, current, result);
}

// A text label and its drag field on one line.
bool labelled_drag(const char* id, const char* label, double& value, const ui::DragSpec& spec) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    return ui::drag_value(id, value, spec);
}

// Later custom lines are ignored: the value field edits just the first one.
std::optional<std::size_t> first_custom(const std::vector<RefLine>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (std::holds_alternative<ref_line::Custom>(lines[i])) return i;
    return std::nullopt;
}

} // namespace

// With a current low-pass of 12, the low-pass row starts at 12 and the moving-average row at 100.
double filter_row_value(const Filter& current, FilterKind row) {
    if (current.kind == row) return current.value;
    return row == FilterKind::LowPass ? 5.0 : 100.0;
}

void filter_value_row(FilterKind row, const Filter& current, std::optional<Filter>& result) {
    const bool low_pass = row == FilterKind::LowPass;
    double value = filter_row_value(current, row);
    // Both rows name their field "##value", so the row needs an ID scope of its own to keep the
    // two drags apart.
    ImGui::PushID(low_pass ? "low_pass" : "moving_average");
    const char* label = low_pass ? tr("Passe-bas", "Low-pass") : tr("Moyenne mobile", "Moving average");
    ImGui::AlignTextToFramePadding();
    // The width is limited to the text because a Selectable of width 0 fills the rest of the line,
    // where the drag field has to go.
    if (ImGui::Selectable(label, current.kind == row, ImGuiSelectableFlags_DontClosePopups,
                          ImVec2(ImGui::CalcTextSize(label).x, 0)))
        result = Filter{row, value};
    ImGui::SameLine();
    const ui::DragSpec spec = low_pass ? ui::DragSpec{0.1, 0.01, 1000.0, " Hz"} : ui::DragSpec{1.0, 1.0, 60000.0, " ms"};
    // Dragging the field of an unselected row also switches the filter to that row's kind. Coming
    // after the click, it replaces that result with the new value.
    if (ui::drag_value("##value", value, spec)) result = Filter{row, value};
    ImGui::PopID();
}

void curve_filter_popup_ui(const Filter& current, std::optional<Filter>& result) {
    ui::menu_section_label(tr("Filtre du signal", "Signal filter"));
    filter_rows(current, result);
}

void channel_filter_popup_ui(const Filter& current, std::optional<Filter>& result) {
    weak_line(tr("Appliqu\u00e9 partout o\u00f9 le canal est affich\u00e9", "Applied everywhere the channel is shown"));
    filter_rows(current, result);
}

// The three values are edited in place, so they must hold the channel's present calibration on
// entry; a report carries whatever they contain afterwards.
void linearization_editor_ui(double& scale, double& offset, std::string& unit, std::size_t channel,
                             bool has_calibration, std::optional<CalibrationEdit>& result) {
    ImGui::PushID("linearization");
    weak_line(tr("affich\u00e9 = pente \u00d7 brut + offset", "shown = slope \u00d7 raw + offset"));
    bool changed = labelled_drag("slope", tr("pente", "slope"), scale, ui::DragSpec{0.001, {}, {}, ""});
    // The non-short-circuit |= matters: with || a change in the slope would skip drawing the
    // fields below it for that frame.
    changed |= labelled_drag("offset", "offset", offset, ui::DragSpec{0.01, {}, {}, ""});
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("unit\u00e9", "unit"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(kUnitFieldWidth));
    changed |= ui::input_text("##unit", "m/s\u00b2, bar\u2026", unit);
    // Sends the complete calibration even for one change: slope 1 to 2 with offset 0 reports both
    // 2 and 0, plus the unit.
    if (changed) result = CalibrationEdit{channel, ChannelCal{scale, offset, unit}, std::nullopt};
    // Placed after the field check so that a reset wins over a change in the same frame. The empty
    // calibration in the edit means removal.
    if (has_calibration && ImGui::Button(tr("Remettre en brut", "Reset to raw"))) {
        result = CalibrationEdit{channel, std::nullopt, std::nullopt};
        ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
}

void trace_curve_cal_editor_ui(double& scale, double& offset, std::string& unit, std::size_t channel,
                               bool has_calibration, std::optional<CalibrationEdit>& result) {
    ImGui::PushID("trace_curve_cal");
    linearization_editor_ui(scale, offset, unit, channel, has_calibration, result);
    ImGui::PopID();
}

// `custom_at` must be an index into the list as it is passed in, found before this call.
void ref_line_value_editor_row(std::vector<RefLine>& ref_lines, std::optional<std::size_t> custom_at,
                               double& value) {
    ImGui::PushID("ref_value");
    // A local copy, rebuilt from `custom_at` in each frame; the tick lasts because the list itself
    // changes.
    bool ticked = custom_at.has_value();
    if (ImGui::Checkbox(tr("valeur", "value"), &ticked)) {
        // A new line takes the value shown in the field. Removal checks the index against the list
        // first, as erasing past the end is undefined.
        if (ticked)
            ref_lines.push_back(ref_line::Custom{value});
        else if (custom_at && *custom_at < ref_lines.size())
            ref_lines.erase(ref_lines.begin() + static_cast<std::ptrdiff_t>(*custom_at));
    }
    ImGui::SameLine();
    // Searches again instead of using `custom_at`, which the checkbox may just have made stale.
    // With no custom line, the change stays in `value` and serves the next tick.
    if (ui::drag_value("##value", value, ui::DragSpec{0.05, {}, {}, ""}))
        if (std::optional<std::size_t> first = first_custom(ref_lines))
            std::get<ref_line::Custom>(ref_lines[*first]).value = value;
    ImGui::PopID();
}

void curve_color_editor_row(std::vector<PlotCurve>& curves, std::size_t index) {
    if (index >= curves.size()) return;
    // Keeps the colour editors of several curves in one window from sharing an ID.
    ImGui::PushID(static_cast<int>(index));
    colour_editor(curves[index].color);
    ImGui::PopID();
}

// The name and formula come from `channel` but the edits from `ds` and `index`, so both must mean
// the same channel.
void channel_context_menu_ui(const Channel& channel, const Dataset& ds, std::size_t index,
                             std::vector<CalibrationEdit>& pending, std::optional<std::size_t>& formula_request) {
    weak_line(channel.name.c_str());
    if (std::optional<Filter> f = channel_filter_menu(ds, index)) pending.push_back(CalibrationEdit::set_filter(index, *f));
    if (std::optional<CalibrationEdit> e = linearization_menu_entry(ds, index)) pending.push_back(*e);
    // The test on the formula comes first, so the item is not drawn for a channel without one.
    if (channel.formula &&
        ui::menu_item("square-function", tr("Modifier la formule\u2026", "Edit formula\u2026")).clicked) {
        formula_request = index;
        ImGui::CloseCurrentPopup();
    }
}

} // namespace vorn
