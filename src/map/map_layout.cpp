// A tab's map to and from its keys in the layout document.
#include "core/gps_pairs.h"
#include "map/map_state.h"

namespace vorn::map {

MapState map_from_config(const TabConfig& k, const Dataset& rec, std::uint64_t instance) {
    auto [lat, lng] = gps_channel_names(rec);
    // A pair picked by hand for another recording that this one lacks gives
    // way to the automatic choice, not to an empty map.
    const bool automatic = !k.map_lat || !k.map_lng || !rec.find_channel(*k.map_lat) || !rec.find_channel(*k.map_lng);
    MapState m = automatic ? MapState::make(rec, instance, lat, lng) : MapState::make(rec, instance, *k.map_lat, *k.map_lng);
    m.gps_auto = automatic;
    if (k.map_slip_sign) {
        m.car = k.map_car;
        m.slip = k.map_slip;
        m.slip_sign = *k.map_slip_sign;
    }
    if (k.map_color_auto) {
        m.color_auto = *k.map_color_auto;
        m.color_lo = k.map_color_lo.value_or(0.0);
        m.color_hi = k.map_color_hi.value_or(1.0);
        if (k.map_color && rec.find_channel(*k.map_color)) m.color = k.map_color;
        m.rebuild_track(rec);
    }
    m.corners = k.map_corners.value_or(false);
    if (k.map_corner_cfg) m.corner_cfg = *k.map_corner_cfg;
    m.background = k.map_background.value_or(MapBackground::Plan);
    m.restore_rect = k.map_rect;
    m.window_rect = k.map_rect; // saved back as read until the window is shown
    return m;
}

void map_to_config(const MapState& m, TabConfig& out) {
    out.map_open = true;
    out.map_rect = m.window_rect;
    out.map_lat = m.lat;
    out.map_lng = m.lng;
    out.map_gps_manual = !m.gps_auto;
    out.map_car = m.car;
    out.map_slip = m.slip;
    out.map_slip_sign = m.slip_sign;
    out.map_color = m.color;
    out.map_color_auto = m.color_auto;
    out.map_color_lo = m.color_lo;
    out.map_color_hi = m.color_hi;
    out.map_corners = m.corners;
    out.map_corner_cfg = m.corner_cfg;
    out.map_background = m.background;
}

} // namespace vorn::map
