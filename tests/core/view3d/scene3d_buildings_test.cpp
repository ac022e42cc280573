// OpenStreetMap buildings: the Overpass query and its address, the answer
// read into footprints (closing repeats, short ways, broken entries), the
// height rules, the job's four failures and the extrusion around the car.
#include "core/view3d/scene3d_buildings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/view3d/scene3d_ground.h"
#include "support/language.h"
#include "support/stub_server.h"

namespace vorn {
namespace {

using test::StubServer;

// Sends the requests to the loopback stub, so the tests need no network.
Scene3dServices scene3d_buildings_stub(const StubServer& s) { return Scene3dServices::at(s.base_url()); }

// Uses EXPECT because GoogleTest's ASSERT macros return without a value and cannot be used here.
// The caller must keep the result alive while a pointer to it is in use.
json::BufferedValue scene3d_tags_of(const std::string& text) {
    auto v = json::value_from_text(text);
    EXPECT_TRUE(v.ok());
    return std::move(v).value();
}

TEST(OverpassQuery, TextAndAddress) {
    test::LangGuard fr(0);  // the query keeps its decimal point in French
    // In Overpass terms, 400 is a radius in metres, 25 the server's own limit in seconds and 600
    // the most elements returned.
    EXPECT_EQ(overpass_query(45.5, -7.25),
              "[out:json][timeout:25];way[\"building\"](around:400,45.500000,-7.250000);out geom 600;");
    // Coordinates are rounded to six decimals: 0.1234567 becomes 0.123457, and 179.9999996 rounds
    // up to 180.000000.
    EXPECT_EQ(overpass_query(0.1234567, 179.9999996),
              "[out:json][timeout:25];way[\"building\"](around:400,0.123457,180.000000);out geom 600;");
    EXPECT_EQ(percent_encode(""), "");
    // Encoding works on UTF-8 bytes, so é becomes two escapes. A space is %20, not a plus sign,
    // and the tilde stays as it is.
    EXPECT_EQ(percent_encode("a b[\"é\"]~"), "a%20b%5B%22%C3%A9%22%5D~");

    StubServer s;
    // An empty list is a valid answer: an area without buildings must not be reported as an error.
    s.set_fallback({200, {}, "{\"elements\":[]}"});
    auto r = fetch_osm_buildings(45.5, -7.25, scene3d_buildings_stub(s));
    ASSERT_TRUE(r) << r.error().fr;
    EXPECT_TRUE(r->buildings.empty());
    EXPECT_EQ(r->origin_lat, 45.5);
    ASSERT_EQ(s.requests().size(), 1u);
    const auto req = s.requests()[0];
    EXPECT_EQ(req.path, "/api/interpreter?data=" + percent_encode(overpass_query(45.5, -7.25)));
    EXPECT_EQ(req.header("User-Agent").value_or(""), "Vorn3D-Viewer/1.0 (3D view)");
    EXPECT_EQ(req.header("Accept").value_or(""), "*/*");
}

TEST(OverpassAnswer, WaysBecomeFootprints) {
    const double lat0 = 45.0, lon0 = 7.0;
    const std::string body = R"({"version":0.6,"elements":[
      {"type":"way","id":1,"geometry":[{"lat":45.0,"lon":7.0},{"lat":45.0001,"lon":7.0},{"lat":45.0001,"lon":7.0001},{"lat":45.0,"lon":7.0}],
       "tags":{"building":"yes","height":"12 m"}},
      {"type":"way","id":2,"geometry":[{"lat":45.0,"lon":7.0},{"lat":45.0002,"lon":7.0}]},
      {"type":"way","id":3,"geometry":[{"lat":45.0,"lon":7.0},{"lat":45.0002,"lon":7.0},{"lat":45.0,"lon":7.0}]},
      {"type":"way","id":4,"geometry":[{"lat":45.0,"lon":7.0},{"lat":45.0003},{"lat":45.0003,"lon":7.0003},{"lat":45,"lon":7.0003},null,{"lat":"x","lon":1}],
       "tags":{"building:levels":"4"}},
      {"type":"node","id":5,"lat":45.0,"lon":7.0},
      {"type":"way","id":6},
      {"type":"way","id":7,"geometry":"none"},
      {"type":"relation","id":8,"geometry":[{"lat":45.0,"lon":7.0},{"lat":45.1,"lon":7.0},{"lat":45.1,"lon":7.1}]}
    ]})";
    auto r = parse_overpass_answer(body, lat0, lon0);
    ASSERT_TRUE(r) << r.error().en;
    // Only ways 1 and 4 survive. Way 2 has two points, way 3 is left with two once its closing
    // repeat is dropped, 6 and 7 have no list of points, and 5 and 8 are not ways, even though 8
    // has a complete outline.
    ASSERT_EQ(r->buildings.size(), 2u);
    const Building& a = r->buildings[0];
    ASSERT_EQ(a.points.size(), 3u);  // the closing repeat dropped
    EXPECT_DOUBLE_EQ(a.points[0][0], 0.0);
    // Points are metres east and north of the given origin, on a sphere of radius 6,378,137 m.
    // 0.0001° is 11.13 m northwards, but 7.87 m eastwards at 45°, where the cosine shortens it.
    EXPECT_NEAR(a.points[1][1], 0.0001 * M_PI / 180 * 6378137, 1e-9);
    EXPECT_NEAR(a.points[2][0], 0.0001 * M_PI / 180 * 6378137 * std::cos(45.0 * M_PI / 180), 1e-9);
    EXPECT_EQ(a.height, 12.0);
    // The entry without "lon" and the broken ones are skipped; the rest of the way counts.
    const Building& b = r->buildings[1];
    EXPECT_EQ(b.points.size(), 3u);
    EXPECT_EQ(b.height, 12.0);  // 4 levels of 3 m
}

TEST(OverpassAnswer, HeightRules) {
    struct Case {
        const char* tags;
        double height;
    };
    // A height that reads is kept between 2 and 400 m and takes precedence over levels. Levels
    // count 3 m each, between 2.5 and 400 m: 200 levels would be 600 and stop at 400. With
    // neither, the height is 5 m.
    const Case cases[] = {
        {R"({"height":"0"})", 2.0},
        {R"({"height":"1000"})", 400.0},
        {R"({"height":"3,5 m"})", 3.5},
        {R"({"height":" 7.25\u00a0"})", 7.25},
        {R"({"height":"tall","building:levels":"2"})", 6.0},  // a height that does not read falls through
        {R"({"height":12})", 5.0},                             // not a text
        {R"({"building:levels":"0"})", 2.5},
        {R"({"building:levels":"200"})", 400.0},
        {R"({"building":"yes"})", 5.0},
        {R"({})", 5.0},
    };
    for (const Case& c : cases) {
        const json::BufferedValue tags = scene3d_tags_of(c.tags);
        EXPECT_EQ(building_height_from_tags(&tags), c.height) << c.tags;
    }
    // A way may come without tags, so a null pointer is valid input and gives the default height.
    EXPECT_EQ(building_height_from_tags(nullptr), 5.0);
    const json::BufferedValue not_object = scene3d_tags_of("[1]");
    EXPECT_EQ(building_height_from_tags(&not_object), 5.0);

    struct Text {
        const char* text;
        std::optional<double> value;
    };
    // A comma counts as a decimal point and a unit after the number is ignored, but a second dot
    // or an inner minus makes the text unreadable. No limits apply at this stage: -3 comes back
    // unchanged.
    const Text texts[] = {{"12 m", 12.0}, {"7,5", 7.5},  {"-3", -3.0},     {"5.", 5.0},   {".5", 0.5},
                          {"word", {}},   {"-", {}},     {"", {}},         {"1.2.3", {}}, {"  ", {}},
                          {"12'", 12.0},  {"2-3", {}}};
    for (const Text& t : texts) EXPECT_EQ(parse_building_height(t.text), t.value) << t.text;
}

TEST(OverpassAnswer, FourFailures) {
    test::LangGuard fr(0);
    {
        StubServer s;
        // Each block starts its own server, so the request count below belongs to this failure
        // alone.
        s.set_fallback({429, {}, "slow down"});
        auto r = fetch_osm_buildings(45.0, 7.0, scene3d_buildings_stub(s));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), same_text("Overpass : HTTP 429"));
        EXPECT_EQ(s.requests().size(), 1u);  // no retry
    }
    {
        StubServer s;
        // The status is fine and only the body is wrong, so this failure has to come from the JSON
        // reader. Its detail follows the prefix, which is why only the prefix is compared.
        s.set_fallback({200, {}, "<html>error</html>"});
        auto r = fetch_osm_buildings(45.0, 7.0, scene3d_buildings_stub(s));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().fr.rfind("réponse illisible : ", 0), 0u) << r.error().fr;
        EXPECT_EQ(r.error().en.rfind("unreadable response: ", 0), 0u);
    }
    // Valid JSON in three wrong shapes: no elements key, elements that is not a list, and a list
    // at the top level.
    for (const char* body : {"{}", "{\"elements\":{}}", "[]"}) {
        auto r = parse_overpass_answer(body, 45.0, 7.0);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error(), (Msg{"réponse sans « elements »", "response without \u201celements\u201d"})) << body;
    }
    {
        // A refused connection, and a server that stalls past the query's limit.
        StubServer s;
        // The address is read before the stop, so that it names a port where nothing listens any
        // more.
        const std::string base = s.base_url();
        s.stop();
        auto r = fetch_osm_buildings(45.0, 7.0, Scene3dServices::at(base));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().fr.rfind("réseau : ", 0), 0u) << r.error().fr;
    }
    {
        StubServer s;
        s.set_fallback({200, {}, "{\"elements\":[]}", 20'000});
        Scene3dServices svc = scene3d_buildings_stub(s);
        // The default limit is longer than the 25 s written in the query, which leaves the server
        // time to answer with its own timeout. The test lowers it to 200 ms against a 20 s stall
        // so as to end quickly.
        EXPECT_EQ(svc.overpass_timeout_ms, 60'000);
        svc.overpass_timeout_ms = 200;
        auto r = fetch_osm_buildings(45.0, 7.0, svc);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().en, "network: timed out");
    }
}

// A square of `side` metres centred `east` metres east of the origin.
Building scene3d_square_at(double east, double north, double side, double height) {
    // Corners run counter-clockwise from the south-west, without a closing repeat. The expected
    // wall and roof vertices below depend on this order.
    const double h = side / 2;
    return {{{east - h, north - h}, {east + h, north - h}, {east + h, north + h}, {east - h, north + h}}, height};
}

TEST(BuildingFaces, DrawnWithin119MetresOfTheCar) {
    OsmBuildings answer;
    answer.origin_lat = 45.0;
    answer.origin_lon = 7.0;
    // Distances from the car are 119, 119.1 and 50 m. The second building is left out although its
    // nearest wall is only 114.1 m away, so the nearest wall is not what counts.
    answer.buildings = {scene3d_square_at(119.0, 0, 10, 8), scene3d_square_at(0, -119.1, 10, 8), scene3d_square_at(30, 40, 6, 12)};
    std::vector<ShadedFace> faces;
    append_building_faces(answer, 45.0, 7.0, {}, faces);
    // Two buildings of four walls and a roof.
    ASSERT_EQ(faces.size(), 10u);
    // Each building gives its walls in corner order and then its roof, so 0 to 3 are walls, 4 is
    // the roof and 5 starts the next building. Wall 0 joins the first two corners and is the south
    // side.
    const ShadedFace& wall = faces[0];
    EXPECT_FALSE(wall.lit);
    EXPECT_TRUE(wall.outline);
    EXPECT_EQ(wall.specular, 0.0f);
    EXPECT_EQ(wall.colour, rgba_word(154, 161, 172));
    EXPECT_EQ(wall.vertices, (std::vector<Vec3d>{{114, -5, 0}, {124, -5, 0}, {124, -5, 8}, {114, -5, 8}}));
    const ShadedFace& roof = faces[4];
    EXPECT_EQ(roof.colour, rgba_word(113, 120, 132));
    EXPECT_EQ(roof.vertices.size(), 4u);
    EXPECT_EQ(roof.vertices[2], (Vec3d{124, 5, 8}));

    // Seen from a car 100 m east, on ground 3 m below the buildings' ground.
    const auto car = scene_local_inverse(45.0, 7.0, 100.0, 0.0);
    // The function appends to the list, so the earlier faces must go before counting again.
    faces.clear();
    append_building_faces(answer, car[0], car[1], [](double, double) { return 3.0; }, faces);
    ASSERT_EQ(faces.size(), 10u);
    // Vertices are relative to the car, not to the answer's origin: 114 - 100 = 14 here, and 30 -
    // 3 - 100 = -73 for the other building. The tolerance covers the trip through latitude and
    // longitude.
    EXPECT_NEAR(faces[0].vertices[0][0], 14.0, 1e-6);
    EXPECT_EQ(faces[0].vertices[0][2], 3.0);
    // The ground height is added to both ends of the wall: 3 + 8 = 11.
    EXPECT_EQ(faces[0].vertices[2][2], 11.0);
    EXPECT_NEAR(faces[5].vertices[0][0], -73.0, 1e-6);

    // A camera looking north from 5 m south of the car: the building 30 m
    // south of the car is behind it and makes no face; the one north stays.
    OsmBuildings two;
    two.origin_lat = 45.0;
    two.origin_lon = 7.0;
    // Both buildings are 30 m from the car, well within range, so only the camera can leave one
    // out.
    two.buildings = {scene3d_square_at(0, -30, 10, 8), scene3d_square_at(0, 30, 10, 8)};
    SceneCamera cam;
    cam.eye = {0, -5, 2};
    cam.forward = {0, 1, 0};
    faces.clear();
    append_building_faces(two, 45.0, 7.0, {}, faces, &cam);
    ASSERT_EQ(faces.size(), 5u);
    // The remaining wall starts at 30 - 5 = 25 m north, which shows that the building in front was
    // the one kept.
    EXPECT_EQ(faces[0].vertices[0][1], 25.0);
}

} // namespace
} // namespace vorn
