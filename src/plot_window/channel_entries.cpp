/*
 * Draws menu entries that edit a channel or a curve through one helper, Entry, which opens either
 * a submenu or a button's popup depending on the window being drawn. An entry fills its editor
 * while it is open, and a choice comes back as an optional that stays empty in frames without one.
 * Curve entries then write the choice into the curve and refresh it against the dataset. Channel
 * entries leave the dataset alone and return the edit, which has no effect until the caller
 * applies it.
 */
#include "plot_window/channel_entries.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "base/i18n.h"
#include "framework/icons.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot_window/channel_picker.h"
#include "plot_window/channel_popups.h"

namespace vorn {
namespace {

// The answer depends on the current window, so it must be asked before an entry opens: inside its
// own popup it would be true even for a button.
bool inside_menu() {
    return (ImGui::GetCurrentWindow()->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu)) != 0;
}

// The content of an entry: a submenu inside a menu, else the popup of a
// button. The label's "###" part keeps the entry open while its text changes
// (a "✔" appearing after the first edit).
class Entry {
public:
    // `button` draws the button outside menus and returns its click.
    template <class Button>
    Entry(const char* label, Button&& button) : in_menu_(inside_menu()) {
        // ImGui hashes a label from its "###" on, so "Linearization…###linearization" and
        // "Linearization ✔###linearization" give the same scope. That scope also keeps the
        // "##entry" popups of neighbouring buttons apart.
        ImGui::PushID(label);
        if (in_menu_) {
            open_ = ui::begin_submenu(label);
        } else {
            // The open call and the begin call below must share this ID scope, or the popup opened
            // would not be the one drawn.
            if (button()) ImGui::OpenPopup("##entry");
            open_ = ui::begin_menu_popup("##entry");
        }
    }
    explicit Entry(const char* label) : Entry(label, [label] { return ImGui::Button(label); }) {}
    ~Entry() {
        // ImGui wants an end call only after a begin that returned true, whereas the ID was pushed
        // in either case and is popped in either case.
        if (open_) in_menu_ ? ui::end_submenu() : ui::end_menu_popup();
        ImGui::PopID();
    }
    // A copy would end the menu and pop the ID a second time.
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    bool open() const { return open_; }

private:
    bool in_menu_;
    bool open_ = false;
};

// Callers test the optional, not the number, so channel 0 counts as valid. The test has to come
// before indexing into the channels.
std::optional<std::size_t> valid(const Dataset& ds, std::size_t channel) {
    if (channel < ds.channels.size()) return channel;
    return std::nullopt;
}

} // namespace

void swap_curve_channel(std::vector<PlotCurve>& curves, std::size_t index, std::size_t channel, const Dataset& ds) {
    if (index >= curves.size() || channel >= ds.channels.size()) return;
    curves[index].channel_index = channel;
    curves[index].refresh(ds);
}

void channel_picker_submenu(const Dataset& ds, const char* label, std::vector<PlotCurve>& curves,
                            std::size_t index) {
    Entry entry(label);
    if (!entry.open()) return;
    // Stays empty for an index outside the list: the picker then marks no row, and a pick is
    // dropped by swap_curve_channel.
    std::optional<std::size_t> current;
    if (index < curves.size()) current = curves[index].channel_index;
    if (std::optional<std::size_t> picked = channel_picker_ui("chan_picker", ds, current))
        swap_curve_channel(curves, index, *picked, ds);
}

void curve_filter_menu_entry(const Dataset& ds, PlotCurve& curve) {
    const ui::IconImage img = ui::icon("filter", ui::palette().slot(20), 14);
    const float icon_px = ui::pt(14);
    std::optional<Filter> result;
    if (inside_menu()) {
        // ImGui's submenu entry with blanks where the icon is painted.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // Read before the entry is drawn, because drawing it moves the cursor.
        const ImVec2 pos = window->DC.CursorPos;
        const float blank = std::max(1.0f, ImGui::CalcTextSize(" ").x);
        // Enough spaces to cover the icon: at 14 pixels with 4-pixel blanks, 3.5 rounds up to 4.
        // The lower bound of 1 on the blank avoids a division by zero.
        const std::string label = std::string(static_cast<std::size_t>(std::ceil(icon_px / blank)), ' ') + "###curve_filter";
        // Centres the icon on the text line: a 16-pixel font and a 14-pixel icon move it down by
        // 1.
        const float y = pos.y + window->DC.CurrLineTextBaseOffset + (ImGui::GetFontSize() - icon_px) / 2;
        ImDrawList* dl = window->DrawList;
        {
            // The inner scope closes the submenu before the icon is painted, so the icon goes over
            // the entry's own drawing in the parent window.
            Entry entry(label.c_str());
            if (entry.open()) curve_filter_popup_ui(curve.filter, result);
        }
        ui::draw_icon(dl, ImVec2(pos.x + ImGui::GetStyle().FramePadding.x / 2, y), img);
    } else {
        Entry entry("###curve_filter", [&] {
            const float side = ui::pt(20);
            // The button advances the cursor, so its corner is kept for placing the icon: (20 -
            // 14) / 2 leaves 3 points on each side.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const bool clicked = ImGui::InvisibleButton("##filter_button", ImVec2(side, side));
            ui::draw_icon(ImGui::GetWindowDrawList(), ImVec2(at.x + (side - icon_px) / 2, at.y + (side - icon_px) / 2), img);
            return clicked;
        });
        if (entry.open()) curve_filter_popup_ui(curve.filter, result);
    }
    // Stored after the popup body has run, so its rows all compared themselves with the same
    // filter during the frame.
    if (result) {
        curve.filter = *result;
        curve.refresh(ds);
    }
}

std::string linearization_entry_label(const Dataset& ds, std::size_t channel) {
    const bool calibrated = valid(ds, channel) && ds.channels[channel].cal;
    return calibrated ? tr("Lin\u00e9arisation \u2714", "Linearization \u2714")
                      : tr("Lin\u00e9arisation\u2026", "Linearization\u2026");
}

std::optional<CalibrationEdit> linearization_menu_entry(const Dataset& ds, std::size_t channel) {
    const std::string label = linearization_entry_label(ds, channel) + "###linearization";
    Entry entry(label.c_str());
    if (!entry.open()) return std::nullopt;
    // A fresh copy in each frame: what the fields change lives on only in the returned edit.
    ChannelCal cal;
    const bool calibrated = valid(ds, channel) && ds.channels[channel].cal;
    if (calibrated) cal = *ds.channels[channel].cal;
    std::optional<CalibrationEdit> result;
    linearization_editor_ui(cal.scale, cal.offset, cal.unit, channel, calibrated, result);
    return result;
}

std::string channel_filter_entry_label(const Dataset& ds, std::size_t channel) {
    const bool filtered = valid(ds, channel) && ds.channels[channel].filter.kind != FilterKind::None;
    return filtered ? tr("Filtre du canal \u2714", "Channel filter \u2714")
                    : tr("Filtre du canal\u2026", "Channel filter\u2026");
}

std::optional<Filter> channel_filter_menu(const Dataset& ds, std::size_t channel) {
    const std::string label = channel_filter_entry_label(ds, channel) + "###channel_filter";
    Entry entry(label.c_str());
    if (!entry.open()) return std::nullopt;
    // A channel outside the list still gets a working popup, starting from no filter.
    const Filter current = valid(ds, channel) ? ds.channels[channel].filter : Filter::none();
    std::optional<Filter> result;
    channel_filter_popup_ui(current, result);
    return result;
}

} // namespace vorn
