// The desktop's choosers and what their answers are for: opening a
// recording, saving it as QVR, the glossary's exchange file, the browsed
// folder and the QVR file whose metadata is shown.
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "app/app_open.h"
#include "base/i18n.h"
#include "core/formula/computed_channels.h"
#include "core/glossary.h"
#include "core/import/importer.h"
#include "framework/window.h"

namespace vorn {

void App::start_chooser(Result<platform::FileDialog> dialog, ChooserFor purpose) {
    if (!dialog) {
        status_.error = dialog.error().text();
        return;
    }
    chooser_.emplace(PendingChooser{std::move(dialog.value()), purpose});
}

std::optional<ChooserFor> App::pending_chooser() const {
    if (!chooser_) return std::nullopt;
    return chooser_->purpose;
}

std::vector<platform::FileFilter> recording_file_filters() {
    std::vector<platform::FileFilter> filters = {
        {tr("Enregistrements et vidéos (tous les formats lus)", "Recordings and videos (every format read)"),
         import_extensions()},
        {"CSV", {"csv"}},
        {"Cosworth PDS", {"pds"}},
        {tr("Export Pi Toolbox (MAT/ZIP)", "Pi Toolbox export (MAT/ZIP)"), {"mat", "zip"}},
        {tr("Run WinTAX (ZIP/ZTX)", "WinTAX run (ZIP/ZTX)"), {"zip", "ztx"}},
        {"MoTeC (LD)", {"ld"}},
        {tr("Sauvegarde Vorn3D (QVR)", "Vorn3D save (QVR)"), {"qvr"}},
        {tr("Vidéo GoPro / VBOX", "GoPro / VBOX video"), {}},
    };
    for (const char* e : kVideoImportExtensions) filters.back().extensions.emplace_back(e);
    return filters;
}

void App::open_file_dialog() {
    if (chooser_) return;  // one chooser at a time
    start_chooser(platform::FileDialog::open(tr("Ouvrir fichier", "Open file"), recording_file_filters()),
                  ChooserFor::OpenRecording);
}

void App::poll_file_dialog() {
    if (!chooser_) return;
    auto done = chooser_->dialog.poll();
    if (!done) {
        ui::request_repaint_after(0.1);
        return;
    }
    const ChooserFor purpose = chooser_->purpose;
    chooser_.reset();
    take_chooser_answer(purpose, *done);
}

void App::take_chooser_answer(ChooserFor purpose, const std::optional<std::filesystem::path>& answer) {
    if (!answer) {  // cancelled: nothing else happens, nor what waited for the save
        if (purpose == ChooserFor::SaveQvr && pending_leave_ && pending_leave_->save_first) pending_leave_.reset();
        if (purpose == ChooserFor::StudioExport) answer_studio_export(std::nullopt);
        return;
    }
    switch (purpose) {
    case ChooserFor::OpenRecording: request_open(*answer); break;
    case ChooserFor::SaveQvr: save_qvr_to(*answer); break;
    case ChooserFor::ImportVideo: import_video_file(*answer); break;
    case ChooserFor::CompareFile: add_compare_file(*answer); break;
    case ChooserFor::SaveLayout: save_layout_to(*answer); break;
    case ChooserFor::LoadLayout: load_layout_from(*answer); break;
    case ChooserFor::ExportGlossary: export_glossary_to(*answer); break;
    case ChooserFor::ImportGlossary: import_glossary_from(*answer); break;
    case ChooserFor::AnalysisFolder: start_folder_analysis(*answer); break;
    case ChooserFor::MergeFile: add_merge_source(*answer); break;
    case ChooserFor::BrowseFolder: list_browse_folder(*answer); break;
    case ChooserFor::QvrMetadata: show_qvr_metadata(*answer); break;
    case ChooserFor::SplatModel: splat_window_.take_dialog_answer(SplatDialog::Model, answer); break;
    case ChooserFor::SplatMetadata: splat_window_.take_dialog_answer(SplatDialog::MetadataXml, answer); break;
    case ChooserFor::SplatRecording: splat_window_.take_dialog_answer(SplatDialog::RecordOutput, answer); break;
    case ChooserFor::StudioExport: answer_studio_export(answer); break;
    }
}

namespace {
const std::vector<platform::FileFilter> kJsonFilters = {{"JSON", {"json"}}};
}

void App::save_layout_dialog() {
    if (!recording_ || chooser_) return;
    start_chooser(platform::FileDialog::save(tr("Sauver la disposition", "Save layout"), kJsonFilters,
                                             "vorn3d_layout.json"),
                  ChooserFor::SaveLayout);
}

void App::load_layout_dialog() {
    if (!recording_ || chooser_) return;
    start_chooser(platform::FileDialog::open(tr("Charger une disposition", "Load layout"), kJsonFilters),
                  ChooserFor::LoadLayout);
}

void App::save_layout_to(const std::filesystem::path& path) {
    // A failed write is said, never passed over as if the layout were saved.
    if (auto r = save_layout_file(path, build_layout_config()); !r) {
        status_.error = fmt::format(fmt::runtime(tr("Impossible d'enregistrer la disposition : {}",
                                                    "Cannot save the layout: {}")),
                                    r.error().text());
        return;
    }
    status_.error.reset();
    status_.replace(fmt::format(fmt::runtime(tr("Disposition enregistrée : {}", "Layout saved: {}")),
                                path.filename().string()),
                    false);
}

void App::load_layout_from(const std::filesystem::path& path) {
    LayoutLoad loaded = load_layout_file(path, secret_store());
    // An unreadable file leaves the layout as it was, and says why.
    if (loaded.notice) status_.error = loaded.notice->text();
    if (!loaded.layout) return;
    apply_layout(*loaded.layout);
    // What the status line said before (a layout saved, an earlier failure)
    // is no longer true of what is shown.
    if (!loaded.notice) status_.error.reset();
    status_.replace(fmt::format(fmt::runtime(tr("Disposition charg\u00e9e : {}", "Layout loaded: {}")),
                                path.filename().string()),
                    false);
    // What the layout names that this recording lacks is kept for another file, and said.
    if (recording_)
        if (auto note = channels_set_aside_note(layout_memory_)) status_.push(*note, false);
    if (recording_)
        if (auto note = formula_cycles_note(*recording_)) status_.push(note->text(), true);
}

void App::apply_glossary_dialog(const GlossaryDialogResult& r) {
    if (chooser_) return;  // one chooser at a time
    if (r.export_json)
        start_chooser(platform::FileDialog::save(tr("Exporter le glossaire", "Export the glossary"), kJsonFilters,
                                                 "glossaire.json"),
                      ChooserFor::ExportGlossary);
    else if (r.import_json)
        start_chooser(platform::FileDialog::open(tr("Importer un glossaire", "Import a glossary"), kJsonFilters),
                      ChooserFor::ImportGlossary);
}

void App::export_glossary_to(const std::filesystem::path& path) {
    if (auto r = export_glossary_file(path, channel_panel_.glossary); !r) {
        status_.error = r.error().text();
        return;
    }
    status_.error.reset();
    status_.replace(fmt::format(fmt::runtime(tr("Glossaire export\u00e9 : {}", "Glossary exported: {}")),
                                path.filename().string()),
                    false);
}

void App::import_glossary_from(const std::filesystem::path& path) {
    // All or nothing: a file that does not read whole adds no entry.
    Result<std::vector<GlossaryEntry>> entries = read_glossary_file(path);
    if (!entries) {
        status_.error = entries.error().text();
        return;
    }
    apply_glossary_entries(channel_panel_.glossary, *entries);
    status_.error.reset();
    status_.replace(fmt::format(fmt::runtime(tr("Glossaire import\u00e9 : {} ({} entr\u00e9es)",
                                                "Glossary imported: {} ({} entries)")),
                                path.filename().string(), entries->size()),
                    false);
}

void App::save_qvr() {
    if (!recording_ || chooser_) return;
    const std::vector<platform::FileFilter> filters = {{tr("Sauvegarde Vorn3D (QVR)", "Vorn3D save (QVR)"), {"qvr"}}};
    std::optional<std::filesystem::path> folder;
    if (open_path_ && open_path_->has_parent_path()) folder = open_path_->parent_path();
    start_chooser(platform::FileDialog::save(tr("Sauver fichier QVR", "Save QVR file"), filters,
                                             proposed_qvr_name(recording_->source), folder),
                  ChooserFor::SaveQvr);
}

void App::save_qvr_to(const std::filesystem::path& path) {
    if (!recording_) return;
    finish_qvr_save();  // one writer at a time; the previous file is finished first
    // The name chosen is used as it stands: no extension is added.
    saving_lap_work_ = lap_work_mark(laps_);
    // In compare mode the recording carries the comparison's scratch channels
    // (a distance back to 0 at every lap start, the deltas to the reference
    // lap): the file gets the recording as it is with comparison off.
    Dataset saved = compare_delta_inputs_.reference ? without_compare_channels(*recording_) : *recording_;
    qvr_save_ = std::make_unique<QvrSaveJob>(path, qvr_save_contents(std::move(saved), laps_, aliases_,
                                                                     video_ ? video_->qvr_link(recording_->start_utc)
                                                                            : std::nullopt));
}

void App::poll_qvr_save() {
    if (!qvr_save_) return;
    if (auto outcome = qvr_save_->poll()) {
        show_qvr_save_outcome(*outcome, qvr_save_->path());
        qvr_save_.reset();
    } else {
        ui::request_repaint_after(0.05);
    }
}

void App::finish_qvr_save() {
    if (!qvr_save_) return;
    show_qvr_save_outcome(qvr_save_->wait(), qvr_save_->path());
    qvr_save_.reset();
}

void App::show_qvr_save_outcome(const Result<void>& outcome, const std::filesystem::path& path) {
    if (!outcome) {
        status_.error = outcome.error().text();
        if (pending_leave_ && pending_leave_->save_first) pending_leave_.reset();  // the work stays, and so does the user
        return;
    }
    if (saving_lap_work_) lap_work_mark_ = *std::exchange(saving_lap_work_, std::nullopt);
    if (pending_leave_ && pending_leave_->save_first) pending_leave_->saved = true;
    status_.error.reset();
    status_.replace(fmt::format(fmt::runtime(tr("Fichier QVR enregistré : {}", "QVR file saved: {}")),
                                path.filename().string()),
                    false);
}

std::optional<std::filesystem::path> App::current_file_is_qvr() const {
    if (!recording_ || !open_path_ || !is_qvr_path(*open_path_)) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*open_path_, ec)) return std::nullopt;
    return open_path_;
}

void App::choose_browse_folder() {
    if (chooser_) return;  // one chooser at a time
    start_chooser(platform::FileDialog::folder(""), ChooserFor::BrowseFolder);
}

void App::list_browse_folder(const std::filesystem::path& folder) {
    // Reads every entry's head in this frame; the folder holds few recordings.
    browse_rows_ = list_browse_rows(folder);
    menus_.browse_folder = folder;
}

void App::pick_qvr_for_metadata() {
    if (chooser_) return;
    std::optional<std::filesystem::path> reference = meta_viewer_.path;
    if (!reference) reference = current_file_is_qvr();
    std::optional<std::filesystem::path> folder;
    if (reference && reference->has_parent_path()) folder = reference->parent_path();
    const std::vector<platform::FileFilter> filters = {{tr("Sauvegarde Vorn3D (QVR)", "Vorn3D save (QVR)"), {"qvr"}}};
    start_chooser(platform::FileDialog::open(tr("Métadonnées QVR", "QVR metadata"), filters, folder),
                  ChooserFor::QvrMetadata);
}

void App::show_qvr_metadata(const std::filesystem::path& path) { open_qvr_metadata_viewer(meta_viewer_, path); }

} // namespace vorn
