// The merge window's hosting: the window itself, the files added as sources,
// and what its requests do to the sources and the open recording.
#include <imgui.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "app/app_open.h"
#include "base/i18n.h"
#include "core/import/importer.h"
#include "core/import/merge_layout.h"
#include "core/import/video_import.h"
#include "core/import/video_telemetry.h"
#include "framework/dialog_size.h"

namespace vorn {

std::filesystem::path App::merge_base_path() const {
    if (open_path_) return *open_path_;
    // A recording that did not come from open_file (a video's telemetry, a
    // download) is named by the source text it carries.
    if (recording_) return std::filesystem::path(recording_->source);
    return {};
}

MergeBase App::merge_base() const {
    if (!recording_) return {};
    return MergeBase{merge_base_path().filename().string(), recording_->start_utc};
}

void App::draw_merge_dialog() {
    if (!menus_.merge_window_open) return;
    MergeRequests requests;
    const std::string title = std::string(tr("Fusionner des fichiers", "Merge files")) + "###merge_files";
    ui::next_dialog_size(title.c_str(), ImVec2(560, 420));
    if (ImGui::Begin(title.c_str(), &menus_.merge_window_open))
        show_merge_dialog_body(merge_base(), merge_sources_, status_.error, requests);
    ui::end_dialog(menus_.merge_window_open);
    apply_merge_requests(requests);
}

void App::apply_merge_requests(const MergeRequests& r) {
    if (r.remove && *r.remove < merge_sources_.size())
        merge_sources_.erase(merge_sources_.begin() + static_cast<std::ptrdiff_t>(*r.remove));
    if (r.tz && r.tz->source < merge_sources_.size()) shift_merge_source(r.tz->source, r.tz->hours);
    if (r.add) merge_add_file_dialog();
    if (r.merge) merge_pending_sources();
    if (r.close) menus_.merge_window_open = false;
}

void App::shift_merge_source(std::size_t index, double hours) {
    MergeSource& s = merge_sources_[index];
    shift_utc_hours(s.dataset, hours);
    // A VBOX logger keeps its clock error: the next log read is corrected too.
    if (is_vbo_path(s.file_name)) {
        prefs_.vbo_utc_offset_h += hours;
        save_preferences();
    }
    status_.replace(fmt::format(fmt::runtime(tr("Horloge de \u00ab {} \u00bb d\u00e9cal\u00e9e de {:+} h.",
                                                "Clock of \u201c{}\u201d shifted by {:+} h.")),
                                s.name, hours),
                    false);
}

void App::merge_add_file_dialog() {
    if (chooser_) return;  // one chooser at a time
    start_chooser(platform::FileDialog::open(tr("Ajouter un fichier", "Add a file"), recording_file_filters()),
                  ChooserFor::MergeFile);
}

void App::add_merge_source(const std::filesystem::path& path) {
    // A VBOX log or a GoPro clip joins through its telemetry reader, not the CSV one.
    Result<LoadedFile> read = load_file(path.string(), ImportScope::RecordingsAndVideos);
    if (!read) {
        status_.error = read.error().text();
        return;
    }
    MergeSource s;
    s.dataset = std::move(read->dataset);
    s.name = sanitize_source_name(path.stem().string());
    s.file_name = path.filename().string();
    // What the reader could not take (a cut last line) is said now: the
    // merged recording carries only the merge's own notes.
    for (const std::string& w : s.dataset.warnings) status_.keep(w);
    merge_sources_.push_back(std::move(s));
    status_.error.reset();
}

void App::merge_pending_sources() {
    menus_.merge_window_open = false;
    if (!recording_) return;  // the sources wait for a recording
    const std::filesystem::path base_path = merge_base_path();
    // The windows of the recording merged: taken while it is still open.
    LayoutConfig layout = build_layout_config();
    std::vector<MergeSource> all;
    all.reserve(merge_sources_.size() + 1);
    MergeSource base;
    base.dataset = std::move(*recording_);
    recording_.reset();
    const std::string stem = base_path.stem().string();
    base.name = stem.empty() ? std::string("base") : sanitize_source_name(stem);
    base.file_name = base_path.filename().string();
    all.push_back(std::move(base));
    std::move(merge_sources_.begin(), merge_sources_.end(), std::back_inserter(all));
    merge_sources_.clear();

    Result<MergeResult> merged = summarize_merge(all);
    if (!merged) {
        // Everything goes back as it was: the recording, and the sources with
        // their names, clock corrections and offsets, so the user can fix the
        // cause and merge again.
        recording_ = std::move(all.front().dataset);
        std::move(all.begin() + 1, all.end(), std::back_inserter(merge_sources_));
        status_.error = merged.error().text();
        return;
    }
    // Its channels now carry its source name: the windows follow them.
    carry_layout_to_merge(layout, all.front().dataset, merged->source_names.front());
    Dataset ds = std::move(merged->dataset);
    // Shown on the status line: what the readers left out of the merged files
    // (still unread), then the merge's own notes.
    ds.warnings = status_.kept;
    for (std::string& n : merged->notes)
        if (std::find(ds.warnings.begin(), ds.warnings.end(), n) == ds.warnings.end()) ds.warnings.push_back(std::move(n));
    // No file path: the merge is saved as QVR by the user.
    install_recording(std::move(ds), std::nullopt, std::move(layout));
}

} // namespace vorn
