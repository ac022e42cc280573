// The engine-speed estimate from the application's side: the per-frame step
// that follows the option and the settings, the install of "RPM_VIDEO", and
// the Channels menu's "Estimation du régime" submenu.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/rpm_menu.h"
#include "base/i18n.h"
#include "core/formula/computed_channels.h"
#include "framework/fonts.h"
#include "framework/menu.h"
#include "framework/window.h"
#include "video_window/lrv_proxy.h"

namespace vorn {

namespace {

constexpr double kSettleS = 0.4;       // settings must be still this long before a new computation
constexpr double kRpmPollRepaintS = 0.1;  // the job is polled at least ten times a second

// Steady clock, so a change of the system time cannot shorten or stretch the settling wait. Just
// differences between two readings mean something.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The file whose sound is analysed: the one the video window decodes. A 360
// video's proxy is searched for once and kept in the window, not every frame.
std::optional<std::filesystem::path> sound_source(std::optional<VideoWindow>& video) {
    if (!video) return std::nullopt;
    // The flag is set together with the result, so a search that finds no proxy is not repeated on
    // the next frame either.
    if (video->spherical && !video->lrv_proxy.searched) video->lrv_proxy = LrvCache{true, find_lrv_proxy(video->path)};
    return video->decode_source();
}

} // namespace

// The key is noted as done when the computation is asked for, not when it ends: the following
// frames then see their settings as handled and do not ask again. rpm_result_ is left alone, so
// the channel of the previous estimate stays in place until a new track replaces it.
void App::request_engine_speed_start(const std::string& key) {
    rpm_pending_key_.reset();
    rpm_done_key_ = key;
    rpm_failed_ = false;
    sound_.rpm_job = rpm_job::Requested{};  // a running job is stopped and its result never read
}

// Clears the keys along with the result, so the next step that has a source and a recording finds
// no done key and starts at once, without the settling wait. The channel itself is not touched
// here: the caller that switches the estimate off removes it first.
void App::forget_engine_speed() {
    rpm_done_key_.reset();
    rpm_pending_key_.reset();
    rpm_result_.reset();
    rpm_failed_ = false;
    engine_speed_applied_.reset();
    // The status line is emptied just when a job was under way. This runs on each step while the
    // estimate is off, and would otherwise wipe messages that have nothing to do with the sound.
    if (!sound_.job_idle()) {
        sound_.rpm_job = rpm_job::Idle{};  // stops the worker; its progress text goes too
        status_.replace(std::nullopt, false);
    }
}

// Called again and again, it does a little each time: decides whether a computation is due, then
// either keeps the channel up to date (job idle) or polls the running job. The early returns come
// after the extraction call, so the analyser window gets its sound even with the estimate off or
// no recording open.
void App::step_engine_speed() {
    // The analyser window shows the sound whether or not the estimate is on:
    // while it is open the decoding goes on, drained here every frame.
    const std::optional<std::filesystem::path> source = sound_source(video_);
    if (sound_analyser_.open) ensure_sound_extraction(sound_, source);
    if (!sound_analyser_.estimer_regime) {
        // The lookup comes first so that the curves are rebound once, on the step that removes the
        // channel, and not on each later step with the option off.
        if (recording_ && recording_->find_channel(kRpmChannel))
            rebind_all_window_curves([](Dataset& rec) { remove_rpm_channel(rec); });
        forget_engine_speed();
        return;
    }
    // Without a recording the estimate has nowhere to go: a closed session
    // stops it silently, and the next recording starts afresh.
    if (!recording_) {
        forget_engine_speed();
        return;
    }

    // Without a source no new job is asked for, but one already running is still polled below; its
    // result is then dropped by the check on the source.
    if (source) {
        const double now = rpm_clock_ ? rpm_clock_() : steady_seconds();
        const std::string key = rpm_settings_key(*source, recording_->source, sound_analyser_);
        // Settings back to those last computed cancel the wait: a value moved and put back within
        // 0.4 s reruns nothing.
        if (key == rpm_done_key_) {
            rpm_pending_key_.reset();
            // Starts again when the key was handled but left nothing behind. For example, settings
            // change during the first job, its track is dropped as out of date, then the settings
            // come back. A failed analysis is excluded, or it would be retried without end.
            if (!rpm_result_ && !recording_->find_channel(kRpmChannel) && !rpm_failed_ && sound_.job_idle())
                request_engine_speed_start(key);
        } else if (key == rpm_pending_key_) {
            // With a pending key noted at 10.0 s, a frame at 10.3 s asks for a repaint in 0.1 s,
            // and the computation starts from 10.4 s on. Without that repaint an idle window might
            // not draw again to notice the end of the wait.
            if (now - rpm_pending_since_ >= kSettleS) request_engine_speed_start(key);
            else ui::request_repaint_after(kSettleS - (now - rpm_pending_since_));
        } else if (!rpm_done_key_) {
            request_engine_speed_start(key);  // the first estimate starts at once
        } else {
            // A key that differs from the pending one restarts the wait, so dragging a setting
            // does not launch a computation for each value passed through.
            rpm_pending_key_ = key;
            rpm_pending_since_ = now;
            ui::request_repaint_after(kSettleS);
        }
    }

    if (sound_.job_idle()) {
        // Also reached when no analysis is needed, which is how a new cylinder count is applied to
        // the frequencies already held.
        apply_engine_speed_channel();
        return;
    }
    RpmUpdate update = update_rpm_from_sound(sound_, sound_analyser_, source);
    if (const Msg* err = std::get_if<Msg>(&update)) {
        status_.replace(std::nullopt, false);
        // Keeps the restart test above from trying the same key again; request_engine_speed_start
        // lowers the flag when other settings are computed.
        rpm_failed_ = true;
        status_.error = fmt::format(fmt::runtime(tr("Analyse du son impossible : {}", "Sound analysis impossible: {}")),
                                    err->text());
    } else if (RpmTrack* track = std::get_if<RpmTrack>(&update)) {
        status_.replace(std::nullopt, false);
        // A result for other settings, another video or recording (or none) is not this session's.
        const bool current = source && video_ && recording_ &&
                             rpm_done_key_ == rpm_settings_key(*source, recording_->source, sound_analyser_);
        // Leaves rpm_result_ and the installed channel as they were.
        if (!current) return;
        // The track's times are moved onto the recording's timeline here, with the video offset in
        // force when the result arrives. The frequencies are kept raw, so the cylinder count can
        // change later without losing them.
        rpm_result_ = RpmTrack{rpm_times_in_session(std::move(track->times), video_->offset_s, video_->epoch_utc,
                                                    recording_->start_utc),
                               std::move(track->frequencies)};
        // Without this reset, an unchanged cylinder count and an old channel still present would
        // make the call below return early and keep the old values.
        engine_speed_applied_.reset();
        apply_engine_speed_channel();
    } else {
        if (const std::optional<float> p = sound_.extraction_progress())
            status_.replace(fmt::format(fmt::runtime(tr("Estimation du régime : lecture de la bande son\u2026 {:.0f} %",
                                                        "Engine speed estimate: reading the sound track\u2026 {:.0f}%")),
                                        static_cast<double>(*p) * 100.0),
                            false);
        else
            status_.replace(tr("Estimation du régime : calcul\u2026", "Engine speed estimate: computing\u2026"), false);
        // Nothing else may cause a redraw while the job works, and the job advances on screen
        // through these polls.
        ui::request_repaint_after(kRpmPollRepaintS);
    }
}

// Turns the kept frequencies into the channel for the current cylinder count. By the four-stroke
// rule in the tooltip below, 100 Hz gives 3000 rpm with 4 cylinders and 2000 with 6.
void App::apply_engine_speed_channel() {
    if (!sound_analyser_.estimer_regime || !rpm_result_ || !recording_) return;
    const std::uint32_t cylinders = sound_analyser_.cylindres;
    // Both tests are needed: the count alone would miss a channel that has since gone from the
    // recording.
    if (engine_speed_applied_ == cylinders && recording_->find_channel(kRpmChannel)) return;
    // Channels are removed and replaced inside this call so that the window curves are bound again
    // to the changed recording.
    rebind_all_window_curves([&](Dataset& rec) {
        remove_legacy_rpm_channels(rec);
        rec.upsert_virtual_channel(kRpmChannel, engine_speed_values(rpm_result_->frequencies, cylinders),
                                   rpm_result_->times, kRpmUnit);
        // Comes after the upsert, so that what is recomputed sees the new engine speed and not the
        // previous one.
        recompute_virtual_channels(rec);
    });
    engine_speed_applied_ = cylinders;
}

bool cylinders_row_ui(std::uint32_t& cylinders) {
    ImGui::Dummy(ImVec2(22, 0));
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Cylindres", "Cylinders"));
    ImGui::SameLine();
    // The clamp applies to the displayed copy: a stored 0 shows as 1, and the setting itself is
    // written only when the user edits the field.
    int v = static_cast<int>(std::clamp<std::uint32_t>(cylinders, 1, 16));
    ImGui::SetNextItemWidth(ui::pt(60));
    // At 0.1 per pixel, ten pixels of drag change the count by one. AlwaysClamp holds typed values
    // to 1 to 16 as well.
    const bool changed = ImGui::DragInt("##cylindres", &v, 0.1f, 1, 16, "%d", ImGuiSliderFlags_AlwaysClamp);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Moteur 4 temps : régime = fréquence × 120 / cylindres (× 30 pour un 4 cylindres).",
                                   "Four-stroke engine: speed = frequency × 120 / cylinders (× 30 for four cylinders)."));
    if (changed) cylinders = static_cast<std::uint32_t>(std::clamp(v, 1, 16));
    return changed;
}

// Writes the choices straight into the analyser's settings and starts nothing itself;
// step_engine_speed reads them and acts.
void rpm_from_sound_menu_ui(App& app) {
    AnalyseurConfig& cfg = app.sound_analyser();
    const char* label = tr("Estimer le régime par le son", "Estimate engine speed from sound");
    app.note_menu_item(label, true);
    const ui::Response row = ui::menu_check("gauge", label, cfg.estimer_regime);
    if (row.hovered)
        ImGui::SetTooltip(
            "%s",
            tr("Canal « RPM_VIDEO » (tr/min), calculé d'office dès qu'une vidéo avec bande son est dans la séance : "
               "pour chaque fréquence de la plage étudiée, un peigne harmonique mesure si le son porte ses multiples ; "
               "la suite de fréquences la plus plausible sur toute la piste (sans saut au-delà du saut max.) donne le "
               "régime, × 120 / nombre de cylindres (moteur 4 temps).",
               "Channel RPM_VIDEO (rpm), computed automatically as soon as a video with a sound track is in the "
               "session: for each frequency of the studied range, a harmonic comb measures whether the sound carries "
               "its multiples; the most plausible sequence of frequencies over the whole track (no jump beyond the "
               "max. jump) gives the engine speed, × 120 / number of cylinders (four-stroke engine)."));
    // The menu stays open so that the option can be toggled twice in a row.
    if (row.clicked) cfg.estimer_regime = !cfg.estimer_regime;
    cylinders_row_ui(cfg.cylindres);
    ImGui::Separator();
    const bool has_video = app.has_video();
    const char* estimator = tr("Estimateur de régime…", "Engine speed estimator…");
    app.note_menu_item(estimator, has_video);
    ui::EnableScope scope(has_video);
    const ui::Response open_row = ui::menu_item("audio-waveform", estimator);
    if (has_video && open_row.hovered)
        ImGui::SetTooltip("%s", tr("Fenêtre flottante : le spectre du son à l'instant du curseur, ou un rainfall des "
                                   "dernières secondes, et les réglages de l'estimation (plage étudiée, saut max., "
                                   "taille de FFT). Changer un réglage relance le calcul du régime.",
                                   "Floating window: the sound spectrum at the cursor, or a rainfall of the last "
                                   "seconds, and the estimate's settings (studied range, max. jump, FFT size). "
                                   "Changing a setting reruns the engine speed estimate."));
    // ImGui reports a disabled item as not hovered unless this flag is given, so the reason for
    // the greyed entry would never show.
    if (!has_video && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr("Demande une vidéo dans la séance (Fichier → Importer vidéo…)",
                                   "Needs a video in the session (File → Import video…)"));
    if (open_row.clicked) {
        app.open_engine_speed_estimator();
        ImGui::CloseCurrentPopup();
    }
}

// Besides showing the window, this flag makes step_engine_speed keep the sound extraction going,
// even with the estimate switched off.
void App::open_engine_speed_estimator() { sound_analyser_.open = true; }

void engine_speed_menu_row_ui(App& app) {
    app.note_menu_item(tr("Estimation du régime", "Engine speed estimate"), true);
    app.open_submenu_if_forced("speed", tr("Estimation du régime", "Engine speed estimate"));
    if (ui::begin_icon_submenu("gauge", tr("Estimation du régime", "Engine speed estimate"))) {
        rpm_from_sound_menu_ui(app);
        ui::end_icon_submenu();
    }
}

} // namespace vorn
