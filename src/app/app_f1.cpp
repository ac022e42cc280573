// The F1 download dialog in the application: its window, the chain of list
// downloads that follows its pickers, and the cars received, which become
// the recording (the first, when none is open) or compared files.
#include <imgui.h>

#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/app.h"
#include "app/compare_actions.h"
#include "base/i18n.h"
#include "framework/dialog_size.h"
#include "framework/window.h"

namespace vorn {
namespace {

constexpr double kListPollS = 0.15;
constexpr double kDownloadPollS = 0.2;

} // namespace

void App::start_loading_f1_meetings() {
    f1_.start_loading_meetings(f1_client_);
    menus_.f1_meetings_loading = true;
    menus_.f1_meetings = 0;
}

void App::draw_f1_dialog() {
    if (!menus_.f1_dialog_open) return;
    const F1Pickers before = f1_pickers(f1_);
    const std::string title =
        std::string(tr("Télécharger des données F1 (OpenF1)", "Download F1 data (OpenF1)")) + "###f1_dialog";
    ui::next_dialog_size(title.c_str(), ImVec2(460, 420));
    if (ImGui::Begin(title.c_str(), &menus_.f1_dialog_open)) show_f1_dialog_body(f1_);
    ui::end_dialog(menus_.f1_dialog_open);
    f1_follow_pickers(f1_, before, f1_client_);
    if (std::exchange(f1_.download_requested, false)) f1_start_download(f1_, f1_client_);
}

void App::poll_f1_jobs() {
    if (f1_poll_lists(f1_)) ui::request_repaint_after(kListPollS);
    menus_.f1_meetings = f1_.meetings.size();
    menus_.f1_meetings_loading = f1_.meetings_job.has_value();
    // Read even with the window closed: the download outlives it.
    while (f1_.download_job) {
        F1DownloadMessage msg;
        const RecvStatus got = f1_.download_job->try_recv(msg);
        if (got == RecvStatus::Empty) {
            ui::request_repaint_after(kDownloadPollS);
            return;
        }
        if (got == RecvStatus::Disconnected) {
            f1_.download_job.reset();
            return;
        }
        if (auto* car = std::get_if<std::unique_ptr<OpenF1DriverData>>(&msg)) {
            ++f1_.loaded_count;
            // An earlier car's failure stays in view: the first car installed
            // as the recording starts the status line afresh.
            std::optional<std::string> failure;
            if (status_.message_is_error) failure = status_.message;
            install_f1_car(std::move(**car));
            if (failure && !(status_.message_is_error && status_.message == failure)) status_.push(*failure, true);
        } else if (const Msg* error = std::get_if<Msg>(&msg)) {
            status_.replace(error->text(), true);  // the next cars still come
        } else {
            f1_.status = fmt::format(fmt::runtime(tr("Terminé : {} voiture(s).", "Done: {} car(s).")), f1_.loaded_count);
            f1_.download_job.reset();
        }
    }
}

void App::install_f1_car(OpenF1DriverData car) {
    if (!recording_) {
        install_recording(std::move(car.dataset));
        if (!car.laps.empty()) {
            // The service's laps become cuts at their starts and the last one's end.
            for (const Lap& lap : car.laps) laps_.settings.manual.push_back(lap.start);
            laps_.settings.manual.push_back(car.laps.back().end);
            recompute_laps();
        }
        // The library circuit named like the session's circuit gives the
        // finish line and splits (and, where it carries one, the track's
        // place on the map).
        if (std::optional<std::size_t> found = circuits_.find(car.circuit)) apply_circuit(*found);
        rebind_all_window_curves([](Dataset&) {});
    } else {
        CompareFile f;
        f.recording = std::move(car.dataset);
        carry_recording_settings(f.recording, *recording_);
        f.laps = std::move(car.laps);
        f.keep_laps = !f.laps.empty();  // the service's laps, not a re-split
        f.name = car.label;
        compare_.files.push_back(std::move(f));
        recompute_laps();
    }
    compare_.mode = true;
}

} // namespace vorn
