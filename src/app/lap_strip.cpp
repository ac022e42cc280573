/*
 * Draws the laps as a row of toggle buttons or as a popup list, and writes clicks and marker
 * choices to LapStripResults without touching the selection or the tags. Both forms draw their
 * laps through lap_row, so a lap reads and highlights alike in either. The row's widths are
 * measured from the same lap_strip_text that is drawn, and lap_strip_width has to add up the same
 * parts as show_lap_strip.
 */
#include "app/lap_strip.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "base/i18n.h"
#include "plot_window/value_editors.h"
#include "framework/chips.h"
#include "framework/palette.h"
#include "framework/widget_states.h"

namespace vorn {

// `i` must be a valid lap index, as only the tags are checked for length.
std::string lap_strip_text(std::span<const Lap> laps, std::size_t i, std::span<const std::uint8_t> tags) {
    std::string text = lap_label(laps[i], laps.size());
    // A tag above Best, such as 255 for none, adds nothing, and the test keeps the cast within the
    // known markers.
    if (i < tags.size() && tags[i] <= static_cast<std::uint8_t>(LapMarker::Best)) {
        const std::string marker = lap_marker_text(static_cast<LapMarker>(tags[i]));
        if (marker != text) text += "\u00b7" + marker;
    }
    return text;
}

namespace {

// ImGui takes the identity from the part after ###, so the button stays the same one when the
// language changes.
const char* all_laps_text() { return tr("Tout###all_laps", "All###all_laps"); }

void all_laps_tip() {
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Afficher tout le fichier (d\u00e9s\u00e9lectionner)", "Show the whole file (deselect)"));
}

// Lap i's row, a button of the strip as wide as its text, or a row of the
// list: selected while the lap is, a click toggles it.
void lap_row(std::span<const Lap> laps, std::size_t i, std::span<const std::size_t> selected,
             std::span<const std::uint8_t> tags, ImGuiSelectableFlags flags, bool fit_text, LapStripResults& results) {
    const std::string text = lap_strip_text(laps, i, tags);
    const bool on = std::find(selected.begin(), selected.end(), i) != selected.end();
    // A width of 0 lets the row fill the list; in the strip the text's own width keeps the buttons
    // side by side.
    const ImVec2 size(fit_text ? ImGui::CalcTextSize(text.c_str()).x : 0.0f, 0.0f);
    if (ImGui::Selectable(text.c_str(), on, flags, size)) results.strip_click = LapStripClick{false, i};
}

} // namespace

void show_lap_strip(std::span<const Lap> laps, std::span<const std::size_t> selected,
                    std::span<const std::uint8_t> tags, LapStripResults& results, float room) {
    ImGui::PushID("lap_strip_buttons");
    // The strip is a frame high: its texts sit on the menu titles' line.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetStyle().FramePadding.y);
    // Only whole buttons: a lap cut by the edge ("OU" of "OUT") is left to
    // the list of every lap beside the strip.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float used = 0.0f;
    bool all_shown = true;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const float w = ImGui::CalcTextSize(lap_strip_text(laps, i, tags).c_str()).x + (i > 0 ? spacing : 0.0f);
        // The gap counts with the button that follows it. With room 100, texts 40 wide and a
        // spacing of 8, two buttons use 88 and a third would need 136, so drawing stops there.
        if (used + w > room) {
            all_shown = false;
            break;
        }
        used += w;
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        lap_row(laps, i, selected, tags, ImGuiSelectableFlags_None, true, results);
        if (ui::begin_context_menu("lap_marker_menu")) {
            // The editor works on a copy, and a choice is reported only when the value really
            // changes.
            std::uint8_t tag = i < tags.size() ? tags[i] : kNoLapMarker;
            const std::uint8_t before = tag;
            lap_marker_editor(tag);
            if (tag != before) results.marker_choice = std::pair<std::size_t, std::uint8_t>{i, tag};
            ui::end_menu_popup();
        }
        ImGui::PopID();
    }
    // The `true` leaves the hidden ### part out of the measure; the padding is that of the
    // button's two sides.
    const float all_w = spacing + ImGui::CalcTextSize(all_laps_text(), nullptr, true).x +
                        2 * ImGui::GetStyle().FramePadding.x;
    // When a lap was left out this button is too, even if it would fit in the space that remains.
    if (!selected.empty() && all_shown && used + all_w <= room) {
        ImGui::SameLine();
        if (ImGui::SmallButton(all_laps_text())) results.strip_click = LapStripClick{true, 0};
        all_laps_tip();
    }
    ImGui::PopID();
}

// A change to the spacing or texts drawn by show_lap_strip must be made here as well, or the width
// no longer tells whether the row fits.
float lap_strip_width(std::span<const Lap> laps, std::span<const std::size_t> selected,
                      std::span<const std::uint8_t> tags) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float w = 0.0f;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (i > 0) w += style.ItemSpacing.x;
        w += ImGui::CalcTextSize(lap_strip_text(laps, i, tags).c_str()).x;
    }
    if (!selected.empty())
        w += style.ItemSpacing.x + ImGui::CalcTextSize(all_laps_text(), nullptr, true).x + 2 * style.FramePadding.x;
    return w;
}

void lap_list_button(std::span<const Lap> laps, std::span<const std::size_t> selected,
                     std::span<const std::uint8_t> tags, LapStripResults& results) {
    ImGui::PushID("lap_list");
    // The popup is opened and begun under the same pushed ID; ImGui would not match the two names
    // otherwise.
    if (ui::icon_only_button("chevron-down", ui::palette().text).clicked) ImGui::OpenPopup("lap_list_popup");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Tous les tours", "Every lap"));
    if (ui::begin_menu_popup("lap_list_popup")) {
        for (std::size_t i = 0; i < laps.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            // The list stays open: several laps are ticked in a row.
            lap_row(laps, i, selected, tags, ImGuiSelectableFlags_DontClosePopups, false, results);
            ImGui::PopID();
        }
        if (!selected.empty()) {
            ImGui::Separator();
            // Without the flag the lap rows carry, a click here closes the list.
            if (ImGui::Selectable(all_laps_text())) results.strip_click = LapStripClick{true, 0};
            all_laps_tip();
        }
        ui::end_menu_popup();
    }
    ImGui::PopID();
}

} // namespace vorn
