// What the folder analysis window's requests do to the application: the
// folder chooser, the scan job and its messages, the saved column widths,
// and the renames, which the open recording and video follow.
#include <imgui.h>

#include <fmt/format.h>

#include "app/app.h"
#include "base/i18n.h"
#include "core/import/folder_links.h"
#include "framework/window.h"

namespace vorn {

// The chooser opens at the folder analysed last, else beside the open recording, else with no
// starting folder. A folder that no longer exists is dropped rather than passed on.
void App::folder_analysis_dialog() {
    if (chooser_) return;  // one chooser at a time
    std::optional<std::filesystem::path> start = menus_.analysed_folder;
    if (!start && open_path_ && open_path_->has_parent_path()) start = open_path_->parent_path();
    // With an error code, is_directory returns false on an unreachable path instead of throwing.
    std::error_code ec;
    if (start && !std::filesystem::is_directory(*start, ec)) start.reset();
    start_chooser(platform::FileDialog::folder(tr("Choisir un dossier", "Choose a folder"), start),
                  ChooserFor::AnalysisFolder);
}

void App::start_folder_analysis(const std::filesystem::path& folder) {
    FolderAnalysis& s = folder_analysis_;
    // A scan still running is left to finish unheard.
    s.job = dossier::start_folder_scan_thread(folder);
    menus_.analysed_folder = folder;
    // The rows index into the result and the selection indexes into the rows, so the three are
    // cleared together.
    s.result.reset();
    s.rows.clear();
    s.selected_row.reset();
    s.status.reset();
    s.status_is_error = false;
    s.done = s.total = 0;
}

// Takes every message waiting at this frame without blocking. Progress messages overwrite one
// another, so only the latest counts are shown; the loop ends when the channel is empty, the
// worker is gone or the result has arrived.
void App::poll_folder_analysis() {
    FolderAnalysis& s = folder_analysis_;
    while (s.job) {
        dossier::FolderScanMessage m;
        const RecvStatus got = s.job->try_recv(m);
        if (got == RecvStatus::Empty) break;
        if (got == RecvStatus::Disconnected) {  // a worker that ended without its result
            s.job.reset();
            break;
        }
        if (const auto* p = std::get_if<FolderScanProgress>(&m.what)) {
            s.done = p->done;
            s.total = p->total;
            continue;
        }
        // The result is the last message wanted; dropping the receiver also ends the loop. The
        // message itself is held in `m`, so it can still be read afterwards.
        s.job.reset();
        dossier::Correspondances doc = std::move(std::get<dossier::FolderScanMessage::Finished>(m.what).result);
        s.status_is_error = false;
        // With nothing found, no links file is written, but the empty result is still stored
        // below.
        if (doc.qvr.empty() && doc.videos.empty()) {
            s.status = tr("Aucun fichier QVR ni vidéo dans ce dossier.", "No QVR file or video in this folder.");
        } else if (menus_.analysed_folder) {
            if (Result<void> saved = dossier::save_folder_links(doc, *menus_.analysed_folder); !saved) {
                s.status = saved.error().text();
                s.status_is_error = true;
            } else {
                s.status = fmt::format(
                    fmt::runtime(tr("{} lien(s) enregistré(s) dans {} : à l'ouverture d'un de ces QVR, ses vidéos "
                                    "seront proposées.",
                                    "{} link(s) saved in {}: opening one of these QVR files will offer its videos.")),
                    doc.liens.size(), dossier::kLinksFileName);
            }
        }
        // The rows are built before `doc` is moved into the state, since it can't be relied on
        // afterwards.
        s.rows = dossier::folder_links_rows(doc);
        s.selected_row.reset();
        s.result = std::move(doc);
    }
    // Without input ImGui may not draw another frame, and messages are only read while drawing, so
    // a running scan asks for one every 0.1 s.
    if (s.job) ui::request_repaint_after(0.1);
}

// Renames through the core, then rebuilds the rows from the result and walks the renamed pairs, so
// that an open recording or video keeps pointing at its file. Nothing changes when the core
// returns no outcome.
void App::apply_folder_table_action(const FolderTableAction& action) {
    FolderAnalysis& s = folder_analysis_;
    if (!menus_.analysed_folder || !s.result) return;
    const std::filesystem::path& folder = *menus_.analysed_folder;
    const auto out = dossier::apply_folder_rename(folder, *s.result, action.row, action.naming);
    if (!out) return;
    s.rows = dossier::folder_links_rows(*s.result);
    s.status = out->status;
    s.status_is_error = out->status_is_error;
    for (const auto& [from, to] : out->renamed) {
        const std::filesystem::path old_path = folder / from, new_path = folder / to;
        // The recording's own source is compared separately, as it may differ from the open path.
        // Preferences are saved only after all the paths are updated.
        if (open_path_ && dossier::paths_equal(*open_path_, old_path)) {
            open_path_ = new_path;
            if (recording_ && dossier::paths_equal(recording_->source, old_path)) recording_->source = new_path.string();
            last_file_ = new_path.string();
            save_preferences();
        }
        if (!video_) continue;
        // The window follows its file; the proxy search is done again, since
        // the proxy is renamed with its video.
        if (dossier::paths_equal(video_->path, old_path)) {
            video_->path = new_path;
            video_->lrv_proxy = {};
        } else if (video_->lrv_proxy.path && dossier::paths_equal(*video_->lrv_proxy.path, old_path)) {
            // Here the proxy itself was renamed, so its remembered path no longer leads to a file.
            video_->lrv_proxy = {};
        }
    }
}

// Messages are read first so the window shows the newest state. Requests are carried out once the
// window is drawn, because a rename or a new scan replaces the rows the table has been reading.
void App::draw_folder_analysis() {
    poll_folder_analysis();
    FolderAnalysis& s = folder_analysis_;
    const FolderAnalysisRequests req = show_folder_analysis_window(menus_.folder_analysis_open, s, menus_.analysed_folder);
    // Saved once the drag is over, not on every frame of it.
    if (req.widths)
        if (auto w = folder_widths_to_save(s.column_widths, *req.widths, ImGui::IsAnyMouseDown())) {
            // Stored before saving, so the next frame compares against the new widths and does not
            // save again.
            s.column_widths = *w;
            save_preferences();
        }
    if (req.action) apply_folder_table_action(*req.action);
    if (req.run_again && menus_.analysed_folder) start_folder_analysis(*menus_.analysed_folder);
    if (req.choose_folder) folder_analysis_dialog();
}

} // namespace vorn
