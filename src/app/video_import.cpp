// A video's telemetry joining the session: the import chooser, the clock
// comparison with the open recording, the two video questions, the video
// slot, and closing the session.
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "base/i18n.h"
#include "core/formula/computed_channels.h"
#include "core/import/folder_links.h"
#include "core/import/folder_table.h"
#include "core/import/linked_video_lookup.h"
#include "core/import/merge.h"

namespace vorn {

void App::import_video_dialog() {
    if (chooser_) return;  // one chooser at a time
    platform::FileFilter filter{tr("Vidéo GoPro / VBOX", "GoPro / VBOX video"), {}};
    for (const char* e : kVideoImportExtensions) filter.extensions.emplace_back(e);
    start_chooser(platform::FileDialog::open(tr("Importer vidéo (GoPro / VBOX)", "Import video (GoPro / VBOX)"), {filter}),
                  ChooserFor::ImportVideo);
}

void App::import_video_file(const std::filesystem::path& path) {
    Result<VideoTelemetry> read = read_video_telemetry(path.string());
    if (!read) {
        status_.error = read.error().text();
        return;
    }
    VideoTelemetry telemetry = std::move(read.value());
    const std::string name = video_file_name(path);
    const bool vbox = is_vbo_path(path);
    if (vbox && prefs_.vbo_utc_offset_h != 0) {
        shift_telemetry_clock(telemetry, prefs_.vbo_utc_offset_h);
    }
    if (auto parked = park_if_disjoint(recording_ ? &*recording_ : nullptr, telemetry, name, vbox)) {
        pending_video_import_ = std::move(parked);  // a previous one is dropped
        status_.error.reset();
        return;
    }
    add_video_telemetry(std::move(telemetry), name);
}

void App::open_video_recording(const std::filesystem::path& path) {
    Result<VideoTelemetry> read = read_video_telemetry(path.string());
    if (!read) {
        status_.error = read.error().text();  // the open recording stays as it was
        return;
    }
    VideoTelemetry telemetry = std::move(read.value());
    if (is_vbo_path(path) && prefs_.vbo_utc_offset_h != 0) shift_telemetry_clock(telemetry, prefs_.vbo_utc_offset_h);
    add_video_telemetry(std::move(telemetry), video_file_name(path), true);
}

void App::add_video_telemetry(VideoTelemetry telemetry, const std::string& video_name, bool replace) {
    std::optional<VideoPlacement> link = std::move(telemetry.video);
    const std::size_t channels = telemetry.dataset.channels.size();
    // The reader's notices (a log cut short) stay on the line after the import message below.
    const std::vector<std::string> warnings = telemetry.dataset.warnings;
    const bool has_clock = telemetry.dataset.start_utc.has_value();
    if (!recording_ || replace) {
        // Named by its file like any opened recording: the close dialog shows
        // it and the next start reopens it.
        const std::filesystem::path path(telemetry.dataset.source);
        install_recording(std::move(telemetry.dataset));
        if (!path.empty()) {
            open_path_ = path;
            open_meta_ = detect_file_meta(path);
            last_file_ = path.string();
            save_preferences();
        }
    } else {
        MergeSource source;
        source.name = video_source_name(telemetry.dataset);
        source.dataset = std::move(telemetry.dataset);
        source.file_name = video_name;
        merge_sources_.push_back(std::move(source));
        menus_.merge_window_open = true;
    }
    // A new window even on the file already loaded: the telemetry says
    // afresh where the video sits.
    if (link) video_ = VideoWindow::create(*link);
    else video_.reset();
    status_.error.reset();
    status_.replace(video_import_message(video_name, channels, has_clock, link), false);
    for (const std::string& w : warnings) status_.keep(w);
}

void App::attach_linked_video(const VideoLookup& lookup) {
    if (!lookup.found) {
        if (video_) return;
        status_.push(fmt::format(fmt::runtime(tr("vidéo « {} » introuvable dans le dossier du fichier",
                                                 "video \u201c{}\u201d not found in the file's folder")),
                                 lookup.expected_name),
                     true);
        return;
    }
    const VideoSource& found = *lookup.found;
    const std::filesystem::path path(found.path);
    if (video_ && same_video_file(video_->path, path) && video_->spherical == found.is_360) {
        // The same file, maybe by another path: the window keeps its player,
        // views and clock under the path it decodes; only where the video
        // sits on the data's timeline is taken from the link. (Told 360 now
        // and flat before, its views would mean something else: a new window.)
        video_->epoch_utc = found.utc_start;
        video_->offset_s = found.offset_s;
    } else {
        video_ = VideoWindow::create(found);
    }
    status_.push(fmt::format(fmt::runtime(tr("vidéo associée : « {} »", "linked video: \u201c{}\u201d")),
                             path.filename().string()),
                 false);
}

void App::push_gopro_merged(std::size_t count) {
    if (count == 0) return;
    status_.push(fmt::format(fmt::runtime(tr("{} canaux de la GoPro ({}\u2026)", "{} GoPro channels ({}\u2026)")), count,
                             "GoPro:"),
                 false);
}

void App::offer_linked_videos(const std::filesystem::path& qvr_path, const std::vector<dossier::LinkedVideo>& linked,
                              const std::optional<VideoLookup>& lookup) {
    if (linked.empty()) return;
    const std::optional<VideoPlacement> found = lookup ? lookup->found : std::nullopt;
    LinkedVideoChoice choice;
    choice.recording_name = qvr_path.filename().string();
    for (const dossier::LinkedVideo& v : linked) {
        LinkedVideoCandidate c;
        c.name = v.element.fichier;
        c.path = v.path.string();
        c.span_text = dossier::time_source_label(v.element);
        if (found && dossier::paths_equal(found->path, v.path)) {
            // The video the file was saved with keeps the offset saved with it.
            c.video = *found;
            if (!choice.chosen) choice.chosen = choice.candidates.size();
        } else {
            // Paired by the analysis through its own clock: it sits where that clock says.
            c.video.utc_start = v.element.debut_utc;
        }
        c.video.path = c.path;
        choice.candidates.push_back(std::move(c));
    }
    if (!choice.chosen) choice.chosen = 0;
    linked_video_choice_ = std::move(choice);
}

void App::open_linked_video_choice(const std::optional<LinkedVideoCandidate>& choice) {
    if (!choice) return;
    VideoPlacement video = choice->video;
    video.path = choice->path;
    video.is_360 = is_360_video_path(choice->path);
    attach_linked_video(VideoLookup{video, choice->name});
    if (!recording_) return;
    Result<std::vector<Channel>> channels = read_gopro_channels(video, recording_->start_utc);
    if (!channels) return;  // a video without telemetry is linked all the same
    const std::size_t count = channels->size();
    rebind_all_window_curves([&](Dataset& ds) {
        ds.upsert_channels(std::move(*channels));
        recompute_virtual_channels(ds);
    });
    recompute_laps();
    push_gopro_merged(count);
}

void App::close_session(bool reset) {
    recording_.reset();
    forget_track_elevation();
    forget_fusion_run();
    rtk_window_.forget_session();
    open_path_.reset();
    // The lap settings stay: the next recording's installation resets them.
    LapConfig settings = std::move(laps_.settings);
    laps_ = LapState{};
    laps_.settings = std::move(settings);
    shared_x_range_.reset();
    compare_ = CompareState{};
    menus_.split_mode = false;
    menus_.split_confirm_open = false;
    menus_.split_marks.clear();
    menus_.current_circuit_name.clear();
    menus_.merge_window_open = false;
    merge_sources_.clear();
    video_.reset();
    pending_video_import_.reset();
    linked_video_choice_.reset();
    alias_channel_names_.clear();
    cursor_time_ = 0.0;
    status_.error.reset();
    status_.keep_only({});  // the closed recording's warnings go with it
    last_file_.reset();
    save_preferences();
    if (reset) {
        reset_tabs();
        ws_.window_counter = 0;
        focused_pane_.reset();
        maximized_pane_.reset();
    }
    refresh_curves();
}

void App::answer_video_import(NoOverlapAnswer answer) {
    if (!pending_video_import_ || answer == NoOverlapAnswer::None) return;
    PendingVideoImport p = std::move(*pending_video_import_);
    pending_video_import_.reset();
    if (answer == NoOverlapAnswer::CorrectAndMerge) {
        shift_telemetry_clock(p.telemetry, p.shift);
        // The telemetry was read with the saved offset already applied: the
        // dialog's offset is a correction on top of it, so the total is kept.
        if (p.is_vbox && p.remember_offset) {
            prefs_.vbo_utc_offset_h += p.shift;
            save_preferences();
        }
        add_video_telemetry(std::move(p.telemetry), p.video_name);
        if (status_.message)
            *status_.message += fmt::format(fmt::runtime(tr(" Horloge décalée de {:+} h.", " Clock shifted by {:+} h.")),
                                            p.shift);
    } else if (answer == NoOverlapAnswer::LoadVideo) {
        // The session closes: unsaved lap work is asked about first, as
        // before any other file replaces the recording.
        if (lap_work_unsaved()) pending_leave_ = PendingLeave{.open = std::nullopt, .video = std::move(p)};
        else load_parked_video(std::move(p));
    }
    // KeepData: the record is dropped.
}

void App::load_parked_video(PendingVideoImport parked) {
    close_session(false);
    add_video_telemetry(std::move(parked.telemetry), parked.video_name);
}

void App::answer_linked_video(bool confirmed, bool closed) {
    if (!linked_video_choice_ || (!confirmed && !closed)) return;
    LinkedVideoChoice c = std::move(*linked_video_choice_);
    linked_video_choice_.reset();
    if (!confirmed) return;  // closed: the question is dropped
    std::optional<LinkedVideoCandidate> picked;
    if (c.chosen && *c.chosen < c.candidates.size()) picked = c.candidates[*c.chosen];
    open_linked_video_choice(picked);
}

void App::draw_video_dialogs() {
    if (pending_video_import_) answer_video_import(no_overlap_dialog(*pending_video_import_));
}

void App::draw_linked_video_choice() {
    if (!linked_video_choice_) return;
    bool closed = false;
    const bool confirmed = linked_video_dialog(*linked_video_choice_, closed);
    answer_linked_video(confirmed, closed);
}

} // namespace vorn
