// The Windows menu: a new curve window of every kind, the GPS map, the
// circuit thumbnail, the 3D windows and extra video views.
#include <imgui.h>

#include "app/app.h"
#include "app/icon_submenus.h"
#include "app/menus.h"
#include "base/i18n.h"
#include "framework/menu.h"
#include "plot_window/new_windows.h"

namespace vorn {

namespace {

// The conditions that enable an entry share one signature, so that the tables can hold either.
// This one reads the context given for the frame, the next asks the application.
bool with_recording(const App&, const MenuContext& c) { return c.has_recording; }
bool with_video(const App& app, const MenuContext&) { return app.has_video(); }

// A creator of plot_window/new_windows.h on the application's list and counter.
template <auto Add>
void add_window(App& app) {
    // `Add` is a template argument, so each creator yields a plain function taking only the App,
    // the form a table entry's action needs. The window list and the counter are passed on for the
    // creator to update.
    Workspace& ws = app.workspace();
    Add(ws.windows, ws.window_counter, app.displayed_recording());
}
// For kinds without a creator of their own in the tables below. The title is given in both
// languages and chosen when the entry is clicked, so a window gets the language in use at its
// creation.
template <WindowKind Kind>
void add_kind(App& app, const char* fr, const char* en) {
    Workspace& ws = app.workspace();
    add_plot_window(ws.windows, ws.window_counter, app.displayed_recording(), Kind, tr(fr, en));
}

// An entry holds its French and English labels, icon, enabling condition, French and English hints
// (null for none) and action. Both languages are stored because the table is built once, at start,
// when calling tr() would fix the choice for the whole run.
const MenuEntry kCurveWindows[] = {
    {"Graphe temporel\u2026", "Time graph\u2026", "chart-line", with_recording,
     "Fenêtre vide : les canaux s'y posent par glisser-déposer", "Empty window: drop channels onto it",
     add_window<add_time_window>},
    {"Graphe X/Y\u2026", "X/Y graph\u2026", "chart-scatter", with_recording, nullptr, nullptr,
     add_window<add_xy_window>},
    {"Graphe XYZ (3D)\u2026", "XYZ graph (3D)\u2026", "axis-3d", with_recording,
     "Nuage 3D : X/Y/Z = 3 canaux — pivoter à la souris (WinTAX XYZ)",
     "3D cloud: X/Y/Z = 3 channels — rotate with the mouse (WinTAX XYZ)", add_window<add_xyz_window>},
    {"Table numérique\u2026", "Numeric table\u2026", "table", with_recording, nullptr, nullptr,
     add_window<add_numeric_table_window>},
    {"Histogramme\u2026", "Histogram\u2026", "chart-column", with_recording, nullptr, nullptr,
     add_window<add_histogram_window>},
    {"Analyse PSD\u2026", "PSD analysis\u2026", "audio-waveform", with_recording,
     "Densité spectrale de puissance (Welch) sur toute la série", "Power spectral density (Welch) over the whole series",
     add_window<add_psd_window>},
    {"Rainfall (spectrogramme)\u2026", "Rainfall (spectrogram)\u2026", "waves", with_recording,
     "Spectrogramme temps-fréquence (STFT), curseur lié", "Time-frequency spectrogram (STFT), linked cursor",
     add_window<add_rainfall_window>},
};

// A table of its own for a single entry: the Instruments submenu is drawn between the curve
// windows and this one, and menu_entries_ui takes a whole table at a time.
const MenuEntry kGg[] = {
    {"Diagramme G-G\u2026", "G-G diagram\u2026", "crosshair", with_recording,
     "Accélération latérale × longitudinale, grille circulaire (WinTAX G-G)",
     "Lateral × longitudinal acceleration, circular grid (WinTAX G-G)", add_window<add_gg_window>},
};

// The labels end with an ellipsis but the titles passed to add_kind do not, and may be shorter:
// the "Lap trend" entry opens a window titled "Trend". The lambdas capture nothing and reach
// everything through the App.
const MenuEntry kReports[] = {
    {"Rapport de laps\u2026", "Lap report\u2026", "list-ordered", with_recording,
     "Durée et min/max/moy par lap et par canal (WinTAX Lap Report)",
     "Time and min/max/avg per lap and channel (WinTAX Lap Report)",
     [](App& a) { add_kind<WindowKind::LapReport>(a, "Rapport de laps", "Lap report"); }, true},
    {"Rapport par virage\u2026", "Corner report\u2026", "corner-down-right", with_recording,
     "Virages détectés sur la trace GPS : vitesses entrée/apex/sortie, point de freinage, g latéral, et l'écart au "
     "tour de référence",
     "Corners detected from the GPS track: entry/apex/exit speeds, braking point, lateral g, and the delta to the "
     "reference lap",
     [](App& a) { add_kind<WindowKind::CornerReport>(a, "Rapport par virage", "Corner report"); }},
    {"Rapport d'écart\u2026", "Delta report\u2026", "timer", with_recording,
     "Où le temps se gagne et se perd : écart par secteur, par virage ou tous les N mètres, et écart cumulé",
     "Where time is won and lost: delta per sector, per corner or every N metres, plus the cumulative delta",
     [](App& a) { add_kind<WindowKind::DeltaReport>(a, "Rapport d'écart", "Delta report"); }},
    {"Bilan de session\u2026", "Session summary\u2026", "clipboard-list", with_recording,
     "Meilleur tour, meilleur théorique, régularité, dégradation des chronos, meilleurs secteurs et vitesses",
     "Best lap, theoretical best, consistency, lap time drift, best sectors and speeds",
     [](App& a) { add_kind<WindowKind::SessionStats>(a, "Bilan de session", "Session summary"); }},
    {"Tendance par laps\u2026", "Lap trend\u2026", "trending-up", with_recording,
     "Une statistique par lap, tracée lap par lap (WinTAX Trend)",
     "One statistic per lap, plotted lap by lap (WinTAX Trend)",
     [](App& a) { add_kind<WindowKind::Trend>(a, "Tendance", "Trend"); }},
};

// The map is made in the central area's pass of this frame, once per tab.
const MenuEntry kMap[] = {
    {"Carte GPS", "GPS map", "map", with_recording, nullptr, nullptr,
     [](App& a) { a.menu_state().gps_map_request = true; }, true},
};

// The 3D views and a video view.
const MenuEntry kViewWindows[] = {
    {"Vue 3D\u2026", "3D view\u2026", "rotate-3d", with_recording, nullptr, nullptr,
     [](App& a) { a.scene3d_window().open = true; }},
    {"3D Render\u2026", "3D Render\u2026", "sparkles", with_recording,
     "Importer un environnement 3D (Gaussian Splatting .ply/.splat, ou maillage .obj texturé), le géoréférencer et "
     "rejouer l'acquisition dedans",
     "Import a 3D environment (Gaussian Splatting .ply/.splat, or textured .obj mesh), georeference it and replay the "
     "acquisition inside",
     [](App& a) { a.splat_window().open = true; }},
    {"Vue vidéo", "Video view", "video", with_video,
     "Ouvre une vue sur la vidéo importée, dans sa propre tuile. Sur une GoPro 360, chaque vue regarde où l'on veut, "
     "et toutes partagent le même décodage. Fichier → Importer vidéo… pour en charger une.",
     "Opens a view on the imported video, in its own tile. On a GoPro 360 each view looks wherever you want, and they "
     "all share one decoder. File → Import video… to load one.",
     [](App& a) {
         // The video is tested again before it is used, although the entry is enabled only with
         // one. Once kMaxVideoViews views are open, a click adds nothing.
         if (a.video() && a.video()->views.size() < kMaxVideoViews) a.video()->add_view();
     }},
};

} // namespace

// Draws the menu from top to bottom in the order of the calls. The tables go through
// menu_entries_ui; the Instruments submenu and the thumbnail's check row do not fit a table and
// are reported to note_menu_item by hand.
void windows_menu_ui(App& app, const MenuContext& ctx) {
    menu_entries_ui(kCurveWindows, app, ctx);
    // Noted as enabled even without a recording: the submenu can still be opened, and
    // has_recording is handed to its content instead.
    app.note_menu_item("Instruments", true);
    // Comes before the submenu is submitted, and names it by the same "Instruments" label as the
    // call below.
    app.open_submenu_if_forced("instruments", "Instruments");
    ui::icon_submenu("gauge", "Instruments", [&] { instruments_menu_ui(ctx.has_recording, app); });
    menu_entries_ui(kGg, app, ctx);
    menu_entries_ui(kReports, app, ctx);
    menu_entries_ui(kMap, app, ctx);

    // A reference to the application's own state, so the flip below is what shows or hides the
    // thumbnail; a copy would lose it.
    MinimapState& thumb = app.minimap();
    const char* thumb_label = tr("Miniature circuit", "Circuit thumbnail");
    // Reported before the click is handled, so the noted check mark is the one drawn in this
    // frame, not the one that follows a click.
    app.note_menu_item(thumb_label, ctx.has_recording, thumb.open);
    {
        // The block bounds the scope: the row is disabled without a recording, and the entries
        // after the closing brace are not affected.
        ui::EnableScope scope(ctx.has_recording);
        const ui::Response row = ui::menu_check("route", thumb_label, thumb.open);
        // The hint is tied to has_recording as well as to the hover, so the disabled row shows
        // none. The text goes through "%s" so that it is never read as a format.
        if (ctx.has_recording && row.hovered)
            ImGui::SetTooltip("%s", tr("Petite fenêtre flottante : la trace GPS du run entier et la voiture à l'instant "
                                       "du curseur. Son fond peut être transparent — un clic sur la miniature fait "
                                       "revenir son cadre.",
                                       "Small floating window: the GPS track of the whole run and the car at the "
                                       "cursor. Its background can be transparent — a click on the thumbnail brings "
                                       "its frame back."));
        // The row only reports the click; the state changes here. The popup is then closed
        // explicitly, so the menu does not stay open over the thumbnail that was just shown or
        // hidden.
        if (row.clicked) {
            thumb.open = !thumb.open;
            ImGui::CloseCurrentPopup();
        }
    }
    // Last, the 3D views, which need a recording, and the video view, which needs a video instead.
    menu_entries_ui(kViewWindows, app, ctx);
}

} // namespace vorn
