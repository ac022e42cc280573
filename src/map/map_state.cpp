#include "map/map_state.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "base/i18n.h"
#include "core/gps_pairs.h"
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
    std::tie(color_lo, color_hi) = track_color_range(track.color_values);
    fitted = false;
}

std::optional<geo::MapView> fit_view(const MapTrack& track, double width, double height) {
    if (width <= 1 || height <= 1 || track.points.empty()) return std::nullopt;
    const geo::MercatorPoint a = geo::mercator_from_latlon({track.lat_max, track.lng_min});
    const geo::MercatorPoint b = geo::mercator_from_latlon({track.lat_min, track.lng_max});
    geo::MapView v;
    v.width = width;
    v.height = height;
    v.center = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    const double dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    // A world unit spans 256 × 2^zoom pixels; a single point fits at the top zoom.
    const double zx = dx > 0 ? std::log2(width / (dx * 256)) : 18.0;
    const double zy = dy > 0 ? std::log2(height / (dy * 256)) : 18.0;
    v.zoom = std::clamp(std::min(zx, zy), 2.0, 18.0);
    return v;
}

void MapState::map_ui(const Dataset& ds, double cursor) {
    const ImVec2 size = ImGui::GetContentRegionAvail();
    if (track.points.empty()) {
        ImGui::TextDisabled("%s", tr("Aucune trace GPS dans cet enregistrement.", "No GPS track in this recording."));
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

} // namespace vorn::map
