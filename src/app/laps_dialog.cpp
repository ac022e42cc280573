// The laps dialog (cuts, trigger, GPS gate, minimum lap, lap 0, the lap
// table with its erase and merge) and the split confirmation.
#include "app/laps_dialog.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <memory>

#include "app/app.h"
#include "app/session_dialogs.h"
#include "base/i18n.h"
#include "core/laps/lap_report.h"
#include "framework/chips.h"
#include "framework/icons.h"
#include "framework/keys.h"
#include "framework/labels.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot_window/channel_picker.h"

namespace vorn {

// Keeps the cuts in time order: adding 12 to 5 and 20 gives 5, 12, 20. A cut at a time already
// listed is kept as a second entry.
void add_manual_cut(LapConfig& settings, double t) {
    settings.manual.push_back(t);
    std::stable_sort(settings.manual.begin(), settings.manual.end());
}

// Switching on starts from a new trigger on the recording's first channel, and switching off
// discards the old one, so its channel, threshold and edge do not come back. A recording without
// channels gives an empty channel name.
void set_trigger_enabled(LapConfig& settings, const Dataset& recording, bool on) {
    if (!on) {
        settings.trigger.reset();
        return;
    }
    TriggerConfig t;
    t.channel = recording.channels.empty() ? std::string() : recording.channels.front().name;
    t.threshold = 1.0;
    t.edge = TriggerEdge::Rising;
    settings.trigger = std::move(t);
}

// The defaults are written both ways, so switching off and on again returns to 2.0 and 10.0 rather
// than to the values set before.
void set_lap0_enabled(LapConfig& settings, bool on) {
    settings.lap0 = Lap0Config{2.0, 10.0};
    if (!on) settings.lap0.reset();
}

std::optional<std::size_t> best_lap_row(std::span<const Lap> laps) { return best_lap_index(laps); }

// An empty text means that nothing was dropped; laps_section relies on this to decide what to
// show. At most five times are listed: for seven dropped cuts the text says 7, gives the first
// five and ends in an ellipsis.
std::string dropped_cuts_text(std::span<const double> dropped, double min_gap) {
    if (dropped.empty()) return {};
    std::string times;
    for (std::size_t i = 0; i < dropped.size() && i < 5; ++i)
        times += (i ? tr(" ; ", "; ") : "") + localize_number_text(fmt::format("{:.1f} s", dropped[i]));
    if (dropped.size() > 5) times += " \u2026";
    const std::string gap = localize_number_text(fmt::format("{:.1f} s", min_gap));
    const bool one = dropped.size() == 1;
    // The format is chosen at run time, hence fmt::runtime, which gives up the compile-time check.
    // Each translation must take the count, the times and the gap in this order.
    return fmt::format(fmt::runtime(one ? tr("{} coupe ignor\u00e9e (\u00e0 {}) : moins de {} (temps de tour minimum) "
                                             "apr\u00e8s le d\u00e9but ou la coupe pr\u00e9c\u00e9dente.",
                                             "{} cut dropped (at {}): less than {} (the minimum lap time) after the "
                                             "start or the previous cut.")
                                        : tr("{} coupes ignor\u00e9es (\u00e0 {}) : moins de {} (temps de tour minimum) "
                                             "apr\u00e8s le d\u00e9but ou la coupe pr\u00e9c\u00e9dente.",
                                             "{} cuts dropped (at {}): less than {} (the minimum lap time) after the "
                                             "start or the previous cut.")),
                       dropped.size(), times, gap);
}

namespace {

// What follows lap `gone` leaving the list: every index past it moves down
// one, an index naming it goes (or becomes `merged_into` for the reference
// and current laps).
void drop_lap_index(LapState& s, CompareState& compare, std::size_t gone, std::optional<std::size_t> merged_into) {
    // The callers have checked that `gone` is a valid index. From here on s.laps is one shorter,
    // while the lists below still have the old numbering until each is adjusted.
    s.laps.erase(s.laps.begin() + static_cast<std::ptrdiff_t>(gone));
    // Numbers follow the position from 1 again: erasing the second of four laps leaves 1, 2, 3.
    for (std::size_t k = 0; k < s.laps.size(); ++k) s.laps[k].number = k + 1;
    // The tags, sectors and speeds can be shorter than the lap list, or empty, so each is tested
    // on its own before its element goes.
    if (gone < s.tags.size()) s.tags.erase(s.tags.begin() + static_cast<std::ptrdiff_t>(gone));
    if (gone < s.sector_lists.size()) s.sector_lists.erase(s.sector_lists.begin() + static_cast<std::ptrdiff_t>(gone));
    if (gone < s.max_speed.size()) s.max_speed.erase(s.max_speed.begin() + static_cast<std::ptrdiff_t>(gone));
    // The lap itself must go before the others shift. With `gone` 2, the selection 2, 4, 3 becomes
    // 4, 3 and then 3, 2; shifting first would turn 3 into 2 and erase it too.
    std::erase(s.selected, gone);
    for (std::size_t& i : s.selected)
        if (i > gone) --i;
    // With `gone` 2, index 4 becomes 3 and 1 stays 1. Index 2 becomes `merged_into`, which on a
    // merge is the lap just before and so needs no shift itself.
    const auto follow = [&](std::size_t i) -> std::optional<std::size_t> {
        if (i == gone) return merged_into;
        return i > gone ? i - 1 : i;
    };
    if (s.reference_lap) s.reference_lap = follow(*s.reference_lap);
    // There is always a current lap index, so an erased one falls back to 0, whereas the reference
    // lap may become empty.
    s.current_lap = follow(s.current_lap).value_or(0);
    if (s.current_lap >= s.laps.size()) s.current_lap = 0;
    // Entries on the lap that goes are removed even on a merge; they do not move to the merged
    // lap. This comes before the shift below, after which the next lap's entries would carry the
    // index `gone`. Entries from comparison files are left alone, as their indexes count in their
    // own file's laps.
    erase_compare_entries_if(compare, [&](std::size_t, const CompareEntry& e) {
        return e.source == EntrySource::Recording && e.lap == gone;
    });
    for (CompareEntry& e : compare.entries)
        if (e.source == EntrySource::Recording && e.lap && *e.lap > gone) --*e.lap;
    // Marks the laps as differing from what the settings give; recompute_laps clears the flag.
    s.laps_edited = true;
}

} // namespace

// Lap i keeps its start and takes the end of the lap after it, which is then removed. The last lap
// has no next one: the call returns false and changes nothing.
bool merge_lap_with_next(LapState& s, CompareState& compare, std::size_t i) {
    if (i + 1 >= s.laps.size()) return false;
    s.laps[i].end = s.laps[i + 1].end;
    // The two laps' sector times no longer describe the merged lap.
    if (i < s.sector_lists.size()) s.sector_lists[i].clear();
    if (i + 1 < s.max_speed.size() && !(s.max_speed[i] >= s.max_speed[i + 1])) s.max_speed[i] = s.max_speed[i + 1];
    // Done last, since the lines above still read lap i + 1. Passing i makes a reference or
    // current lap that named the second part follow into the merged lap.
    drop_lap_index(s, compare, i + 1, i);
    return true;
}

// An index out of range changes nothing and returns false. With no lap to merge into, a reference
// to the erased lap is cleared.
bool erase_lap(LapState& s, CompareState& compare, std::size_t i) {
    if (i >= s.laps.size()) return false;
    drop_lap_index(s, compare, i, std::nullopt);
    return true;
}

// Uses the active tab's map, or creates one from the shown recording when the tab has none, taking
// the next number from the window counter. It only starts the drawing; no gate is set here.
void start_gate_placement(Workspace& ws, const Dataset& shown) {
    Tab& tab = ws.tabs[ws.active];
    if (!tab.map) tab.map = std::make_shared<map::MapState>(map::MapState::make_auto(shown, ws.window_counter++));
    tab.map->placing_gate = true;
}

// French writes decimals with a comma, so semicolons separate the coordinates there. Both patterns
// take the four numbers in the same order.
std::string gate_text(const GateConfig& g) {
    const char* pattern = is_english() ? "({:.6f}, {:.6f}) \u2014 ({:.6f}, {:.6f})" : "({:.6f} ; {:.6f}) \u2014 ({:.6f} ; {:.6f})";
    return localize_number_text(fmt::format(fmt::runtime(pattern), g.a.first, g.a.second, g.b.first, g.b.second));
}

// Start and end are padded to eight characters so that they line up in the table's monospace font:
// 12.5 is written as 12.500 with two spaces before it. The lap's duration follows in brackets.
std::string lap_row_text(const Lap& lap, std::size_t count) {
    return localize_number_text(fmt::format("{}  {:>8.3f}\u2192{:>8.3f} ({:.3f}s)", lap_label(lap, count), lap.start,
                                            lap.end, lap.end - lap.start));
}

// `measured` is an output, set on each call whatever it held before. It is true when the first lap
// is marked as lap zero, and an empty list counts as not measured.
std::string lap0_result_text(std::span<const Lap> laps, bool& measured) {
    measured = !laps.empty() && laps.front().is_lap_zero;
    if (!measured)
        return tr("Aucun d\u00e9part arr\u00eat\u00e9 trouv\u00e9 avant la premi\u00e8re ligne \u2014 le premier tour "
                  "reste \u00ab OUT \u00bb.",
                  "No standing start found before the first line \u2014 the first lap stays \u201cOUT\u201d.");
    const Lap& l = laps.front();
    return localize_number_text(fmt::format(fmt::runtime(tr("Tour 0 mesur\u00e9 : {:.3f} s, d\u00e9part \u00e0 {:.3f} s.",
                                                            "Lap 0 measured: {:.3f} s, start at {:.3f} s.")),
                                            l.end - l.start, l.start));
}

std::string split_confirm_question(std::size_t marks) {
    return fmt::format("{} {} {}", tr("Appliquer", "Apply"), marks, tr("coupe(s) au fichier ?", "cut(s) to the file?"));
}

std::string split_mark_text(double t) { return localize_number_text(fmt::format("\u2022 {:.3f} s", t)); }

namespace {

constexpr float kIconSize = 14.0f;

ui::Rgba icon_tint() { return ui::palette().text_secondary; }

void tooltip(const char* text) {
    // Speaks about the item drawn last, so it must directly follow its widget. Disabled items
    // count too, which lets the gate button explain itself while it is greyed out.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A section title in the small text style.
void caption(const char* text) { ui::text_label(text, ui::text_style(ui::TextStyle::Small), ui::palette().text_weak); }

// A wrapped line in the small style: the caption above the lap table, the muted hint.
void wrapped_small(const char* text, ui::Rgba colour) {
    // Font, colour and wrap position are stacks in ImGui, and each push needs its pop. The wrap
    // position 0 wraps at the edge of the content area.
    ImGui::PushFont(ui::font(ui::text_style(ui::TextStyle::Small)));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(colour));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A label as wide as its text that answers clicks; `selected` draws it highlighted.
bool clickable_text(const char* id, const std::string& text, bool selected = false) {
    // The pushed ID keeps labels with the same text apart, as ImGui would otherwise take them for
    // one item.
    ImGui::PushID(id);
    const bool clicked =
        ImGui::Selectable(text.c_str(), selected, ImGuiSelectableFlags_None, ImVec2(ImGui::CalcTextSize(text.c_str()).x, 0));
    ImGui::PopID();
    return clicked;
}

bool labelled_drag(const char* id, const char* label, double& value, const ui::DragSpec& spec) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    return ui::drag_value(id, value, spec);
}

// Edits the settings in place and sets `changed`; the laps themselves are not split again here.
void manual_cuts_section(App& app, LapConfig& cfg, bool& changed) {
    caption(tr("Coupes manuelles", "Manual cuts"));
    const std::string cut_text = localize_number_text(
        fmt::format("{} (t = {:.3f} s)", tr("Couper au curseur", "Cut at cursor"), app.cursor_time()));
    ImGui::PushID("cut_at_cursor");
    if (ui::icon_button("scissors", cut_text, icon_tint()).clicked) {
        // The button shows the cursor in displayed time, but the cut is stored in the recording's
        // own time. The two differ while a lap view is shown, since its laps are joined end to
        // end.
        add_manual_cut(cfg, app.displayed_to_source(app.cursor_time()));
        changed = true;
    }
    ImGui::PopID();
    if (!cfg.manual.empty()) {
        ImGui::SameLine();
        if (ImGui::Button(tr("Tout effacer###clear_cuts", "Clear all###clear_cuts"))) {
            cfg.manual.clear();
            changed = true;
        }
    }
    // The removal waits until the buttons are drawn: erasing inside the loop would shift the cuts
    // still to come and their IDs.
    std::optional<std::size_t> cut_to_remove;
    for (std::size_t i = 0; i < cfg.manual.size(); ++i) {
        const std::string text = localize_number_text(fmt::format("{:.2f} s \u00d7", cfg.manual[i]));
        // Cuts that no longer fit the row go on the next one: none is hidden.
        if (i > 0) {
            const ImGuiStyle& style = ImGui::GetStyle();
            const float width = ImGui::CalcTextSize(text.c_str()).x + 2 * style.FramePadding.x;
            ImGui::SameLine();
            // SameLine comes first so that the width measured is what remains beside the previous
            // button; NewLine then gives that place up when the button is too wide for it.
            if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
        }
        // Two cuts can read alike at two decimals, such as 12.001 and 12.004, so the index tells
        // their buttons apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(text.c_str())) cut_to_remove = i;
        tooltip(tr("Supprimer cette coupe", "Remove this cut"));
        ImGui::PopID();
    }
    if (cut_to_remove) {
        cfg.manual.erase(cfg.manual.begin() + static_cast<std::ptrdiff_t>(*cut_to_remove));
        changed = true;
    }
}

// Compares the whole name, unlike the suffix search used for the speed channel. A trigger channel
// that this recording lacks gives nullopt, and the picker then gets no current channel.
std::optional<std::size_t> exact_channel(const Dataset& ds, const std::string& name) {
    for (std::size_t i = 0; i < ds.channels.size(); ++i)
        if (ds.channels[i].name == name) return i;
    return std::nullopt;
}

void trigger_section(const Dataset& rec, LapConfig& cfg, bool& changed) {
    // The checkbox needs a plain bool, while the settings express "on" by the trigger being
    // present, so the state is copied out and applied on a click.
    bool on = cfg.trigger.has_value();
    if (ImGui::Checkbox(tr("Trigger : couper au franchissement d'un seuil###trigger",
                           "Trigger: cut when a channel crosses a threshold###trigger"),
                        &on)) {
        set_trigger_enabled(cfg, rec, on);
        changed = true;
    }
    // Tested after the checkbox, so its rows appear or vanish in the same frame as the click.
    if (!cfg.trigger) return;
    TriggerConfig& t = *cfg.trigger;
    // The visible text changes with the channel; the part after ### keeps the button's identity.
    const std::string button = fmt::format("{} : {}###trigger_channel", tr("canal", "channel"), t.channel);
    if (ImGui::Button(button.c_str())) ImGui::OpenPopup("trigger_channel_menu");
    if (ui::begin_menu_popup("trigger_channel_menu")) {
        // The picked index counts in this recording's channels, but the name is what is stored, so
        // the setting does not depend on the order of channels.
        if (auto picked = channel_picker_ui("trigger_picker", rec, exact_channel(rec, t.channel))) {
            t.channel = rec.channels[*picked].name;
            changed = true;
        }
        ui::end_menu_popup();
    }
    ImGui::SameLine();
    if (labelled_drag("threshold", tr("seuil", "threshold"), t.threshold, kThresholdDrag)) changed = true;
    const struct {
        const char* fr;
        const char* en;
        TriggerEdge edge;
    } edges[] = {{"Front montant", "Rising edge", TriggerEdge::Rising},
                 {"Front descendant", "Falling edge", TriggerEdge::Falling},
                 {"Les deux", "Both", TriggerEdge::Both}};
    for (const auto& e : edges) {
        // The first edge starts the line and the others join it, so Rising must stay first in the
        // table.
        if (e.edge != TriggerEdge::Rising) ImGui::SameLine();
        // A click on the selected edge still asks for a new split.
        if (clickable_text(e.en, tr(e.fr, e.en), t.edge == e.edge)) {
            t.edge = e.edge;
            changed = true;
        }
    }
}

void gate_section(App& app, LapConfig& cfg, bool& changed) {
    caption(tr("Porte GPS", "GPS gate"));
    Workspace& ws = app.workspace();
    const auto& map = ws.tabs[ws.active].map;
    // Read once, so that the greying, the text and the click test agree within the frame.
    const bool placing = map && map->placing_gate;
    {
        // The braces end the greying before the remove button, which stays usable while a gate is
        // being drawn.
        ui::EnableScope enabled(!placing);
        const char* text = placing ? tr("Trac\u00e9 en cours\u2026 (2 clics sur la carte)", "Drawing\u2026 (2 clicks on the map)")
                                   : tr("Tracer la porte sur la carte", "Draw the gate on the map");
        ImGui::PushID("gate_button");
        // The click is kept in a variable because the tooltip has to come directly after the
        // button, before the click is acted on.
        const bool clicked = ui::icon_button("pencil-ruler", text, icon_tint()).clicked;
        ImGui::PopID();
        tooltip(tr("Deux clics sur la carte GPS d\u00e9finissent le segment ; chaque\nfranchissement par la trace coupe "
                   "un lap.",
                   "Two clicks on the GPS map define the segment; every crossing\nof the track cuts a lap."));
        // Starting the drawing changes no setting yet, so `changed` is not set. Without a
        // displayed recording the click does nothing.
        if (clicked && !placing)
            if (const Dataset* shown = app.displayed_recording()) start_gate_placement(ws, *shown);
    }
    if (cfg.gate) {
        ImGui::SameLine();
        if (ImGui::Button(tr("\u00d7  Supprimer la porte###remove_gate", "\u00d7  Remove the gate###remove_gate"))) {
            cfg.gate.reset();
            changed = true;
        }
    }
    // Tested again, as the button above may just have removed the gate.
    if (cfg.gate)
        ui::text_label(gate_text(*cfg.gate), ui::text_style(ui::TextStyle::Monospace), ui::palette().text);
}

// Besides editing the two speeds, this shows what the last split made of them, which is why it
// needs the lap state as well as the settings.
void lap0_section(const LapState& s, LapConfig& cfg, bool& changed) {
    bool on = cfg.lap0.has_value();
    if (ImGui::Checkbox(tr("Mesurer le tour 0 (d\u00e9part arr\u00eat\u00e9)###lap0", "Measure lap 0 (standing start)###lap0"),
                        &on)) {
        set_lap0_enabled(cfg, on);
        changed = true;
    }
    tooltip(tr("Le premier tour part alors du moment o\u00f9 la voiture s'\u00e9lance, et non du d\u00e9but de "
               "l'enregistrement : sa dur\u00e9e est ce que co\u00fbte le d\u00e9part arr\u00eat\u00e9. L'attente avant "
               "le d\u00e9part n'appartient \u00e0 aucun tour. Sans d\u00e9part arr\u00eat\u00e9 dans le fichier \u2014 "
               "une s\u00e9ance prise en route \u2014, rien ne change.",
               "The first lap then starts when the car pulls away, not at the beginning of the recording: its duration "
               "is what the standing start costs. The wait before the start belongs to no lap. With no standing start "
               "in the file \u2014 a session joined in progress \u2014 nothing changes."));
    // Also guards the two drags below, which edit the values inside the optional.
    if (!cfg.lap0) return;
    if (labelled_drag("stop_kmh", tr("\u00c0 l'arr\u00eat sous", "Stopped below"), cfg.lap0->stop_kmh, kStopSpeedDrag))
        changed = true;
    tooltip(tr("Ce seuil **date** le d\u00e9part : l'instant o\u00f9 la vitesse le quitte. Au-dessus du bruit d'un GPS "
               "immobile.",
               "This threshold **dates** the start: the moment speed leaves it. Above the noise of a GPS at rest."));
    ImGui::SameLine();
    if (labelled_drag("go_kmh", tr("\u00b7 parti au-del\u00e0 de", "\u00b7 away beyond"), cfg.lap0->go_kmh, kGoSpeedDrag))
        changed = true;
    tooltip(tr("Ce seuil **qualifie** le d\u00e9part : sans cette vitesse atteinte ensuite, un fr\u00e9missement \u00e0 "
               "l'arr\u00eat passerait pour un d\u00e9part.",
               "This threshold **qualifies** the start: without reaching this speed afterwards, a twitch at rest would "
               "pass for a start."));
    bool measured = false;
    // The laps still come from the last split, so a speed changed in this frame shows its effect
    // once the laps have been split again.
    const std::string line = lap0_result_text(s.laps, measured);
    wrapped_small(line.c_str(), measured ? ui::palette().slot(42) : ui::palette().slot(40));
}

// The table of laps: a click on a row zooms to it; its buttons ask for an
// erase or a merge, carried out once the table is drawn.
void lap_table(App& app, LapsDialogResult& result) {
    LapState& s = app.lap_state();
    const std::size_t n = s.laps.size();
    const std::optional<std::size_t> best = best_lap_row(s.laps);
    // The loop holds a reference into s.laps and a count taken before it, and an erase or merge
    // while drawing would invalidate both.
    std::optional<std::size_t> erase_row, merge_row;
    const float row_h = std::max(ImGui::GetFrameHeight(), ui::pt(20)) + ImGui::GetStyle().ItemSpacing.y;
    // The table grows with its rows up to 200 points and scrolls beyond that. At one pixel per
    // point, rows of 24 and a padding of 8, three laps take 80 pixels, while twenty would need 488
    // and get 200.
    const float height = std::min(ui::pt(200), row_h * static_cast<float>(n) + ImGui::GetStyle().WindowPadding.y);
    if (ImGui::BeginChild("lap_table", ImVec2(0, height), false)) {
        ImGui::PushFont(ui::font(ui::text_style(ui::TextStyle::Monospace)));
        for (std::size_t i = 0; i < n; ++i) {
            const Lap& lap = s.laps[i];
            ImGui::PushID(static_cast<int>(i));
            // A single lap is not highlighted, as there is nothing to compare it with. When there
            // is no best lap the comparison with i is false for each row.
            const ui::Rgba colour = best == i && n >= 2 ? ui::palette().slot(42) : ui::palette().slot(40);
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(colour));
            ImGui::AlignTextToFramePadding();
            if (clickable_text("row", lap_row_text(lap, n))) result.zoom = Range{lap.start, lap.end};
            // Popped before the tooltip, which would otherwise take the row's colour.
            ImGui::PopStyleColor();
            tooltip(tr("Clic : zoomer les fen\u00eatres temps sur ce lap", "Click: zoom the time windows to this lap"));
            ImGui::SameLine();
            ui::RightToLeft rtl(ImGui::GetFrameHeight());
            const float button = ui::pt(20);
            // Placed first, so the erase button keeps the right edge in each row, also in the last
            // one, where no merge button follows.
            rtl.place(button, button);
            if (ui::icon_only_button("trash-2", icon_tint()).clicked) erase_row = i;
            tooltip(tr("Effacer ce tour", "Erase this lap"));
            // The last lap has nothing after it to merge with, and merge_lap_with_next would
            // refuse it too.
            if (i + 1 < n) {
                rtl.place(button, button);
                if (ui::icon_only_button("merge", icon_tint()).clicked) merge_row = i;
                tooltip(tr("Fusionner avec le suivant", "Merge with the next"));
            }
            ImGui::PopID();
        }
        ImGui::PopFont();
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the block.
    ImGui::EndChild();
    bool edited = false;
    // One edit at most per frame, as it shifts the indexes that the other request was made with.
    if (merge_row) edited = merge_lap_with_next(s, app.compare(), *merge_row);
    else if (erase_row) edited = erase_lap(s, app.compare(), *erase_row);
    // Only the view is rebuilt, because the edit moved the selection's indexes and the laps it
    // joins. Asking for a new split through `changed` would replace the laps and lose the edit.
    if (edited) app.rebuild_lap_view();
}

void laps_section(App& app, bool& changed, LapsDialogResult& result) {
    LapState& s = app.lap_state();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(fmt::format("Laps : {}", s.laps.size()).c_str());
    if (s.laps_edited) {
        ImGui::SameLine();
        ui::text_label(tr("(\u00e9dit\u00e9)", "(edited)"), ui::text_style(ui::TextStyle::Body), ui::palette().slot(42));
        ImGui::SameLine();
        ImGui::PushID("reset_laps");
        // Reset needs no code of its own: a new split replaces the laps, and recompute_laps clears
        // the edited mark.
        if (ui::icon_button("undo-2", tr("R\u00e9initialiser", "Reset"), icon_tint()).clicked) changed = true;
        ImGui::PopID();
        tooltip(tr("Recalculer les tours depuis la d\u00e9coupe", "Recompute laps from the split"));
    }
    wrapped_small(tr("Effacer exclut le tour du .qvr (donn\u00e9es retir\u00e9es) ; fusionner le combine avec le suivant.",
                     "Erase excludes the lap from the .qvr (data removed); merge combines it with the next."),
                  ui::palette().text_weak);
    // Shown before the test for an empty list, so that cuts which were all dropped are still
    // explained.
    const std::string dropped = dropped_cuts_text(s.dropped_cuts, s.min_gap);
    if (!dropped.empty()) wrapped_small(dropped.c_str(), ui::palette().slot(42));
    if (s.laps.empty()) {
        // With dropped cuts the line above already gives the reason, and "No cut" would contradict
        // it.
        if (dropped.empty())
            wrapped_small(tr("Aucune coupe : ajoutez une coupe manuelle, un trigger ou une porte GPS.",
                             "No cut: add a manual cut, a trigger, or a GPS gate."),
                          ui::palette().text_faint);
        return;
    }
    lap_table(app, result);
}

} // namespace

// Draws the sections over the one LapConfig in the lap state and gathers their changes. The
// settings are edited at once, but the laps stay as they were until the caller acts on
// `laps_changed`.
void laps_dialog_body(App& app, LapsDialogResult& result) {
    if (ui::escape_closes_window()) {
        // While the gate waits for its points on the map, Escape cancels the
        // drawing, as the map's banner says, and the dialog stays.
        Workspace& ws = app.workspace();
        const auto& map = ws.tabs[ws.active].map;
        // Covers the drawing of a split line as well as that of the gate. A second Escape, with
        // nothing left to place, closes the dialog.
        if (map && (map->placing_gate || map->placing_split)) map->cancel_placements();
        else result.close = true;
    }
    // Comes after the Escape test, so the dialog can be closed by key when no file is open.
    if (!app.recording()) {
        ImGui::TextUnformatted(tr("Ouvrez d'abord un fichier.", "Open a file first."));
        return;
    }
    const Dataset& rec = *app.recording();
    LapState& s = app.lap_state();
    LapConfig& cfg = s.settings;
    // One flag for all sections, so several changes in a frame ask for a single split.
    bool changed = false;
    manual_cuts_section(app, cfg, changed);
    ImGui::Separator();
    trigger_section(rec, cfg, changed);
    ImGui::Separator();
    gate_section(app, cfg, changed);
    ImGui::Separator();
    if (labelled_drag("min_lap", tr("Dur\u00e9e minimale d'un lap", "Minimum lap time"), cfg.min_lap_s, kMinLapDrag))
        changed = true;
    ImGui::Separator();
    lap0_section(s, cfg, changed);
    ImGui::Separator();
    laps_section(app, changed, result);
    // Set but never cleared here, so the caller has to reset the result between frames.
    if (changed) result.laps_changed = true;
}

// Lists the cuts and reports the answer; applying them is left to the caller. Neither flag is
// cleared here, and a frame without a click leaves `result` as it was.
void split_confirm_body(const std::vector<double>& marks, SplitConfirmResult& result) {
    ImGui::TextUnformatted(split_confirm_question(marks.size()).c_str());
    ImGui::Dummy(ImVec2(0, ui::pt(4)));
    for (double t : marks) ImGui::TextUnformatted(split_mark_text(t).c_str());
    ImGui::Separator();
    ImGui::PushID("split_confirm");
    if (ui::icon_button("check", tr("Valider", "Apply"), icon_tint()).clicked) result.confirmed = true;
    tooltip(tr("Entr\u00e9e", "Enter"));
    ImGui::SameLine();
    // The ### part gives the button one identity in both languages.
    if (ImGui::Button(tr("Annuler###cancel", "Cancel###cancel"))) result.cancelled = true;
    ImGui::PopID();
}

} // namespace vorn
