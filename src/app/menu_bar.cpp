// The main menu bar: the seven menus, the Raw/Compare switch and the lap
// strip; and the palette's actions, which reach the same operations.
#include <imgui.h>

#include <algorithm>
#include <span>

#include "app/app.h"
#include "app/display_menu.h"
#include "app/elevation_menu.h"
#include "app/icon_submenus.h"
#include "app/kind_rows.h"
#include "app/rpm_menu.h"
#include "app/vchan_menu.h"
#include "base/i18n.h"
#include "core/gps_pairs.h"
#include "framework/menu.h"
#include "framework/segmented.h"
#include "framework/zoom.h"
#include "plot_window/new_windows.h"

namespace vorn {

namespace {

constexpr KindEntry kSpectrumEntries[] = {
    {"audio-waveform", "Analyse PSD\u2026", "PSD analysis\u2026", WindowKind::Psd, "Analyse PSD", "PSD analysis",
     "Densit\u00e9 spectrale de puissance (Welch) sur toute la s\u00e9rie",
     "Power spectral density (Welch) over the whole series"},
    {"waves", "Rainfall (spectrogramme)\u2026", "Rainfall (spectrogram)\u2026", WindowKind::Rainfall, "Rainfall",
     "Rainfall", "Spectrogramme temps-fr\u00e9quence (STFT), curseur li\u00e9",
     "Time-frequency spectrogram (STFT), linked cursor"},
};

constexpr KindEntry kReportEntries[] = {
    {"list-ordered", "Rapport de laps\u2026", "Lap report\u2026", WindowKind::LapReport, "Rapport de laps",
     "Lap report", "Dur\u00e9e et min/max/moy par lap et par canal (WinTAX Lap Report)",
     "Time and min/max/avg per lap and channel (WinTAX Lap Report)"},
    {"clipboard-list", "Bilan de session\u2026", "Session summary\u2026", WindowKind::SessionStats,
     "Bilan de session", "Session summary",
     "Meilleur tour, meilleur th\u00e9orique, r\u00e9gularit\u00e9, d\u00e9gradation des chronos, meilleurs "
     "secteurs et vitesses",
     "Best lap, theoretical best, consistency, lap time drift, best sectors and speeds"},
    {"trending-up", "Tendance par laps\u2026", "Lap trend\u2026", WindowKind::Trend, "Tendance", "Trend",
     "Une statistique par lap, trac\u00e9e lap par lap (WinTAX Trend)",
     "One statistic per lap, plotted lap by lap (WinTAX Trend)"},
};

} // namespace

void App::note_menu_item(const std::string& label, bool enabled, bool selected) {
    if (selected) menu_trace_.selected.push_back(menu_trace_.items.size());
    menu_trace_.items.emplace_back(label, enabled);
}

void App::open_submenu_if_forced(std::string_view name, const char* label) const {
    // ImGui names a submenu's popup after its label in the enclosing menu.
    if (forced_submenu_ == name) ImGui::OpenPopup(label);
}

void App::draw_menu_bar() {
    if (!ImGui::BeginMenuBar()) return;
    menu_trace_ = MenuTrace{};
    const MenuContext ctx{recording_.has_value(), recording_ && first_gps_pair(*recording_).has_value()};
    const std::vector<std::string> titles = menu_titles();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        menu_trace_.titles.push_back(titles[i]);
        if (forced_menu_ == i) ImGui::OpenPopup(titles[i].c_str());
        if (!ImGui::BeginMenu(titles[i].c_str())) continue;
        switch (i) {
        case 0: menu_entries_ui(file_menu_entries(), *this, ctx); break;
        case 1: menu_entries_ui(session_menu_entries(), *this, ctx); break;
        case 2:
            engine_speed_menu_row_ui(*this);
            elevation_menu_row_ui(*this);
            vchan_menu_rows_ui(*this);
            break;
        case 3: {
            const bool enabled = recording_.has_value();
            const char* label = tr("Graphe temporel\u2026", "Time graph\u2026");
            note_menu_item(label, enabled);
            ui::EnableScope scope(enabled);
            if (ui::menu_item("chart-line", label).clicked) {
                add_time_window(ws_.windows, ws_.window_counter, displayed_recording());
                ImGui::CloseCurrentPopup();
            }
            const char* xy_label = tr("Graphe X/Y\u2026", "X/Y graph\u2026");
            note_menu_item(xy_label, enabled);
            if (ui::menu_item("chart-scatter", xy_label).clicked) {
                add_xy_window(ws_.windows, ws_.window_counter, displayed_recording());
                ImGui::CloseCurrentPopup();
            }
            const char* xyz_label = tr("Graphe XYZ (3D)\u2026", "XYZ graph (3D)\u2026");
            note_menu_item(xyz_label, enabled);
            const ui::Response xyz_row = ui::menu_item("axis-3d", xyz_label);
            if (enabled && xyz_row.hovered)
                ImGui::SetTooltip("%s", tr("Nuage 3D : X/Y/Z = 3 canaux \u2014 pivoter \u00e0 la souris (WinTAX XYZ)",
                                           "3D cloud: X/Y/Z = 3 channels \u2014 rotate with the mouse (WinTAX XYZ)"));
            if (xyz_row.clicked) {
                add_xyz_window(ws_.windows, ws_.window_counter, displayed_recording());
                ImGui::CloseCurrentPopup();
            }
            const char* table_label = tr("Table num\u00e9rique\u2026", "Numeric table\u2026");
            note_menu_item(table_label, enabled);
            if (ui::menu_item("table", table_label).clicked) {
                add_numeric_table_window(ws_.windows, ws_.window_counter, displayed_recording());
                ImGui::CloseCurrentPopup();
            }
            const char* hist_label = tr("Histogramme\u2026", "Histogram\u2026");
            note_menu_item(hist_label, enabled);
            if (ui::menu_item("chart-column", hist_label).clicked) {
                add_histogram_window(ws_.windows, ws_.window_counter, displayed_recording());
                ImGui::CloseCurrentPopup();
            }
            kind_rows_ui(*this, kSpectrumEntries, enabled);
            const char* gg_label = tr("Diagramme G-G\u2026", "G-G diagram\u2026");
            note_menu_item(gg_label, enabled);
            const ui::Response gg_row = ui::menu_item("crosshair", gg_label);
            if (enabled && gg_row.hovered)
                ImGui::SetTooltip("%s", tr("Acc\u00e9l\u00e9ration lat\u00e9rale \u00d7 longitudinale, grille circulaire (WinTAX G-G)",
                                           "Lateral \u00d7 longitudinal acceleration, circular grid (WinTAX G-G)"));
            if (gg_row.clicked) {
                add_gg_window(ws_.windows, ws_.window_counter, displayed_recording());
                ImGui::CloseCurrentPopup();
            }
            const char* map_label = tr("Carte GPS", "GPS map");
            note_menu_item(map_label, ctx.has_gps);
            if (ui::EnableScope map_scope(ctx.has_gps); ui::menu_item("map", map_label).clicked) {
                menus_.gps_map_request = true;
                ImGui::CloseCurrentPopup();
            }
            const char* thumb_label = tr("Miniature circuit", "Circuit thumbnail");
            note_menu_item(thumb_label, enabled);
            if (ui::menu_check("route", thumb_label, minimap_.open).clicked) minimap_.open = !minimap_.open;
            ImGui::Separator();
            kind_rows_ui(*this, kReportEntries, enabled);
            note_menu_item("Instruments", enabled);
            open_submenu_if_forced("instruments", "Instruments");
            ui::icon_submenu("gauge", "Instruments", [&] { instruments_menu_ui(enabled, *this); });
            break;
        }
        case 4: menu_entries_ui(tools_menu_entries(), *this, ctx); break;
        case 5: display_menu_ui(*this, ctx.has_recording); break;
        default: break;  // filled as their entries arrive
        }
        ImGui::EndMenu();
    }
    if (recording_) draw_mode_switch_and_strip();
    ImGui::EndMenuBar();
}

void App::draw_mode_switch_and_strip() {
    ImGui::Separator();
    const ui::Segment modes[] = {{0, tr("Brut", "Raw")}, {1, tr("Comparaison", "Compare")}};
    bool mode = compare_.mode;
    if (ui::segmented_control(mode, std::span<const ui::Segment>(modes))) {
        compare_.mode = mode;
        rebuild_lap_view();
    }
    if (laps_.laps.empty() || compare_.mode) return;
    ImGui::Separator();
    ImGui::TextUnformatted(tr("Tours :", "Laps:"));
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 4.0f);
    LapStripResults results;
    if (ImGui::BeginChild("lap_strip", ImVec2(width, ImGui::GetFrameHeight()), false,
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar)) {
        // The lap buttons come with the lap row; until then the strip is empty.
    }
    ImGui::EndChild();
    apply_lap_strip(results);
}

void App::apply_lap_strip(const LapStripResults& r) {
    if (r.marker_choice && r.marker_choice->first < laps_.tags.size())
        laps_.tags[r.marker_choice->first] = r.marker_choice->second;
    if (!r.strip_click) return;
    if (r.strip_click->all) {
        laps_.selected.clear();
    } else if (auto it = std::find(laps_.selected.begin(), laps_.selected.end(), r.strip_click->lap);
               it != laps_.selected.end()) {
        laps_.selected.erase(it);
    } else {
        laps_.selected.push_back(r.strip_click->lap);
    }
    rebuild_lap_view();
    if (laps_.view) {
        set_windows_x_range(0.0, laps_.splice_length);
    } else if (recording_ && !recording_->time.empty() && recording_->time.front() < recording_->time.back()) {
        set_windows_x_range(recording_->time.front(), recording_->time.back());
    }
}

void App::run_palette() {
    const PaletteSnapshot snapshot{recording_ ? &*recording_ : nullptr, laps_.laps, compare_.files};
    if (auto action = palette_step(palette_, snapshot)) carry_out(*action);
}

void App::carry_out(const PaletteAction& action) {
    namespace pa = palette_action;
    if (const auto* a = std::get_if<pa::OpenChannel>(&action)) {
        open_channel_window(a->channel);
    } else if (const auto* m = std::get_if<pa::MoveCursor>(&action)) {
        cursor_time_ = m->time;
    } else if (const auto* f = std::get_if<pa::ShowFile>(&action)) {
        compare_.mode = true;
        toggle_compare_entry(compare_, compare_settings_, f->kind, f->file, std::nullopt);
        rebuild_lap_view();
    } else if (const auto* t = std::get_if<pa::SetTheme>(&action)) {
        prefs_.appearance.theme = t->theme;  // applied at the start of the next frame
        save_preferences();
    } else if (const auto* z = std::get_if<pa::Zoom>(&action)) {
        if (ui::run_zoom_command(z->id, prefs_.appearance)) save_preferences();
    } else if (const auto* app = std::get_if<AppAction>(&action)) {
        switch (*app) {
        case AppAction::OpenFile: open_file_dialog(); break;
        case AppAction::BrowseFolder: open_browse_pane(*this); break;
        case AppAction::DownloadF1: open_f1_dialog(*this); break;
        case AppAction::ImportVideo: import_video_dialog(); break;
        // Without a recording there is nothing to close; the reset option stays as last left.
        case AppAction::CloseSession: menus_.close_session_open = recording_.has_value(); break;
        case AppAction::MergeFiles: menus_.merge_window_open = true; break;
        case AppAction::SaveQvr: save_qvr(); break;
        case AppAction::QvrMetadata: open_qvr_metadata(*this); break;
        case AppAction::FolderAnalysis: open_folder_analysis(*this); break;
        case AppAction::GpsMap: menus_.gps_map_request = true; break;
        case AppAction::TimeGraph: add_time_window(ws_.windows, ws_.window_counter, displayed_recording()); break;
        case AppAction::Circuits: open_circuits_window(*this); break;
        case AppAction::LapsSplit: menus_.laps_dialog_open = true; break;
        case AppAction::VehicleProfile: menus_.vehicle_dialog_open = true; break;
        case AppAction::MapTilerKey: menus_.maptiler_dialog_open = true; break;
        case AppAction::XyGraph: add_xy_window(ws_.windows, ws_.window_counter, displayed_recording()); break;
        case AppAction::CompareMode:
            compare_.mode = !compare_.mode;
            rebuild_lap_view();
            break;
        case AppAction::ThemeNight: prefs_.appearance.theme = Theme::Night; save_preferences(); break;
        case AppAction::ThemePaper: prefs_.appearance.theme = Theme::Paper; save_preferences(); break;
        case AppAction::EngineSpeedFromSound: sound_analyser_.estimer_regime = !sound_analyser_.estimer_regime; break;
        case AppAction::EngineSpeedEstimator:
            if (has_video())
                open_engine_speed_estimator();
            else
                status_.replace(tr("Demande une vid\u00e9o dans la s\u00e9ance (Fichier \u2192 Importer vid\u00e9o\u2026)",
                                   "Needs a video in the session (File \u2192 Import video\u2026)"),
                                false);
            break;
        default: not_available(); break;  // the windows these open are not part of this build
        }
    }
}

} // namespace vorn
