// Opening a recording and everything that follows from the one open: the
// derived channels, the aliases and the laps.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/app_open.h"
#include "app/laps_dialog.h"
#include "map/map_state.h"
#include "app/preferences.h"
#include "core/aliases.h"
#include "core/analysis/derived_store.h"
#include "core/analysis/gps_accel.h"
#include "core/analysis/lap_series.h"
#include "core/formula/computed_channels.h"
#include "core/docs/prefs_doc.h"
#include "core/gps_pairs.h"
#include "core/import/folder_links.h"
#include "core/import/importer.h"
#include "core/import/linked_video_lookup.h"
#include "core/import/video_telemetry.h"
#include "core/qvr/qvr_reader.h"
#include "core/video/ffmpeg_locate.h"
#include "plot_window/y_refit.h"

namespace vorn {

namespace {

// Lap settings saved with a file may not fit the recording it holds (settings
// carried over from another file): what does not fit is said, and kept.
std::optional<std::string> unfitting_lap_settings_note(const LapConfig& c, const Dataset& ds) {
    std::vector<std::string> notes;
    if (c.trigger && !ds.find_channel(c.trigger->channel))
        notes.push_back(fmt::format(fmt::runtime(tr("le canal de trigger « {} » est absent",
                                                    "the trigger channel “{}” is missing")),
                                    c.trigger->channel));
    if (!ds.time.empty()) {
        const auto outside = std::count_if(c.manual.begin(), c.manual.end(), [&](double t) {
            return !(t >= ds.time.front() && t <= ds.time.back());
        });
        if (outside > 0)
            notes.push_back(fmt::format(fmt::runtime(tr("{} coupe(s) hors de l'enregistrement",
                                                        "{} cut(s) outside the recording")),
                                        outside));
    }
    if (notes.empty()) return std::nullopt;
    std::string joined;
    for (const std::string& n : notes) joined += (joined.empty() ? "" : " \u00b7 ") + n;
    return fmt::format(fmt::runtime(tr("Réglages de tours du fichier : {} ; ils sont gardés tels quels.",
                                       "The file's lap settings: {}; they are kept as they are.")),
                       joined);
}

} // namespace

bool is_qvr_path(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    if (ext.size() != 4) return false;
    std::string lower;
    for (char c : ext.substr(1)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "qvr";
}

void App::save_preferences() {
    prefs_.last_file = last_file_;
    prefs_.lap0 = laps_.settings.lap0;
    // The file always says the widths and the video choices in force, so that
    // it reads back the same with no guess about a default.
    prefs_.analyse_colonnes.assign(folder_analysis_.column_widths.begin(), folder_analysis_.column_widths.end());
    video::fill_video_choices(prefs_);
    if (auto r = write_preferences(prefs_); !r) status_.error = r.error().text();
}

void App::open_file(const std::filesystem::path& path) {
    // A GoPro video or a VBOX log is read by the video telemetry readers, and
    // replaces the open recording as any other file opened does.
    if (is_video_import_path(path)) {
        open_video_recording(path);
        return;
    }
    std::optional<QvrExtras> extras;
    std::optional<VideoLien> stored_link;
    std::string saved_source;
    auto read = [&]() -> Result<Dataset> {
        if (!is_qvr_path(path)) return load_recording(path.string());
        Result<QvrContents> qvr = read_qvr_file(path.string());
        if (!qvr) return qvr.error();
        extras = QvrExtras{std::move(qvr->laps), std::move(qvr->aliases)};
        stored_link = std::move(qvr->video);
        saved_source = std::move(qvr->source);
        return std::move(qvr->recording);
    };
    Result<Dataset> loaded = read();
    if (!loaded) {
        status_.error = loaded.error().text();
        return;
    }
    // A QVR file's video: the one its folder's links file pairs with it is
    // the user's choice; else the one it was saved with brings its GoPro
    // channels along.
    std::optional<VideoLookup> lookup;
    std::vector<dossier::LinkedVideo> candidates;
    GoProMerge gopro;
    if (extras) {
        lookup = find_linked_file(stored_link, saved_source, loaded->start_utc, path);
        candidates = dossier::load_folder_links(path);
        if (candidates.empty() && lookup && lookup->found) gopro = merge_gopro_channels(*loaded, *lookup->found);
    }
    install_recording(std::move(loaded.value()), std::move(extras));
    open_path_ = path;
    open_meta_ = detect_file_meta(path);
    // The circuits window offers the track the file names, else the circuit recognised.
    if (!open_meta_.track.empty()) menus_.current_circuit_name = open_meta_.track;
    linked_video_choice_.reset();  // a question about the previous file is moot
    if (!candidates.empty()) {
        offer_linked_videos(path, candidates, lookup);
    } else if (lookup) {
        attach_linked_video(*lookup);
        push_gopro_merged(gopro.count);
    }
    // The layout may have reset the merged channels' settings: a channel it
    // left without calibration takes the camera's back.
    if (!gopro.calibrations.empty() && recording_) {
        for (auto& [name, cal] : gopro.calibrations) {
            for (Channel& c : recording_->channels) {
                if (c.name != name || c.cal) continue;
                c.cal = std::move(cal);
                break;
            }
        }
        refresh_curves();
    }
    last_file_ = path.string();
    save_preferences();
}

void App::install_recording(Dataset ds, std::optional<QvrExtras> extras, std::optional<LayoutConfig> layout) {
    // The windows follow the user from one recording to the next: the
    // arrangement in force is taken along, else the one saved last. A merge
    // hands in the arrangement of the recording it consumed.
    std::optional<Msg> layout_notice;
    const bool carried_over = !layout && recording_;
    if (carried_over) {
        layout = build_layout_config();
    } else if (!layout) {
        LayoutLoad loaded = load_layout_autosave(default_layout_path(), secret_store());
        layout = std::move(loaded.layout);
        layout_notice = std::move(loaded.notice);
        if (layout) unstored_map_key_ = layout->maptiler_key.value;
    }
    cursor_time_ = ds.time.empty() ? 0.0 : ds.time.front();
    // The reader's warnings are about this recording: those of the one
    // before go, and these stay through whatever the line says next.
    status_.keep_only(ds.warnings);
    // After the line is replaced, or the layout's notice would never show.
    if (layout_notice) status_.push(layout_notice->text(), true);
    recording_ = std::move(ds);
    ++channel_revision_;
    forget_track_elevation();
    forget_fusion_run();
    rtk_window_.forget_session();
    open_path_.reset();
    menus_.current_circuit_name.clear();
    reset_tabs();
    status_.error.reset();
    // Everything derived from the previous recording goes; of the lap
    // settings only the lap-0 rule stays.
    const auto lap0 = laps_.settings.lap0;
    laps_ = LapState{};
    laps_.settings = LapConfig{.manual = {}, .trigger = {}, .gate = {}, .min_lap_s = 5.0, .lap0 = lap0};
    compare_.files.clear();
    compare_.entries.clear();
    compare_.reference_entry.reset();
    compare_.drag_offset_target.reset();
    compare_delta_inputs_ = {};  // nothing compared yet: no delta to clear
    open_meta_ = {};
    alias_channel_names_.clear();
    rebuild_alias_channels();

    Dataset& rec = *recording_;
    if (std::optional<Msg> fault = add_load_channels(rec)) status_.error = fault->text();
    remember_file_settings(layout_memory_, rec);
    // The recording's own defaults first; the layout's fusion settings, when
    // it holds some, then take their place, so the inputs the user chose come
    // back with the layout (those this file cannot feed keep its defaults).
    fusion_ = FusionConfig::for_recording(*recording_);
    layout_memory_.fusion_inputs = {};
    if (layout) apply_layout(*layout);
    // Said as an error, so that later news does not hide it.
    if (auto note = formula_cycles_note(*recording_)) status_.push(note->text(), true);
    if (extras) {
        if (extras->lap_settings) {
            LapConfig from_file = *extras->lap_settings;
            if (!from_file.lap0) from_file.lap0 = laps_.settings.lap0;
            if (auto note = unfitting_lap_settings_note(from_file, *recording_)) status_.push(*note, true);
            laps_.settings = std::move(from_file);
        }
        if (!extras->aliases.empty()) {
            // Rebuilding aliases removes channels: curves follow them by name.
            const WorkspaceCurveNames names = workspace_curve_names(ws_, *recording_);
            aliases_ = std::move(extras->aliases);
            rebuild_alias_channels();
            rebind_workspace_curves(ws_, *recording_, names, layout_memory_);
        }
    }
    recompute_laps();
    layout_autosave_.last_text.clear();
    // The zoom of the recording before means nothing on this one: the
    // windows taken along show the new recording whole, and their fixed
    // value ranges fit its values, not the last one's (a layout that came
    // with the recording keeps its own view).
    shared_x_range_.reset();
    if (carried_over)
        ws_.for_each_window([](PlotWindow& w) {
            w.fit_x_request = w.kind == WindowKind::Time;
            refit_fixed_y_ranges(w);
        });

    if (auto found = recognise_circuit(circuits_, *recording_)) {
        apply_circuit(*found);
        const std::string text = fmt::format(
            fmt::runtime(tr("Circuit reconnu : {} (ligne d'arrivée et splits appliqués).",
                            "Circuit recognised: {} (finish line and splits applied).")),
            circuits_.circuits[*found].name);
        // An import warning says data is missing: it must stay in view, so
        // the circuit's news joins it instead of replacing it.
        if (status_.message && status_.message_is_error) status_.push(text, false);
        else status_.replace(text, false);
    }
    // A gate the circuit brought is not the user's work.
    lap_work_mark_ = lap_work_mark(laps_);
}

void App::apply_circuit(std::size_t index) {
    if (index >= circuits_.circuits.size()) return;
    const Circuit& c = circuits_.circuits[index];
    menus_.current_circuit_name = c.name;
    if (c.georef && recording_ && recording_->find_channel("pos_x")) {
        track_georef_ = *c.georef;
        apply_track_georef();
    }
    if (c.finish) laps_.settings.gate = *c.finish;
    laps_.split_lines = c.splits;
    recompute_laps();
}

void App::rebuild_alias_channels() {
    if (!recording_) return;
    alias_channel_names_ = vorn::rebuild_alias_channels(*recording_, aliases_, alias_channel_names_);
    ++channel_revision_;
}

const Dataset* App::displayed_recording() const {
    if (laps_.view) return &*laps_.view;
    return recording_ ? &*recording_ : nullptr;
}

void App::recompute_laps() {
    auto [lat, lng] = recording_ ? gps_channel_names(*recording_) : std::pair<std::string, std::string>{"gps_lat", "gps_lng"};
    // The map's channels when the tab has a map: the laps cut where it draws the gate.
    if (const auto& m = ws_.tabs[ws_.active].map) std::tie(lat, lng) = std::pair{m->lat, m->lng};
    // The curves follow whenever the displayed recording may have changed.
    const std::vector<double> dropped_before = laps_.dropped_cuts;
    if (vorn::recompute_laps(laps_, compare_, recording_ ? &*recording_ : nullptr, lat, lng, cursor_time_))
        refresh_curves();
    // Cuts that made no lap are said once, when the split that dropped them is new.
    if (!laps_.dropped_cuts.empty() && laps_.dropped_cuts != dropped_before)
        status_.push(dropped_cuts_text(laps_.dropped_cuts, laps_.min_gap), true);
}

void App::rebuild_lap_view() {
    if (vorn::rebuild_lap_view(laps_, compare_.mode, recording_ ? &*recording_ : nullptr, cursor_time_))
        refresh_curves();
}

} // namespace vorn
