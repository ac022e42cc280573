// The main menu bar. Only the entries whose actions exist are shown; the
// other menus come with the features they reach.
#include <imgui.h>

#include "app/app.h"
#include "core/i18n.h"
#include "framework/menu.h"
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

} // namespace vorn
