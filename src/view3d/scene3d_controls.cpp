// The 3D scene window's row of controls: playback, imagery and zoom, relief
// and key, buildings, camera height and track smoothing.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "base/i18n.h"
#include "core/text_case.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/palette.h"
#include "view3d/scene3d_window.h"

namespace vorn {
namespace {

// Refers to the item submitted last, so it must directly follow the control it explains. The text
// goes through "%s" so that a percent sign in it is not read as a format.
void scene3d_tooltip(const char* fr, const char* en) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(fr, en));
}

// Keeps the next item on this line when it fits, else starts a new one.
void scene3d_wrap(float next_width) {
    // SameLine comes first so that the width measured next is what is left to the right of the
    // previous item; NewLine then undoes it when that is too little. The width is the caller's
    // estimate, not a measured one.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < next_width) ImGui::NewLine();
}

// The extra 10 points make room for the bar itself, so that bar and following group move to a new
// row together rather than leaving the bar at a row's end.
void scene3d_separator(float next_width) {
    scene3d_wrap(next_width + ui::pt(10));
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

// A button drawn pressed while `on`; true on a click.
bool scene3d_toggle(const char* label, bool on) {
    // `on` is a copy, so the push here and the pop below agree even though the caller flips its
    // own flag after the click.
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool clicked = ImGui::Button(label);
    if (on) ImGui::PopStyleColor();
    return clicked;
}

// The explicit width is needed because a Selectable of width 0 stretches over the rest of the row
// and would leave no space for the next choice.
bool scene3d_choice(const char* label, bool selected) {
    return ImGui::Selectable(label, selected, 0, ImVec2(ImGui::CalcTextSize(label).x, 0));
}

} // namespace

// Changes the window's settings and the cursor in place. Scene3dWindow::update calls it before it
// reads them, so an edit shows in the same frame.
void scene3d_control_bar_ui(Scene3dWindow& w, double& cursor, double t0, double t1) {
    ImGui::PushID("scene3d_controls");
    const ui::Rgba tint = ui::palette().slot(20);
    if (ui::icon_button(w.playing ? "pause" : "play", w.playing ? tr("Pause", "Pause") : tr("Lecture", "Play"), tint)
            .clicked) {
        w.playing = !w.playing;
        // The flag has already been flipped, so this applies to starting only: with a recording
        // from 0 to 90 s, pressing play at 90 restarts at 0, while pressing pause leaves the
        // cursor where it is.
        if (w.playing && cursor >= t1) cursor = t0;
    }
    scene3d_wrap(ui::pt(80));
    ImGui::TextUnformatted("\u00d7");
    ImGui::SameLine(0, ui::pt(2));
    ImGui::SetNextItemWidth(ui::pt(56));
    ui::drag_value("##scene3d_speed", w.speed, {0.05, 0.1, 20.0, {}, -1});
    scene3d_tooltip("Vitesse de lecture temps réel", "Real-time playback speed");

    scene3d_separator(ui::pt(180));
    struct Choice {
        GroundImagery value;
        const char *fr, *en, *tip_fr, *tip_en;
    };
    // The order here is the order on screen. A new entry needs both labels and both tooltips, and
    // the width passed to the separator above should grow with it.
    static constexpr Choice kChoices[] = {
        {GroundImagery::Satellite, "Satellite", "Satellite", "Imagerie Esri", "Esri imagery"},
        {GroundImagery::Plan, "Plan", "Map", "Tuiles OpenStreetMap", "OpenStreetMap tiles"},
        {GroundImagery::Vecteur, "Vecteur", "Vector",
         "Tuiles vectorielles MapTiler (clé requise) — routes/eau/bâtiments nets à tout zoom",
         "MapTiler vector tiles (key required) — crisp roads/water/buildings at any zoom"},
    };
    for (std::size_t i = 0; i < std::size(kChoices); ++i) {
        const Choice& c = kChoices[i];
        if (i > 0) ImGui::SameLine();
        // A Selectable also reports a click when it is already selected; the second test keeps
        // such a click from resetting the ground for nothing.
        if (scene3d_choice(tr(c.fr, c.en), w.imagery == c.value) && w.imagery != c.value) {
            w.imagery = c.value;
            scene3d_reset_ground(w);
        }
        scene3d_tooltip(c.tip_fr, c.tip_en);
    }

    scene3d_separator(ui::pt(130));
    ImGui::TextUnformatted("zoom");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(90));
    // The slider edits a clamped copy. A stored zoom of 12 is shown as 14 but stays 12 until the
    // slider reports a change, so merely drawing the row doesn't reset the ground.
    int zoom = int(std::clamp<std::uint32_t>(w.zoom, 14, 19));
    if (ImGui::SliderInt("##scene3d_zoom", &zoom, 14, 19) && std::uint32_t(zoom) != w.zoom) {
        w.zoom = std::uint32_t(zoom);
        scene3d_reset_ground(w);
    }

    scene3d_separator(ui::pt(70));
    if (scene3d_toggle(tr("Relief", "Terrain"), w.relief)) {
        // The flag is set before the hook runs, and only switching on calls it; switching off just
        // clears the flag.
        w.relief = !w.relief;
        if (w.relief) scene3d_relief_switched_on(w);
    }
    scene3d_tooltip("Sol en relief — MapTiler Terrain-RGB (~13 m) si une clé est renseignée (bouton clé), sinon "
                    "Open-Meteo (~90 m)",
                    "Terrain relief — MapTiler Terrain-RGB (~13 m) when an API key is set (key button), else "
                    "Open-Meteo (~90 m)");
    scene3d_wrap(ui::pt(30));
    // The key is trimmed first, so one made of blanks counts as no key. The result is held for the
    // whole button, which keeps the style push and pop paired.
    const bool has_key = !trim_unicode(w.maptiler_key).empty();
    if (has_key) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool key_clicked = ui::icon_button("key-round", "", tint).clicked;
    if (has_key) ImGui::PopStyleColor();
    // Only raises a request; the dialog is not opened from within this row.
    if (key_clicked) w.key_dialog_request = true;
    // Popping a style colour submits no item, so these tooltips still belong to the key button.
    if (has_key)
        scene3d_tooltip("Clé MapTiler renseignée : relief fin (~13 m) et fond « Vecteur ». Cliquer pour la modifier.",
                        "MapTiler key set: fine relief (~13 m) and \u201cVector\u201d ground. Click to change it.");
    else
        scene3d_tooltip("Aucune clé MapTiler : relief Open-Meteo (~90 m), fond « Vecteur » indisponible. Cliquer pour "
                        "en saisir une.",
                        "No MapTiler key: Open-Meteo relief (~90 m), \u201cVector\u201d ground unavailable. Click to "
                        "enter one.");
    scene3d_wrap(ui::pt(90));
    if (scene3d_toggle(tr("Immeubles", "Buildings"), w.buildings_on)) {
        // Works like the relief switch: flag first, then the hook, on switching on only.
        w.buildings_on = !w.buildings_on;
        if (w.buildings_on) scene3d_buildings_switched_on(w);
    }
    scene3d_tooltip("Bâtiments OpenStreetMap extrudés (hauteur des tags OSM)",
                    "Extruded OpenStreetMap buildings (heights from OSM tags)");

    scene3d_separator(ui::pt(130));
    ImGui::TextUnformatted(tr("hauteur", "height"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(64));
    ui::drag_value("##scene3d_height", w.camera_height, {0.1, 0.3, 80.0, " m", -1});
    scene3d_tooltip("Hauteur de la caméra au-dessus du sol", "Camera height above the ground");

    scene3d_separator(ui::pt(170));
    ImGui::TextUnformatted(tr("lissage", "smoothing"));
    // Placed before the slider, so hovering the word shows the explanation, not hovering the
    // slider.
    scene3d_tooltip("Lissage de la trajectoire (moyenne mobile sur le GPS). 0 = GPS brut ; plus = plus lisse, mais "
                    "offset un peu plus grand en virage.",
                    "Trajectory smoothing (moving average over GPS). 0 = raw GPS; higher = smoother but slightly "
                    "more offset in corners.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(110));
    // SliderScalar takes its bounds by address and reads them as the given data type, so they must
    // be doubles like the value itself.
    const double lo = 0.0, hi = 2000.0;
    ImGui::SliderScalar("##scene3d_smoothing", ImGuiDataType_Double, &w.smoothing_ms, &lo, &hi, "%.0f ms");
    ImGui::PopID();
}

} // namespace vorn
