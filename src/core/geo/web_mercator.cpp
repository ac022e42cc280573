/*
 * Converts between latitude/longitude, the unit world square and screen pixels, and picks the
 * tiles a view has to draw. The view's scale links the square to pixels in both directions. Tile
 * picking and anchored zooming both rest on the pixel-to-world direction.
 */
#include "core/geo/web_mercator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorn::geo {

MercatorPoint mercator_from_latlon(LatLon p) {
    // The finite test comes first because clamp would let a NaN through. An infinite latitude also
    // ends at the equator, not at an edge.
    double lat = std::clamp(std::isfinite(p.lat) ? p.lat : 0.0, -kMercatorMaxLat, kMercatorMaxLat);
    double phi = lat * std::numbers::pi / 180;
    double x = (p.lon + 180) / 360;
    double y = (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2;
    return {x, y};
}

LatLon latlon_from_mercator(MercatorPoint m) {
    double n = std::numbers::pi * (1 - 2 * m.y);
    return {std::atan(std::sinh(n)) * 180 / std::numbers::pi, m.x * 360 - 180};
}

double MapView::scale() const { return kTilePixels * std::exp2(zoom); }

MercatorPoint MapView::to_screen(MercatorPoint m) const {
    double s = scale();
    return {(m.x - center.x) * s + width / 2, (m.y - center.y) * s + height / 2};
}

MercatorPoint MapView::from_screen(MercatorPoint p) const {
    double s = scale();
    return {(p.x - width / 2) / s + center.x, (p.y - height / 2) / s + center.y};
}

int tile_level(double zoom, int max_zoom) {
    if (!std::isfinite(zoom)) return 0;
    // The small margin keeps a zoom that rounding left just under a whole level, such as
    // 2.9999999999, on level 3.
    return std::clamp(int(std::floor(zoom + 1e-9)), 0, max_zoom);
}

std::vector<TileId> visible_tiles(const MapView& view, int max_zoom) {
    int z = tile_level(view.zoom, max_zoom);
    int n = 1 << z;
    MercatorPoint a = view.from_screen({0, 0});
    MercatorPoint b = view.from_screen({view.width, view.height});
    // The bounds stop at the world's edges and do not wrap past longitude 180. At level 2 a left
    // edge of 0.3 gives 0.3 × 4 = 1.2, so column 1.
    int x0 = std::max(0, int(std::floor(a.x * n)));
    int y0 = std::max(0, int(std::floor(a.y * n)));
    int x1 = std::min(n - 1, int(std::floor(b.x * n)));
    int y1 = std::min(n - 1, int(std::floor(b.y * n)));
    std::vector<TileId> out;
    if (x1 < x0 || y1 < y0) return out;
    out.reserve(std::size_t(x1 - x0 + 1) * std::size_t(y1 - y0 + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.push_back({z, x, y});
    auto dist = [&](const TileId& t) {
        double dx = (t.x + 0.5) / n - view.center.x;
        double dy = (t.y + 0.5) / n - view.center.y;
        return dx * dx + dy * dy;
    };
    std::stable_sort(out.begin(), out.end(), [&](const TileId& p, const TileId& q) { return dist(p) < dist(q); });
    return out;
}

void zoom_about(MapView& view, double delta, MercatorPoint anchor, double min_zoom, double max_zoom) {
    MercatorPoint under = view.from_screen(anchor);
    view.zoom = std::clamp(view.zoom + delta, min_zoom, max_zoom);
    // The anchor's world point was taken at the old zoom. The scale has to be read after the
    // change, or the new centre would not put that point back under the same pixel.
    double s = view.scale();
    view.center = {under.x - (anchor.x - view.width / 2) / s, under.y - (anchor.y - view.height / 2) / s};
}

} // namespace vorn::geo
