// Placing a 3D model: axis conventions, the sidecar, the photogrammetry
// metadata and the scale ruler.
#include "core/view3d/georef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/i18n.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Scratch folder for one test. The test's name is part of the path, so tests running side by side
// with the same seed do not delete each other's files.
struct GeorefDir {
    fs::path root;
    GeorefDir() {
        root = fs::temp_directory_path() / ("vorn_georef_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left under the same name; a stale file would
        // upset tests that count files or expect none.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~GeorefDir() { fs::remove_all(root); }
    void write(const fs::path& p, const std::string& text) const {
        // Parents are made on demand so a test can write straight into a nested folder. The stream
        // is a temporary, closed at the end of its statement, so the text is on disk before the
        // caller reads it back.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
};

// Multiplies by a column-major 3 × 3 matrix: m[0] to m[2] is where the model's x axis lands, m[3]
// to m[5] the y axis and m[6] to m[8] the z axis. There is no translation here.
std::array<double, 3> georef_apply(const Mat3& m, const std::array<double, 3>& p) {
    return {m[0] * p[0] + m[3] * p[1] + m[6] * p[2], m[1] * p[0] + m[4] * p[1] + m[7] * p[2],
            m[2] * p[0] + m[5] * p[1] + m[8] * p[2]};
}

TEST(Georef, AxisConventionsCarryModelUpToSceneUp) {
    struct Case {
        std::uint8_t axes;
        bool z_up;
        std::array<double, 3> model_up;
    };
    // Y down (3DGS): model −Y is up; Z up: identity; Y up (OBJ): model +Y is up.
    const Case cases[] = {{0, false, {0, -1, 0}}, {0, true, {0, 0, 1}}, {1, true, {0, -1, 0}}, {2, false, {0, 0, 1}},
                          {3, false, {0, 1, 0}},  {7, false, {0, -1, 0}}};
    // With axes 0 the z_up flag decides, while axes 1 overrides it: {1, true} still has −Y up. The
    // value 7 falls back to Y down.
    for (const Case& c : cases) {
        GeoRef g;
        g.axes = c.axes;
        g.z_up = c.z_up;
        const auto up = georef_apply(axes_matrix(g), c.model_up);
        EXPECT_NEAR(up[2], 1.0, 1e-12) << int(c.axes) << " " << c.z_up;
    }
}

TEST(Georef, RotationsAndScale) {
    GeoRef g;
    // Axes 2 is Z up, the identity, so the matrix holds only the rotation and the scale: east (1,
    // 0, 0) must land on (0, 2, 0).
    g.axes = 2;
    g.yaw_deg = 90;
    g.scale = 2;
    // Yaw turns east towards north about the up axis.
    const auto p = georef_apply(axes_matrix(g), {1, 0, 0});
    EXPECT_NEAR(p[0], 0, 1e-12);
    EXPECT_NEAR(p[1], 2, 1e-12);
    // Yaw goes back to 0 to test roll alone; the scale of 2 stays, hence a height of 2 for a unit
    // vector.
    g.yaw_deg = 0;
    g.roll_deg = 90;  // about east: north goes up
    const auto q = georef_apply(axes_matrix(g), {0, 1, 0});
    EXPECT_NEAR(q[2], 2, 1e-12);
}

TEST(Georef, LocalPlaneRoundTrip) {
    // The result is {east, north} in metres. The east figure tells an ellipsoid from a sphere:
    // 111.13 × cos 45° is 78.58, which the tolerance around 78.85 refuses.
    const auto en = local_plane_offset(45.0, 6.0, 45.001, 6.001);
    EXPECT_NEAR(en[1], 111.13, 0.05);  // a thousandth of a degree of latitude
    EXPECT_NEAR(en[0], 78.85, 0.05);
    const auto back = local_plane_inverse(45.0, 6.0, en[0], en[1]);
    EXPECT_NEAR(back[0], 45.001, 1e-12);
    EXPECT_NEAR(back[1], 6.001, 1e-12);
    GeoRef g;
    g.lat = 45.001;
    g.lon = 6.001;
    g.alt = 3;
    // Without a track origin the latitude and longitude have nothing to be measured from, so the
    // model stays at (0, 0) and only its altitude counts.
    const auto none = placement_translation(g, std::nullopt);
    EXPECT_EQ(none, (std::array<double, 3>{0, 0, 3}));
}

TEST(Georef, SidecarReadingRules) {
    GeorefDir dir;
    const fs::path model = dir.root / "scene.ply";
    // Everything the sidecar needs except the scale, which each case adds, omits or spoils by
    // itself.
    const std::string seven = R"("lat": 45, "lon": 6, "alt": 1, "yaw_deg": 0, "pitch_deg": 0, "roll_deg": 0)";
    struct Case {
        std::string text;
        bool read;
        AxisConvention axes;
    };
    // A missing or null scale refuses the whole file, as does text after the closing brace. Axes 7
    // is read and falls back to Y down, whereas 300, too large for a byte, is refused.
    const Case cases[] = {
        {"{" + seven + R"(, "scale": 1})", true, AxisConvention::YDown},
        {"{" + seven + R"(, "scale": 1, "z_up": true})", true, AxisConvention::ZUp},
        {"{" + seven + R"(, "scale": 1, "axes": 7})", true, AxisConvention::YDown},
        {"{" + seven + R"(, "scale": 1, "axes": 300})", false, {}},
        {"{" + seven + "}", false, {}},
        {"{" + seven + R"(, "scale": null})", false, {}},
        {"{" + seven + R"(, "scale": 1} x)", false, {}},
    };
    for (const Case& c : cases) {
        dir.write(georef_sidecar_path(model), c.text);
        const auto g = load_georef(model);
        ASSERT_EQ(g.has_value(), c.read) << c.text;
        // Refused cases have no placement to look at; their axes entry is only a filler.
        if (g) {
            EXPECT_EQ(effective_axes(*g), c.axes) << c.text;
        }
    }
    EXPECT_EQ(georef_sidecar_path(model).filename(), "scene.ply.georef.json");
    fs::remove(georef_sidecar_path(model));
    EXPECT_FALSE(load_georef(model));
}

TEST(Georef, SaveReplacesTheSidecarWhole) {
    GeorefDir dir;
    const fs::path model = dir.root / "mesh.obj";
    GeoRef g;
    g.lat = 45.5;
    g.lon = 6.25;
    g.scale = 0.5;
    g.axes = 3;
    ASSERT_TRUE(save_georef(g, model).ok());
    EXPECT_EQ(load_georef(model), g);
    g.alt = std::nan("");
    // Saving succeeds even though the result cannot be loaded. Had the first sidecar survived, the
    // load below would still return the earlier placement.
    ASSERT_TRUE(save_georef(g, model).ok());
    EXPECT_FALSE(load_georef(model));  // written as null: unreadable, never NaN in the transform
    // No temporary file is left beside the sidecar.
    std::size_t files = 0;
    // The model file itself is never created, so the sidecar is the only entry expected after two
    // saves.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.root)) ++files;
    EXPECT_EQ(files, 1u);
    // A folder that cannot be written leaves the previous sidecar as it was.
    EXPECT_FALSE(save_georef(g, dir.root / "missing" / "m.obj").ok());
}

TEST(Georef, MetadataFoundUpToThreeFoldersAbove) {
    GeorefDir dir;
    const fs::path model = dir.root / "a" / "b" / "c" / "d" / "model.ply";
    fs::create_directories(model.parent_path());
    EXPECT_FALSE(find_metadata_xml(model));
    // Files are added from the farthest folder to the nearest, so each search has to give a new
    // answer: nothing, then the one three folders up, then the one beside the model.
    dir.write(dir.root / "metadata.xml", "<SRS>ENU:1,2</SRS>");  // four folders up
    EXPECT_FALSE(find_metadata_xml(model));
    dir.write(dir.root / "a" / "metadata.xml", "<SRS>ENU:1,2</SRS>");  // three up
    EXPECT_EQ(find_metadata_xml(model), dir.root / "a" / "metadata.xml");
    // The nearest file wins even with contents that are not metadata, since the search goes by
    // name and does not parse.
    dir.write(model.parent_path() / "metadata.xml", "x");
    EXPECT_EQ(find_metadata_xml(model), model.parent_path() / "metadata.xml");
    EXPECT_FALSE(find_metadata_xml("model.ply"));
}

TEST(Georef, MetadataTexts) {
    // The language is shared by the whole process, so it is put back to 0 at the end for the tests
    // that follow.
    set_language(1);
    GeorefDir dir;
    const fs::path xml = dir.root / "metadata.xml";
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"<x><SRS> ENU: 45.5 , 6.25 </SRS><SRSOrigin>10, 20 ,3</SRSOrigin></x>", ""},
        {"<SRS>ENU:45.5,6.25,</SRS>", "metadata.xml: unreadable ENU origin — \u201cENU:45.5,6.25,\u201d."},
        {"<SRS>EPSG:2154</SRS>", "metadata.xml: unsupported reference frame — \u201cEPSG:2154\u201d."},
        {"<SRS>ENU:91,0</SRS>", "metadata.xml: unreadable ENU origin — \u201cENU:91,0\u201d."},
        {"<Other/>", "metadata.xml: missing <SRS> tag."},
        {"<SRS>ENU:1,2</SRS><SRSOrigin>1,2</SRSOrigin>", "metadata.xml: unreadable <SRSOrigin> — \u201c1,2\u201d."},
    };
    for (const Case& c : cases) {
        dir.write(xml, c.text);
        const auto o = parse_metadata_xml(xml);
        // The accepted case has spaces around its numbers, and its height is the third number of
        // SRSOrigin.
        if (c.error.empty()) {
            ASSERT_TRUE(o.ok()) << o.error().en;
            EXPECT_EQ(o->lat, 45.5);
            EXPECT_EQ(o->lon, 6.25);
            EXPECT_EQ(o->up, 3);
        } else {
            ASSERT_FALSE(o.ok()) << c.text;
            EXPECT_EQ(o.error().en, c.error);
        }
    }
    const auto missing = parse_metadata_xml(dir.root / "none.xml");
    ASSERT_FALSE(missing.ok());
    // Searching backwards from position 0 makes this a prefix test: the message must start with
    // the path, and the reason after it is left open.
    EXPECT_EQ(missing.error().en.rfind((dir.root / "none.xml").string() + ": ", 0), 0u);
    set_language(0);
}

TEST(Georef, CommaNumbers) {
    EXPECT_EQ(parse_comma_numbers(" 1.5 ,-2,3e2"), (std::vector<double>{1.5, -2, 300}));
    // One bad or empty item refuses the whole list; "1," does not yield a lone 1.
    for (const char* bad : {"", "1,", ",1", "1,,2", "1;2", "x"}) EXPECT_FALSE(parse_comma_numbers(bad)) << bad;
}

TEST(Georef, MetadataPlacementAndItsInfoLine) {
    const EnuOrigin o{45.1234567, 6.5, 100, 200, 30};
    // The second argument is the height of the first fix, taken off the origin's own: 30 − 10 =
    // 20. Without it the altitude stays 30.
    const GeoRef g = georef_from_metadata(o, 10.0);
    const auto en = local_plane_offset(o.lat, o.lon, g.lat, g.lon);
    EXPECT_NEAR(en[0], 100, 1e-6);
    EXPECT_NEAR(en[1], 200, 1e-6);
    EXPECT_EQ(g.alt, 20);
    EXPECT_EQ(effective_axes(g), AxisConvention::ZUp);
    EXPECT_EQ(georef_from_metadata(o, std::nullopt).alt, 30);
    set_language(0);
    EXPECT_EQ(metadata_info_text(o, 10.0),
              "origine ENU 45,1234567° / 6,5000000° — Z haut, échelle 1, zéro vertical au 1er fix 10,0 m");
    set_language(1);
    EXPECT_EQ(metadata_info_text(o, std::nullopt), "ENU origin 45.1234567° / 6.5000000° — Z up, scale 1");
    set_language(0);
}

TEST(Georef, RulerScalesAboutTheMidpoint) {
    const std::array<double, 2> origin{45.0, 6.0};
    GeoRef g;
    g.lat = 45.0;
    g.lon = 6.0;
    g.alt = 0;
    const std::array<double, 3> p1{10, 0, 2}, p2{15, 0, 2};
    // The two points are 5 m apart and the ruler says 10, so the scale doubles. About the
    // midpoint, east goes to 12.5 + 2 × (0 − 12.5) = −12.5 and the height to 2 + 2 × (0 − 2) = −2.
    ASSERT_TRUE(apply_scale_ruler(g, p1, p2, 10.0, origin));
    EXPECT_DOUBLE_EQ(g.scale, 2.0);
    // The model origin moves away from the midpoint (12.5, 0, 2) twice as far.
    const auto en = local_plane_offset(origin[0], origin[1], g.lat, g.lon);
    EXPECT_NEAR(en[0], -12.5, 1e-6);
    EXPECT_NEAR(en[1], 0, 1e-6);
    EXPECT_DOUBLE_EQ(g.alt, -2.0);
    const GeoRef before = g;
    // Two equal points give no length to divide by: the call fails and must leave the placement
    // untouched.
    EXPECT_FALSE(apply_scale_ruler(g, p1, p1, 10.0, origin));
    EXPECT_EQ(g, before);
    // Without a track origin only the scale and the height follow.
    ASSERT_TRUE(apply_scale_ruler(g, p1, p2, 5.0, std::nullopt));
    EXPECT_EQ(g.lat, before.lat);
    EXPECT_DOUBLE_EQ(g.scale, 2.0);
}

} // namespace
} // namespace vorn
