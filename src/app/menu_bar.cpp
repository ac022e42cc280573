// The main menu bar. Only the entries whose actions exist are shown; the
// other menus come with the features they reach.
#include <imgui.h>

#include "app/app.h"
#include "base/i18n.h"
#include "framework/menu.h"
#include "framework/zoom.h"
#include "platform/file_dialog.h"
#include "plot_window/new_windows.h"

namespace vorn {

void App::draw_menu_bar() {
    if (!ImGui::BeginMenuBar()) return;
    if (ImGui::BeginMenu(tr("Fichier", "File"))) {
        if (ui::menu_item("folder-open", tr("Ouvrir fichier\u2026", "Open file\u2026")).clicked) {
            open_file_dialog();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(tr("Fenêtres", "Windows"))) {
        ImGui::BeginDisabled(!recording_);
        if (ui::menu_item("chart-line", tr("Graphe temporel\u2026", "Time graph\u2026")).clicked) {
            add_time_window(ws_.windows, ws_.window_counter, displayed_recording());
            ImGui::CloseCurrentPopup();
        }
        if (ui::menu_item("chart-scatter", tr("Graphe X/Y\u2026", "X/Y graph\u2026")).clicked) {
            add_xy_window(ws_.windows, ws_.window_counter, displayed_recording());
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
}

void App::open_file_dialog() {
    if (file_dialog_) return;  // one chooser at a time
    const std::vector<platform::FileFilter> filters = {
        {tr("Données (CSV, PDS, MAT, ZIP, ZTX, LD, QVR)", "Data (CSV, PDS, MAT, ZIP, ZTX, LD, QVR)"),
         {"csv", "pds", "mat", "zip", "ztx", "ld", "qvr"}},
        {"CSV", {"csv"}},
        {"Cosworth PDS", {"pds"}},
        {tr("Export Pi Toolbox (MAT/ZIP)", "Pi Toolbox export (MAT/ZIP)"), {"mat", "zip"}},
        {tr("Run WinTAX (ZIP/ZTX)", "WinTAX run (ZIP/ZTX)"), {"zip", "ztx"}},
        {"MoTeC (LD)", {"ld"}},
        {tr("Sauvegarde Vorn3D (QVR)", "Vorn3D save (QVR)"), {"qvr"}},
    };
    auto dialog = platform::OpenFileDialog::start(tr("Ouvrir fichier", "Open file"), filters);
    if (!dialog) {
        status_.error = dialog.error().text();
        return;
    }
    file_dialog_.emplace(std::move(dialog.value()));
}

void App::poll_file_dialog() {
    if (!file_dialog_) return;
    auto done = file_dialog_->poll();
    if (!done) {
        ui::request_repaint_after(0.1);
        return;
    }
    file_dialog_.reset();
    if (*done) open_file(**done);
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
        case AppAction::TimeGraph: add_time_window(ws_.windows, ws_.window_counter, displayed_recording()); break;
        case AppAction::XyGraph: add_xy_window(ws_.windows, ws_.window_counter, displayed_recording()); break;
        case AppAction::CompareMode:
            compare_.mode = !compare_.mode;
            rebuild_lap_view();
            break;
        case AppAction::ThemeNight: prefs_.appearance.theme = Theme::Night; save_preferences(); break;
        case AppAction::ThemePaper: prefs_.appearance.theme = Theme::Paper; save_preferences(); break;
        default:
            // The windows and dialogs these open are not part of this build.
            status_.replace(tr("Pas encore disponible dans cette version.", "Not available in this version yet."),
                            false);
            break;
        }
    }
}

} // namespace vorn
