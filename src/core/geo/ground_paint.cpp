/*
 * Paints decoded vector tiles into one opaque RGBA picture, starting from a plain background
 * square. Later fills overwrite earlier ones, so the order of steps in paint_vector_ground is the
 * depth order: land cover, land use, water, waterways, roads, buildings. Geometry is first moved
 * from tile units to picture pixels, then ends in rasterize_polygon_scanlines; lines get there as
 * quads and octagons. Points outside the picture are kept through the conversion, and clipping is
 * left to the filler.
 */
#include "core/geo/ground_paint.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn::geo {
namespace {

constexpr Rgb kWater{166, 199, 232};
constexpr Rgb kBuilding{214, 207, 196};
constexpr Rgb kBuildingOutline{187, 178, 164};
constexpr double kMinWidth = 1.2, kMaxWidth = 48;
// In pixels; a shorter segment has no dependable direction to build a quad from.
constexpr double kMinSegment = 1e-6;

bool is_any(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

// The ends keep the ring's direction; ymin and ymax are stored so that the sort and the active
// list need not work them out again.
struct Edge {
    double x1, y1, x2, y2;
    double ymin, ymax;
};

// Paints the columns the span touches, even in part: a = 2.3 and b = 4.1 give columns 2, 3 and 4.
// The row must already lie inside the picture, and neither end may be NaN, since the clamps would
// let it through to the integer conversion. Alpha is left as it was.
void fill_span(GroundImage& img, int row, double a, double b, Rgb c) {
    // Clamp before any conversion: a hostile tile can put a crossing anywhere.
    const double w = img.width;
    a = std::clamp(std::max(a, 0.0), 0.0, w);
    b = std::clamp(std::ceil(std::max(b, 0.0)), 0.0, w);
    const int from = int(a), to = int(b);
    std::uint8_t* px = img.rgba.data() + (std::size_t(row) * std::size_t(img.width) + std::size_t(from)) * 4;
    for (int x = from; x < to; ++x, px += 4) px[0] = c[0], px[1] = c[1], px[2] = c[2];
}

// Ascending, in place, for short lists. Comparisons with NaN are false, so a NaN keeps its place
// and values are not moved across it.
void insertion_sort(std::vector<double>& v) {
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double x = v[i];
        std::size_t j = i;
        for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

// Draws the segment as a rectangle reaching h pixels to each side and not past its ends; gaps at
// bends are left to the octagons of rasterize_thick_polyline. The caller's scratch ring is reused
// to avoid an allocation per segment.
void fill_quad(GroundImage& img, std::vector<std::vector<VecPoint>>& scratch, VecPoint a, VecPoint b, Rgb colour,
               double h) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double len = std::hypot(dx, dy);
    // Negated so that a NaN length is rejected too, along with the zero length that would divide
    // by zero below.
    if (!(len >= kMinSegment)) return;
    // The segment's perpendicular, scaled to length h. From (0, 0) to (10, 0) with h = 2 it is (0,
    // 2), so the corners lie at y = 2 and y = -2.
    const double nx = -dy / len * h, ny = dx / len * h;
    scratch.resize(1);
    scratch[0].assign({{float(a.x + nx), float(a.y + ny)},
                       {float(b.x + nx), float(b.y + ny)},
                       {float(b.x - nx), float(b.y - ny)},
                       {float(a.x - nx), float(a.y - ny)}});
    rasterize_polygon_scanlines(img, scratch, colour);
}

} // namespace

GroundImage make_ground_image(int side) {
    GroundImage img;
    // A negative side gives an empty picture, which the filler returns from at once.
    img.width = img.height = std::max(side, 0);
    img.rgba.resize(std::size_t(img.width) * std::size_t(img.height) * 4);
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = kGroundBackground[0];
        img.rgba[i + 1] = kGroundBackground[1];
        img.rgba[i + 2] = kGroundBackground[2];
        img.rgba[i + 3] = 255;
    }
    return img;
}

// Tile units become a fraction of the tile, then raster tile coordinates, then pixels from the
// block's corner. With extent 4096, q.x = 2048, tile.x = 5, shift = 1, x0 = 10 and 256-pixel
// tiles: (0.5 + 5) * 2 - 10 = 1, so x = 256.
std::vector<VecPoint> tile_points_to_pixels(std::span<const VecPoint> ring, const VectorTile& tile,
                                            std::uint32_t extent, const TilePlacement& at) {
    // An extent of 0 counts as 1 to avoid dividing by zero.
    const double e = extent <= 1 ? 1.0 : double(extent);
    const double scale = std::ldexp(1.0, at.shift);
    std::vector<VecPoint> out;
    out.reserve(ring.size());
    for (const VecPoint& q : ring) {
        const double x = ((q.x / e + double(tile.x)) * scale - double(at.x0)) * at.tile_px;
        const double y = ((q.y / e + double(tile.y)) * scale - double(at.y0)) * at.tile_px;
        out.push_back({float(x), float(y)});
    }
    return out;
}

std::vector<std::vector<VecPoint>> vectile_convert_items(const VectorFeature& feature, const VectorTile& tile,
                                                         std::uint32_t extent, const TilePlacement& at) {
    std::vector<std::vector<VecPoint>> out;
    out.reserve(feature.rings.size());
    for (const auto& ring : feature.rings) out.push_back(tile_points_to_pixels(ring, tile, extent, at));
    return out;
}

// For each pixel row, collects where the edges cross the row's centre line, sorts the crossings
// and fills between pairs. Edges of all the rings share one list, so an inner ring cuts a hole
// whichever way it winds.
void rasterize_polygon_scanlines(GroundImage& img, const std::vector<std::vector<VecPoint>>& rings, Rgb colour) {
    if (img.width <= 0 || img.height <= 0) return;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& ring : rings)
        for (const VecPoint& q : ring)
            if (!std::isnan(q.y)) lo = std::min(lo, double(q.y)), hi = std::max(hi, double(q.y));
    // Still infinite when no ring had a usable y; a y of minus infinity ends here as well.
    if (!std::isfinite(lo)) return;
    // Clamped in floating point first: a coordinate of 1e30 must not reach an int.
    const double first = std::max(std::floor(lo), 0.0);
    const double last = std::min(std::ceil(hi), double(img.height - 1));
    if (first > last) return;

    // Edges sorted by their top, walked with an active list: each row looks
    // only at the edges that span it.
    // Reused from call to call: a city block fills tens of thousands of
    // small quadrilaterals and octagons.
    thread_local std::vector<Edge> edges;
    // Holds positions in the sorted edges list, so it is valid only for the current call and is
    // cleared with it.
    thread_local std::vector<std::size_t> active;
    thread_local std::vector<double> xs;
    edges.clear();
    active.clear();
    for (const auto& ring : rings) {
        if (ring.size() < 3) continue;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            // The modulo closes the ring. A ring that already repeats its first point only adds an
            // edge of no height, dropped on the next line.
            const VecPoint a = ring[i], b = ring[(i + 1) % ring.size()];
            // A horizontal edge never crosses a scanline properly and would divide by zero in the
            // interpolation; a NaN y would upset the sort by top.
            if (std::isnan(a.y) || std::isnan(b.y) || a.y == b.y) continue;
            edges.push_back({a.x, a.y, b.x, b.y, std::min<double>(a.y, b.y), std::max<double>(a.y, b.y)});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.ymin < b.ymin; });
    std::size_t next = 0;
    for (int r = int(first); r <= int(last); ++r) {
        // Rows are tested at the pixel centre: a shape from y = 2 to y = 4 fills rows 2 and 3,
        // whose centres are 2.5 and 3.5.
        const double y = r + 0.5;
        while (next < edges.size() && edges[next].ymin <= y) active.push_back(next++);
        // Scanlines only move down, so an edge that has ended is not needed again.
        std::erase_if(active, [&](std::size_t i) { return edges[i].ymax <= y; });
        xs.clear();
        for (std::size_t i : active) {
            const Edge& e = edges[i];
            // Upper end included, lower end excluded: a vertex on the scanline counts once.
            if ((e.y1 <= y && y < e.y2) || (e.y2 <= y && y < e.y1))
                xs.push_back(e.x1 + (y - e.y1) / (e.y2 - e.y1) * (e.x2 - e.x1));
        }
        if (xs.size() < 21) insertion_sort(xs);
        else std::sort(xs.begin(), xs.end(), [](double a, double b) { return a < b; });
        // Even-odd rule on ascending crossings: 1, 3, 6, 9 fill 1 to 3 and 6 to 9, leaving the gap
        // between. A crossing without a partner is ignored.
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Infinite or NaN coordinates can make a crossing NaN, which fill_span cannot clamp.
            if (std::isnan(xs[i]) || std::isnan(xs[i + 1])) continue;
            fill_span(img, r, xs[i], xs[i + 1], colour);
        }
    }
}

void rasterize_thick_polyline(GroundImage& img, std::span<const VecPoint> points, Rgb colour, double width) {
    // NaN must leave before the min and max below; an infinite width is only capped.
    if (std::isnan(width)) return;
    width = std::min(width, 1e6);
    const double h = std::max(width * 0.5, 0.6);
    std::vector<std::vector<VecPoint>> scratch;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) fill_quad(img, scratch, points[i], points[i + 1], colour, h);
    if (width > 2.5) {
        // Sized here because scratch is still empty when no segment was long enough to draw a
        // quad.
        scratch.resize(1);
        scratch[0].resize(8);
        for (const VecPoint& q : points) {
            for (int k = 0; k < 8; ++k) {
                // Corners every 45 degrees at distance h from the point, covering the notch
                // between two quads and rounding the ends.
                const double ang = k * 0.25 * 3.14159265358979323846;
                scratch[0][std::size_t(k)] = {float(q.x + h * std::cos(ang)), float(q.y + h * std::sin(ang))};
            }
            rasterize_polygon_scanlines(img, scratch, colour);
        }
    }
}

// No colour for an unlisted class means its area is not painted and what lies below shows through.
std::optional<Rgb> landcover_colour(const std::string& c) {
    if (is_any(c, {"ice", "glacier"})) return Rgb{232, 240, 244};
    if (is_any(c, {"park", "grass", "meadow", "farmland"})) return Rgb{206, 229, 192};
    if (is_any(c, {"wood", "forest"})) return Rgb{173, 209, 162};
    if (is_any(c, {"sand", "beach"})) return Rgb{240, 230, 192};
    if (is_any(c, {"rock", "bare_rock"})) return Rgb{216, 212, 204};
    if (c == "wetland") return Rgb{195, 222, 204};
    return std::nullopt;
}

std::optional<Rgb> landuse_colour(const std::string& c) {
    if (is_any(c, {"pitch", "track", "stadium", "playground"})) return Rgb{194, 222, 198};
    if (is_any(c, {"suburb", "residential", "neighbourhood"})) return Rgb{227, 223, 215};
    if (is_any(c, {"retail", "railway", "industrial", "commercial"})) return Rgb{231, 222, 214};
    if (is_any(c, {"school", "college", "hospital", "university"})) return Rgb{234, 227, 211};
    if (c == "cemetery") return Rgb{201, 219, 194};
    return std::nullopt;
}

// Widths are in metres. A style without a casing is skipped in the first road pass, and a class
// without a style is not drawn.
std::optional<RoadStyle> road_style(const std::string& c) {
    constexpr Rgb white{255, 255, 255};
    if (is_any(c, {"motorway", "motorway_link"})) return RoadStyle{9, {247, 192, 107}, Rgb{201, 145, 68}};
    if (is_any(c, {"trunk", "trunk_link"})) return RoadStyle{8, {249, 209, 139}, Rgb{201, 163, 92}};
    if (is_any(c, {"primary", "primary_link"})) return RoadStyle{7.5, {252, 227, 168}, Rgb{194, 172, 116}};
    if (is_any(c, {"secondary", "secondary_link"})) return RoadStyle{6.5, white, Rgb{180, 174, 162}};
    if (is_any(c, {"tertiary", "tertiary_link"})) return RoadStyle{6, white, Rgb{180, 174, 162}};
    if (is_any(c, {"minor", "street", "residential", "unclassified", "living_street"}))
        return RoadStyle{5, white, Rgb{195, 190, 178}};
    if (is_any(c, {"service", "driveway", "parking_aisle"})) return RoadStyle{3, white, Rgb{205, 200, 188}};
    if (c == "track") return RoadStyle{2.2, {184, 168, 140}, std::nullopt};
    if (is_any(c, {"rail", "transit"})) return RoadStyle{2, {142, 142, 146}, std::nullopt};
    if (is_any(c, {"path", "footway", "cycleway", "pedestrian", "steps", "bridleway"}))
        return RoadStyle{1.6, {168, 156, 138}, std::nullopt};
    return std::nullopt;
}

double ground_line_width_px(double metres, double m_per_px) {
    // At 0.5 metres per pixel a 9 m road is 18 pixels wide; at 2, a 1.6 m path comes to 0.8 and is
    // raised to 1.2.
    const double w = metres / m_per_px;
    if (std::isnan(w)) return kMinWidth;
    return std::clamp(w, kMinWidth, kMaxWidth);
}

void paint_area_layer(const std::vector<VectorTile>& tiles, const TilePlacement& at, GroundImage& img,
                      const std::string& layer, const ClassColour& colour) {
    for (const VectorTile& tile : tiles)
        for (const VectorLayer& l : tile.layers) {
            if (l.name != layer) continue;
            for (const VectorFeature& f : l.features) {
                // Geometry type 3 is a polygon in the vector tile format; 2, used further down, is
                // a line string.
                if (f.type != 3) continue;
                const std::string* cls = feature_class(l, f);
                if (!cls) continue;
                const std::optional<Rgb> c = colour(*cls);
                if (!c) continue;
                rasterize_polygon_scanlines(img, vectile_convert_items(f, tile, l.extent, at), *c);
            }
        }
}

GroundImage paint_vector_ground(const std::vector<VectorTile>& tiles, const TilePlacement& at, int k,
                                double m_per_px) {
    GroundImage img = make_ground_image(k * at.tile_px);
    paint_area_layer(tiles, at, img, "landcover", landcover_colour);
    paint_area_layer(tiles, at, img, "landuse", landuse_colour);

    // Visits the named layer in all the tiles before returning, so one kind of feature is finished
    // across tile seams before the next is drawn over it.
    auto each_feature = [&](const char* name, auto&& fn) {
        for (const VectorTile& tile : tiles)
            for (const VectorLayer& l : tile.layers)
                if (l.name == name)
                    for (const VectorFeature& f : l.features) fn(tile, l, f);
    };
    each_feature("water", [&](const VectorTile& t, const VectorLayer& l, const VectorFeature& f) {
        if (f.type == 3) rasterize_polygon_scanlines(img, vectile_convert_items(f, t, l.extent, at), kWater);
    });
    const double waterway_px = ground_line_width_px(2.5, m_per_px);
    each_feature("waterway", [&](const VectorTile& t, const VectorLayer& l, const VectorFeature& f) {
        if (f.type != 2) return;
        for (const auto& part : vectile_convert_items(f, t, l.extent, at))
            rasterize_thick_polyline(img, part, kWater, waterway_px);
    });
    // Pass 0 draws the casings of all the roads, pass 1 the fills. Done road by road, a later
    // casing would cut across an earlier fill at each junction.
    for (int pass = 0; pass < 2; ++pass)
        each_feature("transportation", [&](const VectorTile& t, const VectorLayer& l, const VectorFeature& f) {
            if (f.type != 2) return;
            const std::string* cls = feature_class(l, f);
            const std::optional<RoadStyle> style = cls ? road_style(*cls) : std::nullopt;
            if (!style || (pass == 0 && !style->casing)) return;
            const double w = ground_line_width_px(style->width_m, m_per_px);
            for (const auto& part : vectile_convert_items(f, t, l.extent, at)) {
                // The extra 2.4 pixels leave a 1.2-pixel border on each side of the fill.
                if (pass == 0) rasterize_thick_polyline(img, part, *style->casing, w + 2.4);
                else rasterize_thick_polyline(img, part, style->fill, w);
            }
        });
    each_feature("building", [&](const VectorTile& t, const VectorLayer& l, const VectorFeature& f) {
        if (f.type != 3) return;
        auto rings = vectile_convert_items(f, t, l.extent, at);
        // Filled as one polygon so that inner rings stay open, before the rings are altered for
        // the outline.
        rasterize_polygon_scanlines(img, rings, kBuilding);
        for (auto& ring : rings) {
            if (ring.empty()) continue;
            // A polyline does not close itself; repeating the first point draws the last wall.
            ring.push_back(ring.front());
            rasterize_thick_polyline(img, ring, kBuildingOutline, 1.2);
        }
    });
    return img;
}

} // namespace vorn::geo
