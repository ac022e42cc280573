/*
 * Describes four of the bar's menus as constant tables and draws each with the same loop. The bar
 * fetches a table as a span and passes it to menu_entries_ui(), which asks each row's rule whether
 * it is enabled, records the row in the application's trace, draws it and runs its action when
 * chosen. Many actions only raise a flag in the shared MenuState, for a window to be shown later;
 * others call the application directly. The opening functions outside the unnamed namespace are
 * also called by the command palette, so a window opens the same way from either place.
 */
#include "app/menus.h"

#include <imgui.h>

#include "app/app.h"
#include "base/i18n.h"
#include "framework/menu.h"
#include "framework/text_case.h"
#include "framework/widgets.h"

namespace vorn {

void open_browse_pane(App& app) {
    MenuState& m = app.menu_state();
    m.browse_pane_open = true;
    if (!m.browse_folder) app.choose_browse_folder();  // a folder already listed is only shown again
}
void open_f1_dialog(App& app) {
    MenuState& m = app.menu_state();
    m.f1_dialog_open = true;
    // A count of zero covers a list never fetched as well as one that came back empty, so opening
    // the dialog again starts another load. The loading flag keeps a second opening from starting
    // a download alongside the first.
    if (m.f1_meetings == 0 && !m.f1_meetings_loading) app.start_loading_f1_meetings();
}
void open_qvr_metadata(App& app) {
    // Despite its name, current_file_is_qvr() gives an optional path, empty when the open file
    // does not qualify; only then is the user asked to pick one.
    if (auto path = app.current_file_is_qvr()) app.show_qvr_metadata(*path);
    else app.pick_qvr_for_metadata();
}
void open_folder_analysis(App& app) {
    MenuState& m = app.menu_state();
    m.folder_analysis_open = true;
    // The folder is asked for only while none is stored, so later openings go straight to the
    // existing analysis.
    if (!m.analysed_folder) app.folder_analysis_dialog();
}
void open_circuits_window(App& app) {
    MenuState& m = app.menu_state();
    m.circuits_window_open = true;
    // A field holding nothing but spaces counts as blank and is replaced. Anything else the user
    // typed survives closing and reopening the window.
    if (ui::trim_unicode(m.circuit_name_input).empty()) m.circuit_name_input = m.current_circuit_name;
}

namespace {

// The application is not needed here, but the parameter has to stay: the function must match the
// type of MenuEntry::enabled.
bool with_recording(const App&, const MenuContext& c) { return c.has_recording; }
// Greyed while a split is in progress, because starting again would wipe the marks already set.
bool split_can_start(const App& app, const MenuContext& c) {
    return c.has_recording && !app.menu_state().split_mode;
}

void close_session(App& app) {
    // The layout-reset box keeps its last value from one opening to the next.
    app.menu_state().close_session_open = true;
}
// Starts from a clean state: marks left by an earlier split and a confirmation still open are both
// dropped, so they cannot mix with the new cuts.
void start_split_mode(App& app) {
    MenuState& m = app.menu_state();
    m.split_mode = true;
    m.split_confirm_open = false;
    m.split_marks.clear();
}
// Sets the mode without toggling it, so choosing the row while already comparing stays in
// comparison and just rebuilds the view.
void compare_mode(App& app) {
    app.compare().mode = true;
    app.rebuild_lap_view();
}
// Fields follow MenuEntry's order: French and English label, icon, rule, French and English
// tooltip, action, separator. A final `true` draws a line above the row; left out, it is false.
// Here that gives the groups open and browse, then import to merge, then save to close, then quit.
// The lambdas must capture nothing, since the action is stored as a plain function pointer.
const MenuEntry kFileMenu[] = {
    {"Ouvrir fichier\u2026", "Open file\u2026", "folder-open", nullptr, nullptr, nullptr,
     [](App& a) { a.open_file_dialog(); }},
    {"Parcourir un dossier\u2026", "Browse a folder\u2026", "folder", nullptr,
     "Liste les fichiers d'un dossier avec leurs métadonnées (pilote, run, piste, voiture, date)",
     "Lists a folder's files with their metadata (driver, run, track, car, date)", open_browse_pane},
    {"Importer vidéo (GoPro / VBOX)\u2026", "Import video (GoPro / VBOX)\u2026", "film", nullptr,
     "Ouvre une acquisition GoPro (.360, .mp4) ou Racelogic VBOX (.vbo) : sa télémétrie rejoint les données Vorn3D, "
     "alignée sur l'heure GPS",
     "Opens a GoPro (.360, .mp4) or Racelogic VBOX (.vbo) recording: its telemetry joins the Vorn3D data, aligned on "
     "GPS time",
     [](App& a) { a.import_video_dialog(); }, true},
    {"Télécharger des données F1 (OpenF1)\u2026", "Download F1 data (OpenF1)\u2026", "download", nullptr,
     "Télécharge la télémétrie d'un Grand Prix (OpenF1) : chaque voiture s'ajoute à la boîte de comparaison",
     "Downloads a Grand Prix's telemetry (OpenF1): each car is added to the comparison box", open_f1_dialog},
    {"Fusionner des fichiers\u2026", "Merge files\u2026", "merge", with_recording,
     "Réunir plusieurs sources (cadences et bases de temps différentes) sur une timeline commune, puis enregistrer "
     "en QVR",
     "Combine several sources (different rates and time bases) onto a common timeline, then save as QVR",
     [](App& a) { a.menu_state().merge_window_open = true; }},
    {"Sauver fichier QVR\u2026", "Save QVR file\u2026", "save", with_recording,
     "Sauvegarde compacte Vorn3D : canaux, linéarisations, filtres, tours et alias \u2014 rechargeable telle quelle",
     "Compact Vorn3D save: channels, linearizations, filters, laps and aliases \u2014 reloadable as-is",
     [](App& a) { a.save_qvr(); }, true},
    {"Métadonnées QVR\u2026", "QVR metadata\u2026", "file-code", nullptr,
     "Montre la méta JSON d'un fichier QVR telle qu'elle a été écrite (canaux, tours, époque, vidéo liée) : celle du "
     "fichier ouvert, ou d'un autre à choisir",
     "Shows a QVR file's JSON metadata as written (channels, laps, epoch, linked video): the open file's, or another "
     "one to pick",
     open_qvr_metadata},
    {"Analyse répertoire\u2026", "Folder analysis\u2026", "clock", nullptr,
     "Date en UTC chaque fichier QVR et chaque vidéo d'un dossier, les apparie quand ils se recouvrent et permet de "
     "les renommer ensemble. Les liens sont enregistrés dans le dossier : à l'ouverture d'un QVR, ses vidéos sont "
     "proposées",
     "Dates every QVR file and video of a folder in UTC, pairs those that overlap and lets you rename them together. "
     "Links are saved in the folder: opening a QVR file then offers its videos",
     open_folder_analysis},
    {"Fermer la séance\u2026", "Close the session\u2026", "x", with_recording,
     "Referme le fichier, les tours, la comparaison et la vidéo, et repart d'une séance vide. Les préférences sont "
     "conservées.",
     "Closes the file, its laps, the comparison and the video, and starts from an empty session. Preferences are "
     "kept.",
     close_session},
    {"Quitter", "Quit", "log-out", nullptr, nullptr, nullptr, [](App& a) { a.quit(); }, true},
};

// The rules differ by row: splitting at the cursor also needs no split to be under way, while
// Circuits has no rule and so stays enabled without a recording.
const MenuEntry kSessionMenu[] = {
    {"Laps (découpe)\u2026", "Laps (split)\u2026", "flag", with_recording,
     "Découper le fichier : au curseur, sur trigger d'un canal, ou porte GPS",
     "Split the file: at cursor, on a channel trigger, or GPS gate",
     [](App& a) { a.menu_state().laps_dialog_open = true; }},
    {"Mode découpe (curseur)", "Split mode (cursor)", "scissors", split_can_start,
     "Positionner le curseur, L = marquer une coupe, Entrée = valider, Échap = quitter",
     "Position the cursor, L = mark a cut, Enter = confirm, Esc = quit", start_split_mode},
    {"Mode Comparaison", "Comparison mode", "git-compare-arrows", with_recording,
     "Comparer des tours et des fichiers, chacun dans sa couleur (aussi via le sélecteur de mode de la barre)",
     "Compare laps and files, each in its own colour (also via the mode selector in the bar)", compare_mode, true},
    {"Circuits\u2026", "Circuits\u2026", "route", nullptr,
     "Répertoire des circuits : zone géographique, ligne d'arrivée, splits, recalage \u2014 reconnus automatiquement "
     "au chargement GPS",
     "Circuit repository: geographic zone, finish line, splits, georeference \u2014 auto-recognised on GPS load",
     open_circuits_window, true},
    {"Profil véhicule\u2026", "Vehicle profile\u2026", "car", with_recording,
     "Masse, empattement, voie, centre de gravité \u2192 canaux d'utilisation de l'adhérence, de charge aux roues et "
     "d'équilibre",
     "Mass, wheelbase, track, CG height \u2192 grip usage, wheel load and balance channels",
     [](App& a) { a.menu_state().vehicle_dialog_open = true; }},
};

// Neither row has a rule, so both can be chosen in an empty session.
const MenuEntry kToolsMenu[] = {
    {"Studio vidéo\u2026", "Video studio\u2026", "film", nullptr,
     "Met en page la vidéo de la séance et ses instruments : vues de la 360 sous plusieurs angles, compteurs, G-G, "
     "plan du circuit. Les mises en page s'enregistrent pour être reprises d'un clic.",
     "Lays out the session's video and its instruments: 360 views from several angles, gauges, G-G, track map. "
     "Layouts are saved to be reused in one click.",
     [](App& a) { a.open_studio(); }},
    {"Clé MapTiler\u2026", "MapTiler key\u2026", "key-round", nullptr,
     "Votre clé MapTiler Cloud : relief Terrain-RGB et fond de carte vectoriel des vues 3D",
     "Your MapTiler Cloud key: Terrain-RGB relief and vector ground map of the 3D views",
     [](App& a) { a.menu_state().maptiler_dialog_open = true; }},
};

const MenuEntry kHelpMenu[] = {
    {"Guide d'utilisation", "User guide", "book-open", nullptr, "Ouvre l'aide dans le navigateur",
     "Opens the help in your browser", [](App& a) { a.open_help_page(); }},
    {"À propos", "About", "info", nullptr, nullptr, nullptr, [](App& a) { a.open_about(); }},
};

} // namespace

bool entry_enabled(const MenuEntry& e, const App& app, const MenuContext& ctx) {
    // The null test must come first: a row without a rule has no function to call.
    return !e.enabled || e.enabled(app, ctx);
}

// These spans view constant arrays that live as long as the program, so callers may keep them. The
// length comes from the array itself, so a new row needs no count to be updated.
std::span<const MenuEntry> file_menu_entries() { return kFileMenu; }
std::span<const MenuEntry> session_menu_entries() { return kSessionMenu; }
std::span<const MenuEntry> tools_menu_entries() { return kToolsMenu; }
std::span<const MenuEntry> help_menu_entries() { return kHelpMenu; }

// `ctx` was computed before the rows were drawn. If an action changes the recording, the rows
// below it in this frame still follow the old has_recording, and the next frame corrects them.
void menu_entries_ui(std::span<const MenuEntry> entries, App& app, const MenuContext& ctx) {
    for (const MenuEntry& e : entries) {
        if (e.separator_before) ImGui::Separator();
        const bool enabled = entry_enabled(e, app, ctx);
        const char* label = tr(e.fr, e.en);
        // Recorded before drawing and in table order, with the translated label; separators leave
        // no trace.
        app.note_menu_item(label, enabled);
        bool chosen = false;
        {
            // The braces end the disabled state before the action runs, so nothing the action
            // draws inherits it.
            ui::EnableScope scope(enabled);
            chosen = ui::menu_item(e.icon, label).clicked;
            // IsItemHovered() speaks of the last item drawn, so it has to follow menu_item()
            // directly. Only the French tip is tested, so a row must give both tips or neither.
            // The "%s" keeps a percent sign in a tip from being read as a format.
            if (enabled && e.tip_fr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(e.tip_fr, e.tip_en));
        }
        // `enabled` is tested again so that a greyed row never acts, even if the widget reports a
        // click.
        if (chosen && enabled) {
            e.act(app);
            ImGui::CloseCurrentPopup();
        }
    }
}

// Maps names to flags through pointers to members, so one loop serves all the windows and a new
// one needs only a row. It raises the flag and nothing else: "browse" does not ask for a folder as
// open_browse_pane() does, and "close_session" does not check for a recording. The match is exact,
// case included, and an unknown name leaves the state untouched.
bool open_window_by_name(MenuState& m, std::string_view name) {
    const std::pair<std::string_view, bool MenuState::*> flags[] = {
        {"browse", &MenuState::browse_pane_open},     {"f1", &MenuState::f1_dialog_open},
        {"merge", &MenuState::merge_window_open},     {"folder_analysis", &MenuState::folder_analysis_open},
        {"close_session", &MenuState::close_session_open}, {"laps", &MenuState::laps_dialog_open},
        {"circuits", &MenuState::circuits_window_open}, {"vehicle", &MenuState::vehicle_dialog_open},
        {"map", &MenuState::gps_map_request},         {"maptiler_key", &MenuState::maptiler_dialog_open},
        {"split_confirm", &MenuState::split_confirm_open}, {"aliases", &MenuState::aliases_window_open},
        {"glossary", &MenuState::glossary_window_open},
        {"georef", &MenuState::track_georef_open},
        {"fusion", &MenuState::fusion_dock_open},
        {"rtk", &MenuState::rtk_window_open},
    };
    for (const auto& [n, flag] : flags) {
        if (n != name) continue;
        m.*flag = true;
        return true;
    }
    return false;
}

// The bar picks each menu's content by position in this list, so the order here and the cases in
// App::draw_menu_bar() must change together. The texts are fetched at every call, so a change of
// language shows the next time the bar is drawn.
std::vector<std::string> menu_titles() {
    return {tr("Fichier", "File"), tr("Séance", "Session"),   tr("Canaux", "Channels"), tr("Fenêtres", "Windows"),
            tr("Outils", "Tools"), tr("Affichage", "Display"), tr("Aide", "Help")};
}

} // namespace vorn
