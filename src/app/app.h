#pragma once
// The application state: owns the open recording, its laps, the tabs and the
// status texts, and runs the per-frame update on the UI thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/channel_panel.h"
#include "app/circuits_dialog.h"
#include "app/compare_actions.h"
#include "app/compare_deltas.h"
#include "app/compare_entries.h"
#include "app/f1_dialog.h"
#include "app/floating.h"
#include "app/folder_analysis.h"
#include "app/palette_entries.h"
#include "app/lap_panel.h"
#include "app/lap_state.h"
#include "app/map_inputs.h"
#include "app/maptiler_dialog.h"
#include "app/layout_apply.h"
#include "app/layout_autosave.h"
#include "app/leave_guard.h"
#include "app/menus.h"
#include "app/merge_dialog.h"
#include "app/qvr_save.h"
#include "app/rtk_window.h"
#include "app/session_dialogs.h"
#include "app/status.h"
#include "app/studio_host.h"
#include "app/video_dialogs.h"
#include "app/workspace.h"
#include "core/dataset.h"
#include "core/analysis/derived_store.h"
#include "core/analysis/sound_analyser.h"
#include "core/analysis/vehicle.h"
#include "core/geo/circuits.h"
#include "core/geo/track_elevation.h"
#include "core/import/folder_browse.h"
#include "core/import/folder_links.h"
#include "core/import/linked_video_lookup.h"
#include "core/import/merge.h"
#include "core/import/video_import.h"
#include "core/qvr/qvr_meta_view.h"
#include "core/secret_store.h"
#include "core/video/ffmpeg_locate.h"
#include "core/docs/channel_doc.h"
#include "core/docs/prefs_doc.h"
#include "core/formula/vchan_form.h"
#include "core/fusion/fusion_install.h"
#include "core/fusion/fusion_run.h"
#include "framework/panels.h"
#include "framework/texture.h"
#include "framework/window.h"
#include "platform/file_dialog.h"
#include "video_window/video_window.h"
#include "app/video_hosting.h"
#include "video_window/video_tick.h"
#include "view3d/scene3d_window.h"
#include "view3d/splat_window.h"

namespace vorn {

// What the answer of the pending file or folder chooser is for.
enum class ChooserFor : std::uint8_t { OpenRecording, SaveQvr, ImportVideo, CompareFile, SaveLayout, LoadLayout,
                                       ExportGlossary, ImportGlossary, AnalysisFolder, MergeFile, BrowseFolder,
                                       QvrMetadata, SplatModel, SplatMetadata, SplatRecording, StudioExport };

// One frame's results of the bar's lap strip.
struct LapStripClick {
    bool all = false;      // the "All" button
    std::size_t lap = 0;   // else this lap's button
};
struct LapStripResults {
    std::optional<LapStripClick> strip_click;
    std::optional<std::pair<std::size_t, std::uint8_t>> marker_choice;  // lap, marker byte
};

// What the menus drew in the last frame (the developer tool prints it).
struct MenuTrace {
    std::vector<std::string> titles;
    std::vector<std::pair<std::string, bool>> items;  // label, enabled
    std::vector<std::size_t> selected;                // indexes into items of the highlighted rows
};

class App : public ui::AppObject {
public:
    // Builds the state from the preferences read at start-up, then opens the
    // start-up file, or else the last file when it still exists.
    App(PrefsLoad prefs, std::optional<std::filesystem::path> startup_file);
    // A studio change still inside its one-second wait is written, not lost
    // with the program.
    ~App() override;
    void update() override;

    // Shows the desktop's file chooser; the chosen file is opened when it closes.
    void open_file_dialog();
    // The chooser's answer (none: cancelled) reaches what it was asked for.
    void take_chooser_answer(ChooserFor purpose, const std::optional<std::filesystem::path>& answer);
    std::optional<ChooserFor> pending_chooser() const;
    // Save dialog with the proposed name, then the writer on its own thread.
    void save_qvr();
    void save_qvr_to(const std::filesystem::path& path);
    // Waits for a save under way and shows its outcome.
    void finish_qvr_save();
    // The open file's path when it is a QVR file.
    std::optional<std::filesystem::path> current_file_is_qvr() const;
    // The folder browser: the folder chooser, then the listing of the chosen
    // folder (its rows replace the previous ones).
    void choose_browse_folder();
    void list_browse_folder(const std::filesystem::path& folder);
    const std::vector<BrowseRow>& browse_rows() const { return browse_rows_; }
    // The video import: the chooser, then its answer; a parked import waits
    // for the no-overlap dialog.
    void import_video_dialog();
    void import_video_file(const std::filesystem::path& path);
    // Makes the telemetry the recording, or queues it for the merge dialog.
    // The telemetry becomes the recording when none is open or `replace` is
    // set (then named by its file, as every opened recording); else it joins
    // the open one as a merge source.
    // File → Open on a GoPro clip or a VBOX log: its telemetry replaces the
    // open recording (a join goes through "Importer vidéo…" or the merge).
    void open_video_recording(const std::filesystem::path& path);
    void add_video_telemetry(VideoTelemetry telemetry, const std::string& video_name, bool replace = false);
    // The video found beside a recording (or chosen) takes the video slot.
    void attach_linked_video(const VideoLookup& lookup);
    // Empties the application of its recording; `reset` empties the tabs too.
    void close_session(bool reset);
    // What the two video dialogs' answers change (run after their windows).
    void answer_video_import(NoOverlapAnswer answer);
    void answer_linked_video(bool confirmed, bool closed);
    // The "Vidéo liée" answer: the chosen candidate becomes the linked video
    // and its GoPro telemetry joins the recording; none changes nothing.
    void open_linked_video_choice(const std::optional<LinkedVideoCandidate>& choice);
    // After a QVR file opened: the videos the folder's links file pairs with
    // it become the pending choice, the one its stored link finds selected.
    void offer_linked_videos(const std::filesystem::path& qvr_path, const std::vector<dossier::LinkedVideo>& linked,
                             const std::optional<VideoLookup>& lookup);
    // "{} canaux de la GoPro (GoPro:…)" when channels joined; nothing for none.
    void push_gopro_merged(std::size_t count);
    // The loaded video's window (none: no video), shared by every tab.
    const std::optional<VideoWindow>& video() const { return video_; }
    std::optional<VideoWindow>& video() { return video_; }
    // What each video pane drew last frame, by view id (the developer tool reads it).
    const std::vector<std::pair<std::uint64_t, PanelTrace>>& video_pane_traces() const { return video_traces_; }
    const std::vector<MergeSource>& merge_sources() const { return merge_sources_; }
    bool merge_dialog_open() const { return menus_.merge_window_open; }
    // The merge window: its sources (edited in place by its grid), the base
    // it shows, the chooser of "Ajouter un fichier…" and its answer, and the
    // requests of one frame carried out in their order.
    std::vector<MergeSource>& merge_sources() { return merge_sources_; }
    MergeBase merge_base() const;
    void merge_add_file_dialog();
    void add_merge_source(const std::filesystem::path& path);
    void apply_merge_requests(const MergeRequests& requests);
    std::optional<PendingVideoImport>& pending_video_import() { return pending_video_import_; }
    std::optional<LinkedVideoChoice>& linked_video_choice() { return linked_video_choice_; }
    // The F1 download dialog: its state, the client its jobs use (tests and
    // the developer tool point it at a stub), and a car received.
    void start_loading_f1_meetings();
    F1Dialog& f1_dialog() { return f1_; }
    void set_f1_client(net::OpenF1Client client) { f1_client_ = std::move(client); }
    void poll_f1_jobs();
    void install_f1_car(OpenF1DriverData car);
    // The QVR metadata viewer: a file's metadata loaded into it (and shown),
    // and the chooser that asks for a QVR file first.
    void show_qvr_metadata(const std::filesystem::path& path);
    void pick_qvr_for_metadata();
    MetaViewer& meta_viewer() { return meta_viewer_; }
    // The folder analysis: the folder chooser (starting in the folder analysed
    // last, else the open recording's), the scan of a folder on its own
    // thread, the scan's messages (every frame), and a rename asked from the
    // window's table.
    void folder_analysis_dialog();
    void start_folder_analysis(const std::filesystem::path& folder);
    void poll_folder_analysis();
    void apply_folder_table_action(const FolderTableAction& action);
    FolderAnalysis& folder_analysis() { return folder_analysis_; }
    // The video studio (app_studio.cpp): opened from the Tools menu on the
    // library read again and the layout being edited (else the library's
    // last one, else the default one for the recording).
    void open_studio();
    bool studio_open() const { return studio_open_; }
    studio::StudioState& studio() { return studio_; }
    // The clock the studio's library is saved by, a second after the last
    // change (tests drive their own).
    void set_studio_clock(std::function<studio::Instant()> clock) { studio_clock_ = std::move(clock); }
    // The export the studio asks for: the checks, then the save dialog; its
    // answer starts the export (none: cancelled, nothing said).
    void request_studio_export();
    void answer_studio_export(const std::optional<std::filesystem::path>& answer);
    // The name the last export request proposed ("run_studio.mp4").
    std::optional<std::string> studio_export_proposal() const {
        return studio_export_ask_ ? std::optional<std::string>(studio_export_ask_->proposed) : std::nullopt;
    }
    bool studio_exporting() const { return studio_export_ != nullptr; }
    // The studio's instant: the shown video frame's recording time, else the cursor's.
    double studio_time() const;
    // Whether this frame has a GL context for the export (tests answer it).
    void set_studio_gl_probe(std::function<bool()> probe) { studio_gl_probe_ = std::move(probe); }
    // Writes the user guide of the current language into a private folder and
    // opens it in the browser; a failed write goes to the status bar's error.
    void open_help_page();
    // What hands an address to the browser (platform::open_url unless a test swaps it).
    using UrlOpener = std::function<Result<void>(const std::string&)>;
    void set_url_opener(UrlOpener opener) { url_opener_ = std::move(opener); }
    // Closes the main window; with lap work unsaved, asks first (the layout
    // and preferences follow every change by themselves).
    void quit();
    // Opens a file the user chose; with lap work unsaved, asks first.
    void request_open(const std::filesystem::path& path);
    // The lap settings changed since the recording was opened or last saved.
    bool lap_work_unsaved() const;
    // The question about unsaved lap work: shown while a quit or an opening
    // waits for it; "Enregistrer en QVR…" carries it out once the file is written.
    bool unsaved_laps_dialog_open() const;
    const std::optional<PendingLeave>& pending_leave() const { return pending_leave_; }
    void answer_unsaved_laps(UnsavedLapsAnswer answer);
    // What a command palette row does.
    void carry_out(const PaletteAction& action);
    // The bar's lap strip: selection, markers and the windows' range.
    void apply_lap_strip(const LapStripResults& results);
    MenuState& menu_state() { return menus_; }
    // Tile host of the maps opened from now on (empty: the build's).
    void set_map_tile_host(std::string url) { map_tile_host_ = std::move(url); }
    const MenuState& menu_state() const { return menus_; }
    void note_menu_item(const std::string& label, bool enabled, bool selected = false);
    // Keeps menu `index` of the bar open (the developer tool's shots).
    void force_menu_open(std::size_t index) { forced_menu_ = index; }
    // Keeps the submenu called `name` open inside the forced menu ("theme",
    // "language", "scale", "engine", "speed", "instruments").
    void force_submenu_open(std::string name) { forced_submenu_ = std::move(name); }
    // Called just before a submenu entry: opens it when it is the forced one.
    void open_submenu_if_forced(std::string_view name, const char* label) const;
    const MenuTrace& menu_trace() const { return menu_trace_; }
    // Reads a file through the importer; on failure only the error line changes.
    void open_file(const std::filesystem::path& path);
    // What a QVR file carries beside its recording.
    struct QvrExtras {
        std::optional<LapConfig> lap_settings;
        std::vector<AliasConfig> aliases;
    };
    // Makes `recording` the loaded recording and derives what follows from it.
    // The windows come from `layout` when given, else from the arrangement in
    // force (the one saved last when nothing is open).
    void install_recording(Dataset recording, std::optional<QvrExtras> extras = std::nullopt,
                           std::optional<LayoutConfig> layout = std::nullopt);
    void rebuild_alias_channels();
    // Puts circuit `index` of the library in force: its georeference (on a
    // recording with "pos_x"), finish line and split lines.
    void apply_circuit(std::size_t index);
    // The track placement: "gps_lat"/"gps_lng" made again from "pos_x"/"pos_y"
    // with the current georeference, and the maps' tracks after them.
    void apply_track_georef();
    GeoTransform& track_georef() { return track_georef_; }
    void apply_circuits_dialog(const CircuitsDialogResult& result);
    void recompute_laps();
    void rebuild_lap_view();
    void save_preferences();

    const std::optional<Dataset>& recording() const { return recording_; }
    const std::vector<Lap>& laps() const { return laps_.laps; }
    const LapState& lap_state() const { return laps_; }
    LapState& lap_state() { return laps_; }
    CompareState& compare() { return compare_; }
    const CompareState& compare() const { return compare_; }
    const ui::CommandPalette& command_palette() const { return palette_; }
    const std::vector<AliasConfig>& aliases() const { return aliases_; }
    std::vector<AliasConfig>& aliases() { return aliases_; }  // what the aliases dialog edits
    Library& circuits() { return circuits_; }
    // The lap view when laps are selected, else the loaded recording.
    const Dataset* displayed_recording() const;
    const std::vector<Tab>& tabs() const { return ws_.tabs; }
    Workspace& workspace() { return ws_; }
    const StatusTexts& status() const { return status_; }
    // What the status bar is made from this frame (`status_bar_segments`).
    StatusBarState status_bar_state() const;
    StatusTexts& status() { return status_; }
    const Prefs& prefs() const { return prefs_; }
    // The file the recording was opened from (its name in the close dialog).
    const std::optional<std::filesystem::path>& open_path() const { return open_path_; }
    Prefs& prefs() { return prefs_; }
    LayoutMode layout_mode() const { return layout_mode_; }
    void set_layout_mode(LayoutMode mode) { layout_mode_ = mode; }
    bool& lap_bar_shown() { return lap_bar_shown_; }
    // The lap panel: its settings, its cards in the order it shows them, and
    // what its clicks ask for, carried out in this order: sector zoom, cursor,
    // reference, comparison overlay.
    LapPanelSettings& lap_panel_settings() { return lap_panel_; }
    std::vector<LapCard> lap_panel_cards() const;
    // What the panel reads: the cursor on the recording's own axis, as its laps are.
    LapPanelInputs lap_panel_inputs() const;
    void apply_lap_panel_requests(const LapPanelRequests& requests);
    FloatingState& floating() { return floating_; }
    // A video is in the session (the sound analyser's window needs one).
    bool has_video() const { return video_.has_value(); }
    // The session's dialogs: what their bodies reported, carried out once.
    void apply_laps_dialog(const std::optional<Lap0Config>& lap0_before, const LapsDialogResult& result);
    void apply_aliases_dialog(const AliasesDialogResult& result);
    void apply_split_confirmation(const SplitConfirmResult& result);
    // The times the split confirmation lists: where each pending cut lands.
    std::vector<double> split_marks_listed() const;
    void apply_vehicle_dialog(const VehicleDialogResult& result);
    // The glossary's export and import: the chooser, then its answer; a
    // failure is said on the error line and leaves the glossary as it was.
    void apply_glossary_dialog(const GlossaryDialogResult& result);
    void export_glossary_to(const std::filesystem::path& path);
    void import_glossary_from(const std::filesystem::path& path);
    void apply_close_session(const CloseSessionResult& result);
    // A time shown on the windows' axis (joined laps, compare mode) on the recording's own axis.
    double displayed_to_source(double t) const;
    // The reverse: a time of the recording on the windows' axis. A time
    // outside the joined laps goes to the next joined lap's start, or to the
    // end of the joined view after the last one.
    double source_to_displayed(double u) const;
    // "Estimateur de régime…": opens the sound analyser's window.
    void open_engine_speed_estimator();
    // "Sauver la disposition…" / "Charger une disposition…": the chooser, then its answer.
    void save_layout_dialog();
    void load_layout_dialog();
    void save_layout_to(const std::filesystem::path& path);
    void load_layout_from(const std::filesystem::path& path);
    double cursor_time() const { return cursor_time_; }
    bool about_open() const { return about_open_; }
    // Shows the about box from the next frame on.
    void open_about() { about_open_ = true; }
    // The about box's technical lines for this machine: the program's and
    // ffmpeg's architectures, and the warning when one runs translated.
    void about_info_text();

    // Every time window of the active tab zooms to (start, end) with its
    // history kept; the cursor moves to start in any case.
    void set_windows_x_range(double start, double end);
    // Refreshes every curve of every window against the displayed recording.
    void refresh_curves();
    // The loaded recording's time the shared cursor stands for: outside
    // compare mode the cursor; in it, where the first compared entry of the
    // loaded recording stands (at the shared distance when a trace gives
    // one), none when that lap does not stand there (before its start, past
    // its end). The map's car reads it.
    std::optional<double> compare_lap_time() const;
    // The comparison's time axis turned into the loaded recording's: the
    // cursor moved from the first compared lap's origin to its start, inside
    // that lap or not (the video's and the 3D views' clocks, the cut marks).
    double compare_mapped_cursor() const;
    PaneFilter pane_filter() const { return pane_filter_; }
    const std::optional<Pane>& maximized_pane() const { return maximized_pane_; }
    const std::optional<Pane>& focused_pane() const { return focused_pane_; }
    const std::optional<ShownRange>& shared_x_range() const { return shared_x_range_; }
    void set_cursor_time(double t) { cursor_time_ = t; }
    // A new time window showing `channel` of the displayed recording,
    // titled "{name} — #{n}"; null without a recording.
    PlotWindow* open_channel_window(std::size_t channel);
    // Removes the computed delta channels; every curve follows its channel by
    // name (removal shifts the indexes of the channels after them).
    void clear_compare_deltas();
    // Comparison: a file read for comparison (its laps listed at once), the
    // chooser that asks for one, the deltas window, and the panel's requests.
    void add_compare_file(const std::filesystem::path& path);
    void add_compare_file_dialog();
    void show_compare_deltas_window();
    void apply_compare_requests(const CompareRequests& requests);
    CompareSettings& compare_settings() { return compare_settings_; }
    // The delta channels follow the ticked entries and their reference; they
    // are recomputed only when those changed since the last call.
    void update_compare_deltas();
    std::uint64_t compare_delta_runs() const { return compare_delta_runs_; }
    // The layout document of the current state (what the autosave writes).
    LayoutConfig build_layout_config() const;
    void apply_layout(const LayoutConfig& layout);
    ChannelPanel& channel_panel() { return channel_panel_; }
    MinimapState& minimap() { return minimap_; }
    // The distance every compared lap is read at this frame, from a trace
    // drawn lately; none without one.
    std::optional<double> shared_distance() const;
    // The compared laps and files every plot window is handed this frame
    // (empty outside compare mode); they point into the recording and the
    // compared files, so they are built again each frame.
    std::vector<Selection> view_selections() const;
    // Shared fixed scales grow to what the compared laps and files add, once
    // each time what is compared changes.
    void widen_fixed_scales_for(std::span<const Selection> selections);
    // Every fixed range of the live windows fitted again after values
    // changed (a formula edited, a fusion run); `only_formula` keeps the
    // windows that show no formula channel as they are. In compare mode a
    // shared range spans the compared laps and files too.
    void refit_fixed_scales(bool only_formula);
    // The compared cars at the shared cursor, for the map (empty outside
    // compare mode or without a recording).
    std::vector<CompareMarker> compare_markers(std::string_view lat, std::string_view lng,
                                               const std::optional<SlipSource>& heading_source,
                                               bool heading_flag) const;

    // Remembers the channel name of every curve (live windows and every tab),
    // runs `install` on the recording, then binds every window back by those
    // names: installing channels may move or remove others.
    void rebind_all_window_curves(const std::function<void(Dataset&)>& install);
    // The ground-elevation job for the GPS track; its heights become the
    // computed channel "altitude". A job already running is abandoned.
    void start_track_elevation(ElevationSource source);
    bool elevation_job_running() const { return elevation_job_ != nullptr; }
    // The last heights received, kept for the single-antenna fusion.
    const std::optional<TrackElevation>& elevation_values() const { return elevation_values_; }
    // The fusion (app_fusion.cpp): the dock asks for a run, which starts
    // later in the frame on a thread of its own; its channels are installed
    // on the frame its answer is read.
    void request_fusion_run() { fusion_run_requested_ = true; }
    bool fusion_running() const { return fusion_job_ != nullptr; }
    // Starts a requested run at once and waits for it (tests and tools).
    void finish_fusion_run();
    std::optional<FusionConfig>& fusion_settings() { return fusion_; }
    // The RTK channels, put back after every fusion run.
    std::vector<RtkChannel>& rtk_channels() { return rtk_channels_; }
    // The DGNSS alignment window (its open flag is the menus' `rtk_window_open`).
    RtkWindow& rtk_window() { return rtk_window_; }
    // The "3D Render" window (its open flag is its own).
    SplatWindow& splat_window() { return splat_window_; }
    // The "Vue 3D" window (its open flag is its own) and where its jobs send
    // their requests (tests and the developer tool).
    Scene3dWindow& scene3d_window() { return scene3d_window_; }
    // The window's corrected channels stored as computed channels, kept for
    // the fusion runs, and every map's track drawn again from them.
    void install_rtk_channels(std::vector<RtkChannel> channels);
    // Where the elevation requests go (tests and the developer tool).
    void set_elevation_client(net::ElevationClient client) { elevation_client_ = std::move(client); }
    // Reads the job's answer, if any (run every frame).
    void poll_elevation_job();
    // The formula-channel editor's form (and the function reference's state).
    VchanForm& vchan_form() { return vchan_; }
    // Loads formula channel `channel` into the editor and opens it.
    void edit_formula_channel(std::size_t channel);

    // Channels derived from the open recording and stored in it as computed
    // channels (Channels menu, palette, vehicle profile); each reports on the
    // status line and stores nothing when it fails.
    void add_delta_time_channels(bool by_gps);
    void add_distance_channel();
    void add_vehicle_dynamics_channels();
    void add_gps_acceleration_channels();
    VehicleConfig& vehicle() { return vehicle_; }

    // The engine-speed estimate from the video's sound, run every frame:
    // follows the option and the settings (a change waits until they have
    // been still for 0.4 s), starts and polls the work, and keeps "RPM_VIDEO"
    // installed from the last result.
    void step_engine_speed();
    // Stores "RPM_VIDEO" from the last result when it is missing, not yet
    // stored, or stored for another cylinder count.
    void apply_engine_speed_channel();
    AnalyseurConfig& sound_analyser() { return sound_analyser_; }
    // The decoding and worker state; tests and tools swap its starters.
    SoundAnalyser& sound_state() { return sound_; }
    // The analyser window's rainfall image, one texture updated in place.
    std::optional<ui::Texture>& rpm_rainfall_texture() { return rpm_rainfall_texture_; }
    // Seconds of a steady clock (tests drive their own).
    void set_engine_speed_clock(std::function<double()> clock) { rpm_clock_ = std::move(clock); }
    // The last estimate in session time: times and frequencies (Hz).
    const std::optional<RpmTrack>& rpm_result() const { return rpm_result_; }
    // The user's secrets (the map key): the desktop's store, else memory.
    SecretStore& secret_store();
    // Another store in its place (tests: a memory store, never the user's keyring).
    void use_secret_store(std::unique_ptr<SecretStore> store) { secrets_ = std::move(store); }
    // Goes up whenever the recording's channel data may have changed (a new
    // recording, calibration or filter, computed or alias channels): the
    // reports that read channels rather than curves key their caches on it.
    std::uint64_t channel_revision() const { return channel_revision_; }

private:
    // Runs `store` on the recording (it writes every channel or none), then
    // lets formula channels and curves follow; false with the error line set.
    bool store_derived(const std::function<Result<void>(Dataset&)>& store);
    bool store_derived(std::vector<DerivedChannel> channels);
    // Abandons the elevation job and its heights: they belong to the recording
    // that is being replaced or closed.
    void forget_track_elevation();
    void reset_tabs();
    void handle_layout_keys();
    void handle_tab_keys();
    void handle_split_keys();
    void follow_theme_in_curve_colours();
    // The vehicle profile and the closing of the session (with the frame's
    // other dialogs); laps, aliases, glossary, split confirmation and the
    // analyser (after the central area).
    void draw_profile_and_close_dialogs();
    // The track placement and the circuits library, before the other dialogs.
    void draw_circuit_dialogs();
    // Writes the library file; a failure goes to the error line.
    void write_circuit_library();
    void draw_session_dialogs();
    void give_windows_their_inputs();
    void prepare_plot_windows();
    void draw_central_tiles(std::span<const Selection> selections);
    // The tab's map: opened on request, fed before the central area, drawn
    // floating in that arrangement, and its placed gate or split taken after.
    void open_map_if_asked();
    void feed_tab_map(std::span<const Selection> selections);
    void draw_floating_map(ImVec2 lo, ImVec2 hi, bool area_changed, const std::optional<WindowPlacement>& mosaic_cell);
    // The circuit thumbnail over everything, on the map's channels when the tab has a map.
    void draw_minimap();
    void take_map_handback();
    // The lap panel when the lap bar is on and there are laps: the keys that
    // step through the laps, the panel, then its requests.
    void draw_lap_bar();
    void handle_lap_keys();
    void take_window_requests();
    void take_calibration_requests();
    void autosave_layout_if_changed();
    void draw_menu_bar();
    void poll_file_dialog();
    void run_palette();
    void draw_status_bar();
    void draw_list_pane();
    void draw_about_window();
    void draw_video_dialogs();
    // The loaded video before the panes draw: its compared lanes, then its tick.
    TickRecording video_tick_recording() const;
    void wrap_compare_cursor_while_playing();
    // The 3D windows at the compare-mapped cursor, inside the central area;
    // a time they set moves the shared cursor. Then their chooser requests.
    void show_3d_windows(ImVec2 lo, ImVec2 hi);
    void tick_video();
    // The video panes of this frame (none without a video and a recording),
    // and what they asked, carried out once all are drawn.
    std::optional<VideoPaneHost> video_pane_host();
    void finish_video_panes(VideoPaneHost& host, double u_before);
    void draw_floating_video_views();
    std::vector<std::uint64_t> video_view_ids() const;
    void draw_linked_video_choice();
    void draw_vchan_windows();
    void draw_maptiler_dialog();
    void draw_f1_dialog();
    void draw_folder_analysis();
    void draw_merge_dialog();
    void shift_merge_source(std::size_t index, double hours);
    void merge_pending_sources();
    std::filesystem::path merge_base_path() const;
    // The frame's file windows, in this order: the folder browser, the QVR
    // metadata viewer, the folder analysis and the linked-video choice.
    void draw_file_windows();
    // The studio's window and saving, and its export's messages (every frame).
    void step_studio();
    void poll_studio_export();
    void save_studio();
    bool studio_gl_available() const;

    Prefs prefs_;
    std::optional<Dataset> recording_;
    std::optional<std::string> last_file_;
    std::vector<CalibrationEdit> panel_channel_edits_;  // from the channel panel, applied with the windows' edits
    LapState laps_;
    CompareState compare_;
    std::vector<AliasConfig> aliases_;
    std::vector<std::string> alias_channel_names_;
    Library circuits_;
    GeoTransform track_georef_;  // the track placement in force; not saved in the layout
    Workspace ws_;
    std::string map_tile_host_;
    LayoutMode layout_mode_ = LayoutMode::Tiles;
    PaneFilter pane_filter_ = PaneFilter::All;
    std::optional<Pane> maximized_pane_, focused_pane_;
    std::optional<ShownRange> shared_x_range_;
    bool lap_bar_shown_ = true;
    LapPanelSettings lap_panel_;
    LapPanelCache lap_panel_cache_;
    ui::PanelLayout panels_;
    ChannelPanel channel_panel_;
    std::optional<FusionConfig> fusion_;
    VehicleConfig vehicle_;
    MinimapState minimap_;
    AnalyseurConfig sound_analyser_;
    LayoutMemory layout_memory_;
    LayoutAutosave layout_autosave_;
    std::unique_ptr<SecretStore> secrets_;
    // An older layout's map key that no store keeps past the session: the
    // autosave writes it back, so the layout file still holds it.
    std::string unstored_map_key_;
    MapKeyDialog map_key_dialog_;
    GlossaryDialogState glossary_dialog_;
    struct PendingChooser {
        platform::FileDialog dialog;
        ChooserFor purpose;
    };
    std::optional<PendingChooser> chooser_;
    void start_chooser(Result<platform::FileDialog> dialog, ChooserFor purpose);
    std::unique_ptr<QvrSaveJob> qvr_save_;
    void poll_qvr_save();
    void show_qvr_save_outcome(const Result<void>& outcome, const std::filesystem::path& path);
    std::optional<std::filesystem::path> open_path_;  // the file the recording was read from
    // The loaded video: its window plays it, the layout and the QVR save keep it.
    std::optional<VideoWindow> video_;
    std::optional<TickEnv> video_tick_env_;
    std::vector<std::pair<std::uint64_t, PanelTrace>> video_traces_;
    std::vector<MergeSource> merge_sources_;
    std::optional<PendingVideoImport> pending_video_import_;
    std::optional<LinkedVideoChoice> linked_video_choice_;
    MenuState menus_;
    MenuTrace menu_trace_;
    std::optional<std::size_t> forced_menu_;
    std::string forced_submenu_;
    void draw_mode_switch_and_strip();
    CompareSettings compare_settings_;
    CompareDeltaInputs compare_delta_inputs_;  // what the delta channels were last made from
    std::uint64_t compare_delta_runs_ = 0;
    FileMeta open_meta_;                        // found beside the open file
    void draw_compare_tree();
    FloatingState floating_;
    ui::CommandPalette palette_;
    double cursor_time_ = 0.0;
    StatusTexts status_;
    bool about_open_ = false;
    // The palette the curve colours were last remapped for; 255 before the first frame.
    std::uint8_t curve_palette_index_ = 255;
    UrlOpener url_opener_;
    float about_content_h_ = 0;  // the information area's height at the last frame
    float about_window_h_ = 0;   // the about window's height that holds it all, at the last frame
    bool about_drawn_ = false;   // the box was drawn in the last frame: it takes the keyboard when it opens
    int about_focus_frames_ = 0;  // frames left to ask the keyboard focus for the box
    std::optional<ui::Texture> about_logo_;
    std::optional<video::ArchReport> arch_report_;  // read when the about box first shows it
    std::optional<ui::Texture> rpm_rainfall_texture_;
    net::ElevationClient elevation_client_;
    std::unique_ptr<TrackElevationJob> elevation_job_;
    std::optional<TrackElevation> elevation_values_;
    bool fusion_run_requested_ = false;
    std::unique_ptr<FusionJob> fusion_job_;
    // Why the channels of the last run are not to be trusted, shown in the
    // dock until the next run; none after a sound run.
    std::optional<Msg> fusion_fault_;
    std::vector<RtkChannel> rtk_channels_;
    RtkWindow rtk_window_;
    SplatWindow splat_window_;
    Scene3dWindow scene3d_window_;
    bool scene3d_key_read_ = false;  // the window's copy of the map key has been taken from the store
    // Keeps the 3D scene's copy of the map key current: read from the store
    // once, then followed while the key window edits it.
    void refresh_scene3d_key();
    // Every tab's map takes the recording's GPS pair again and redraws its track.
    void rebuild_map_tracks();
    void draw_fusion_dock();
    void start_requested_fusion_run();
    void poll_fusion_job();
    void install_fusion_output(FusionOutput out);
    void forget_fusion_run();
    // The engine-speed estimate (the settings are `sound_analyser_`).
    SoundAnalyser sound_;
    std::optional<std::string> rpm_done_key_, rpm_pending_key_;
    double rpm_pending_since_ = 0;
    bool rpm_failed_ = false;
    std::optional<RpmTrack> rpm_result_;
    std::optional<std::uint32_t> engine_speed_applied_;  // the cylinder count it was stored with
    std::function<double()> rpm_clock_;
    void request_engine_speed_start(const std::string& key);
    void forget_engine_speed();
    VchanForm vchan_;
    F1Dialog f1_;
    net::OpenF1Client f1_client_;
    FolderAnalysis folder_analysis_;
    std::uint64_t channel_revision_ = 0;
    std::uint64_t compared_scales_key_ = 0;  // what widen_fixed_scales_for last saw
    std::vector<BrowseRow> browse_rows_;
    MetaViewer meta_viewer_;
    LapWorkMark lap_work_mark_;                 // as opened or last saved
    std::optional<LapWorkMark> saving_lap_work_;  // what the QVR writer under way holds
    std::optional<PendingLeave> pending_leave_;
    void draw_unsaved_laps_dialog();
    void continue_pending_leave();
    void carry_out_leave();
    void load_parked_video(PendingVideoImport parked);
    studio::StudioState studio_;
    bool studio_open_ = false;
    std::optional<StudioSaved> studio_seen_;  // the library as last seen, for its saving
    std::function<studio::Instant()> studio_clock_ = [] { return std::chrono::steady_clock::now(); };
    struct StudioExportAsk {
        double start = 0, end = 0;  // video seconds
        std::string proposed;
    };
    std::optional<StudioExportAsk> studio_export_ask_;  // waiting for the save dialog
    std::unique_ptr<StudioExportRun> studio_export_;
    std::function<bool()> studio_gl_probe_;
};

} // namespace vorn
