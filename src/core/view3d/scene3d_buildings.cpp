/*
 * Fetches building outlines around a point and turns them into faces for the 3D scene. The fetch
 * builds a query, sends it and parses the JSON answer into footprints in metres around the queried
 * position, which is stored with them. Extrusion then runs separately, shifting those footprints
 * to the car's current position, so one answer serves while the car moves. Entries that can't be
 * used are skipped one by one; only an unreadable answer or one without an element list fails as a
 * whole.
 */
#include "core/view3d/scene3d_buildings.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/net/maptiler.h"
#include "core/text_case.h"
#include "core/view3d/scene3d_ground.h"

namespace vorn {
namespace {

constexpr std::uint32_t kBuildingWallColour = rgba_word(154, 161, 172);
constexpr std::uint32_t kBuildingRoofColour = rgba_word(113, 120, 132);

// The text of a tag, when `tags` holds it as a text.
const std::string* buildings_tag_text(const json::BufferedValue& tags, std::string_view name) {
    // Yields null both for a missing tag and for one that isn't text, so callers treat the two
    // alike.
    const json::BufferedValue* v = tags.find(name);
    return v ? v->text() : nullptr;
}

// hypot(dx, dy) > r, deciding from the squares when they are clearly on one
// side (the rounding of either form is far below the margin), so that only
// the rare building at the edge pays for hypot, with hypot's own answer.
bool buildings_beyond(double dx, double dy, double r) {
    const double d2 = dx * dx + dy * dy, r2 = r * r;
    if (d2 < r2 * (1 - 1e-9)) return false;
    if (d2 > r2 * (1 + 1e-9)) return true;
    return std::hypot(dx, dy) > r;
}

} // namespace

std::string overpass_query(double lat, double lon) {
    // fmt writes a point whatever the locale or the user's language.
    return fmt::format("[out:json][timeout:25];way[\"building\"](around:{:.0f},{:.6f},{:.6f});out geom 600;",
                       kBuildingQueryRadius, lat, lon);
}

std::string percent_encode(std::string_view text) {
    std::string out;
    // Room for the worst case, where each byte becomes three characters.
    out.reserve(text.size() * 3);
    net::percent_encode_component(text, out);
    return out;
}

std::optional<double> parse_building_height(std::string_view text) {
    std::string s(trim_unicode(text));
    std::replace(s.begin(), s.end(), ',', '.');
    std::size_t n = 0;
    while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '-' || s[n] == '.')) ++n;
    if (n == 0) return std::nullopt;
    double v = 0;
    // The parser must consume the whole prefix: "10-12" is kept entire by the scan, but the number
    // ends after 10, so the result is none rather than 10. "1.2.3" fails the same way.
    const auto [end, ec] = fast_float::from_chars(s.data(), s.data() + n, v);
    if (ec != std::errc() || end != s.data() + n || !std::isfinite(v)) return std::nullopt;
    return v;
}

double building_height_from_tags(const json::BufferedValue* tags) {
    if (!tags || !tags->object()) return 5.0;
    // A height that doesn't parse falls through to the levels: "tall" with 4 levels gives 12 m. A
    // parsed value is clamped, never rejected, so "-3" gives 2 m.
    if (const std::string* h = buildings_tag_text(*tags, "height"))
        if (auto v = parse_building_height(*h)) return std::clamp(*v, 2.0, 400.0);
    if (const std::string* levels = buildings_tag_text(*tags, "building:levels"))
        if (auto n = parse_building_height(*levels)) return std::clamp(3.0 * *n, 2.5, 400.0);
    return 5.0;
}

Result<OsmBuildings> parse_overpass_answer(std::string_view body, double lat0, double lon0) {
    auto doc = json::value_from_bytes(body);
    if (!doc) return fail("réponse illisible : " + doc.error().text(), "unreadable response: " + doc.error().text());
    const json::BufferedValue* elements = doc.value().find("elements");
    if (!elements || !elements->array())
        return fail("réponse sans « elements »", "response without \u201celements\u201d");
    OsmBuildings out;
    out.origin_lat = lat0;
    out.origin_lon = lon0;
    for (const json::BufferedValue& el : *elements->array()) {
        const json::BufferedValue* type = el.find("type");
        const json::BufferedValue* geometry = el.find("geometry");
        // Only ways that carry a geometry array are read; other elements are passed over without
        // failing the answer.
        if (!type || !type->text() || *type->text() != "way" || !geometry || !geometry->array()) continue;
        Building b;
        for (const json::BufferedValue& node : *geometry->array()) {
            const json::BufferedValue* lat = node.find("lat");
            const json::BufferedValue* lon = node.find("lon");
            const auto la = lat ? lat->number() : std::nullopt;
            const auto lo = lon ? lon->number() : std::nullopt;
            // A node lacking either coordinate is dropped and the outline joins its neighbours
            // directly.
            if (!la || !lo) continue;
            b.points.push_back(scene_local_metres(lat0, lon0, *la, *lo));
        }
        if (b.points.size() > 1) {
            const auto& first = b.points.front();
            const auto& last = b.points.back();
            // Closed ways repeat their first node at the end. Removing it, within 1 cm on each
            // axis, turns a square's five nodes into four corners; otherwise extrusion would make
            // a wall of no width.
            if (std::abs(last[0] - first[0]) <= 0.01 && std::abs(last[1] - first[1]) <= 0.01) b.points.pop_back();
        }
        // Checked after the repeat is gone, so a way that goes out and back between two nodes is
        // dropped too.
        if (b.points.size() <= 2) continue;
        b.height = building_height_from_tags(el.find("tags"));
        out.buildings.push_back(std::move(b));
    }
    return out;
}

Result<OsmBuildings> fetch_osm_buildings(double lat, double lon, const Scene3dServices& services,
                                         const std::atomic<bool>* cancel) {
    // The query holds quotes, brackets and semicolons, which must be encoded to travel in a URL.
    const std::string url = services.overpass_base + "/api/interpreter?data=" + percent_encode(overpass_query(lat, lon));
    auto resp = services.get(url, scene3d_request_options(services, services.overpass_timeout_ms, cancel));
    if (!resp) return scene3d_network_failure(resp.error());
    if (resp->status < 200 || resp->status > 299) return same_text(fmt::format("Overpass : HTTP {}", resp->status));
    // The queried position becomes the origin of the local metres, so it must be the one the query
    // was built from.
    return parse_overpass_answer(resp->body, lat, lon);
}

void append_building_faces(const OsmBuildings& answer, double car_lat, double car_lon,
                           const std::function<double(double lat, double lon)>& base_height,
                           std::vector<ShadedFace>& out, const SceneCamera* camera) {
    // In front of the camera past its near limit, as the projection requires.
    auto seen = [camera](double x, double y, double z) {
        // Without a camera all corners count as seen and no face is dropped.
        if (!camera) return true;
        const Vec3d& e = camera->eye;
        const Vec3d& f = camera->forward;
        // Depth of the point along the viewing direction. Points are relative to the car, so the
        // camera's eye must be too.
        return (x - e[0]) * f[0] + (y - e[1]) * f[1] + (z - e[2]) * f[2] > kNearLimit;
    };
    // The car's position in the answer's own metres; subtracting it below makes the faces relative
    // to the car.
    const auto [ox, oy] = scene_local_metres(answer.origin_lat, answer.origin_lon, car_lat, car_lon);
    for (const Building& b : answer.buildings) {
        if (b.points.size() < 3) continue;
        // The centre is the plain mean of the corners, used for both the distance test and the
        // ground height.
        double mx = 0, my = 0;
        for (const auto& p : b.points) mx += p[0], my += p[1];
        mx /= double(b.points.size());
        my /= double(b.points.size());
        if (buildings_beyond(mx - ox, my - oy, kBuildingDrawRadius)) continue;
        const auto centre = scene_local_inverse(answer.origin_lat, answer.origin_lon, mx, my);
        // The ground is sampled once per building, so all its walls share a level base even on a
        // slope. An empty function means flat ground at 0.
        const double base = base_height ? base_height(centre[0], centre[1]) : 0.0;
        const double top = base + b.height;
        const std::size_t n = b.points.size();
        // Whether each corner is seen at the base and at the top.
        bool roof_seen = true;
        for (std::size_t k = 0; k < n; ++k) {
            const auto& p = b.points[k];
            // The modulo joins the last corner to the first, which closes the walls now that the
            // outline has no repeated point.
            const auto& q = b.points[(k + 1) % n];
            const bool p_top = seen(p[0] - ox, p[1] - oy, top);
            // Has to be updated before the skip below: each corner's top is visited once as p, and
            // the roof needs all of them.
            roof_seen = roof_seen && p_top;
            if (!p_top || !seen(p[0] - ox, p[1] - oy, base) || !seen(q[0] - ox, q[1] - oy, base) ||
                !seen(q[0] - ox, q[1] - oy, top))
                continue;
            ShadedFace wall;
            // Goes along the base and back along the top, so the outline follows the wall's edge
            // without crossing it.
            wall.vertices = {{p[0] - ox, p[1] - oy, base},
                             {q[0] - ox, q[1] - oy, base},
                             {q[0] - ox, q[1] - oy, top},
                             {p[0] - ox, p[1] - oy, top}};
            wall.colour = kBuildingWallColour;
            wall.specular = 0.0f;
            wall.lit = false;
            wall.outline = true;
            out.push_back(std::move(wall));
        }
        // One hidden corner drops the whole roof, while walls are judged one at a time and may
        // still be drawn.
        if (!roof_seen) continue;
        ShadedFace roof;
        roof.vertices.reserve(n);
        for (const auto& p : b.points) roof.vertices.push_back({p[0] - ox, p[1] - oy, top});
        roof.colour = kBuildingRoofColour;
        roof.specular = 0.0f;
        roof.lit = false;
        roof.outline = true;
        out.push_back(std::move(roof));
    }
}

} // namespace vorn
