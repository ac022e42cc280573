// The main menu bar: the seven menus, the Raw/Compare switch and the lap
// strip; and the palette's actions, which reach the same operations.
#include <imgui.h>

#include <algorithm>
#include <span>

#include "app/app.h"
#include "app/display_menu.h"
#include "app/lap_strip.h"
#include "base/i18n.h"
#include "core/gps_pairs.h"
#include "framework/fonts.h"
#include "framework/menu.h"
#include "framework/segmented.h"
#include "framework/widget_states.h"
#include "framework/zoom.h"
#include "plot_window/new_windows.h"

namespace vorn {

// Adds one row to the trace of the menus being drawn. The selected index is taken before the row
// is appended, so it is the position the row is about to get; swapping the two lines would make it
// point one row too far.
void App::note_menu_item(const std::string& label, bool enabled, bool selected) {
    if (selected) menu_trace_.selected.push_back(menu_trace_.items.size());
    menu_trace_.items.emplace_back(label, enabled);
}

// ImGui derives a popup's id from the window that is current at the call, so this has to run
// inside the enclosing menu, with the same label the submenu is then drawn with.
void App::open_submenu_if_forced(std::string_view name, const char* label) const {
    // ImGui names a submenu's popup after its label in the enclosing menu.
    if (forced_submenu_ == name) ImGui::OpenPopup(label);
}

// Builds the bar for one frame: titles, the open menu's rows, then the mode switch and laps. The
// trace is emptied only once the bar is known to be drawn, so a frame without a bar keeps the
// previous trace.
void App::draw_menu_bar() {
    if (!ImGui::BeginMenuBar()) return;
    menu_trace_ = MenuTrace{};
    // Computed once for all the menus. The `&&` keeps first_gps_pair() from being reached without
    // a recording.
    const MenuContext ctx{recording_.has_value(), recording_ && first_gps_pair(*recording_).has_value()};
    const std::vector<std::string> titles = menu_titles();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        menu_trace_.titles.push_back(titles[i]);
        // The popup is opened before its menu is begun, so that the forced menu can already show
        // in this frame.
        if (forced_menu_ == i) ImGui::OpenPopup(titles[i].c_str());
        if (!ui::begin_menu_bar_menu(titles[i].c_str())) continue;
        // The case numbers are positions in menu_titles(): 0 is File, 3 Windows, 6 Help. A title
        // inserted or moved there needs the same change here, otherwise a title opens another
        // menu's rows.
        switch (i) {
        case 0: menu_entries_ui(file_menu_entries(), *this, ctx); break;
        case 1: menu_entries_ui(session_menu_entries(), *this, ctx); break;
        case 2: channels_menu_ui(*this, ctx); break;
        case 3: windows_menu_ui(*this, ctx); break;
        case 4: menu_entries_ui(tools_menu_entries(), *this, ctx); break;
        case 5: display_menu_ui(*this, ctx.has_recording); break;
        case 6: menu_entries_ui(help_menu_entries(), *this, ctx); break;
        default: break;
        }
        // Reached only when the menu was begun; the `continue` above skips it for a closed one,
        // since a menu that did not open must not be ended.
        ui::end_menu_bar_menu();
    }
    if (recording_) draw_mode_switch_and_strip();
    ImGui::EndMenuBar();
}

void App::draw_mode_switch_and_strip() {
    ImGui::Separator();
    const ui::Segment modes[] = {{0, tr("Brut", "Raw")}, {1, tr("Comparaison", "Compare")}};
    // The control works on a copy. compare_.mode is written only when the control reports a
    // change, and the lap view is rebuilt with it, so the two stay in step.
    bool mode = compare_.mode;
    if (ui::segmented_control(mode, std::span<const ui::Segment>(modes))) {
        compare_.mode = mode;
        rebuild_lap_view();
    }
    // Tests the mode after the switch has been handled, so the strip goes away in the same frame
    // that enters comparison.
    if (laps_.laps.empty() || compare_.mode) return;
    ImGui::Separator();
    ImGui::TextUnformatted(tr("Tours :", "Laps:"));
    const float room = std::max(1.0f, ImGui::GetContentRegionAvail().x - 4.0f);
    // A strip without room for every lap (many laps, a large zoom) ends with
    // the list of every lap, so that none is out of reach.
    const bool overflows = lap_strip_width(laps_.laps, laps_.selected, laps_.tags) > room;
    // The list button's width plus the gap SameLine() puts before it. With 600 px of room and a
    // list_w of 28, the strip gets 572.
    const float list_w = overflows ? ui::pt(20.0f) + ImGui::GetStyle().ItemSpacing.x : 0.0f;
    LapStripResults results;
    // ImGui reads a child width of zero as "all the room left" and a negative one as a distance
    // from the right edge, so the width is held to at least 1.
    const float strip_w = std::max(1.0f, room - list_w);
    if (ImGui::BeginChild("lap_strip", ImVec2(strip_w, ImGui::GetFrameHeight()), false,
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar)) {
        // A strip that fits gets the largest float as its width, which amounts to no limit.
        show_lap_strip(laps_.laps, laps_.selected, laps_.tags, results,
                       overflows ? strip_w : std::numeric_limits<float>::max());
    }
    // ImGui wants EndChild() whatever BeginChild() returned, hence its place outside the `if`.
    ImGui::EndChild();
    if (overflows) {
        ImGui::SameLine();
        lap_list_button(laps_.laps, laps_.selected, laps_.tags, results);
    }
    // The strip and the list button write to the same `results`, applied once both are drawn, so
    // the selection is not changed here between the two.
    apply_lap_strip(results);
}

// Applies a marker choice and a click, either of which may be absent. A marker for a lap beyond
// the tags is dropped, and a marker alone rebuilds nothing.
void App::apply_lap_strip(const LapStripResults& r) {
    if (r.marker_choice && r.marker_choice->first < laps_.tags.size())
        laps_.tags[r.marker_choice->first] = r.marker_choice->second;
    if (!r.strip_click) return;
    // "All" is stored as an empty selection. Any other click toggles one lap: with {2, 5}
    // selected, a click on 5 leaves {2}, and a click on 3 then gives {2, 3}, in click order.
    if (r.strip_click->all) {
        laps_.selected.clear();
    } else if (auto it = std::find(laps_.selected.begin(), laps_.selected.end(), r.strip_click->lap);
               it != laps_.selected.end()) {
        laps_.selected.erase(it);
    } else {
        laps_.selected.push_back(r.strip_click->lap);
    }
    rebuild_lap_view();
    // Read after the rebuild, which the range depends on. A lap view runs from 0 to its spliced
    // length; otherwise the windows go back to the whole recording, unless it is empty or its
    // first and last times do not increase.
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

// Exactly one branch runs, the one for the alternative the action holds. Menu-like commands come
// last, as a plain enum.
void App::carry_out(const PaletteAction& action) {
    namespace pa = palette_action;
    if (const auto* a = std::get_if<pa::OpenChannel>(&action)) {
        open_channel_window(a->channel);
    } else if (const auto* m = std::get_if<pa::MoveCursor>(&action)) {
        cursor_time_ = source_to_displayed(m->time);  // a lap's start, on the recording's axis
    } else if (const auto* f = std::get_if<pa::ShowFile>(&action)) {
        // Mode and entry are both changed before the single rebuild, so the new view takes account
        // of both.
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
        // Assigned rather than set to true: without a recording the action lowers the flag instead
        // of leaving it as it was. GpsAlignment follows the same rule.
        case AppAction::FusionDock: menus_.fusion_dock_open = recording_.has_value(); break;
        case AppAction::GpsAlignment: menus_.rtk_window_open = recording_.has_value(); break;
        case AppAction::VideoStudio: open_studio(); break;
        case AppAction::DistanceChannel: add_distance_channel(); break;
        case AppAction::GpsAccelerations: add_gps_acceleration_channels(); break;
        case AppAction::DeltaTimeTrace: add_delta_time_channels(false); break;
        case AppAction::DeltaTimeByGps: add_delta_time_channels(true); break;
        case AppAction::VehicleDynamics: add_vehicle_dynamics_channels(); break;
        case AppAction::XyGraph: add_xy_window(ws_.windows, ws_.window_counter, displayed_recording()); break;
        // Toggles, whereas the Session menu's row only switches comparison on.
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
        }
    }
}

} // namespace vorn
