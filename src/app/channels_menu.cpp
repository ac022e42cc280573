// The Channels menu: channels derived from the open recording, and the
// windows that work on channels.
#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/elevation_menu.h"
#include "app/menus.h"
#include "app/rpm_menu.h"
#include "base/i18n.h"
#include "framework/menu.h"

namespace vorn {

namespace {

bool with_recording(const App&, const MenuContext& c) { return c.has_recording; }
// Needs both an open recording and comparison mode, so the delta entries are tied to a reference
// lap being meaningful.
bool comparing(const App& app, const MenuContext& c) { return c.has_recording && app.compare().mode; }
// A channel named exactly "pos_x": a merged recording's "A:pos_x" does not count.
bool has_pos_x(const App& app, const MenuContext&) {
    // The null test comes first and short-circuits, so the channels are not touched when no
    // recording is open. Only pos_x is looked for: a recording without pos_y passes too, and
    // track_georef_body has a notice for a track that is incomplete.
    const auto& rec = app.recording();
    return rec && std::any_of(rec->channels.begin(), rec->channels.end(),
                              [](const Channel& c) { return c.name == "pos_x"; });
}

// Each entry gives its texts in pairs, French then English, around an icon name, a predicate and
// an action. The lambdas capture nothing and receive the App as an argument, so the tables can be
// constants. Both actions here call the App directly instead of raising a window flag.
const MenuEntry kDerived[] = {
    {"Canal distance (m)", "Distance channel (m)", "ruler", with_recording,
     "Ajoute un canal « distance » (intégration vitesse, sinon cumul GPS) pour superposer deux tours alignés sur la "
     "distance (axe X d'une fenêtre X/Y)",
     "Adds a \u201cdistance\u201d channel (speed integration, else GPS sum) to overlay two laps aligned by distance (an "
     "X/Y window's X axis)",
     [](App& a) { a.add_distance_channel(); }},
    {"Accélérations GPS (repère véhicule)", "GPS accelerations (vehicle frame)", "gauge", with_recording,
     "Recalcule « gps_a_long » et « gps_a_lat » (g) depuis la trace GPS, dans l'axe de la voiture, pente comprise "
     "(« gps_slope », %). Créés d'office au chargement ; à refaire après un recalage GPS.",
     "Recomputes \u201cgps_a_long\u201d and \u201cgps_a_lat\u201d (g) from the GPS track, in the car's axes, slope "
     "included (\u201cgps_slope\u201d, %). Created automatically on load; redo after a GPS alignment.",
     [](App& a) { a.add_gps_acceleration_channels(); }},
};

// Both entries call the same App method and differ only in the flag: false for the comparison
// along distance, true for matching by nearest GPS point. The two must keep their flags in step
// with their texts if they are reordered.
const MenuEntry kDeltas[] = {
    {"Piste de delta-temps", "Delta-time trace", "timer", comparing,
     "Ajoute un canal « delta_t » : temps perdu/gagné vs le tour de référence (barre de tours), en fonction de la "
     "distance — voir où le temps part. Demande le mode Comparaison.",
     "Adds a \u201cdelta_t\u201d channel: time lost/gained vs the reference lap (lap bar), along distance — see where "
     "time goes",
     [](App& a) { a.add_delta_time_channels(false); }},
    {"Écart de temps (par point GPS)", "Delta-time (by GPS point)", "map-pin", comparing,
     "Ajoute un canal « delta_gps » : écart vs le tour de référence apparié par le point GPS le plus proche (et non "
     "par la distance calculée)",
     "Adds a \u201cdelta_gps\u201d channel: delta vs the reference lap matched by nearest GPS point (not by computed "
     "distance)",
     [](App& a) { a.add_delta_time_channels(true); }},
};

// These actions only set a flag in the menu state, so the click itself opens nothing from inside
// the menu. The last entry uses has_pos_x in place of with_recording, because placing a track
// needs position channels and not just an open file.
const MenuEntry kPositionWindows[] = {
    {"Fusion (Kalman)\u2026", "Fusion (Kalman)\u2026", "sigma", with_recording, nullptr, nullptr,
     [](App& a) { a.menu_state().fusion_dock_open = true; }, true},
    {"Recalage GPS (DGNSS)\u2026", "GPS alignment (DGNSS)\u2026", "satellite-dish", with_recording,
     "Recale la trace GPS sur une station de base des réseaux gratuits (EUREF, NOAA CORS…) : canaux gps_rtk_*",
     "Aligns the GPS track on a base station from free networks (EUREF, NOAA CORS…): gps_rtk_* channels",
     [](App& a) { a.menu_state().rtk_window_open = true; }},
    {"Recaler position sur carte\u2026", "Georeference position on map\u2026", "pin", has_pos_x,
     "Poser un tracé pos_x/pos_y (F1) sur la carte OSM : offset, rotation, échelle",
     "Place a pos_x/pos_y (F1) trace on the OSM map: offset, rotation, scale",
     [](App& a) { a.menu_state().track_georef_open = true; }},
};

// The form and its function reference have separate flags under vchan_form(), so the reference can
// be asked for without setting the form's own flag.
const MenuEntry kFormulas[] = {
    {"Canaux virtuels\u2026", "Virtual channels\u2026", "square-function", with_recording,
     "Canaux calculés par une formule (sauvés dans la disposition)",
     "Channels computed from a formula (saved in the layout)", [](App& a) { a.vchan_form().open = true; }, true},
    {"Référence des fonctions\u2026", "Function reference\u2026", "circle-help", with_recording, nullptr, nullptr,
     [](App& a) { a.vchan_form().reference.open = true; }},
};

// The glossary entry holds a null predicate where the alias entry names one. Descriptions are
// keyed by channel name in the panel, not by index into a recording.
const MenuEntry kNames[] = {
    {"Alias de canaux\u2026", "Channel aliases\u2026", "link", with_recording,
     "Canaux équivalents (avec linéarisation) pour gps_lat/gps_lng, acc_y/acc_x…",
     "Equivalent channels (with linearization) for gps_lat/gps_lng, acc_y/acc_x…",
     [](App& a) { a.menu_state().aliases_window_open = true; }, true},
    {"Glossaire des canaux\u2026", "Channel glossary\u2026", "book-a", nullptr,
     "Descriptions en clair des canaux (infobulles du panneau)", "Plain-language channel descriptions (panel tooltips)",
     [](App& a) { a.menu_state().glossary_window_open = true; }},
};

} // namespace

// The calls run in the order the rows appear in the menu. The engine speed and elevation rows have
// functions of their own and sit between the tables, so placing one of them inside a table's run
// of entries means splitting that table. The elevation row receives only the GPS flag, and the
// engine speed row only the App.
void channels_menu_ui(App& app, const MenuContext& ctx) {
    menu_entries_ui(kDerived, app, ctx);
    engine_speed_menu_row_ui(app);
    menu_entries_ui(kDeltas, app, ctx);
    menu_entries_ui(kPositionWindows, app, ctx);
    elevation_menu_row_ui(app, ctx.has_gps);
    menu_entries_ui(kFormulas, app, ctx);
    menu_entries_ui(kNames, app, ctx);
}

} // namespace vorn
