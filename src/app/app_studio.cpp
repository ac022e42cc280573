// The video studio in the per-frame update: its window, the laps, time and
// video it is given, the library's saving, and the export it asks for.
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "app/app.h"
#include "app/studio_window.h"
#include "base/i18n.h"
#include "framework/dialog_size.h"
#include "gpu/gl_api.h"
#include "studio/studio_export_gl.h"
#include "video_window/video_tick.h"

namespace vorn {

namespace {

constexpr auto kStudioSaveDelay = std::chrono::seconds(1);

// Returns void so that callers can refuse and leave in one return statement. The message stays in
// export_status until another refusal replaces it or an export starts and clears it.
void studio_refuse(studio::StudioState& s, Msg why) { s.export_status = studio::StudioState::ExportStatus{std::move(why), true}; }

// The export's short "not found", unless the user's own ffmpeg was refused:
// then the message names it and says why.
Msg studio_no_ffmpeg_message() {
    const auto refused = video::refused_user_ffmpeg(video::process_ffmpeg_search());
    return refused ? video::no_ffmpeg_message(refused) : Msg{"ffmpeg introuvable.", "ffmpeg not found."};
}

// The directions of the layout's video elements, in layout order.
std::vector<ViewAngles> studio_view_angles(const studio::MiseEnPage& layout) {
    std::vector<ViewAngles> out;
    // Other kinds of element are skipped, so positions in the result count video elements alone: a
    // layout of one text and two videos gives two entries.
    for (const studio::Element& e : layout.elements)
        if (const auto* v = std::get_if<studio::Video>(&e.contenu)) out.push_back(ViewAngles{v->lacet, v->tangage, v->champ});
    return out;
}

} // namespace

// Catches what the delayed save has not written: a change still waiting out its second, or one
// made since the last comparison. With no snapshot and nothing dirty, the library on disk is left
// alone.
App::~App() {
    if (studio_.dirty_since || (studio_seen_ && !same_as_saved(*studio_seen_, studio_))) save_studio();
}

void App::open_studio() {
    // Loading again while open would replace the library in memory, along with edits not yet
    // saved.
    if (studio_open_) return;
    studio::LibraryLoad load = studio::load_studio_library();
    studio_.library = std::move(load.library);
    if (load.notice) studio_.library_notice = load.notice;
    // A layout left from an earlier opening is kept; an opening layout is picked just when there
    // are no elements.
    if (studio_.current.elements.empty())
        studio_.current = studio::opening_layout(studio_.library, recording_ ? &*recording_ : nullptr);
    // Taken after the load and the choice of layout, so that neither counts as a change to save.
    studio_seen_ = studio_saved(studio_);
    studio_open_ = true;
}

void App::save_studio() {
    (void)studio::save_studio_library(studio_);  // a failure stays in the studio's notice
    studio_seen_ = studio_saved(studio_);
}

double App::studio_time() const {
    // A NaN frame time means there is no frame to go by; the cursor then gives the time, converted
    // from the displayed recording to the source one.
    if (video_ && !std::isnan(video_->last_frame_time))
        return data_time_of(*video_, video_tick_recording(), video_->last_frame_time);
    return displayed_to_source(cursor_time_);
}

bool App::studio_gl_available() const {
    // When set, the probe's answer replaces the real test for a graphics context.
    if (studio_gl_probe_) return studio_gl_probe_();
    return gpu::gl_api() && gpu::gl_current_context();
}

void App::step_studio() {
    // Polled before the test on the window, so an export goes on and is finished off after the
    // studio is closed.
    poll_studio_export();
    if (!studio_open_) {
        if (video_ && video_->extra_views) video_->set_extra_views(std::nullopt);
        if (studio_.dirty_since) save_studio();
        return;
    }
    // Exclusions made for one split do not carry over to another: going from 8 laps to 9 ticks
    // them all again. This must precede studio_laps, which reads the exclusions.
    if (studio_.known_lap_count != laps_.laps.size()) {
        studio_.excluded_laps.clear();
        studio_.known_lap_count = laps_.laps.size();
    }
    const Dataset* rec = recording_ ? &*recording_ : nullptr;
    const studio::StudioLaps laps = studio_laps(laps_.laps, studio_.excluded_laps, video_.has_value());
    studio_.refresh_track(rec, channel_revision_);
    const double time = studio_time();
    // Set before the window body is drawn, so an angle edited in this frame reaches the video on
    // the next one.
    if (video_) video_->set_extra_views(studio_view_angles(studio_.current));

    bool export_requested = false;
    bool open = true;
    const std::string title = std::string(tr("Studio vidéo", "Video studio")) + "###studio_video";
    ui::next_dialog_size(title.c_str(), ImVec2(1180, 700));
    // Centred the first time: it nearly fills the screen.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f),
                            ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    // Begin returns false for a collapsed window, yet end_dialog must still run, as ImGui needs an
    // End for each Begin.
    if (ImGui::Begin(title.c_str(), &open)) {
        const StudioWindowInputs in{laps, rec, video_ ? &*video_ : nullptr, video_ && video_->spherical, time};
        studio_window_body(studio_, in, export_requested);
    }
    ui::end_dialog(open);

    // Saved one second after the last change, and at once when the window closes.
    const studio::Instant now = studio_clock_();
    // The comparison is with the state last seen, not last saved, so each further change moves
    // dirty_since forward. Changes at 0 s and 0.8 s lead to one save, after 1.8 s.
    if (!studio_seen_ || !same_as_saved(*studio_seen_, studio_)) {
        studio_seen_ = studio_saved(studio_);
        studio_.dirty_since = now;
    } else if (studio_.dirty_since && now - *studio_.dirty_since > kStudioSaveDelay) {
        save_studio();
    }
    if (!open) {
        studio_open_ = false;
        save_studio();
        if (video_) video_->set_extra_views(std::nullopt);
    }
    // Acted on after the window is ended, as it may open a file chooser.
    if (export_requested) request_studio_export();
}

void App::poll_studio_export() {
    if (!studio_export_) return;
    ui::request_repaint_after(0.2);  // the progress moves while the user does nothing
    // False means the export is still running. Once it reports its end, dropping the run is what
    // lets request_studio_export accept another.
    if (!studio_export_->poll(studio_)) return;
    studio_export_.reset();
    studio_.export_cancel.reset();
    studio_.export_started.reset();
}

// First half of an export: checks what it needs, works out the range and opens the chooser.
// answer_studio_export does the rest when the user has picked a file.
void App::request_studio_export() {
    if (studio_export_) return;  // one export at a time
    studio::StudioState& s = studio_;
    if (!video_) return studio_refuse(s, Msg{"Pas de vidéo dans la séance.", "No video in the session."});
    if (!studio_gl_available())
        return studio_refuse(s, Msg{"Carte graphique indisponible.", "Graphics card unavailable."});
    if (!video::cached_ffmpeg_location()) return studio_refuse(s, studio_no_ffmpeg_message());
    // From 0 to the largest double stands for the whole video. It also applies when laps are
    // chosen as the range but the recording has none.
    StudioExportAsk ask{0.0, std::numeric_limits<double>::max(), studio_export_name(video_->path)};
    if (s.library.export_.plage == studio::Plage::Tours && !laps_.laps.empty()) {
        const std::optional<TickedSpan> span = ticked_laps_span(laps_.laps, s.excluded_laps);
        if (!span) return studio_refuse(s, Msg{"Aucun tour coché.", "No lap ticked."});
        const TickRecording rec = video_tick_recording();
        // Lap times are on the recording's timeline, while the export range is counted in the
        // video's own time.
        ask.start = video_time_of(*video_, rec, span->start);
        ask.end = video_time_of(*video_, rec, span->end);
    }
    if (chooser_) return;  // one chooser at a time
    std::optional<std::filesystem::path> folder;
    if (video_->path.has_parent_path()) folder = video_->path.parent_path();
    Result<platform::FileDialog> dialog = platform::FileDialog::save(
        tr("Exporter la vidéo du studio", "Export the studio video"), {{"MP4", {"mp4"}}}, ask.proposed, folder);
    if (!dialog) return studio_refuse(s, dialog.error());
    // Stored once the dialog exists, so a chooser that fails to open leaves no request behind.
    studio_export_ask_ = std::move(ask);
    chooser_.emplace(PendingChooser{std::move(dialog.value()), ChooserFor::StudioExport});
}

void App::answer_studio_export(const std::optional<std::filesystem::path>& answer) {
    // Taken out before any test, so a cancelled chooser cannot leave its range for a later answer.
    std::optional<StudioExportAsk> ask = std::exchange(studio_export_ask_, std::nullopt);
    // The video is tested again because it may have been closed while the chooser was open.
    if (!answer || !ask || !video_ || studio_export_) return;  // cancelled: nothing is said
    studio::StudioState& s = studio_;
    if (same_file(*answer, video_->path))
        return studio_refuse(s, Msg{"Le fichier exporté ne peut pas remplacer la vidéo d'origine.",
                                    "The export cannot replace the original video."});
    const std::optional<std::filesystem::path> ffmpeg = video::cached_ffmpeg_location();
    if (!ffmpeg) return studio_refuse(s, studio_no_ffmpeg_message());
    Result<std::shared_ptr<ui::HiddenGlContext>> gl = studio::make_export_gl_context();
    if (!gl) return studio_refuse(s, Msg{"Carte graphique indisponible.", "Graphics card unavailable."});

    studio::StudioExportJob job;
    job.video_path = video_->path;
    job.video_utc_start = video_->epoch_utc;
    job.video_offset_s = video_->offset_s;
    job.view_rotation = video_->view_rotation();
    // Only what the export reads: copying the whole recording here would hold
    // the window for as long as its every channel takes to copy.
    if (recording_)
        job.recording = std::make_shared<const Dataset>(
            studio::studio_export_recording(*recording_, s.current, s.track_channels, s.library.canaux_gpmf));
    job.ffmpeg_path = *ffmpeg;
    job.output_path = *answer;
    // The job gets its own copy of the layout and settings, so edits made in the studio during the
    // export do not alter it.
    job.layout = s.current;
    job.overlay_inputs = {s.track_points, s.track_channels, s.auto_ranges};
    job.range_start = ask->start;
    job.range_end = ask->end;
    job.settings = s.library.export_;
    job.gpmf_channels = s.library.canaux_gpmf;
    job.renderer = studio::gl_export_renderer_factory(gl.value());

    s.export_status.reset();
    s.export_done = s.export_total = 0;
    s.export_started = std::chrono::steady_clock::now();
    // Shared between the studio state and the run, so that raising it on one side is seen on the
    // other. It must exist before the run is built.
    s.export_cancel = std::make_shared<std::atomic<bool>>(false);
    studio_export_ = std::make_unique<StudioExportRun>(std::move(job), std::move(gl.value()), s.export_cancel);
}

} // namespace vorn
