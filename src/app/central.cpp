// The central area: the panes of the active tab as tiles, their titles and
// bodies, keyboard focus between them, and what the panes ask for.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "app/panes.h"
#include "base/i18n.h"
#include "base/numbers.h"
#include "core/geo/map_track.h"
#include "core/gps_pairs.h"
#include "framework/header_buttons.h"
#include "framework/keys.h"
#include "framework/list_widgets.h"
#include "framework/palette.h"
#include "map/map_state.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/window_titles.h"
#include "tiles/tiles.h"

namespace vorn {
namespace {

// Hands the tile container the panes' titles and bodies for one frame.
class TilesBehavior final : public ui::TileBehavior {
public:
    // Made for a single show_tiles call: it keeps references to the caller's windows, cursor and
    // tree, which must stay alive and in place until that call returns. The map and video pointers
    // may be null.
    TilesBehavior(std::vector<PlotWindow>& windows, const Dataset& shown, double& cursor,
                  std::span<const Selection> selections, ui::TileTree& tree, map::MapState* map, double map_cursor,
                  VideoPaneHost* video)
        : windows_(windows), shown_(shown), cursor_(cursor), selections_(selections), tree_(tree), map_(map),
          map_cursor_(map_cursor), video_(video) {}

    // Filled while the tiles are drawn and acted on by draw_central_tiles afterwards, so no window
    // goes away in the middle of the pass.
    std::vector<Pane> close_requests;

    std::string tab_title(std::uint64_t key) override {
        const Pane pane = Pane::from_key(key);
        switch (pane.kind) {
        case PaneKind::PlotWindow:
            if (const PlotWindow* w = find(pane.id)) return shown_window_title(*w);
            // A key can outlive its window; the tab then gets an empty title.
            return {};
        case PaneKind::Map: return tr("Carte GPS", "GPS map");
        case PaneKind::VideoView:
            return video_ ? video_pane_title(video_->video, pane.id) : ui::video_view_title("");
        }
        return {};
    }

    void pane_body(std::uint64_t key, ImVec2, ImVec2) override {
        const Pane pane = Pane::from_key(key);
        if (pane.kind == PaneKind::Map) {
            // The map's own header carries its title and close button.
            if (map_) map_->map_ui(shown_, map_cursor_);
            return;
        }
        if (pane.kind == PaneKind::VideoView) {
            // The transport row carries the view's close button.
            if (video_) video_->pane(pane.id);
            return;
        }
        if (pane.kind != PaneKind::PlotWindow) return;
        // May be null when the pane's window no longer exists. The bar and its cross are still
        // drawn then, without a title or a body.
        PlotWindow* w = find(pane.id);
        const std::string title = w ? shown_window_title(*w) : std::string();
        if (title_bar(w ? title.c_str() : nullptr, key)) close_requests.push_back(pane);
        ImGui::Separator();
        if (w) {
            // The plot gets its own child window filling what is left below the separator, so its
            // size excludes the title bar.
            ImGui::BeginChild("plot_body", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
            plot_window_ui(*w, shown_, cursor_, selections_);
            ImGui::EndChild();
        }
    }

private:
    // Looks the window up by id, not by index, because positions shift when closed windows are
    // erased. The pointer holds only as long as the vector is not resized.
    PlotWindow* find(std::uint64_t id) {
        for (PlotWindow& w : windows_)
            if (w.id == id) return &w;
        return nullptr;
    }

    // Title on the left, close cross on the right; the title also moves the
    // tile, since panes in a plain grid have no tab to drag.
    bool title_bar(const char* title, std::uint64_t key) {
        const ui::Palette& p = ui::palette();
        const float side = ui::header_button_side(ImGui::GetFrameHeight());
        // Measured before the title moves the cursor, so the cross below can be placed from the
        // full width.
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::Dummy(ImVec2(0, 1));
        if (title) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(p.slot(41)));
            ImGui::TextUnformatted(title);
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && tree_.dragged == 0) {
                for (const ui::VisiblePane& v : tree_.visible)
                    if (v.pane == key) tree_.dragged = v.tile;
            }
            ImGui::SameLine();
        }
        // Right-aligns the cross with a margin of 2: with a width of 200 and a side of 20 it
        // starts at 178. In a pane too narrow for that, the maximum keeps it after the title
        // instead of on top of it.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), width - side - 2));
        const bool clicked = ui::close_cross_button("pane_close").clicked;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Fermer", "Close"));
        return clicked;
    }

    std::vector<PlotWindow>& windows_;
    const Dataset& shown_;
    // Refers to the local copy in draw_central_tiles, which is written back to cursor_time_ after
    // the tiles are drawn.
    double& cursor_;
    std::span<const Selection> selections_;
    ui::TileTree& tree_;
    map::MapState* map_;
    // The time read by the map alone; NaN when the compared lap has no reading at the cursor.
    double map_cursor_;
    VideoPaneHost* video_;
};

// Turns the tree's record of its visible tiles back into panes with their rectangles, the form
// that the focus search and the focus frame work on.
std::vector<PaneRect> visible_pane_rects(const ui::TileTree& tree) {
    std::vector<PaneRect> out;
    for (const ui::VisiblePane& v : tree.visible) out.push_back({Pane::from_key(v.pane), v.min, v.max});
    return out;
}


} // namespace

void empty_workspace_note() {
    const char* text = tr("Aucune donnée.  \u00ab Ouvrir fichier\u2026 \u00bb en haut à gauche.",
                          "No data.  \u201cOpen file\u2026\u201d at the top left.");
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size = ImGui::CalcTextSize(text);
    // Centres the text: 400 available and 100 wide gives an indent of 150. The maximum with zero
    // keeps a text larger than the area from starting outside it.
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (avail.x - size.x) * 0.5f),
                               ImGui::GetCursorPosY() + std::max(0.0f, (avail.y - size.y) * 0.5f)));
    ImGui::TextUnformatted(text);
}

// Draws the frame in a child window laid over the whole parent, because the tiles' own child
// windows would cover anything put in the parent's draw list. The layout cursor is saved and
// restored so that the overlay takes no part in the layout.
void draw_focus_frame(ImVec2 min, ImVec2 max) {
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    const ImVec2 wmin = ImGui::GetWindowPos(), wsize = ImGui::GetWindowSize();
    ImGui::SetCursorScreenPos(wmin);
    // The overlay spans all the tiles, so it must take neither mouse nor keyboard focus from them
    // and must not paint a background over them.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    // ImGui reads a child size of zero as "fill the rest", hence the minimum of one pixel. The
    // rectangle is drawn one pixel inside the pane.
    if (ImGui::BeginChild("##focus_frame", ImVec2(std::max(wsize.x, 1.0f), std::max(wsize.y, 1.0f)), false, flags))
        ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1),
                                            ui::to_imgui(ui::palette().accent), 4.0f, 0, 2.0f);
    // Dear ImGui wants EndChild whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(keep);
}

void App::prepare_plot_windows() {
    const Dataset* shown = displayed_recording();
    if (!shown) return;
    // Points into ws_.windows, so nothing may add or remove windows before the preparation is
    // done.
    std::vector<PlotWindow*> due;
    for (PlotWindow& w : ws_.windows)
        if (w.open && w.kind == WindowKind::Time && needs_preparation(w, *shown)) due.push_back(&w);
    // A single window is prepared directly; the parallel path is taken from two windows on.
    if (due.size() == 1) prepare_window_curves(*due[0], *shown);
    else if (due.size() > 1) prepare_plot_windows_parallel(due, *shown);
}

// The time at which the shown recording is to be read. Outside compare mode that is the cursor
// itself. In compare mode it comes from the selections, and the NaN of a lap without a reading
// becomes nullopt, so callers must handle a missing time.
std::optional<double> App::compare_lap_time() const {
    const Dataset* shown = displayed_recording();
    if (!compare_.mode || !shown) return cursor_time_;
    const double t = loaded_cursor_time(*shown, view_selections(), cursor_time_);
    return std::isnan(t) ? std::nullopt : std::optional<double>(t);
}

// Places the comparison cursor on the recording's own axis, using the first entry that comes from
// the recording. With a lap starting at 100, an offset of 2 and the cursor at 5, the result is 5 +
// (100 - 2) = 103.
double App::compare_mapped_cursor() const {
    if (!compare_.mode) return cursor_time_;
    for (const CompareEntry& e : compare_.entries) {
        if (e.source != EntrySource::Recording) continue;
        if (e.lap && *e.lap < laps_.laps.size()) return cursor_time_ + (laps_.laps[*e.lap].start - e.offset_s);
        // The first recording entry decides: when it has no lap, or its index is past the list,
        // the cursor is returned unchanged and later entries are not tried.
        return cursor_time_;
    }
    return cursor_time_;
}

void App::handle_layout_keys() {
    if (ui::keyboard_taken()) return;
    for (int key : {GLFW_KEY_F4, GLFW_KEY_F5, GLFW_KEY_F6, GLFW_KEY_F7, GLFW_KEY_F8, GLFW_KEY_F9, GLFW_KEY_F11,
                    GLFW_KEY_F12}) {
        // The key is consumed before a preset is looked up, so it does not reach the panes even
        // when no preset fits the panes at hand.
        if (!ui::consume_key(0, key)) continue;
        // The full list, not the filtered one, so a preset can bring back panes that the current
        // filter hides.
        const std::vector<Pane> all = list_panes(ws_.windows, ws_.tabs[ws_.active].map != nullptr, video_view_ids());
        if (auto preset = layout_preset_for_key(key, all)) {
            pane_filter_ = preset->filter;
            maximized_pane_ = preset->maximized;
            status_.replace(fmt::format(fmt::runtime(tr("Disposition : {}.", "Layout: {}.")),
                                        pane_filter_label(pane_filter_)),
                            false);
        }
        // At most one layout key is handled per frame.
        return;
    }
}

void App::give_windows_their_inputs() {
    // The following views count the shared range where the shown recording's
    // compared lap stands, as they read the cursor there.
    const Dataset* shown = displayed_recording();
    // Unset means there is no shared range to follow. A shared range that cannot be placed on the
    // shown recording becomes kMissedPeriod instead, so the linked windows can tell the two cases
    // apart.
    std::optional<Range> followed;
    if (shared_x_range_ && shown)
        followed = loaded_view_range(*shown, view_selections(), *shared_x_range_).value_or(kMissedPeriod);
    for (PlotWindow& w : ws_.windows) {
        w.linked_view_range = w.linked ? followed : std::nullopt;
        // With laps joined the bounds and sectors are those of the joined view, while lap_count
        // below still counts all laps of the recording.
        w.lap_bounds = laps_.view ? laps_.view_laps : laps_.laps;
        w.lap_count = laps_.laps.size();
        w.lap_sectors = laps_.view ? laps_.selected_sector_lists : laps_.sector_lists;
        w.split_lines = laps_.split_lines;
        w.cut_marks = menus_.split_marks;
        // Passed on together with the data above so that a window can notice that the channels
        // have changed since it last used them.
        w.channel_revision = channel_revision_;
    }
}

std::optional<double> App::shared_distance() const {
    // Asks with the current frame number, as view_selections does, so both judge the windows'
    // distance cursor against the same frame.
    return shared_distance_cursor(ws_.windows, cursor_time_, ImGui::GetFrameCount());
}

std::vector<Selection> App::view_selections() const {
    // Starts from the compared laps and, when a window supplies a distance cursor, adds to each
    // selection its position on that axis and its own series.
    std::vector<Selection> selections = compare_selections(compare_, displayed_recording(), laps_.laps);
    // On a distance or position axis every view reads each lap at the same
    // point of the track, through the table the trace placed it with.
    if (const DistanceCursor* d = shared_distance_source(ws_.windows, ImGui::GetFrameCount()))
        for (Selection& s : selections) {
            s.cursor_distance = d->at(cursor_time_);
            s.cursor_series = d->series_of(s);
        }
    return selections;
}

void App::draw_central_tiles(std::span<const Selection> selections) {
    Tab& tab = ws_.tabs[ws_.active];
    const std::vector<std::uint64_t> views = video_view_ids();
    // The filter and the maximized pane are applied here, before the keys below are read, so a
    // change made by Alt+Enter shows in the next frame.
    std::vector<Pane> panes =
        shown_panes(list_panes(ws_.windows, tab.map != nullptr, views), pane_filter_, maximized_pane_);
    // The tree is kept while the list of panes stays the same, which preserves the arrangement of
    // the tiles. Any difference in the list, order included, starts again from a plain grid.
    if (!tab.tree || tab.tree_panes != panes) {
        std::vector<std::uint64_t> keys;
        for (const Pane& p : panes) keys.push_back(p.key());
        tab.tree = ui::make_grid_tree(ui::tile_tree_id("tiles", ws_.active), keys);
        tab.tree_panes = panes;
    }
    ui::TileTree& tree = *tab.tree;
    // Focus keys act on the panes as last drawn, before the panes read their
    // own keys (a time trace would take Alt+Left as a cursor step).
    std::vector<PaneRect> visible = visible_pane_rects(tree);
    const bool focus_known = focused_pane_ && std::any_of(visible.begin(), visible.end(),
                                                          [&](const PaneRect& r) { return r.pane == *focused_pane_; });
    // When the focused pane is no longer visible, the focus falls to the first visible one, or to
    // none.
    if (!focus_known) focused_pane_ = visible.empty() ? std::nullopt : std::optional<Pane>(visible.front().pane);

    if (!visible.empty() && !ui::keyboard_taken()) {
        // Alt+Enter toggles: it restores the layout whenever some pane is maximized, even if the
        // focus is on another one.
        if (ui::consume_key(ui::kModAlt, GLFW_KEY_ENTER)) {
            if (maximized_pane_) maximized_pane_.reset();
            else maximized_pane_ = focused_pane_;
        }
        const struct {
            int key, dx, dy;
        } moves[] = {{GLFW_KEY_RIGHT, 1, 0}, {GLFW_KEY_LEFT, -1, 0}, {GLFW_KEY_DOWN, 0, 1}, {GLFW_KEY_UP, 0, -1}};
        for (const auto& m : moves) {
            if (!ui::consume_key(ui::kModAlt, m.key)) continue;
            // Without a neighbour in that direction the focus stays where it is, and the key is
            // consumed all the same.
            if (focused_pane_)
                if (auto next = neighbour_pane(visible, *focused_pane_, m.dx, m.dy)) focused_pane_ = next;
            break;
        }
    }
    const Dataset* shown = displayed_recording();
    if (!shown) {
        // No tile is drawn in this case; clearing the list keeps old rectangles from receiving the
        // focus or its frame.
        tree.visible.clear();
        empty_workspace_note();
    } else {
        // The panes move this copy. cursor_time_ keeps its value during the pass, and the video
        // host reads it just below.
        double cursor = cursor_time_;
        std::optional<VideoPaneHost> video = video_pane_host();
        // Kept to tell, after the pass, whether a video pane moved the time.
        const double video_before = video ? video->u : 0.0;
        TilesBehavior behavior(ws_.windows, *shown, cursor, selections, tree, tab.map.get(),
                               compare_lap_time().value_or(kNaN),
                               video ? &*video : nullptr);
        ui::show_tiles(tree, behavior);
        // Must come before finish_video_panes, which may move cursor_time_ further; written
        // afterwards, the copy would undo the video's move.
        cursor_time_ = cursor;
        if (video) finish_video_panes(*video, video_before);
        // Only marks the plot windows as closed; they are erased at the end of the method.
        for (const Pane& p : behavior.close_requests)
            for (PlotWindow& w : ws_.windows)
                if (p.kind == PaneKind::PlotWindow && w.id == p.id) w.open = false;
        if (tab.map && tab.map->maximize_request) {
            // A tile has no window to grow: the map pane takes the area, or gives it back.
            tab.map->maximize_request = false;
            const Pane map_pane{PaneKind::Map, 0};
            if (maximized_pane_ == map_pane) maximized_pane_.reset();
            else maximized_pane_ = map_pane;
        }
        // Released only now, because the behavior held a plain pointer to the map while the tiles
        // were drawn.
        if (tab.map && !tab.map->open) tab.map.reset();
    }

    // Read again, since show_tiles may have changed the rectangles taken at the start.
    visible = visible_pane_rects(tree);
    // A lone pane needs no frame to show where the focus is.
    if (visible.size() >= 2 && focused_pane_) {
        for (const PaneRect& r : visible) {
            if (r.pane == *focused_pane_) draw_focus_frame(r.min, r.max);
        }
    }
    // Erasing shifts the windows and invalidates pointers to them, so it waits until drawing is
    // over. The shorter pane list makes the next frame build a new tree.
    std::erase_if(ws_.windows, [](const PlotWindow& w) { return !w.open; });
}

} // namespace vorn

namespace vorn {

void App::open_map_if_asked() {
    if (!menus_.gps_map_request) return;
    // Cleared before the checks, so a request that cannot be met is dropped instead of opening a
    // map later.
    menus_.gps_map_request = false;
    Tab& tab = ws_.tabs[ws_.active];
    // One map per tab; nothing without a recording.
    const Dataset* shown = displayed_recording();
    if (tab.map || !shown) return;
    // The map takes its number from the workspace's window counter and advances it.
    tab.map = std::make_shared<map::MapState>(map::MapState::make_auto(*shown, ws_.window_counter++));
}

std::vector<CompareMarker> App::compare_markers(std::string_view lat, std::string_view lng,
                                                const std::optional<SlipSource>& heading_source,
                                                bool heading_flag) const {
    const std::vector<Selection> selections = view_selections();
    // The qualification is needed: inside the class the bare name finds this method and hides the
    // free function that does the work.
    return vorn::compare_markers(compare_.mode, recording_.has_value(), selections,
                                 shared_distance(), cursor_time_,
                                 lat, lng, heading_source, heading_flag);
}

void App::feed_tab_map(std::span<const Selection> selections) {
    const Tab& tab = ws_.tabs[ws_.active];
    const Dataset* shown = displayed_recording();
    if (!tab.map || !shown) return;
    map::MapState& m = *tab.map;
    // Maps restored by a layout too; the layers take it when first created.
    m.tile_base = map_tile_host_;
    // Done before the markers are computed, because they are read from the channels named in m.lat
    // and m.lng.
    m.sync_gps_channels(*shown);
    std::optional<SlipSource> slip;
    if (m.slip) slip = SlipSource{*m.slip, m.slip_sign};
    const std::vector<CompareMarker> markers = compare_markers(m.lat, m.lng, slip, m.car);
    // Outside compare mode the corners are those of the current lap, or of
    // the whole recording without laps. The current lap names a lap of the
    // recording: with laps joined it is found on the joined axis, and when it
    // is not one of them the corners are those of the whole joined view.
    std::pair<double, double> span{shown->time.empty() ? 0.0 : shown->time.front(),
                                   shown->time.empty() ? 0.0 : shown->time.back()};
    // Also skips the lookup when there are no laps; the span then stays the whole recording set
    // above, or 0 to 0 when it has no samples.
    if (laps_.current_lap < laps_.laps.size()) {
        const Lap& lap = laps_.laps[laps_.current_lap];
        const std::pair<double, double> shown_lap{source_to_displayed(lap.start), source_to_displayed(lap.end)};
        // A lap outside the joined view gives no increasing pair on that axis, so the whole view
        // is kept.
        if (!laps_.view || shown_lap.first < shown_lap.second) span = shown_lap;
    }
    // The highlighted stretch is the shared range read on the shown recording
    // as the following views read it: metres on a distance axis and the
    // comparison's seconds are never taken for the recording's own seconds.
    std::optional<Range> zoom;
    if (shared_x_range_) zoom = loaded_view_range(*shown, selections, *shared_x_range_);
    // The feed is a temporary that gathers local values such as the markers and the span, for this
    // call only.
    feed_map(m, MapFeed{laps_.settings.gate, laps_.split_lines, zoom, markers, selections, shown, span});
}

void App::draw_floating_map(ImVec2 lo, ImVec2 hi, bool area_moved, const std::optional<WindowPlacement>& mosaic_cell) {
    Tab& tab = ws_.tabs[ws_.active];
    const Dataset* shown = displayed_recording();
    if (!tab.map || !shown) return;
    map::MapState& m = *tab.map;
    const ScreenRect area{lo.x, lo.y, hi.x, hi.y};
    // An area under one pixel, as with a minimized window, gives no usable size to place the map
    // in.
    if (area.width() >= 1.0f && area.height() >= 1.0f) place_floating_map(m, area, area_moved, frame_margins());
    // Comes after the general placement so that the mosaic cell has the last word for this frame.
    if (mosaic_cell && mosaic_cell->content) {
        m.placement = {map::MapPlacement::Mode::PositionAndSize, {mosaic_cell->x, mosaic_cell->y},
                       {mosaic_cell->content->first, mosaic_cell->content->second}};
    }
    // The rectangle is stored as fractions of the area, so it keeps its meaning when the area
    // changes size.
    if (auto r = m.show_window(*shown, lo, hi, compare_lap_time().value_or(kNaN)))
        m.window_rect = to_fractions(ScreenRect{r->first.x, r->first.y, r->second.x, r->second.y}, area);
    // m refers to the object released here, so nothing may use it after this line.
    if (!m.open) tab.map.reset();
}

void App::take_map_handback() {
    const Tab& tab = ws_.tabs[ws_.active];
    if (!tab.map) return;
    // Qualified for the same reason as in compare_markers: the method has the name of the free
    // function it calls.
    const MapHandback back = vorn::take_map_handback(*tab.map);
    // A new gate replaces the current one, whereas a split line is added to those already there.
    if (back.gate) laps_.settings.gate = back.gate;
    // A new split line changes the sector times as well.
    if (back.split) laps_.split_lines.push_back(*back.split);
    // Runs once for both changes, and not at all in frames where the map hands nothing back.
    if (back.gate || back.split) recompute_laps();
}

} // namespace vorn

namespace vorn {

void App::draw_minimap() {
    if (!minimap_.open) return;
    const Dataset* shown = displayed_recording();
    std::pair<std::string, std::string> names{"gps_lat", "gps_lng"};
    const Tab& tab = ws_.tabs[ws_.active];
    // The tab's map decides the channels, so both maps show the same track. Without one the names
    // are looked up in the recording, and the defaults above serve when there is neither.
    if (tab.map) names = {tab.map->lat, tab.map->lng};
    else if (shown) names = gps_channel_names(*shown);
    std::vector<MinimapMark> marks;
    // No slip source is passed, and the heading is asked for outright, unlike the tab's map, which
    // follows its own settings.
    for (const CompareMarker& c : compare_markers(names.first, names.second, std::nullopt, true))
        marks.push_back({c.heading, c.lat, c.lng, IM_COL32(c.colour[0], c.colour[1], c.colour[2], c.colour[3])});
    const std::optional<double> at_time = compare_lap_time();
    // Without compare markers a single mark is set at the cursor. In compare mode there may be no
    // time to read, and then the minimap has no mark at all.
    if (marks.empty() && shown && at_time) {
        if (auto at = gps_position_at(*shown, names.first, names.second, std::nullopt, *at_time))
            marks.push_back({at->heading, at->lat, at->lng, ui::to_imgui(ui::palette().slot(42))});
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Still called with a null recording and no marks, so the window stays up when nothing is
    // loaded.
    show_minimap_window(minimap_, shown, names.first, names.second, marks, vp->Pos,
                        ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y));
}

} // namespace vorn
