#include "map/map_state.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "base/i18n.h"
#include "core/gps_pairs.h"
#include "framework/palette.h"
#include "map/map_overlay.h"

namespace vorn::map {

MapState MapState::make(const Dataset& ds) {
    MapState m;
    auto [lat, lng] = gps_channel_names(ds);
    m.lat_channel = std::move(lat);
    m.lng_channel = std::move(lng);
    if (!ds.find_channel("fus_slip")) {
        m.slip_channel = "fused_beta";
        m.slip_sign = 1.0;
    }
    m.rebuild_track(ds);
    return m;
}

void MapState::rebuild_track(const Dataset& ds) {
    std::optional<std::string_view> col;
    if (color_channel) col = *color_channel;
    track = extract_gps_track(ds, lat_channel, lng_channel, col);
    built_source = ds.source;
    built_samples = ds.time.size();
    built_channels = ds.channels.size();
    std::tie(color_lo, color_hi) = track_color_range(track.color_values);
    fitted = false;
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
    v.center = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    // A world unit spans 256 × 2^zoom pixels; the track takes 85 % of the
    // area, and a single point lands on the top zoom through the clamp.
    const double dx = std::max((track.lng_max - track.lng_min) / 360, 1e-9);
    const double dy = std::max(std::abs(b.y - a.y), 1e-9);
    const double zx = std::log2(std::max(0.85 * width, 64.0) / (dx * 256));
    const double zy = std::log2(std::max(0.85 * height, 64.0) / (dy * 256));
    v.zoom = std::clamp(std::min(zx, zy), 2.0, 18.0);
    return v;
}

void MapState::refresh(const Dataset& ds) {
    if (ds.source != built_source || ds.time.size() != built_samples || ds.channels.size() != built_channels) {
        // Another recording: its own GPS pair when ours is not in it.
        if (!ds.find_channel(lat_channel) || !ds.find_channel(lng_channel))
            std::tie(lat_channel, lng_channel) = gps_channel_names(ds);
        rebuild_track(ds);
    }
}

void MapState::map_ui(const Dataset& ds, double cursor) {
    refresh(ds);
    const ImVec2 size = ImGui::GetContentRegionAvail();
    if (track.points.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().highlight));
        ImGui::TextUnformatted(tr("Aucune trace exploitable \u2014 choisissez les canaux latitude/longitude (menu \u2699).",
                                  "No usable track \u2014 pick the latitude/longitude channels (\u2699 menu)."));
        ImGui::PopStyleColor();
        return;
    }
    if (!layer) layer = ui::new_plan_tile_layer(ui::tile_fetch_options(), tile_base);
    if (!fitted) {
        if (auto v = fit_view(track, size.x, size.y)) {
            view.view = *v;
            fitted = true;
        }
    }
    MapOverlay ov;
    ov.track_points = track.points;
    ov.color_values = track.color_values;
    ov.color_lo = color_lo;
    ov.color_hi = color_hi;
    if (time_window) ov.visible_range = visible_track_range(track.times, *time_window);
    if (color_channel && !track.color_values.empty()) {
        std::string unit;
        if (auto i = ds.find_channel(*color_channel); i && ds.channels[*i].cal) unit = ds.channels[*i].cal->unit;
        ov.legend = std::pair{*color_channel, unit};
    }
    if (auto p = gps_position_at(ds, lat_channel, lng_channel, SlipSource{slip_channel, slip_sign}, cursor))
        ov.car = CarAt{{p->lng, p->lat}, p->heading};
    ui::tile_map("##gps_map", view, layer.get(), ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)),
                 [&ov](ImDrawList* painter, const ui::MapArea& area, const geo::MapView& v) { ov.run(painter, area, v); });
}

std::optional<std::pair<std::size_t, std::size_t>> visible_track_range(std::span<const double> times,
                                                                     std::pair<double, double> window) {
    if (times.empty()) return std::nullopt;
    const double first = times.front(), last = times.back();
    const double margin = std::max((last - first) * 0.005, 1e-9);
    const auto [start, end] = window;
    if (start <= first + margin && end >= last - margin) return std::nullopt;
    const auto i0 = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), start) - times.begin());
    const auto i1 = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), end) - times.begin());
    if (i1 < i0 + 2) return std::nullopt;
    return std::pair{i0, i1};
}

} // namespace vorn::map
