/*
 * Draws the display menu for one frame: submenus for theme, language, scale and video engine, then
 * the lap bar switch, the window arrangement and the layout files. State is read from App and
 * written back to it in the frame of the click. Rows are announced through note_menu_item just
 * before they are drawn, with the same label and enabled state, so a change to a row has to be
 * made in both calls. Choosing an arrangement or a layout action closes the popup, whereas the lap
 * bar row leaves it open.
 */
#include "app/display_menu.h"

#include <imgui.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/icon_submenus.h"
#include "base/i18n.h"
#include "framework/labels.h"
#include "framework/menu.h"
#include "framework/zoom.h"

namespace vorn {

namespace {

// A submenu entry of this menu, traced and openable by the developer tool.
template <class F>
void submenu_row(App& app, const char* name, const char* icon, const char* label, F&& body) {
    // `name` is a fixed identifier that does not change with the language, unlike `label`, so the
    // tool can ask for a submenu whatever the interface language.
    app.note_menu_item(label, true);
    app.open_submenu_if_forced(name, label);
    ui::icon_submenu(icon, label, std::forward<F>(body));
}

// The scale rows as the framework's zoom menu draws them, for the trace.
void note_zoom_rows(App& app) {
    const Settings& s = app.prefs().appearance;
    // The margins of 0.001 absorb float rounding: a scale of 1.9995 already counts as the upper
    // end, and 0.5005 as the lower one. These limits have to match those of ui::zoom_menu for the
    // trace to be true.
    app.note_menu_item(tr("Agrandir", "Zoom in"), s.scale < 1.999f);
    app.note_menu_item(tr("R\u00e9duire", "Zoom out"), s.scale > 0.501f);
    app.note_menu_item(fmt::format("{} ({})", tr("Taille r\u00e9elle", "Actual size"), ui::zoom_percent_text(s.scale)),
                       true);
}

} // namespace

void display_menu_ui(App& app, bool has_recording) {
    submenu_row(app, "theme", "sun-moon", tr("Th\u00e8me", "Theme"), [&] { theme_menu_ui(app); });
    submenu_row(app, "language", "languages", tr("Langue", "Language"), [&] { language_menu_ui(app); });
    submenu_row(app, "scale", "zoom-in", tr("\u00c9chelle de l'interface", "Interface scale"), [&] {
        note_zoom_rows(app);
        // A click on the current scale ("Taille réelle" at 100 %) writes nothing.
        if (ui::zoom_menu(app.prefs().appearance)) app.save_preferences();
    });
    submenu_row(app, "engine", "film", tr("Moteur vid\u00e9o", "Video engine"), [&] {
        constexpr VideoEngine kEngines[] = {VideoEngine::Ffmpeg, VideoEngine::GStreamer};
        video_engine_menu_ui(kEngines, app);
    });
    ImGui::Separator();

    const char* lap_bar = tr("Barre de tours", "Lap bar");
    app.note_menu_item(lap_bar, true);
    // lap_bar_shown() gives access to the flag itself: the tick is drawn from it and a click flips
    // it in place.
    const ui::Response lap_row = ui::menu_check("flag", lap_bar, app.lap_bar_shown());
    if (lap_row.hovered)
        ImGui::SetTooltip("%s", tr("Bande permanente des tours (chrono, secteurs, \u0394) sous la zone centrale",
                                   "Permanent lap strip (time, sectors, \u0394) below the central area"));
    // The menu stays open, so the strip can be switched while looking at it.
    if (lap_row.clicked) app.lap_bar_shown() = !app.lap_bar_shown();
    ImGui::Separator();

    ui::menu_section_label(tr("Agencement", "Arrangement"));
    // Read once, before the rows. After a click on either mode, the rest of this frame still draws
    // the former mode, and the next frame shows the new one.
    const bool tiles = app.layout_mode() == LayoutMode::Tiles;
    const char* floating_label = tr("Fen\u00eatres flottantes", "Floating windows");
    app.note_menu_item(floating_label, true, !tiles);
    // Clicking the mode already in use sets it again and still closes the menu.
    if (ui::menu_check("app-window", floating_label, !tiles).clicked) {
        app.set_layout_mode(LayoutMode::Floating);
        ImGui::CloseCurrentPopup();
    }
    const char* tiles_label = tr("Tuiles (grille)", "Tiles (grid)");
    app.note_menu_item(tiles_label, true, tiles);
    const ui::Response tiles_row = ui::menu_check("layout-grid", tiles_label, tiles);
    if (tiles_row.hovered)
        ImGui::SetTooltip("%s", tr("Alt+fl\u00e8ches : focus \u00b7 Alt+Entr\u00e9e : agrandir",
                                   "Alt+arrows: focus \u00b7 Alt+Enter: maximize"));
    if (tiles_row.clicked) {
        app.set_layout_mode(LayoutMode::Tiles);
        ImGui::CloseCurrentPopup();
    }
    {
        // Tiling applies to floating windows that show a recording: floating with a recording
        // enables the row, while tiles mode or an empty application greys it.
        const bool enabled = !tiles && has_recording;
        const char* label = tr("Mosa\u00efque", "Tile windows");
        app.note_menu_item(label, enabled);
        ui::EnableScope scope(enabled);
        const ui::Response row = ui::menu_item("grid-2x2", label);
        // The two tooltips cannot compete, since `enabled` implies that `tiles` is false.
        if (enabled && row.hovered)
            ImGui::SetTooltip("%s", tr("R\u00e9partit les fen\u00eatres flottantes du panneau en grille",
                                       "Arranges the panel's floating windows in a grid"));
        // Greyed for want of a recording the row says nothing; greyed in tiles mode it says why.
        if (tiles && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", tr("En mode tuiles, les fen\u00eatres sont d\u00e9j\u00e0 rang\u00e9es en grille",
                                       "In tiles mode the windows are already in a grid"));
        if (row.clicked) {
            // Nothing is moved here; the click only stores a frame count in the floating state.
            app.floating().mosaic_frames = kMosaicFrames;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::Separator();

    ui::menu_section_label(tr("Disposition", "Layout"));
    // This scope lasts to the end of the function, so it greys both layout rows, and would grey a
    // row added after them too.
    ui::EnableScope scope(has_recording);
    const char* save_label = tr("Sauver la disposition\u2026", "Save layout\u2026");
    app.note_menu_item(save_label, has_recording);
    if (ui::menu_item("save", save_label).clicked) {
        app.save_layout_dialog();
        ImGui::CloseCurrentPopup();
    }
    const char* load_label = tr("Charger une disposition\u2026", "Load layout\u2026");
    app.note_menu_item(load_label, has_recording);
    if (ui::menu_item("folder-open", load_label).clicked) {
        app.load_layout_dialog();
        ImGui::CloseCurrentPopup();
    }
}

} // namespace vorn
