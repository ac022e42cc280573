// The bodies of the circuits dialog (the library: apply, delete, save the
// current set-up, draw or clear split lines) and of the track placement
// dialog (the four numbers that put a pos_x/pos_y track on the map).
#include "app/circuits_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>

#include "app/dialog_text.h"
#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/palette.h"
#include "framework/widgets.h"

namespace vorn {

// Draws the library and set-up controls and turns clicks into requests. Fields of `result` are
// only ever set here, never cleared, so the caller must pass a fresh one each frame. The library
// is read only; `name` is edited in place.
void circuits_dialog_body(const CircuitsDialogInput& in, std::string& name, CircuitsDialogResult& result) {
    ImGui::TextUnformatted(tr("Biblioth\u00e8que", "Library"));
    const std::size_t rows = in.library.circuits.size();
    const float row_h = std::max(ui::pt(26), ImGui::GetFrameHeight()) + ImGui::GetStyle().ItemSpacing.y;
    // An empty library counts as one row, leaving room for the notice. With rows 30 high, a
    // padding of 8 and no zoom, three circuits give 98, while ten would need 308 and are capped at
    // 200, the rest being reached by scrolling.
    const float list_h = std::min(ui::pt(200), std::max(1.0f, float(rows)) * row_h + ImGui::GetStyle().WindowPadding.y);
    if (ImGui::BeginChild("circuits_list", ImVec2(0, list_h), false)) {
        if (rows == 0) ImGui::TextDisabled("%s", tr("(aucun circuit enregistr\u00e9)", "(no circuit saved yet)"));
        for (std::size_t i = 0; i < rows; ++i) {
            // The button labels repeat on each row, so the row index makes their ids unique. The
            // same index is what the requests carry, and it is valid only for the library as drawn
            // this frame.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Button(tr("Appliquer", "Apply"))) result.apply = i;
            ImGui::SameLine();
            if (ui::icon_only_button("trash-2", ui::palette().text).clicked) result.remove = i;
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(circuit_list_label(in.library.circuits[i]).c_str());
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::Separator();

    ImGui::TextUnformatted(tr("Enregistrer le circuit courant", "Save the current circuit"));
    const char* save_text = tr("Enregistrer", "Save");
    // Estimates the save button's width (text, 14-point icon, padding and inner gap) plus the gap
    // before it, so field and button fit on one line. With 300 available and 90 reserved the field
    // gets 210; with 150 it gets the 80-point minimum instead of 60.
    const float save_w = ImGui::CalcTextSize(save_text).x + ui::pt(14) + ImGui::GetStyle().FramePadding.x * 2 +
                         ImGui::GetStyle().ItemInnerSpacing.x + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetNextItemWidth(std::max(ui::pt(80), ImGui::GetContentRegionAvail().x - save_w));
    ui::input_text("##circuit_name", tr("nom du circuit", "circuit name"), name);
    ImGui::SameLine();
    if (ui::icon_button("save", save_text).clicked) result.save = true;

    ImGui::TextUnformatted(
        fmt::format(fmt::runtime(tr("Lignes de split actives : {}", "Active split lines: {}")), in.split_lines).c_str());
    {
        // The scope object lives until the closing brace, so only this button is affected by the
        // map condition and the next one has its own.
        ui::EnableScope enabled(in.map_exists);
        if (ui::icon_button("pencil-ruler", tr("Ajouter un split (2 clics carte)", "Add a split (2 clicks on map)"))
                .clicked)
            result.add_split = true;
    }
    ImGui::SameLine();
    {
        ui::EnableScope enabled(in.split_lines > 0);
        if (ImGui::Button(tr("Effacer les splits", "Clear splits"))) result.clear_splits = true;
    }
    small_note(tr("La ligne d'arriv\u00e9e se trace via S\u00e9ance \u2192 Laps (porte GPS).",
                  "Draw the finish line via Session \u2192 Laps (GPS gate)."));
}

namespace {

struct GeorefRow {
    const char* fr;
    const char* en;
    // A pointer to member names which number of the georeference the row edits, so one loop serves
    // every row.
    double GeoTransform::*value;
    ui::DragSpec spec;
};

const GeorefRow kGeorefRows[] = {
    {"Latitude origine (\u00b0)", "Origin latitude (\u00b0)", &GeoTransform::lat0, {0.0005, -90, 90, ""}},
    {"Longitude origine (\u00b0)", "Origin longitude (\u00b0)", &GeoTransform::lon0, {0.0005, -180, 180, ""}},
    {"Rotation (\u00b0)", "Rotation (\u00b0)", &GeoTransform::rot_deg, {0.5, -360, 360, ""}},
    {"\u00c9chelle (m/unit\u00e9)", "Scale (m/unit)", &GeoTransform::scale, {0.005, 0.001, 100, ""}},
};

} // namespace

// Without a track the function returns before any field is drawn, so `result` is left unchanged as
// well.
void track_georef_body(bool has_track, GeoTransform& georef, TrackGeorefResult& result) {
    if (!has_track) {
        ImGui::TextWrapped("%s", tr("Le fichier courant n'a pas de canaux pos_x/pos_y.",
                                    "The current file has no pos_x/pos_y channels."));
        return;
    }
    ImGui::TextWrapped("%s", tr("Pose le trac\u00e9 (rep\u00e8re piste) sur la carte OSM en g\u00e9n\u00e9rant "
                                "gps_lat/gps_lng. Entrez les coordonn\u00e9es approximatives du circuit, puis ajustez "
                                "rotation et \u00e9chelle.",
                                "Places the (track-frame) trace on the OSM map by generating gps_lat/gps_lng. Enter "
                                "the circuit's approximate coordinates, then tune rotation and scale."));
    // Cell padding applies on both sides of a cell, so halves of 10 and 6 points add up to the
    // full gap between neighbours. The matching pop is outside the table block, keeping the style
    // stack balanced even when BeginTable returns false.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ui::pt(10) / 2, ui::pt(6) / 2));
    if (ImGui::BeginTable("geo_grid", 2)) {
        for (const GeorefRow& row : kGeorefRows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(row.fr, row.en));
            ImGui::TableNextColumn();
            // The widget label is the same in every row. The English text serves as id in both
            // languages, so switching language does not change a field's identity.
            ImGui::PushID(row.en);
            // The value is written straight into `georef` while dragging, and `apply` is raised on
            // each frame that changes it. A later unchanged row does not reset it.
            if (ui::drag_value("##value", georef.*row.value, row.spec)) result.apply = true;
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Separator();
    // Asks for the placement again without any value having changed.
    if (ImGui::Button(tr("Appliquer / rafra\u00eechir", "Apply / refresh"))) result.apply = true;
}

} // namespace vorn
