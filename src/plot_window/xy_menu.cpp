/*
 * Draws the context menu of an X/Y window and carries out the edits chosen in it.
 * xy_context_menu_ui calls one helper per submenu, and most of these write straight into the
 * PlotWindow. Removing a curve is different: xy_curve_menu_ui only notes it in an
 * XyCurveMenuResult, and y_channels_menu acts on it once its loop over the curves has ended.
 * Calibration edits are left in w.calibration_request, and the zoom entries take the same route as
 * the keyboard shortcuts.
 */
#include "plot_window/xy_menu.h"

#include <imgui.h>

#include <fmt/format.h>
#include <string>

#include "base/i18n.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot_window/best_fit.h"
#include "plot_window/channel_entries.h"
#include "plot_window/channel_picker.h"
#include "plot_window/curves.h"
#include "plot_window/keys.h"
#include "plot_window/time_plot_menu.h"
#include "plot_window/time_trace.h"
#include "plot_window/value_editors.h"
#include "plot_window/xy_marker_options.h"
#include "plot_window/y_refit.h"

namespace vorn {

void xy_set_x_channel(PlotWindow& w, const Dataset& ds, std::size_t channel) {
    PlotCurve c = PlotCurve::for_channel(channel, curve_palette_colour(0));
    c.refresh(ds);
    // Replaces the whole list, which keeps the rule of a single X curve. The curve is built anew,
    // so the colour and filter set on the former one are not carried over.
    w.xy_x_curves = {std::move(c)};
}

void xy_add_y_channel(PlotWindow& w, const Dataset& ds, std::size_t channel) {
    // The X curve is counted too: with one X and two Y curves the new one takes palette index 3,
    // while index 0 belongs to X.
    PlotCurve c = PlotCurve::for_channel(channel, curve_palette_colour(w.curves.size() + w.xy_x_curves.size()));
    // Top 0 and bottom 1 make the curve fill the full height when the layout is Manual.
    c.man_top = 0.0f;
    c.man_bottom = 1.0f;
    c.refresh(ds);
    w.curves.push_back(std::move(c));
    // Comes last so that the refit covers the new curve with its data already refreshed.
    refit_shared_y_range(w);
}

void xy_remove_y_curve(PlotWindow& w, std::size_t index) {
    if (index >= w.curves.size()) return;
    w.curves.erase(w.curves.begin() + std::ptrdiff_t(index));
    // Both hold positions in w.curves, and erasing shifts the later ones down. Left as they are,
    // they could name another curve or none.
    w.single_curve.reset();
    w.selected_curve.reset();
}

// Compares which alternative is held, not its contents, so a layout entry stays ticked whatever
// values the current layout carries.
bool xy_layout_entry_selected(const YLayout& current, const YLayout& entry) { return current.index() == entry.index(); }

namespace {

// A menu entry that leaves the menu open unless the caller closes it.
bool xy_menu_entry(const char* label, bool selected = false, bool enabled = true) {
    // ImGui closes the popup on a Selectable click by default. With this flag, entries that end
    // the interaction call CloseCurrentPopup themselves.
    ImGuiSelectableFlags flags = ImGuiSelectableFlags_DontClosePopups;
    if (!enabled) flags |= ImGuiSelectableFlags_Disabled;
    return ImGui::Selectable(label, selected, flags);
}

// The text is passed as an argument and not as the format, so a percent sign in a note is printed
// as it is.
void small_note(const char* text) { ImGui::TextDisabled("%s", text); }

// A submenu whose title is drawn in `colour`.
bool coloured_menu(const std::string& title, Rgba colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(to_ui(colour)));
    const bool open = ui::begin_submenu(title.c_str());
    // Popped before the submenu's contents are drawn, so only the title is coloured, and popped
    // whether or not it opened, so the style stack stays balanced.
    ImGui::PopStyleColor();
    return open;
}

void x_axis_menu(PlotWindow& w, const Dataset& ds) {
    if (w.xy_x_curves.empty()) {
        if (!ui::begin_submenu(tr("Axe X \u2014 choisir\u2026###xy_x", "X axis \u2014 pick\u2026###xy_x"))) return;
        if (const std::optional<std::size_t> picked = channel_picker_ui("xy_pick_x", ds, std::nullopt))
            xy_set_x_channel(w, ds, *picked);
        ui::end_submenu();
        return;
    }
    PlotCurve& x = w.xy_x_curves.front();
    // What follows ### is the ImGui ID. It is the same as in the empty case above, so the submenu
    // keeps its identity when a channel is picked or the language changes the visible title.
    const std::string title =
        fmt::format("{} {}###xy_x", tr("Axe X \u2014", "X axis \u2014"), channel_label(ds, x.channel_index));
    if (!coloured_menu(title, x.color)) return;
    channel_picker_submenu(ds, tr("Canal \u2192", "Channel \u2192"), w.xy_x_curves, 0);
    // The picker above is handed the whole list, so the curve is fetched again from here on; `x`
    // would dangle if the list were rebuilt.
    colour_editor(w.xy_x_curves.front().color);
    curve_filter_menu_entry(ds, w.xy_x_curves.front());
    if (std::optional<CalibrationEdit> edit = linearization_menu_entry(ds, w.xy_x_curves.front().channel_index))
        w.calibration_request = edit;
    ui::end_submenu();
}

void y_channels_menu(PlotWindow& w, const Dataset& ds) {
    if (!ui::begin_submenu(tr("Canaux Y###xy_y", "Y channels###xy_y"))) return;
    const bool manual = std::holds_alternative<y_layout::Manual>(w.y_layout);
    // One result is shared by all the curves' submenus and read after the loop; erasing a curve
    // inside it would shift the indices still to be drawn.
    XyCurveMenuResult result;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const std::string title = fmt::format("\u25cf {}###xy_curve{}", channel_label(ds, w.curves[i].channel_index), i);
        if (!coloured_menu(title, w.curves[i].color)) continue;
        xy_curve_menu_ui(w.curves, i, ds, manual, result);
        ui::end_submenu();
    }
    ImGui::Separator();
    if (ui::begin_submenu(tr("Ajouter un canal Y\u2026###xy_add_y", "Add a Y channel\u2026###xy_add_y"))) {
        if (const std::optional<std::size_t> picked = channel_picker_ui("xy_pick_y", ds, std::nullopt))
            xy_add_y_channel(w, ds, *picked);
        ui::end_submenu();
    }
    // Assigned only when there is an edit; otherwise this would wipe the request x_axis_menu may
    // have left in the same frame.
    if (result.calibration) w.calibration_request = result.calibration;
    if (result.remove) xy_remove_y_curve(w, *result.remove);
    ui::end_submenu();
}

void mode_menu(PlotWindow& w) {
    if (!ui::begin_submenu("Mode###xy_mode")) return;
    const auto mode = [&](const char* label, XyMode m) {
        if (xy_menu_entry(label, w.xy_mode == m)) {
            w.xy_mode = m;
            ImGui::CloseCurrentPopup();
        }
    };
    mode(tr("Graphe", "Graph"), XyMode::Graph);
    mode(tr("Liss\u00e9 (densit\u00e9)", "Smooth (density)"), XyMode::Smooth);
    mode(tr("Pourcent", "Percent"), XyMode::Percent);
    small_note(tr("Liss\u00e9/Pourcent : 1er couple X/Y uniquement", "Smooth/Percent: first X/Y pair only"));
    ui::end_submenu();
}

void points_menu(PlotWindow& w) {
    if (!ui::begin_submenu("Points###xy_points")) return;
    ImGui::Checkbox(tr("Nuage de points", "Scatter (points)"), &w.xy_points);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Trace les couples (x, y) en points non connect\u00e9s",
                                   "Draws the (x, y) pairs as unconnected points"));
    // Reads xy_points after the checkbox, so ticking it enables the marker controls in the same
    // frame.
    xy_marker_options_ui(w.xy_points, w.xy_marker, w.xy_point_radius, w.xy_point_filled);
    ui::end_submenu();
}

void layout_menu(PlotWindow& w) {
    if (!ui::begin_submenu(tr("Disposition Y###xy_layout", "Y layout###xy_layout"))) return;
    const auto layout = [&](const char* label, const YLayout& value) {
        if (xy_menu_entry(label, xy_layout_entry_selected(w.y_layout, value))) {
            // Manual frames live in each curve's man_top and man_bottom, not in the layout value,
            // so they survive a switch to another layout and back.
            w.y_layout = value;
            ImGui::CloseCurrentPopup();
        }
    };
    layout(tr("Parall\u00e8le", "Parallel"), y_layout::Lanes{});
    layout(tr("Superpos\u00e9", "Overlay"), y_layout::Overlay{});
    layout(tr("Manuel", "Manual"), y_layout::Manual{});
    ui::end_submenu();
}

// The entries do what Home, Ctrl+Z and Ctrl+Y do over the plot.
void zoom_menu(PlotWindow& w, const std::array<double, 4>& bounds, Range x_range) {
    if (!ui::begin_submenu("Zoom###xy_zoom")) return;
    const auto command = [&](const char* label, bool enabled, auto set) {
        if (!xy_menu_entry(label, false, enabled)) return;
        // Starts with no key set and raises exactly one, so a menu choice goes through
        // xy_plot_shortcuts like a key press and the zoom rules stay in one place.
        XyKeys keys;
        set(keys);
        xy_plot_shortcuts(keys, w, bounds, x_range);
        ImGui::CloseCurrentPopup();
    };
    command(tr("Tout afficher  (D\u00e9but)", "Zoom max  (Home)"), true, [](XyKeys& k) { k.home = true; });
    // Greyed out while there is no earlier view to return to; redo below follows the same rule
    // with its own list.
    command(tr("Annuler le zoom  (Ctrl+Z)", "Zoom undo  (Ctrl+Z)"), !w.zoom_undo.empty(),
            [](XyKeys& k) { k.undo = true; });
    command(tr("R\u00e9tablir le zoom  (Ctrl+Y)", "Zoom redo  (Ctrl+Y)"), !w.zoom_redo.empty(),
            [](XyKeys& k) { k.redo = true; });
    small_note(tr("Cadre : glisser bouton droit \u2014 +/\u2212 : zoom", "Box: right-drag \u2014 +/\u2212: zoom"));
    ui::end_submenu();
}

} // namespace

void xy_curve_menu_ui(std::vector<PlotCurve>& curves, std::size_t index, const Dataset& ds, bool manual,
                      XyCurveMenuResult& result) {
    if (index >= curves.size()) return;
    PlotCurve& c = curves[index];
    colour_editor(c.color);
    curve_filter_menu_entry(ds, c);
    // Written only when there is an edit, because `result` is shared by several curves and an
    // empty answer must not erase another curve's.
    if (std::optional<CalibrationEdit> edit = linearization_menu_entry(ds, c.channel_index)) result.calibration = edit;
    ImGui::Separator();
    if (xy_menu_entry(tr("Cacher  (H)", "Hide  (H)"), c.hidden)) c.hidden = !c.hidden;
    best_fit_editor(c);
    if (manual) manual_frame_editor(c.man_top, c.man_bottom);
    // Offered only with two or more Y curves, so this menu cannot remove the last one and leave
    // the window with nothing to plot.
    if (curves.size() >= 2 && xy_menu_entry(tr("Supprimer", "Remove"))) {
        // Only noted here: `c` refers into the list and the caller is still looping over it.
        result.remove = index;
        ImGui::CloseCurrentPopup();
    }
}

void xy_context_menu_ui(PlotWindow& w, const Dataset& ds, std::optional<std::array<double, 4>> bounds,
                        Range x_range) {
    ui::text_label(tr("Fen\u00eatre X/Y", "X/Y window"), ui::text_style(ui::TextStyle::Small), ui::palette().text_weak);
    x_axis_menu(w, ds);
    y_channels_menu(w, ds);
    ImGui::Separator();
    mode_menu(w);
    // The density modes draw cells instead of points, so the scatter settings appear in Graph mode
    // only. mode_menu runs first, so a mode chosen in this frame already counts.
    if (w.xy_mode == XyMode::Graph) points_menu(w);
    layout_menu(w);
    // The zoom commands need the plot's current bounds; without them the submenu is left out.
    if (bounds) zoom_menu(w, *bounds, x_range);
    ImGui::Separator();
    if (xy_menu_entry("Best Fit \u2014 coefficients\u2026", w.fit_window_open)) {
        // The entry is a switch: choosing it while the coefficients window is open closes that
        // window.
        w.fit_window_open = !w.fit_window_open;
        ImGui::CloseCurrentPopup();
    }
}

} // namespace vorn
