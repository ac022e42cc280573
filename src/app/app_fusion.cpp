// The fusion in the application: the dock beside the channel list, the run
// it asks for on a thread of its own with its progress on the status line,
// and the install of the run's channels in place of the previous ones.
#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/fusion_window.h"
#include "base/i18n.h"
#include "framework/keys.h"
#include "framework/window.h"

namespace vorn {

namespace {

constexpr float kFusionDockWidth = 380.0f;
constexpr double kFusionPollRepaintS = 0.1;

bool is_fusion_progress(const StatusTexts& status) {
    return status.message && (status.message->starts_with("Fusion :") || status.message->starts_with("Fusion:"));
}

} // namespace

void App::draw_fusion_dock() {
    if (!menus_.fusion_dock_open || !recording_ || !fusion_) return;
    bool run = false, close = false;
    panels_.show({"fusion_dock", ui::PanelEdge::Left, true, kFusionDockWidth, 96.0f, ui::PanelMargins{12, 12, 6, 6}, 8},
                 [&] {
                     // Opened, the dock takes the keyboard, and Escape closes it as its
                     // close cross does (a list open in it closes first).
                     if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
                     if (ui::escape_closes_window()) close = true;
                     run = fusion_dock_content_ui(menus_.fusion_step, close, *recording_, *fusion_,
                                                  fusion_fault_ ? &*fusion_fault_ : nullptr);
                 });
    if (close) menus_.fusion_dock_open = false;
    if (run) {
        fusion_run_requested_ = true;
        forget_connected_fusion_inputs(layout_memory_, *fusion_);
    }
}

void App::start_requested_fusion_run() {
    if (!fusion_run_requested_) return;
    fusion_run_requested_ = false;
    if (!recording_ || !fusion_) return;
    // A run still going was made from older settings: it is dropped.
    fusion_job_.reset();
    fusion_job_ = std::make_unique<FusionJob>(fusion_inputs_of(*recording_, *fusion_), *fusion_);
    status_.replace(std::string(tr("Fusion : calcul\u2026", "Fusion: computing\u2026")), false);
    ui::request_repaint_after(kFusionPollRepaintS);
}

void App::poll_fusion_job() {
    if (!fusion_job_) return;
    std::optional<FusionOutput> out = fusion_job_->poll();
    if (!out) {
        const int percent = int(fusion_job_->fraction() * 100.0);
        status_.replace(fmt::format(fmt::runtime(tr("Fusion : calcul\u2026 {} %", "Fusion: computing\u2026 {}%")),
                                    percent),
                        false);
        ui::request_repaint_after(kFusionPollRepaintS);
        return;
    }
    fusion_job_.reset();
    if (is_fusion_progress(status_)) status_.replace(std::nullopt, false);
    install_fusion_output(std::move(*out));
}

void App::finish_fusion_run() {
    start_requested_fusion_run();
    if (!fusion_job_) return;
    std::optional<FusionOutput> out = fusion_job_->wait();
    fusion_job_.reset();
    if (is_fusion_progress(status_)) status_.replace(std::nullopt, false);
    if (out) install_fusion_output(std::move(*out));
}

void App::install_fusion_output(FusionOutput out) {
    if (!recording_) return;
    // A run that makes nothing leaves the previous channels and every curve
    // as they were, and says why: otherwise the old result would pass for
    // the new settings'.
    if (out.channels.empty()) {
        const Msg reason = out.empty_reason.value_or(Msg{"aucun canal calculé", "no channel computed"});
        status_.error = is_english() ? "Fusion: " + reason.en : "Fusion : " + reason.fr;
        return;
    }
    status_.error.reset();
    fusion_fault_ = std::move(out.fault);
    if (fusion_fault_) {
        // Channels a filter could not finish, or made from inputs that look
        // mis-scaled, are no success: said as an error, here and in the
        // dock, with what else the run has to say.
        std::optional<Msg> said = fusion_fault_;
        if (out.note) {
            said->fr += " ; " + out.note->fr;
            said->en += "; " + out.note->en;
        }
        status_.error = is_english() ? "Fusion: " + said->en : "Fusion : " + said->fr;
    } else if (out.note) {
        status_.replace(is_english() ? "Fusion: " + out.note->en : "Fusion : " + out.note->fr, false);
    }
    const TrackElevation* elevation = elevation_values_ ? &*elevation_values_ : nullptr;
    // Every tab is rebound, not only the live windows: the others hold
    // channel indices that the install moves too.
    rebind_all_window_curves([&](Dataset& rec) {
        install_fusion_channels(rec, std::move(out.channels), elevation, rtk_channels_);
    });
    refit_fixed_scales(false);
}

void App::forget_fusion_run() {
    fusion_job_.reset();
    fusion_fault_.reset();
    fusion_run_requested_ = false;
    rtk_channels_.clear();
}

} // namespace vorn
