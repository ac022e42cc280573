// The session's dialogs hosted by the application: laps, aliases, glossary,
// split confirmation, the engine-speed analyser, the vehicle profile and the
// closing of the session. Each result is carried out once, after its window.
#include "app/session_dialogs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/app.h"
#include "base/i18n.h"
#include "framework/dialog_size.h"

namespace vorn {

namespace {

// A titled, movable window whose close control clears `open`; its identity
// does not change with the language.
template <class F>
void dialog_window(const char* fr, const char* en, const char* id, ImVec2 size, bool& open, F&& body) {
    const std::string title = std::string(tr(fr, en)) + "###" + id;
    ui::next_dialog_size(title.c_str(), size);
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) body();
    ui::end_dialog(open);
}

} // namespace

void sort_and_thin_cuts(std::vector<double>& cuts) {
    std::sort(cuts.begin(), cuts.end());
    std::vector<double> kept;
    kept.reserve(cuts.size());
    for (double t : cuts)
        if (kept.empty() || std::abs(t - kept.back()) >= 1e-6) kept.push_back(t);
    cuts = std::move(kept);
}

void App::draw_profile_and_close_dialogs() {
    if (menus_.vehicle_dialog_open) {
        VehicleDialogResult r;
        dialog_window("Profil v\u00e9hicule", "Vehicle profile", "vehicle_profile", ImVec2(360, 420),
                      menus_.vehicle_dialog_open, [&] { vehicle_dialog_body(vehicle_, r); });
        apply_vehicle_dialog(r);
    }
    if (menus_.close_session_open) {
        const CloseSessionInput input{
            recording_ && open_path_ ? open_path_->filename().string() : std::string(), compare_.files.size(),
            video_.has_value()};
        CloseSessionResult r;
        bool open = true;
        dialog_window("Fermer la s\u00e9ance", "Close the session", "close_session", ImVec2(480, 420), open,
                      [&] { close_session_body(input, menus_.close_reset_layout, r); });
        if (!open) r.cancelled = true;  // closing the window counts as cancelling
        apply_close_session(r);
    }
    draw_unsaved_laps_dialog();
}

void App::draw_session_dialogs() {
    if (menus_.laps_dialog_open) {
        const std::optional<Lap0Config> lap0_before = laps_.settings.lap0;
        LapsDialogResult r;
        dialog_window("Laps (d\u00e9coupe)", "Laps (split)", "laps_dialog", ImVec2(430, 420), menus_.laps_dialog_open,
                      [&] { laps_dialog_body(*this, r); });
        apply_laps_dialog(lap0_before, r);
    }
    if (menus_.aliases_window_open) {
        AliasesDialogResult r;
        dialog_window("Alias de canaux", "Channel aliases", "aliases", ImVec2(560, 420), menus_.aliases_window_open,
                      [&] { aliases_dialog_body(recording_ ? &*recording_ : nullptr, aliases_, r); });
        apply_aliases_dialog(r);
    }
    if (menus_.glossary_window_open) {
        GlossaryDialogResult r;
        dialog_window("Glossaire des canaux", "Channel glossary", "glossary", ImVec2(560, 460),
                      menus_.glossary_window_open, [&] {
                          glossary_dialog_body(recording_ ? &*recording_ : nullptr, channel_panel_.glossary,
                                               glossary_dialog_, r);
                      });
        apply_glossary_dialog(r);
    }
    if (menus_.split_confirm_open) {
        SplitConfirmResult r;
        bool open = true;
        const std::vector<double> listed = split_marks_listed();
        dialog_window("Valider la d\u00e9coupe", "Confirm split", "split_confirm", ImVec2(340, 420), open,
                      [&] { split_confirm_body(listed, r); });
        if (!open && !r.confirmed) r.cancelled = true;  // closing the window counts as cancelling
        apply_split_confirmation(r);
    }
    if (sound_analyser_.open) {
        dialog_window("Estimateur de r\u00e9gime", "Engine speed estimator", "analyseur_spectre_son",
                      ImVec2(520, 320), sound_analyser_.open, [&] { rpm_estimator_body(*this); });
    }
}

void App::apply_laps_dialog(const std::optional<Lap0Config>& lap0_before, const LapsDialogResult& r) {
    if (r.close) menus_.laps_dialog_open = false;
    // The preferences hold the lap-0 detection: written once when it changed.
    if (laps_.settings.lap0 != lap0_before) save_preferences();
    if (r.laps_changed) recompute_laps();
    // The lap table lists the recording's times; the windows may show the joined laps.
    if (r.zoom) set_windows_x_range(source_to_displayed(r.zoom->first), source_to_displayed(r.zoom->second));
}

void App::apply_aliases_dialog(const AliasesDialogResult& r) {
    if (!r.applied) return;
    if (recording_) {
        // Applying aliases adds and removes channels: every curve follows its channel by name.
        const WorkspaceCurveNames names = workspace_curve_names(ws_, *recording_);
        rebuild_alias_channels();
        rebind_workspace_curves(ws_, *recording_, names, layout_memory_);
    }
    recompute_laps();
}

std::vector<double> App::split_marks_listed() const {
    std::vector<double> marks = menus_.split_marks;
    // In compare mode a mark is a time of the compared laps, which names no
    // place of the file: the dialog lists where each cut lands, as applying
    // maps it. Outside compare mode the marks stay on the axis shown.
    if (compare_.mode)
        for (double& t : marks) t = displayed_to_source(t);
    return marks;
}

void App::apply_split_confirmation(const SplitConfirmResult& r) {
    if (r.confirmed) {
        const std::vector<double> marks = std::exchange(menus_.split_marks, {});
        if (recording_) {
            for (double t : marks) laps_.settings.manual.push_back(displayed_to_source(t));
            sort_and_thin_cuts(laps_.settings.manual);
            recompute_laps();
        }
        menus_.split_confirm_open = false;
        menus_.split_mode = false;
    } else if (r.cancelled) {
        menus_.split_confirm_open = false;  // the marks and split mode stay: Enter shows them again
    }
}

void App::apply_vehicle_dialog(const VehicleDialogResult& r) {
    if (r.close) menus_.vehicle_dialog_open = false;
    if (r.compute) add_vehicle_dynamics_channels();
}

void App::apply_close_session(const CloseSessionResult& r) {
    if (r.confirmed) {
        close_session(menus_.close_reset_layout);
        menus_.close_session_open = false;
        status_.replace(tr("S\u00e9ance ferm\u00e9e.", "Session closed."), false);
    } else if (r.cancelled) {
        menus_.close_session_open = false;
    }
}

} // namespace vorn
