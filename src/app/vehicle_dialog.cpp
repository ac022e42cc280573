// The vehicle profile dialog: the car's figures of the quasi-static model,
// each held within its range, and the request to compute the channels.
#include <imgui.h>

#include <cfloat>
#include <string_view>

#include "app/dialog_text.h"
#include "app/session_dialogs.h"
#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/inputs.h"
#include "framework/keys.h"

namespace vorn {
namespace {

// One line of the dialog. `figure` is a pointer to member, so the constant table below can serve
// whichever VehicleConfig is being edited. `tip_fr` alone decides whether there is a tooltip, so
// both tip texts must be set or null together.
struct VehicleRow {
    const char* fr;
    const char* en;
    double VehicleConfig::*figure;
    ui::DragSpec spec;
    const char* tip_fr;  // null: no tooltip
    const char* tip_en;
};

// Rows appear in this order. The spec reads drag speed, minimum, maximum, suffix: the mass moves
// by 5 per step between 100 and 5000 kg. A new figure needs only a new row here, with an English
// label that no other row uses.
const VehicleRow kRows[] = {
    {"Masse en ordre de marche", "Running mass", &VehicleConfig::mass_kg, {5, 100, 5000, " kg"},
     "V\u00e9hicule complet, pilote et essence compris", "Complete car, driver and fuel included"},
    {"Empattement", "Wheelbase", &VehicleConfig::wheelbase_m, {0.01, 1, 5, " m"}, nullptr, nullptr},
    {"Voie moyenne", "Average track", &VehicleConfig::track_m, {0.01, 0.8, 3, " m"}, nullptr, nullptr},
    {"Hauteur du centre de gravit\u00e9", "CG height", &VehicleConfig::cg_height_m, {0.01, 0.1, 1.5, " m"},
     "Commande le report de charge : plus c'est haut, plus la voiture transf\u00e8re",
     "Drives load transfer: the higher, the more the car transfers"},
    {"Masse sur le train avant", "Front mass share", &VehicleConfig::front_mass_pct, {0.5, 20, 80, " %"}, nullptr,
     nullptr},
    {"Adh\u00e9rence de r\u00e9f\u00e9rence", "Reference grip", &VehicleConfig::grip_g, {0.05, 0.3, 3, " g"},
     "Sert de 100 % au canal \u00ab grip_use \u00bb : l'acc\u00e9l\u00e9ration maximale que la voiture peut tenir",
     "Used as 100 % by the \u201cgrip_use\u201d channel: the peak acceleration the car can hold"},
};

// The row's label in its 190 × 18-point cell, centred on the line.
void label_cell(std::string_view text) {
    // The position is saved before Dummy moves the cursor on. Dummy reserves the fixed cell so
    // that the fields line up whatever the label's length, and the text goes through the draw
    // list, which leaves the layout alone. In a cell 22 high with a 14 font, the text starts 4
    // below the top.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = std::max(ui::pt(18), ImGui::GetFrameHeight());
    ImGui::Dummy(ImVec2(ui::pt(190), h));
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + (h - ImGui::GetFontSize()) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
}

} // namespace

// Edits go straight into `vehicle`, with no copy to cancel back to. `result.close` is overwritten
// on each call, while `result.compute` is only ever raised, so the caller has to start it at
// false.
void vehicle_dialog_body(VehicleConfig& vehicle, VehicleDialogResult& result) {
    result.close = ui::escape_closes_window();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Nom", "Name"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ui::input_text("##vehicle_name", nullptr, vehicle.name);
    ImGui::Separator();
    for (const VehicleRow& row : kRows) {
        // The drag fields share the id "##figure", so each row needs its own scope. The English
        // label serves in both languages, which keeps the ids stable when the language changes.
        ImGui::PushID(row.en);
        label_cell(tr(row.fr, row.en));
        ImGui::SameLine();
        ui::drag_value("##figure", vehicle.*row.figure, row.spec);
        // IsItemHovered refers to the last item submitted, so this has to follow the drag field
        // directly.
        if (row.tip_fr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(row.tip_fr, row.tip_en));
        ImGui::PopID();
    }
    ImGui::Separator();
    small_note(tr("Canaux cr\u00e9\u00e9s : grip_use (%), load_fl/fr/rl/rr (kg), load_front (%), et dbeta_dt (\u00b0/s) si "
                  "un lacet est mesur\u00e9. Mod\u00e8le quasi statique (sans suspension ni a\u00e9ro) : \u00e0 lire en "
                  "comparaison, pas en absolu.",
                  "Channels created: grip_use (%), load_fl/fr/rl/rr (kg), load_front (%), and dbeta_dt (\u00b0/s) when "
                  "a yaw rate is available. Quasi-static model (no suspension, no aero): read it comparatively, not "
                  "absolutely."));
    ImGui::Dummy(ImVec2(0, ui::pt(4)));
    // Only flags the request; the computation is left to the caller.
    if (ui::icon_button("sigma", tr("Calculer les canaux", "Compute the channels")).clicked) result.compute = true;
}

} // namespace vorn
