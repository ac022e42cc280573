/*
 * Keeps one map's state from frame to frame and runs its window. In a frame, map_ui first renews
 * the track if the recording has changed, then finds the car, fits or follows the view, lends its
 * lists to a MapOverlay that the tile map draws, and last applies the click the overlay reported.
 * After make, changes of channels, colour or recording pass through rebuild_track, which keeps the
 * track, its projected points and the colour bounds in step. The free functions work on plain
 * values and hold no state.
 */
#include "map/map_state.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/gps_pairs.h"
#include "framework/icons.h"
#include "framework/keys.h"
#include "framework/palette.h"

namespace vorn::map {

namespace {

// The middle of the bounding box, not the mean of the points, so a long stop does not pull it
// aside. Callers check first that the track has points.
LngLat box_middle(const MapTrack& t) { return {(t.lng_min + t.lng_max) / 2, (t.lat_min + t.lat_max) / 2}; }

// Sets the followed position and the view's centre to the same place, one in degrees and the other
// in Mercator units; the second line reads what the first has just stored.
void follow(ui::MapViewState& memory, LngLat p) {
    memory.follow = geo::LatLon{p.second, p.first};
    memory.view.center = geo::mercator_from_latlon(*memory.follow);
}

// The track's world points, so that a frame only scales and shifts them.
void project_track(MapState& m) {
    // Has to run after each change of the track: the overlay uses these points if their number
    // matches the track's, which does not reveal old positions in a list of equal length.
    m.track_world.clear();
    m.track_world.reserve(m.track.points.size());
    for (const LngLat& p : m.track.points) m.track_world.push_back(geo::mercator_from_latlon({p.second, p.first}));
}

// Notes what refresh compares. A change that leaves the source and both counts alike is not
// noticed there, so code that alters the channels or the colour calls rebuild_track itself.
void note_built(MapState& m, const Dataset& ds) {
    m.built_source = ds.source;
    m.built_samples = ds.time.size();
    m.built_channels = ds.channels.size();
}

} // namespace

MapState MapState::make(const Dataset& ds, std::uint64_t instance, std::string lat, std::string lng) {
    MapState m;
    m.instance = instance;
    m.lat = std::move(lat);
    m.lng = std::move(lng);
    m.track = extract_gps_track(ds, m.lat, m.lng);
    project_track(m);
    // Without points the centre keeps its default.
    if (!m.track.points.empty()) m.centre = box_middle(m.track);
    // The sign turns the channel's value into an angle that car_at_cursor can add to a clockwise
    // heading: 5 degrees of fus_slip turn the car 5 degrees anticlockwise, 5 of fused_beta
    // clockwise. If both exist, the first wins.
    if (auto i = ds.find_channel_suffix("fus_slip")) {
        m.slip = ds.channels[*i].name;
        m.slip_sign = -1.0;
    } else if (auto j = ds.find_channel_suffix("fused_beta")) {
        m.slip = ds.channels[*j].name;
        m.slip_sign = 1.0;
    }
    // Holds until the first fit in map_ui, and stays if there is no track to fit.
    m.memory.view.zoom = 16;
    follow(m.memory, m.centre);
    note_built(m, ds);
    return m;
}

MapState MapState::make_auto(const Dataset& ds, std::uint64_t instance) {
    auto [lat, lng] = gps_channel_names(ds);
    return make(ds, instance, std::move(lat), std::move(lng));
}

void MapState::rebuild_track(const Dataset& ds) {
    std::optional<std::string_view> col;
    if (color) col = *color;
    MapTrack t = extract_gps_track(ds, lat, lng, col);
    // An empty track leaves the last centre in place.
    if (!t.points.empty()) centre = box_middle(t);
    track = std::move(t);
    project_track(*this);
    std::tie(color_data_lo, color_data_hi) = track_color_range(track.color_values);
    // The data's own bounds are refreshed in any case; bounds set by hand survive a rebuild.
    if (color_auto) {
        color_lo = color_data_lo;
        color_hi = color_data_hi;
    }
    // Asks map_ui to fit the view again. A caller that wants the view to stay has to restore the
    // flag, as apply_settings_changes does.
    fitted = false;
    // Without this, refresh would see a difference and rebuild in each frame.
    note_built(*this, ds);
}

void MapState::sync_gps_channels(const Dataset& ds) {
    if (!gps_auto) return;
    const std::optional<GpsPair> p = first_gps_pair(ds);
    // Returns when the pair is unchanged, because a rebuild would also refit the view.
    if (!p || (p->lat == lat && p->lng == lng)) return;
    lat = p->lat;
    lng = p->lng;
    rebuild_track(ds);
}

void MapState::refresh(const Dataset& ds) {
    if (ds.source != built_source || ds.time.size() != built_samples || ds.channels.size() != built_channels) {
        // Another recording: its own GPS pair when ours is not in it.
        if (!ds.find_channel(lat) || !ds.find_channel(lng)) {
            // One missing channel replaces both, so that latitude and longitude come from the same
            // choice. If both names exist in the new recording, a pair picked by hand stays.
            std::tie(lat, lng) = gps_channel_names(ds);
            gps_auto = true;
        }
        rebuild_track(ds);
    }
}

std::optional<LineRefusal> line_refusal(const LatLng& a, const LatLng& b, const MapTrack& track) {
    constexpr double kEarthRadiusM = 6371008.8;
    constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
    // Treats the ground as flat between the points; a degree of longitude shrinks with the cosine
    // of the latitude. At 60 degrees north, 0.00003 degrees of longitude are about 1.7 m and
    // refused, while at the equator they are 3.3 m and pass.
    const double cos_lat = std::cos((a.first + b.first) * 0.5 * kDegToRad);
    const double north = (b.first - a.first) * kDegToRad * kEarthRadiusM;
    const double east = (b.second - a.second) * kDegToRad * kEarthRadiusM * cos_lat;
    // The negation refuses a NaN distance as well; exactly 2 m is accepted.
    if (!(std::hypot(north, east) >= 2.0)) return LineRefusal::TooShort;
    // Without a track, or with a box that is not in order, there is nothing to be far from and the
    // length alone decides.
    if (track.points.empty() || !(track.lat_max >= track.lat_min)) return std::nullopt;
    // 1 km is about 0.009 degrees of latitude. In longitude it is twice that at 60 degrees north,
    // and the floor of 1e-6 keeps the division finite at the poles.
    const double margin_lat = 1000.0 / (kEarthRadiusM * kDegToRad);
    const double margin_lng =
        margin_lat / std::max(std::cos((track.lat_min + track.lat_max) * 0.5 * kDegToRad), 1e-6);
    // Measures against the track's box, not its line: a point in the middle of a large circuit
    // counts as near.
    const auto near = [&](const LatLng& p) {
        return p.first >= track.lat_min - margin_lat && p.first <= track.lat_max + margin_lat &&
               p.second >= track.lng_min - margin_lng && p.second <= track.lng_max + margin_lng;
    };
    if (!near(a) || !near(b)) return LineRefusal::FarFromTrack;
    return std::nullopt;
}

void MapState::take_click(LatLng point) {
    // One machine for both placements: first point, then the completed line.
    refused_line.reset();
    // The references let one routine serve the gate and the split. The first click is stored and
    // the second tested; if accepted, the line goes to done and the placement ends.
    const auto step = [&](std::optional<LatLng>& first, std::optional<Gate>& done, bool& placing) {
        if (!first) {
            first = point;
            return;
        }
        // A refused line waits for its first point again; the placement goes on.
        if ((refused_line = line_refusal(*first, point, track))) {
            first.reset();
            return;
        }
        done = Gate{*first, point};
        first.reset();
        placing = false;
    };
    // If both placements are on, the gate takes the click; if neither is, the click just clears
    // the refusal.
    if (placing_gate) step(gate_first, new_gate, placing_gate);
    else if (placing_split) step(split_first, new_split, placing_split);
}

// Drops the placements in progress; a line already completed in new_gate or new_split stays.
void MapState::cancel_placements() {
    refused_line.reset();
    placing_gate = false;
    gate_first.reset();
    placing_split = false;
    split_first.reset();
}

// Needs ascending times. For times 0, 1, 2 a cursor at 1.4 gives index 1, and so does 1.5, as a
// tie goes to the earlier sample. Beyond either end the end sample is returned. A NaN cursor would
// give 0, which is why car_at_cursor tests for it first.
std::optional<std::size_t> nearest_track_index(std::span<const double> times, double cursor) {
    if (times.empty()) return std::nullopt;
    const auto j = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), cursor) - times.begin());
    if (j >= times.size()) return times.size() - 1;
    if (j > 0 && std::abs(cursor - times[j - 1]) <= std::abs(times[j] - cursor)) return j - 1;
    return j;
}

std::optional<CarAt> car_at_cursor(const MapTrack& track, double cursor, bool heading, double slip_deg) {
    if (std::isnan(cursor)) return std::nullopt;  // compare mode: the lap does not stand at the cursor
    // The shorter length, so that an index found in the times is valid in the points too.
    const std::size_t n = std::min(track.points.size(), track.times.size());
    const auto i = nearest_track_index(std::span(track.times).first(n), cursor);
    if (!i) return std::nullopt;
    CarAt car{track.points[*i], std::nullopt};
    if (!heading || n < 2) return car;
    std::size_t j = static_cast<std::size_t>(std::lower_bound(track.times.begin(), track.times.begin() + static_cast<std::ptrdiff_t>(n), cursor) -
                                             track.times.begin());
    // Past the last sample the search returns n, which is no index.
    j = std::min(j, n - 1);
    // The direction spans up to three samples on either side, which evens out GPS jitter. At the
    // ends it is cut short: with 10 samples, j = 0 uses points 0 and 3, and j = 9 uses 6 and 9.
    const LngLat p0 = track.points[j >= 3 ? j - 3 : 0];
    const LngLat p1 = track.points[std::min(j + 3, n - 1)];
    const double east = (p1.first - p0.first) * std::cos((p0.second + p1.second) / 2 * std::numbers::pi / 180);
    const double north = p1.second - p0.second;
    // The car has not moved over these samples; atan2 of two zeros would point it north, so the
    // heading stays empty and the overlay draws a ring.
    if (std::abs(east) < 1e-12 && std::abs(north) < 1e-12) return car;
    // East comes first, so the angle runs clockwise from north: pure east gives a quarter turn. A
    // slip that is not finite counts as zero.
    car.heading = std::atan2(east, north) + (std::isfinite(slip_deg) ? slip_deg : 0.0) * std::numbers::pi / 180;
    return car;
}

std::optional<geo::MapView> fit_view(const MapTrack& track, double width, double height) {
    if (width <= 1 || height <= 1 || track.points.empty()) return std::nullopt;
    if (!std::isfinite(track.lat_min) || !std::isfinite(track.lat_max) || !std::isfinite(track.lng_min) ||
        !std::isfinite(track.lng_max))
        return std::nullopt;
    const geo::MercatorPoint a = geo::mercator_from_latlon({track.lat_max, track.lng_min});
    const geo::MercatorPoint b = geo::mercator_from_latlon({track.lat_min, track.lng_max});
    geo::MapView v;
    v.width = width;
    v.height = height;
    v.center = geo::mercator_from_latlon({(track.lat_min + track.lat_max) / 2, (track.lng_min + track.lng_max) / 2});
    // A world unit spans 256 × 2^zoom pixels; the track takes 85 % of the
    // area, and a single point lands on the top zoom through the clamp.
    const double dx = std::max((track.lng_max - track.lng_min) / 360, 1e-9);
    const double dy = std::max(std::abs(b.y - a.y), 1e-9);
    // A track 0.01 degrees wide in an area of 800 pixels gives log2(680 / 0.00711), about zoom
    // 16.5.
    const double zx = std::log2(std::max(0.85 * width, 64.0) / (dx * 256));
    const double zy = std::log2(std::max(0.85 * height, 64.0) / (dy * 256));
    // The smaller zoom lets both directions fit.
    v.zoom = std::clamp(std::min(zx, zy), 2.0, 18.0);
    return v;
}

std::optional<std::pair<std::size_t, std::size_t>> visible_track_range(std::span<const double> times,
                                                                     std::pair<double, double> window) {
    if (times.empty()) return std::nullopt;
    const double first = times.front(), last = times.back();
    // Half a percent of the recording, 1 s in 200 s: a window that comes this close to both ends
    // counts as the whole track and gets no highlight.
    const double margin = std::max((last - first) * 0.005, 1e-9);
    const auto [start, end] = window;
    if (start <= first + margin && end >= last - margin) return std::nullopt;
    // The lower bound takes in a sample at the start, the upper bound one at the end. With samples
    // at 0 to 5 s, a window from 1 to 3 gives [1, 4).
    const auto i0 = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), start) - times.begin());
    const auto i1 = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), end) - times.begin());
    // Fewer than two samples make no line. The sum also catches a reversed window, where i1 - i0
    // would wrap.
    if (i1 < i0 + 2) return std::nullopt;
    return std::pair{i0, i1};
}

// A layer is created when first shown and then kept, so switching back reuses it. The state owns
// it; callers get a borrowed pointer, null for a map without background.
ui::TileLayer* background_layer(MapState& m) {
    switch (m.background) {
    case MapBackground::Plan:
        if (!m.plan_layer) m.plan_layer = ui::new_plan_tile_layer(ui::tile_fetch_options(), m.tile_base);
        return m.plan_layer.get();
    case MapBackground::Satellite:
        if (!m.aerial_layer) m.aerial_layer = ui::new_aerial_tile_layer(ui::tile_fetch_options(), m.tile_base);
        return m.aerial_layer.get();
    case MapBackground::Aucun: return nullptr;
    }
    return nullptr;
}

void MapState::map_ui(const Dataset& ds, double cursor) {
    ImGui::PushID(static_cast<int>(instance));
    // Comes before anything reads the track, so that the car, the view and the overlay use the
    // same recording.
    refresh(ds);

    double slip_deg = 0;
    // A slip channel the recording lacks leaves the angle at 0, and the car points along its path.
    if (slip)
        if (auto i = ds.find_channel(*slip)) slip_deg = slip_sign * channel_value_at(ds, *i, cursor);
    const std::optional<CarAt> car_here = car_at_cursor(track, cursor, car, slip_deg);

    map_header_ui(*this, ds);

    const ImU32 highlight = ui::to_imgui(ui::palette().highlight);
    const auto hint = [](ImU32 colour, const char* text) {
        ui::add_icon(ui::icon("pencil-ruler", ui::palette().highlight, 14.0f));
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
    };
    // The key test stands last, so Escape is consumed just while a placement is on and the
    // keyboard is free. Cancelling before the hints are drawn removes them in the same frame.
    if ((placing_gate || placing_split) && !ui::keyboard_taken() && ui::consume_presses(GLFW_KEY_ESCAPE, false))
        cancel_placements();
    if (placing_gate)
        hint(highlight, gate_first ? tr("Porte : cliquez le SECOND point (Échap : annuler)",
                                        "Gate: click the SECOND point (Esc: cancel)")
                                   : tr("Porte : cliquez le PREMIER point sur la carte (Échap : annuler)",
                                        "Gate: click the FIRST point on the map (Esc: cancel)"));
    if (placing_split)
        hint(IM_COL32(42, 192, 208, 255),
             split_first ? tr("Split : cliquez le SECOND point (Échap : annuler)",
                              "Split: click the SECOND point (Esc: cancel)")
                         : tr("Split : cliquez le PREMIER point sur la carte (Échap : annuler)",
                              "Split: click the FIRST point on the map (Esc: cancel)"));
    if (refused_line && (placing_gate || placing_split)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().danger));
        ImGui::TextWrapped("%s", *refused_line == LineRefusal::TooShort
                                     ? tr("Ligne refus\u00e9e : ses deux points sont \u00e0 moins de 2 m (double clic ?).",
                                          "Line refused: its two points are less than 2 m apart (a double click?).")
                                     : tr("Ligne refus\u00e9e : un point est \u00e0 plus de 1 km de la trace.",
                                          "Line refused: a point is more than 1 km from the track."));
        ImGui::PopStyleColor();
    }
    if (track.points.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, highlight);
        ImGui::TextUnformatted(tr("Aucune trace exploitable \u2014 choisissez les canaux latitude/longitude (menu \u2699).",
                                  "No usable track \u2014 pick the latitude/longitude channels (\u2699 menu)."));
        ImGui::PopStyleColor();
    }

    // Measured after the header, hints and messages, so the map gets the height they leave.
    const ImVec2 size = ImGui::GetContentRegionAvail();
    // The fit waits until the area has a real size. The flag is set even if fit_view finds no
    // view, so it is not retried in each frame.
    if (!fitted) {
        if (track.points.empty()) {
            fitted = true;
        } else if (size.x > 1 && size.y > 1) {
            if (auto v = fit_view(track, size.x, size.y)) {
                memory.view.center = v->center;
                memory.view.zoom = v->zoom;
                memory.follow = geo::latlon_from_mercator(v->center);
            }
            fitted = true;
        }
    }
    // Comes after the fit, so the car's position overrides the fitted centre while the zoom stays.
    // In a comparison the first car leads.
    if (follow_car) {
        if (!cars.empty()) follow(memory, {cars.front().position.second, cars.front().position.first});
        else if (car_here) follow(memory, car_here->position);
    }

    const bool coloured = lap_paths.empty() && color && !track.color_values.empty() &&
                          track.color_values.size() == track.points.size();
    // Borrows spans of this state's lists, which must stay unchanged until the map is drawn.
    MapOverlay ov;
    ov.track_points = track.points;
    ov.track_world = track_world;
    ov.lap_paths = lap_paths;
    ov.cars = cars;
    ov.splits = splits;
    if (corners) ov.corner_marks = corner_marks;
    ov.gate = gate;
    ov.car = car_here;
    if (placing_gate) ov.pending_point = gate_first;
    else if (placing_split) ov.pending_point = split_first;
    ov.placing = placing_gate || placing_split;
    std::optional<LatLng> click;
    ov.click = &click;
    if (coloured) {
        ov.color_values = track.color_values;
        ov.color_lo = color_auto ? color_data_lo : color_lo;
        ov.color_hi = color_auto ? color_data_hi : color_hi;
        // A channel with one constant value has no range to divide by: 5 to 5 becomes 5 to 6, in
        // the legend too.
        if (!(ov.color_hi > ov.color_lo)) ov.color_hi = ov.color_lo + 1;
        std::string unit;
        if (auto i = ds.find_channel(*color); i && ds.channels[*i].cal) unit = ds.channels[*i].cal->unit;
        ov.legend = std::pair{*color, unit};
    }
    if (time_window) ov.visible_range = visible_track_range(track.times, *time_window);
    ui::TileLayer* layer = background_layer(*this);
    const ui::MapArea area =
        ui::tile_map("##gps_map", memory, layer, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)),
                     [&ov](ImDrawList* painter, const ui::MapArea& area, const geo::MapView& v) { ov.run(painter, area, v); });
    // Offline the map is a plain square: its corner says why, until a tile comes.
    if (layer && layer->unavailable()) {
        const char* text = tr("fond de carte indisponible (r\u00e9seau)", "map background unavailable (network)");
        const ImVec2 ts = ImGui::CalcTextSize(text);
        const ImVec2 at(area.min.x + 6.0f, area.max.y - ts.y - 6.0f);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(at.x - 4.0f, at.y - 2.0f), ImVec2(at.x + ts.x + 4.0f, at.y + ts.y + 2.0f),
                          ui::to_imgui(ui::palette().window_fill), 3.0f);
        dl->AddText(at, ui::to_imgui(ui::palette().text_secondary), text);
    }
    // Applied after drawing, so the overlay saw one state throughout; the new point shows from the
    // next frame.
    if (click) take_click(*click);
    ImGui::PopID();
}

std::optional<std::pair<ImVec2, ImVec2>> MapState::show_window(const Dataset& ds, ImVec2 area_min, ImVec2 area_max,
                                                               double cursor) {
    if (!open) return std::nullopt;
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    // Becomes an ordinary one-time placement. The padding is taken off here and added back below:
    // an area 800 wide with a padding of 8 gives a content of 784 and a window of 800.
    if (maximize_request) {
        maximize_request = false;
        placement = {MapPlacement::Mode::PositionAndSize, area_min,
                     {std::max(area_max.x - area_min.x - 2 * pad.x, 60.0f),
                      std::max(area_max.y - area_min.y - 2 * pad.y, 30.0f)}};
    }
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                             ImGuiWindowFlags_NoScrollWithMouse;
    switch (placement.mode) {
    case MapPlacement::Mode::Position: ImGui::SetNextWindowPos(placement.pos); break;
    case MapPlacement::Mode::PositionAndSize: {
        // The size is the content's: the window's own is that plus its padding.
        const ImVec2 outer(placement.size.x + 2 * pad.x, placement.size.y + 2 * pad.y);
        ImGui::SetNextWindowPos(placement.pos);
        ImGui::SetNextWindowSize(outer);
        flags |= ImGuiWindowFlags_NoResize;
        break;
    }
    case MapPlacement::Mode::None:
        // Applies just when ImGui has no stored position or size for this window.
        ImGui::SetNextWindowPos(area_min, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(520, 420), ImGuiCond_FirstUseEver);
        break;
    }
    // A placement holds for one frame; left in place, it would pin the window and the user could
    // not move it.
    placement.mode = MapPlacement::Mode::None;
    // ImGui takes the identity from the ### part, so the window stays the same when the title
    // changes language, and the instance keeps several maps apart.
    const std::string id = fmt::format("{}###gps_map_window{}", tr("Carte GPS", "GPS map"), instance);
    std::optional<std::pair<ImVec2, ImVec2>> rect;
    if (ImGui::Begin(id.c_str(), nullptr, flags)) map_ui(ds, cursor);
    // Read before End, while this window is the current one. ImGui wants End called even if Begin
    // returned false.
    const ImVec2 pos = ImGui::GetWindowPos(), sz = ImGui::GetWindowSize();
    rect = std::pair{pos, ImVec2(pos.x + sz.x, pos.y + sz.y)};
    ImGui::End();
    return rect;
}

void apply_settings_changes(MapState& m, const Dataset& ds, const MapSettingsChanges& c) {
    if (c.picked_by_hand) m.gps_auto = false;
    // New positions may lie elsewhere, so the view is fitted again; the rebuild covers a change of
    // colour as well.
    if (c.positions_changed) {
        m.rebuild_track(ds);
    } else if (c.color_changed) {
        // A new colour recolours the track where the view is.
        const bool kept = m.fitted;
        m.rebuild_track(ds);
        m.fitted = kept;
    }
}

} // namespace vorn::map
