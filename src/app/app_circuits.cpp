// The circuits library and the track placement as the application hosts
// them: the two windows, what their requests change once drawn, the
// placement of a pos_x/pos_y track on the map and the writing of the library.
#include <imgui.h>

#include <algorithm>
#include <iterator>

#include "app/app.h"
#include "app/circuits_dialog.h"
#include "base/i18n.h"
#include "core/geo/track_georef.h"
#include "framework/dialog_size.h"
#include "map/map_state.h"

namespace vorn {

void App::draw_circuit_dialogs() {
    if (menus_.track_georef_open) {
        const bool has_track = recording_ && has_local_track(*recording_);
        TrackGeorefResult r;
        // The window's identity is its title, in the language of the moment.
        const char* title = tr("Recaler la position sur la carte", "Georeference position on map");
        ui::next_dialog_size(title, ImVec2(340, 420));
        if (ImGui::Begin(title,
                         &menus_.track_georef_open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize))
            track_georef_body(has_track, track_georef_, r);
        ui::end_dialog(menus_.track_georef_open);
        if (r.apply && has_track) apply_track_georef();
    }
    if (menus_.circuits_window_open) {
        const Tab& tab = ws_.tabs[ws_.active];
        const CircuitsDialogInput input{circuits_, laps_.split_lines.size(), recording_ && tab.map};
        CircuitsDialogResult r;
        bool open = true;
        ui::next_dialog_size("Circuits###circuits", ImVec2(440, 420));
        if (ImGui::Begin("Circuits###circuits", &open, ImGuiWindowFlags_NoCollapse))
            circuits_dialog_body(input, menus_.circuit_name_input, r);
        ui::end_dialog(open);
        apply_circuits_dialog(r);
        if (!open) menus_.circuits_window_open = false;
    }
}

void App::apply_circuits_dialog(const CircuitsDialogResult& r) {
    if (r.apply) apply_circuit(*r.apply);  // an index past the end does nothing
    if (r.remove && *r.remove < circuits_.circuits.size()) {
        circuits_.circuits.erase(circuits_.circuits.begin() + std::ptrdiff_t(*r.remove));
        write_circuit_library();
    }
    if (r.save) {
        const CircuitSetup setup{laps_.settings.gate, laps_.split_lines, track_georef_};
        switch (save_current_circuit(circuits_, menus_.circuit_name_input, recording_ ? &*recording_ : nullptr, setup)) {
        case CircuitSaveOutcome::BlankName: break;
        case CircuitSaveOutcome::NoTrack: status_.error = circuit_no_track_message().text(); break;
        case CircuitSaveOutcome::Saved:
            status_.error.reset();
            write_circuit_library();
            break;
        }
    }
    if (r.add_split && recording_) {
        if (const auto& map = ws_.tabs[ws_.active].map) map->placing_split = true;
    }
    if (r.clear_splits) laps_.split_lines.clear();
}

void App::write_circuit_library() {
    const auto path = circuits_file_path();
    if (!path) return;  // no home folder: there is no library file either
    // The user must not believe saved a circuit that the next start will not have.
    if (auto written = save_circuit_library(circuits_, *path); !written)
        status_.error = tr("Biblioth\u00e8que de circuits non enregistr\u00e9e : ", "Circuits library not written: ") +
                        written.error().text();
}

void App::apply_track_georef() {
    if (!recording_) return;
    std::optional<std::vector<DerivedChannel>> channels = georef_gps_channels(*recording_, track_georef_);
    if (!channels || !store_derived(std::move(*channels))) return;
    rebuild_map_tracks();
    Tab& active = ws_.tabs[ws_.active];
    if (!active.map)
        active.map = std::make_shared<map::MapState>(map::MapState::make_auto(*displayed_recording(), ws_.window_counter++));
}

void App::rebuild_map_tracks() {
    // The lap view is a copy of the recording: it takes the new positions too.
    rebuild_lap_view();
    const Dataset* shown = displayed_recording();
    for (Tab& tab : ws_.tabs) {
        if (!tab.map) continue;
        tab.map->sync_gps_channels(*shown);
        tab.map->rebuild_track(*shown);
    }
}

void App::install_rtk_channels(std::vector<RtkChannel> channels) {
    if (!recording_) return;
    std::vector<RtkChannel> kept = channels;
    if (!store_derived(std::move(channels))) return;
    rtk_channels_ = std::move(kept);
    // A map already on the corrected pair would otherwise keep the old track.
    rebuild_map_tracks();
}

} // namespace vorn
