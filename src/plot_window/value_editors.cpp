/*
 * Puts small labelled controls into menus, editing the caller's setting by reference. The numeric
 * editors go through drag_row(), which scopes the ImGui ids and has editor_label() write the label
 * before it places the drag. The lap marker list is rebuilt from the current byte whenever the
 * editor is drawn, so its last entry depends on what is stored.
 */
#include "plot_window/value_editors.h"

#include <imgui.h>

#include "base/i18n.h"
#include "framework/inputs.h"
#include "framework/palette.h"
#include "framework/zoom.h"

namespace vorn {
namespace {

// Lowers the text to the baseline of the framed control beside it. The closing SameLine() means
// that a control must follow.
void editor_label(const char* text, const char* hover) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    // Tests the last item, so it has to come right after the text. The "%s" keeps a percent sign
    // in the hover text from being read as a format.
    if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    ImGui::SameLine();
}

// The control is called "##value" in every row, so `id` must differ between the rows of one menu,
// or ImGui would take two drags for the same widget.
void drag_row(const char* id, const char* label, const char* hover, double& value, const ui::DragSpec& spec) {
    ImGui::PushID(id);
    editor_label(label, hover);
    ui::drag_value("##value", value, spec);
    ImGui::PopID();
}

} // namespace

const char* lap_marker_text(LapMarker marker) {
    switch (marker) {
    case LapMarker::In: return "IN";
    case LapMarker::Out: return "OUT";
    case LapMarker::Lap: return "LAP";
    case LapMarker::Best: return "BEST";
    }
    // Reached only by a value outside the enumerators, such as a cast from byte 7.
    return "";
}

std::vector<LapMarkerChoice> lap_marker_choices(std::uint8_t tag) {
    std::vector<LapMarkerChoice> out;
    for (LapMarker m : {LapMarker::In, LapMarker::Out, LapMarker::Lap, LapMarker::Best})
        out.push_back({lap_marker_text(m), static_cast<std::uint8_t>(m)});
    // Any byte other than 255 gets this entry, even one that matches no marker: tag 2 gives five
    // choices, tag 255 gives four.
    if (tag != kNoLapMarker) out.push_back({tr("Aucun", "None"), kNoLapMarker});
    return out;
}

void lap_marker_editor(std::uint8_t& tag) {
    ImGui::PushID("lap_marker");
    ImGui::TextUnformatted(tr("Marqueur", "Marker"));
    // The list is built once, before the loop, so storing a choice does not alter the rows still
    // to be drawn.
    for (const LapMarkerChoice& c : lap_marker_choices(tag)) {
        const bool current = c.tag != kNoLapMarker && c.tag == tag;
        if (ImGui::Selectable(c.text, current)) {
            tag = c.tag;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::PopID();
}

void corner_radius_editor(double& r_enter) {
    drag_row("corner_radius", tr("Rayon max", "Max radius"),
             tr("On est en virage au-dessous de ce rayon de courbure.",
                "Below this radius of curvature, the car is cornering."),
             r_enter, ui::DragSpec{5.0, 20.0, 1000.0, " m"});
}

void corner_angle_editor(double& min_angle_deg) {
    drag_row("corner_angle", tr("Angle min", "Min angle"),
             tr("Une courbe qui tourne moins que cela n'est pas un virage.",
                "A bend turning less than this is not a corner."),
             min_angle_deg, ui::DragSpec{1.0, 5.0, 120.0, "\u00b0"});
}

void corner_merge_editor(double& merge_gap_m) {
    drag_row("corner_merge", tr("Fusion", "Merge"),
             tr("Deux virages s\u00e9par\u00e9s de moins que cela n'en font qu'un (encha\u00eenements, \u00e9pingles "
                "doubles).",
                "Two corners closer than this count as one (esses, double hairpins)."),
             merge_gap_m, ui::DragSpec{1.0, 0.0, 200.0, " m"});
}

void min_max_editor(double& lo, double& hi) {
    drag_row("min", "min", nullptr, lo, ui::DragSpec{0.5, {}, {}, ""});
    ImGui::SameLine();
    drag_row("max", "max", nullptr, hi, ui::DragSpec{0.5, {}, {}, ""});
}

void cursor_step_editor(double& step_ms) {
    drag_row("cursor_step", tr("pas \u2190/\u2192", "step \u2190/\u2192"), nullptr, step_ms,
             ui::DragSpec{1.0, 0.1, 60000.0, " ms"});
}

void x_shift_editor(double& shift_x) {
    drag_row("x_shift", tr("d\u00e9calage X", "X shift"), nullptr, shift_x, ui::DragSpec{0.01, {}, {}, " s"});
}

void colour_editor(Rgba& colour) {
    ImGui::PushID("colour");
    editor_label(tr("Couleur", "Color"), nullptr);
    // The stored colour is indexed and the widget's has named fields, hence the copy each way;
    // `colour` is written only when the button reports a change.
    ui::Rgba c{colour[0], colour[1], colour[2], colour[3]};
    if (ui::colour_button("##colour", c)) colour = Rgba{c.r, c.g, c.b, c.a};
    ImGui::PopID();
}

void zoom_submenu(Settings& appearance, const std::function<void()>& save_preferences) {
    // The control comes first so that it is drawn even without a callback; calling an empty
    // std::function would throw.
    if (ui::zoom_control(appearance) && save_preferences) save_preferences();
}

} // namespace vorn
