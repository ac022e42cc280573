/*
 * Builds the right-click menu of a time plot with ImGui and writes the choices into the plot
 * window or curve it is given. The top-level body opens the submenu bodies; they share a row
 * helper that leaves the popup open, so a row that should end the menu closes it itself. Zoom
 * commands and the go-to entry run through the keyboard handler, which gives a click and a key the
 * same path. Calibration edits and lap cuts are left as requests for a later reader, and a curve's
 * removal waits until the loop over the curves has ended.
 */
#include "plot_window/time_plot_menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string>

#include "base/i18n.h"
#include "framework/icons.h"
#include "framework/inputs.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"
#include "plot_window/channel_entries.h"
#include "plot_window/channel_popups.h"
#include "plot_window/curve_list.h"
#include "plot_window/curves.h"
#include "plot_window/time_trace.h"
#include "plot_window/value_editors.h"
#include "plot_window/y_refit.h"

namespace vorn {

// The NaN test covers an empty list: 0.0 divided by 0 gives NaN, and the first area then gets 0.1.
// Otherwise heights 1.0 and 0.5 give a third of 0.75, and a mean of 0.04 is raised to 0.1. Heights
// are weights relative to one another, so the existing entries need no change.
void add_area(std::vector<float>& heights) {
    if (heights.size() >= 10) return;
    double sum = 0.0;
    for (float h : heights) sum += h;
    const double mean = sum / static_cast<double>(heights.size());
    heights.push_back(std::isnan(mean) ? 0.1f : static_cast<float>(std::max(mean, 0.1)));
}

// A curve's area is an index into `heights`, so after the pop it is capped at the new last index:
// going from 3 areas to 2, a curve in area 2 moves to area 1 and the others stay. The early return
// keeps one area at least, without which size() - 1 would wrap round.
void remove_last_area(std::vector<PlotCurve>& curves, std::vector<float>& heights) {
    if (heights.size() < 2) return;
    heights.pop_back();
    for (PlotCurve& c : curves) c.area = std::min<std::uint64_t>(c.area, heights.size() - 1);
}

// Two lines are of the same kind when their variants hold the same alternative; the values inside
// are not compared. Toggling a custom line at 50 therefore also removes one at 80.
void toggle_ref_line(std::vector<RefLine>& lines, const RefLine& kind) {
    const auto same = [&](const RefLine& l) { return l.index() == kind.index(); };
    if (std::any_of(lines.begin(), lines.end(), same))
        lines.erase(std::remove_if(lines.begin(), lines.end(), same), lines.end());
    else
        lines.push_back(kind);
}

// The top is settled first and the bottom then held at least 0.02 below it. Fields of 99 and 40
// give 0.98 and 1.0; 30 and 10 give 0.30 and 0.32. Capping the top at 0.98 leaves room for that
// gap and keeps the second clamp's lower bound from passing its upper one, which std::clamp does
// not allow.
void set_manual_edges(float& top, float& bottom, double top_pct, double bottom_pct) {
    const double t = std::clamp(top_pct / 100.0, 0.0, 0.98);
    top = static_cast<float>(t);
    bottom = static_cast<float>(std::clamp(bottom_pct / 100.0, t + 0.02, 1.0));
}

namespace {

void time_menu_caption(const char* text) { ImGui::TextDisabled("%s", text); }

// Refers to the item submitted just before, so the call must directly follow the row it explains.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A menu entry that leaves the menu open unless the caller closes it.
bool entry(const char* label, bool selected = false, bool enabled = true) {
    // ImGui closes the popup on a Selectable click by default; this flag turns that off, so that
    // several settings can be changed in one visit.
    ImGuiSelectableFlags flags = ImGuiSelectableFlags_DontClosePopups;
    if (!enabled) flags |= ImGuiSelectableFlags_Disabled;
    return ImGui::Selectable(label, selected, flags);
}

// Room for a 14-point icon in front of a label: blanks, and where to paint it.
struct IconSlot {
    std::string label;
    ImVec2 at;
};
// Call it before the row is submitted, since it reads the position at which the row will start.
// The label gets enough blanks to cover the icon plus 4 pixels: a 14-pixel icon and 4-pixel blanks
// need ceil(18 / 4) = 5. `x_offset` moves the icon past what stands in front of the label, such as
// a checkbox's square.
IconSlot icon_slot(const char* text, float x_offset = 0.0f) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float icon_px = ui::pt(14);
    // At least one pixel, so that a font without a blank cannot cause a division by zero below.
    const float blank = std::max(1.0f, ImGui::CalcTextSize(" ").x);
    const std::size_t blanks = static_cast<std::size_t>(std::ceil((icon_px + 4.0f) / blank));
    const ImVec2 pos = window->DC.CursorPos;
    return {std::string(blanks, ' ') + text,
            ImVec2(pos.x + x_offset, pos.y + window->DC.CurrLineTextBaseOffset + (ImGui::GetFontSize() - icon_px) / 2)};
}
// Call it after the row is submitted: the draw list paints in order, and the icon has to lie over
// the row's highlight.
void paint_icon(const char* name, ImVec2 at) {
    ui::draw_icon(ImGui::GetWindowDrawList(), at, ui::icon(name, ui::palette().slot(20), 14));
}

// One row of an exclusive choice: it is marked while the field holds the value, and a click stores
// the value. Clicking the current choice again changes nothing, and the menu stays open.
template <class Field, class Value>
void radio(const char* label, Field& field, Value value, const char* tip = nullptr) {
    if (entry(label, field == value)) field = value;
    if (tip) tooltip(tip);
}

// The index is the alternative's place in the CurveYMode variant, so the numbers passed in must
// follow the order in which its alternatives are declared.
bool same_mode(const CurveYMode& a, std::size_t index) { return a.index() == index; }

} // namespace

bool manual_frame_editor(float& top, float& bottom) {
    ImGui::PushID("manual_frame");
    ImGui::TextUnformatted(tr("haut/bas %", "top/bottom %"));
    // Edges are stored as fractions of the height and edited in percent, so 0.25 shows as 25.
    // Changing one field can move both edges, since set_manual_edges keeps the gap: with the
    // bottom at 40, a top changed from 25 to 50 pushes the bottom to 52.
    double t = top * 100.0, b = bottom * 100.0;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(60));
    bool changed = ui::drag_value("##top", t, ui::DragSpec{1.0, 0.0, 98.0, ""});
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(60));
    // Joined with |= and not ||, so that the second field is still drawn in a frame where the
    // first one changed.
    changed |= ui::drag_value("##bottom", b, ui::DragSpec{1.0, 2.0, 100.0, ""});
    if (changed) set_manual_edges(top, bottom, t, b);
    ImGui::PopID();
    return changed;
}

// The choices of style, axis and readout act at once and leave the menu open, so their effect can
// be seen while choosing. The go-to and datum rows close it, because the user's next step is
// outside the menu.
void time_plot_settings_menu_ui(PlotWindow& w, double cursor) {
    time_menu_caption(tr("Aspect", "Style"));
    radio("Vertical", w.cursor_mode, CursorMode::Vertical);
    radio("Horizontal", w.cursor_mode, CursorMode::Horizontal);
    radio("Intersection", w.cursor_mode, CursorMode::Intersection);
    radio(tr("Croix multiples", "Multiple cross"), w.cursor_mode, CursorMode::MultipleCross);
    radio(tr("Croix (s\u00e9lection)", "Single cross"), w.cursor_mode, CursorMode::SingleCross);
    ImGui::Separator();
    time_menu_caption(tr("Valeurs", "Values"));
    radio(tr("\u00c0 droite", "Right"), w.value_mode, ValueMode::Right);
    radio(tr("\u00c0 gauche", "Left"), w.value_mode, ValueMode::Left);
    radio(tr("Suivre le curseur", "Follow cursor"), w.value_mode, ValueMode::Follow);
    ImGui::Separator();
    ImGui::Checkbox(tr("Bandeaux tours / secteurs", "Lap / sector bands"), &w.lap_bands);
    tooltip(tr("Deux rubans en haut du graphique : les tours, puis les secteurs. Ils disent o\u00f9 l'on se trouve "
               "dans la s\u00e9ance sans avoir \u00e0 compter les traits. Sans objet en Comparaison, o\u00f9 chaque "
               "s\u00e9lection est un tour.",
               "Two ribbons at the top of the graph: laps, then sectors. They say where you are in the session "
               "without counting separators. Moot in Comparison, where each selection is a lap."));
    ImGui::Checkbox(tr("\u00c9cart remis \u00e0 z\u00e9ro en zoomant", "Delta re-zeroed when zooming"), &w.delta_rezero);
    tooltip(tr("Un \u00e9cart au tour de r\u00e9f\u00e9rence se cumule depuis le d\u00e9part du tour : zoom\u00e9 sur "
               "un virage, il y arrive d\u00e9j\u00e0 charg\u00e9 de tout ce qui pr\u00e9c\u00e8de. Le remettre \u00e0 "
               "z\u00e9ro \u00e0 l'entr\u00e9e de la portion r\u00e9pond \u00e0 la seule question qui vaille ici : "
               "combien ai-je pris ou perdu dans CE virage ?",
               "A delta to the reference lap accumulates from the lap's start: zoomed on a corner, it arrives "
               "already loaded with everything before it. Re-zeroing it at the portion's entry answers the only "
               "question that matters here: how much did I gain or lose in THIS corner?"));
    ImGui::Separator();
    time_menu_caption(tr("Ce qu'on lit", "What is read"));
    radio(tr("Curseur", "Current"), w.readout_stat, ReadoutStat::Current,
          tr("La valeur \u00e0 l'instant du curseur.", "The value at the cursor's instant."));
    radio("Min", w.readout_stat, ReadoutStat::Min,
          tr("La plus petite valeur de la portion affich\u00e9e.", "The smallest value in the displayed portion."));
    radio("Max", w.readout_stat, ReadoutStat::Max,
          tr("La plus grande valeur de la portion affich\u00e9e \u2014 la vitesse de pointe d'un virage, par exemple.",
             "The largest value in the displayed portion \u2014 a corner's peak speed, for instance."));
    radio(tr("\u00c9tendue", "Range"), w.readout_stat, ReadoutStat::Range,
          tr("Max moins min : l'amplitude parcourue sur la portion.",
             "Max minus min: the amplitude covered over the portion."));
    radio("\u0394", w.readout_stat, ReadoutStat::Delta,
          tr("Dernier point moins premier : ce que le canal a gagn\u00e9 ou perdu d'un bout \u00e0 l'autre, signe "
             "compris.",
             "Last point minus first: what the channel gained or lost end to end, sign included."));
    radio(tr("Moyenne", "Average"), w.readout_stat, ReadoutStat::Average,
          tr("La moyenne des points affich\u00e9s.", "The mean of the displayed points."));
    ImGui::Separator();
    cursor_step_editor(w.step_ms);
    ImGui::Checkbox(tr("Accrocher aux \u00e9chantillons", "Snap to samples"), &w.snap_auto);
    {
        // The extra offset is the width of the checkbox's square plus its inner spacing; it places
        // the icon on the blanks at the head of the label instead of on the square.
        const IconSlot slot = icon_slot(tr("Axe X li\u00e9 \u00e0 l'espace", "X axis linked to space"),
                                        ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x);
        // ImGui takes the ID from the ### part alone, so it stays the same in either language and
        // whatever number of blanks the font needs.
        ImGui::Checkbox((slot.label + "###linked").c_str(), &w.linked);
        paint_icon("link", slot.at);
        tooltip(tr("D\u00e9coch\u00e9 : la tuile garde son propre zoom X (vue contr\u00f4le qualit\u00e9)",
                   "Unchecked: this tile keeps its own X zoom (quality-control view)"));
    }
    time_menu_caption(tr("Axe horizontal", "Horizontal axis"));
    // Distance can be stored in two ways: as its own axis value, or as the Time axis with x_dist
    // set. Both mark the Distance row, and the Time row needs x_dist to be false. The three rows
    // write the two fields together, so that a click leaves them in agreement.
    const bool distance = w.x_axis == XAxis::Distance || (w.x_axis == XAxis::Time && w.x_dist);
    if (entry(tr("Temps", "Time"), w.x_axis == XAxis::Time && !w.x_dist)) {
        w.x_axis = XAxis::Time;
        w.x_dist = false;
    }
    tooltip(tr("Chaque tour depuis son d\u00e9part. Bon pour juger un rythme, mauvais pour comparer un virage : un "
               "tour plus lent y arrive plus tard.",
               "Each lap from its own start. Good to judge a pace, poor to compare a corner: a slower lap gets "
               "there later."));
    if (entry("Distance", distance)) {
        w.x_axis = XAxis::Distance;
        w.x_dist = true;
    }
    tooltip(tr("La distance parcourue depuis le d\u00e9part du tour. Bien meilleur que le temps, mais elle d\u00e9pend "
               "de la trajectoire : une ligne plus large allonge le tour.",
               "Distance travelled from the lap's start. Far better than time, but it depends on the line: a wider "
               "one lengthens the lap."));
    if (entry("Position", w.x_axis == XAxis::Position)) {
        w.x_axis = XAxis::Position;
        w.x_dist = false;
    }
    tooltip(tr("L'endroit du trac\u00e9 o\u00f9 l'on se trouve, par le point le plus proche au sol. Insensible \u00e0 "
               "la trajectoire, c'est la m\u00e9thode que Racelogic emploie par d\u00e9faut. Demande du GPS propre, et "
               "la Comparaison.",
               "Where on the path you are, by the nearest point on the ground. Immune to the line taken, and "
               "Racelogic's default method. Needs clean GPS, and Comparison mode."));
    ImGui::Separator();
    if (entry(tr("Aller \u00e0\u2026  (Inser)", "Go to\u2026  (Ins)"))) {
        // Acts as if the go-to key had been pressed. Just the cursor is filled in, because this
        // function is given no ranges; the other fields of the input keep their defaults.
        TraceKeys keys;
        keys.go_to = true;
        TraceKeyInput at;
        at.cursor = cursor;
        handle_trace_keys(keys, w, at);
        ImGui::CloseCurrentPopup();
    }
    if (entry(tr("Poser le datum  (D)", "Set datum  (D)"))) {
        w.datum = cursor;
        // Ends a pending pick as well, or the next click in the plot would move the datum that was
        // just set.
        w.datum_pick = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    time_menu_caption(tr("Temps de r\u00e9f\u00e9rence", "Reference time"));
    {
        const IconSlot slot = icon_slot(tr("Placer au clic\u2026", "Place by click\u2026"));
        // Choosing the row while a pick is pending cancels it. The menu closes so that the next
        // click can land in the plot, where show_time_trace turns it into the datum.
        if (entry((slot.label + "###datum_pick").c_str(), w.datum_pick)) {
            w.datum_pick = !w.datum_pick;
            ImGui::CloseCurrentPopup();
        }
        paint_icon("crosshair", slot.at);
        tooltip(tr("Cliquez ensuite dans le graphe pour poser la r\u00e9f\u00e9rence (trait rouge) ; le curseur "
                   "affiche l'\u00e9cart de temps et de valeur. \u00c9chap annule.",
                   "Then click in the graph to set the reference (red line); the cursor shows the time and value "
                   "delta. Esc cancels."));
    }
    // Without a datum the left side of && is false and `entry` is not called, so the row is not
    // drawn at all.
    if (w.datum && entry(tr("Retirer le temps de r\u00e9f\u00e9rence  (Ctrl+D)", "Remove reference time  (Ctrl+D)"))) {
        w.datum.reset();
        w.datum_pick = false;
        ImGui::CloseCurrentPopup();
    }
}

void time_plot_zoom_menu_ui(PlotWindow& w, const TraceKeyInput& at) {
    // Fills a fresh TraceKeys, lets `set` raise one flag in it and hands it to the key handler
    // together with the plot's own key input. The limits and history rules of the zoom thus live
    // in the handler and are not repeated here. A disabled row reports no click, so it returns at
    // the first line.
    const auto command = [&](const char* label, bool enabled, auto set) {
        if (!entry(label, false, enabled)) return;
        TraceKeys keys;
        set(keys);
        handle_trace_keys(keys, w, at);
        ImGui::CloseCurrentPopup();
    };
    command(tr("Tout afficher  (D\u00e9but)", "Zoom max  (Home)"), true, [](TraceKeys& k) { k.home = true; });
    command(tr("Zoom avant  (+)", "Zoom in  (+)"), true, [](TraceKeys& k) { k.zoom_in = true; });
    command(tr("Zoom arri\u00e8re  (\u2212)", "Zoom out  (\u2212)"), true, [](TraceKeys& k) { k.zoom_out = true; });
    ImGui::Separator();
    // The two rows follow their own histories: undo is greyed out while zoom_history is empty,
    // redo while redo_history is.
    command(tr("Annuler le zoom  (Ctrl+Z)", "Zoom undo  (Ctrl+Z)"), !w.zoom_history.empty(),
            [](TraceKeys& k) { k.undo = true; });
    command(tr("R\u00e9tablir le zoom  (Ctrl+Y)", "Zoom redo  (Ctrl+Y)"), !w.redo_history.empty(),
            [](TraceKeys& k) { k.redo = true; });
    ImGui::Separator();
    time_menu_caption(tr("Cadre : glisser bouton droit (Ctrl = aussi l'axe Y)", "Box: drag right button (Ctrl = also Y axis)"));
}

void time_plot_areas_menu_ui(std::vector<PlotCurve>& curves, std::vector<float>& heights) {
    // Counted once on entry, so the rows drawn in this frame belong to the list as it was, even
    // when a click below adds or removes an area.
    const std::size_t n = heights.size();
    time_menu_caption(fmt::format("{} {}", n, tr("zone(s) \u2014 s\u00e9parateurs d\u00e9pla\u00e7ables", "area(s) \u2014 draggable dividers"))
                .c_str());
    if (n < 10 && entry(tr("Ajouter une zone", "Add area"))) add_area(heights);
    if (n >= 2) {
        if (entry(tr("Supprimer la derni\u00e8re zone", "Remove last area"))) remove_last_area(curves, heights);
        // Heights are relative weights, so giving each the value 1 makes equal shares whatever the
        // sum was before.
        if (entry(tr("\u00c9galiser les hauteurs", "Equalize heights")))
            std::fill(heights.begin(), heights.end(), 1.0f);
    }
    time_menu_caption(tr("Affecter une courbe : menu de la courbe \u2192 Zone", "Assign a graph: curve menu \u2192 Area"));
}

// Areas are stored from 0 and shown from 1: choosing "Area 2" stores 1.
void curve_area_menu_ui(std::size_t areas, std::uint64_t& area) {
    for (std::size_t i = 0; i < areas; ++i) {
        const std::string label = fmt::format("{} {}", tr("Zone", "Area"), i + 1);
        if (entry(label.c_str(), area == i)) {
            area = i;
            ImGui::CloseCurrentPopup();
        }
    }
}

void curve_ref_lines_menu_ui(std::vector<RefLine>& lines) {
    // Mark and toggle both go by the variant's index, so the row is marked as soon as one line of
    // that kind exists, and a click on a marked row removes that kind.
    const auto kind = [&](const char* label, const RefLine& line) {
        const bool has = std::any_of(lines.begin(), lines.end(), [&](const RefLine& l) { return l.index() == line.index(); });
        if (entry(label, has)) toggle_ref_line(lines, line);
    };
    kind("Minimum", ref_line::Min{});
    kind("Maximum", ref_line::Max{});
    kind(tr("Moyenne", "Average"), ref_line::Avg{});
    // The value field works on the first custom line; without one, `custom_at` is empty and the
    // value starts at 0. The search comes after the three rows above because a click on them can
    // shift the list: with Min and then Custom in it, removing Min moves the custom line from
    // index 1 to 0.
    std::optional<std::size_t> custom_at;
    for (std::size_t i = 0; i < lines.size() && !custom_at; ++i)
        if (std::holds_alternative<ref_line::Custom>(lines[i])) custom_at = i;
    double value = custom_at ? std::get<ref_line::Custom>(lines[*custom_at]).value : 0.0;
    ref_line_value_editor_row(lines, custom_at, value);
    if (!lines.empty() && entry(tr("Tout effacer", "Clear all"))) lines.clear();
}

void time_plot_curve_menu_ui(PlotCurve& c, const CurveMenuContext& ctx) {
    const Dataset& ds = *ctx.dataset;
    colour_editor(c.color);
    curve_filter_menu_entry(ds, c);
    // A curve may name a channel this dataset does not have, so the index is checked before the
    // channel's calibration is read; such a curve counts as uncalibrated.
    const bool known = c.channel_index < ds.channels.size();
    const bool calibrated = known && ds.channels[c.channel_index].cal;
    // The title changes with the calibration, but the fixed ### part keeps the ID, so the submenu
    // stays open when the tick appears or goes.
    if (ui::begin_submenu(calibrated ? "Calibration \u2714###calibration" : "Calibration\u2026###calibration")) {
        ChannelCal cal;
        if (calibrated) cal = *ds.channels[c.channel_index].cal;
        std::optional<CalibrationEdit> result;
        trace_curve_cal_editor_ui(cal.scale, cal.offset, cal.unit, c.channel_index, calibrated, result);
        // The dataset is const here, so an edit is not applied on the spot. It goes out through
        // calibration_request, and without that pointer it is dropped.
        if (result && ctx.calibration_request) *ctx.calibration_request = result;
        ui::end_submenu();
    }
    ImGui::Separator();
    time_menu_caption(tr("\u00c9chelle (superpos\u00e9 / d\u00e9cal\u00e9)", "Scale (overlay / lanes)"));
    if (entry(tr("Auto (tout)", "Auto (all)"), same_mode(c.y_mode, 0))) c.y_mode = curve_y::AutoFull{};
    if (entry("Auto (visible)", same_mode(c.y_mode, 1))) c.y_mode = curve_y::AutoVisible{};
    // The second test ignores a click on Fixed when the curve is fixed already, which would
    // otherwise overwrite the limits typed in below. On a real change the limits start from the
    // curve's range over the visible time, read while the old mode is still in force.
    if (entry(tr("Fixe", "Fixed"), same_mode(c.y_mode, 2)) && !same_mode(c.y_mode, 2)) {
        const Range r = c.y_range(ds, ctx.visible_time.first, ctx.visible_time.second);
        c.y_mode = curve_y::Fixed{r.first, r.second};
    }
    // Tested after the rows above, so the two fields appear in the same frame as the click on
    // Fixed. Their keys hold the window and the curve's index, which tells one curve's fields from
    // another's.
    if (auto* f = std::get_if<curve_y::Fixed>(&c.y_mode)) {
        ui::show_num_input(std::tuple("cfix_min", ctx.window_id, ctx.index), "min", f->min);
        ui::show_num_input(std::tuple("cfix_max", ctx.window_id, ctx.index), "max", f->max);
    }
    ImGui::Separator();
    if (entry(tr("Cacher la courbe  (H)", "Hide graph  (H)"), c.hidden)) c.hidden = !c.hidden;
    x_shift_editor(c.shift_x);
    // With a single area there is nothing to choose. The number in the title is the area from
    // curve_area plus 1, and the ### part keeps the submenu open when that number changes.
    if (ctx.areas >= 2) {
        const std::string title = fmt::format("{} {}###area", tr("Zone :", "Area:"), curve_area(c, ctx.areas) + 1);
        if (ui::begin_submenu(title.c_str())) {
            curve_area_menu_ui(ctx.areas, c.area);
            ui::end_submenu();
        }
    }
    if (ctx.manual) manual_frame_editor(c.man_top, c.man_bottom);
    if (ui::begin_submenu(tr("Ligne de r\u00e9f\u00e9rence###ref", "Reference line###ref"))) {
        curve_ref_lines_menu_ui(c.ref_lines);
        ui::end_submenu();
    }
    ImGui::Separator();
    if (entry(tr("Supprimer la courbe", "Remove the curve"))) {
        // The caller is still looping over the curves and holds a reference to this one, so the
        // row reports the index and erases nothing.
        if (ctx.remove_request) *ctx.remove_request = ctx.index;
        ImGui::CloseCurrentPopup();
    }
}

void time_plot_context_menu_ui(PlotWindow& w, const Dataset& ds, const TraceKeyInput& at, Range visible_time,
                               std::span<const Selection> selections) {
    if (ui::begin_submenu(tr("Curseur###cursor", "Cursor###cursor"))) {
        time_plot_settings_menu_ui(w, at.cursor);
        ui::end_submenu();
    }
    if (ui::begin_submenu("Zoom###zoom")) {
        time_plot_zoom_menu_ui(w, at);
        ui::end_submenu();
    }
    if (entry("Max & Min\u2026  (Ctrl+M)", w.max_min_open)) {
        w.max_min_open = !w.max_min_open;
        ImGui::CloseCurrentPopup();
    }
    if (entry(tr("Min/Max sur le trac\u00e9  (Maj+M)", "Min/Max on graph  (Shift+M)"), w.show_minmax))
        w.show_minmax = !w.show_minmax;
    ImGui::Separator();
    time_menu_caption(tr("Disposition Y", "Y layout"));
    // `index` must be the place in YLayout of the alternative that `value` holds: the first
    // decides the mark, the second is what a click stores. The values are ordinary arguments, so
    // they are built on each frame the menu is drawn, the fit behind Fixed included.
    const auto layout = [&](const char* label, std::size_t index, const YLayout& value, const char* tip) {
        if (entry(label, w.y_layout.index() == index)) {
            w.y_layout = value;
            ImGui::CloseCurrentPopup();
        }
        if (tip) tooltip(tip);
    };
    layout(tr("Auto (zone visible)", "Auto (visible range)"), 1, y_layout::SharedAutoVisible{},
           tr("\u00c9chelle commune, ajust\u00e9e en continu \u00e0 la portion visible",
              "Shared scale, continuously fit to the visible range"));
    // In compare mode each curve's values over every compared lap or file
    // count too: another file's higher peak is not cut.
    layout(tr("Fixe", "Fixed"), 2, shared_fixed_fit(w, &ds, selections), nullptr);
    layout(tr("Superpos\u00e9", "Overlay"), 3, y_layout::Overlay{}, nullptr);
    layout(tr("D\u00e9cal\u00e9", "Lanes"), 4, y_layout::Lanes{}, nullptr);
    layout(tr("Manuel", "Manual"), 5, y_layout::Manual{},
           tr("Chaque courbe est plac\u00e9e par ses bords haut/bas (menu de la courbe)",
              "Each graph is placed by its top/bottom edges (curve menu)"));
    if (auto* f = std::get_if<y_layout::SharedFixed>(&w.y_layout)) {
        ui::show_num_input(std::pair("shfix_min", w.id), "min", f->min);
        ui::show_num_input(std::pair("shfix_max", w.id), "max", f->max);
    }
    if (ui::begin_submenu(tr("Zones###areas", "Areas###areas"))) {
        time_plot_areas_menu_ui(w.curves, w.area_heights);
        ui::end_submenu();
    }
    ImGui::Checkbox(tr("Vue 3D (plans par courbe)", "3D view (per-curve planes)"), &w.fx3d);
    tooltip(tr("Chaque courbe sur son plan de profondeur \u2014 glisser : pivoter,\nmolette : zoom, PgUp/PgDn : courbe "
               "de premier plan",
               "Each curve on its own depth plane \u2014 drag: rotate,\nwheel: zoom, PgUp/PgDn: front curve"));
    {
        const IconSlot slot = icon_slot(tr("Couper le lap au curseur", "Split lap at cursor"));
        if (entry((slot.label + "###cut").c_str())) {
            // Stores the cursor's time as a request; the laps themselves are not touched here.
            w.cut_request = at.cursor;
            ImGui::CloseCurrentPopup();
        }
        paint_icon("scissors", slot.at);
        tooltip(tr("Ajoute une coupe manuelle (S\u00e9ance \u2192 Laps\u2026 pour g\u00e9rer la d\u00e9coupe)",
                   "Adds a manual cut (Session \u2192 Laps\u2026 to manage the split)"));
    }
    ImGui::Separator();
    time_menu_caption(tr("Courbes", "Curves"));
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        PlotCurve& c = w.curves[i];
        // The index in the ### part tells apart two curves of the same channel, whose visible
        // titles are equal.
        const std::string title = fmt::format("\u25cf {}###curve{}", channel_label(ds, c.channel_index), i);
        // Popped right after the title, so the curve's colour tints its row but not the contents
        // of the submenu. The pop also comes before the `continue`, which keeps ImGui's style
        // stack balanced for closed submenus.
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(to_ui(c.color)));
        const bool open = ui::begin_submenu(title.c_str());
        ImGui::PopStyleColor();
        if (!open) continue;
        // Filled by position, so the order must match the fields of CurveMenuContext.
        CurveMenuContext ctx{&ds, visible_time, w.id, i, w.area_heights.size(),
                             std::holds_alternative<y_layout::Manual>(w.y_layout), &w.calibration_request, &remove};
        time_plot_curve_menu_ui(c, ctx);
        ui::end_submenu();
    }
    // Removal waits for the end of the loop: inside it, the reference `c` would be left on an
    // erased element and the next curve would be skipped as it moved down to index i.
    if (remove && *remove < w.curves.size()) remove_window_curve(w, *remove);
}

} // namespace vorn
