// The terrain elevation along the track: its start, its answer and its menu;
// and the rebinding of every window around a channel install.
#include <imgui.h>

#include "app/app.h"
#include "app/elevation_menu.h"
#include "base/i18n.h"
#include "framework/labels.h"
#include "framework/menu.h"
#include "framework/window.h"

namespace vorn {

namespace {

// Gets terrain elevation along the track from a chosen source and installs it as the "altitude"
// channel. The menu starts a job, poll_elevation_job has to be called repeatedly to collect its
// answer, and the heights are then both written to the recording and kept in elevation_values_.
// Also here is rebind_all_window_curves, the wrapper that other channel installs go through. This
// table feeds the menu and elevation_source_entries.
constexpr ElevationMenuEntry kElevationSources[] = {
    {"Open-Meteo \u2014 Copernicus 90 m (mondial, bonne dispo)", "Open-Meteo \u2014 Copernicus 90 m (global, good uptime)",
     ElevationSource::OpenMeteo},
    {"OpenTopoData \u2014 SRTM 30 m (mondial)", "OpenTopoData \u2014 SRTM 30 m (global)", ElevationSource::Srtm30m},
    {"OpenTopoData \u2014 EU-DEM 25 m (Europe)", "OpenTopoData \u2014 EU-DEM 25 m (Europe)", ElevationSource::Eudem25m},
};

constexpr double kPollRepaintS = 0.15;

} // namespace

void App::rebind_all_window_curves(const std::function<void(Dataset&)>& install) {
    if (!recording_) return;
    // Names must be read before install runs: it may move channel indices, and the old ones would
    // then lead to the wrong names.
    const WorkspaceCurveNames names = workspace_curve_names(ws_, *recording_);
    install(*recording_);
    // Counts up on every install, even one that changes nothing, such as the empty callback
    // install_f1_car passes.
    ++channel_revision_;
    rebind_workspace_curves(ws_, *recording_, names, layout_memory_);
    if (laps_.view) rebuild_lap_view();
}

void App::start_track_elevation(ElevationSource source) {
    if (!recording_) return;
    std::optional<TrackElevationInput> input = track_elevation_input(*recording_, source);
    // Returning here leaves a job already running untouched, since it is dropped further down.
    if (!input) {
        status_.error = tr("Canaux gps_lat / gps_lng absents.", "Channels gps_lat / gps_lng are missing.");
        return;
    }
    status_.error.reset();
    elevation_job_.reset();  // an earlier job's answer is not wanted any more
    // The reset above destroys the old job before this one is built; assignment alone would build
    // the new one first and let the two overlap.
    elevation_job_ = std::make_unique<TrackElevationJob>(std::move(*input), elevation_client_);
}

void App::poll_elevation_job() {
    if (!elevation_job_) return;
    bool gone = false;
    // Three outcomes: an answer, no answer yet, or no answer with gone set, in which case the job
    // is dropped without a message.
    std::optional<Result<TrackElevation>> answer = elevation_job_->poll(gone);
    if (!answer) {
        if (gone) elevation_job_.reset();
        else ui::request_repaint_after(kPollRepaintS);
        return;
    }
    elevation_job_.reset();
    // The optional was tested above; this tests the Result inside it, which holds either heights
    // or an error.
    if (!*answer) {
        const Msg& m = answer->error();
        status_.error = is_english() ? "Elevation: " + m.en : "Altitude : " + m.fr;
        return;
    }
    TrackElevation heights = std::move(*answer).value();
    status_.error.reset();
    rebind_all_window_curves([&](Dataset& rec) { rec.upsert_virtual_channel("altitude", heights.values, heights.time, ""); });
    // Moved only after the install, whose callback reads heights. install_fusion_output uses the
    // kept copy later.
    elevation_values_ = std::move(heights);
}

// The "altitude" channel already in the recording is not removed here.
void App::forget_track_elevation() {
    elevation_job_.reset();
    elevation_values_.reset();
}

std::span<const ElevationMenuEntry> elevation_source_entries() { return kElevationSources; }

void elevation_source_menu_ui(App& app) {
    ui::menu_section_label(tr("Source d'\u00e9l\u00e9vation (DEM)", "Elevation source (DEM)"));
    for (const ElevationMenuEntry& e : kElevationSources) {
        const char* label = tr(e.fr, e.en);
        app.note_menu_item(label, true);
        if (ImGui::Button(label)) {
            app.start_track_elevation(e.source);
            ImGui::CloseCurrentPopup();
        }
    }
}

void elevation_menu_row_ui(App& app, bool has_gps) {
    // While a job runs, a disabled row replaces the submenu, so no second source can be picked
    // from here.
    if (app.elevation_job_running()) {
        const char* label = tr("Altitude\u2026  (en cours)", "Elevation\u2026  (running)");
        app.note_menu_item(label, false);
        ui::EnableScope scope(false);
        (void)ui::menu_item("mountain", label);
        return;
    }
    const char* label = tr("Altitude (terrain)", "Elevation (terrain)");
    app.note_menu_item(label, has_gps);
    // Must stay alive until the submenu has been drawn, as it governs the enabled state for this
    // whole block.
    ui::EnableScope scope(has_gps);
    if (ui::begin_icon_submenu("mountain", label)) {
        elevation_source_menu_ui(app);
        ui::end_icon_submenu();
    }
}

} // namespace vorn
