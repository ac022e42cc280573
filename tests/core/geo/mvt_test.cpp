// The vector-tile reader: the protocol-buffer rules and their messages, the
// value texts, the geometry commands, the public sample tiles, and hostile
// bytes (every truncation, thousands of byte flips): a tile or a message,
// never a crash (the test build runs with sanitizers).
#include "core/geo/mvt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "support/testdata.h"
#include "core/geo/ground_paint.h"
#include "support/mvt_writer.h"

namespace vorn::geo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Binary mode keeps tile bytes from being altered by newline translation. A file that can't be
// opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sample set is optional and may not exist at this path, so callers have to cope with an
// absent directory.
fs::path samples_dir() {
    return vorn::test::fixture("../../build-assets/mvt/node_modules/@mapbox/mvt-fixtures");
}

// A layer message wrapped as the tile's field 3.
std::string as_layer(const std::string& layer) {
    // 0x1a is field 3 with wire type 2 (3 << 3 | 2). The length goes into a single byte, which is
    // a valid varint only up to 127, so layers passed here must stay short.
    std::string out = "\x1a"s;
    out += char(layer.size());
    return out + layer;
}

// Builds a layer named "L" and then opens field 2, a feature (0x12 = 2 << 3 | 2). The one-byte
// length limit of as_layer holds here too, for the feature and for the layer around it.
std::string feature_with(const std::string& feature) {
    std::string layer = "\x0a\x01L\x12"s;
    layer += char(feature.size());
    return as_layer(layer + feature);
}

TEST(MvtReader, MessagesOfTheProtocolRules) {
    struct Case {
        std::string bytes;
        const char* fr;
        const char* en;
    };
    // Each input breaks one rule. In "\x1a\x05" "ab", for instance, the field announces five bytes
    // but two remain. The s suffix matters for literals with zero bytes, which a plain C string
    // would cut short.
    const std::vector<Case> cases = {
        {"\x1a"s, "varint tronqué", "truncated varint"},
        {"\x1a\x80"s, "varint tronqué", "truncated varint"},
        {"\x1a\x05" "ab"s, "champ tronqué", "truncated field"},
        {"\x1a\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s, "longueur invalide", "invalid length"},
        {"\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x81"s, "varint trop long", "varint too long"},
        {"\x0b"s, "wire type inconnu : 3", "wire type inconnu : 3"},
        {"\x0e"s, "wire type inconnu : 6", "wire type inconnu : 6"},
        {"\x09\x01\x02"s, "dépassement", "overflow"},
        {"\x0d\x01"s, "dépassement", "overflow"},
        // Inside a layer: a nested message never reads past its own range.
        {as_layer("\x22\x02\x19\x01"s), "dépassement", "overflow"},  // a double value with one byte
        {as_layer("\x0a\x05" "ab"s), "champ tronqué", "truncated field"},
    };
    for (const Case& c : cases) {
        auto r = decode_vector_tile(c.bytes);
        ASSERT_FALSE(r.ok()) << testing::PrintToString(c.bytes);
        // Both language texts are compared, so changing either wording in the reader means
        // changing this table as well.
        EXPECT_EQ(r.error(), (Msg{c.fr, c.en})) << testing::PrintToString(c.bytes);
    }
    // Zero bytes are a valid tile without layers, not a truncated one.
    auto empty = decode_vector_tile("");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(MvtReader, TenthVarintByteGivesOnlyBit63) {
    // Feature type sent as 1 with nine continuation bytes and a last 0x7F.
    auto r = decode_vector_tile(feature_with("\x18\x81\x80\x80\x80\x80\x80\x80\x80\x80\x7f"s));
    ASSERT_TRUE(r.ok()) << r.error().en;
    // The first byte 0x81 contributes bit 0, and the eight 0x80 bytes contribute nothing. The
    // tenth byte is shifted by 63, so only the lowest bit of 0x7F fits and the rest fall away.
    EXPECT_EQ(r->at(0).features.at(0).type, 0x8000000000000001ull);
}

// Every value type ends up as text in the layer's values, so the expected strings also fix the
// number formatting, such as 0.1 for a double and not a longer expansion.
TEST(MvtReader, ValuesAsText) {
    struct Case {
        std::string value;  // the value message's bytes
        std::string text;
    };
    const std::vector<Case> cases = {
        {"\x0a\x03" "abc"s, "abc"},
        {"\x0a\x02" "a\xff"s, "a\xef\xbf\xbd"},                   // invalid UTF-8 replaced
        {"\x15\x00\x00\xc0\x3f"s, "1.5"},                          // float
        {"\x19\x9a\x99\x99\x99\x99\x99\xb9\x3f"s, "0.1"},          // double
        {"\x20\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s, "18446744073709551615"},  // int -1
        {"\x28\x2a"s, "42"},                                       // uint
        {"\x30\x03"s, "-2"},                                       // sint, zigzag
        {"\x38\x01"s, "true"},
        {"\x38\x00"s, "false"},
        {"\x28\x01\x0a\x01z"s, "z"},                               // the last field read wins
        {""s, ""},
    };
    for (const Case& c : cases) {
        // 0x22 is field 4 with wire type 2, a layer's value entry. The empty value message still
        // yields an entry, which keeps the indexes used by tags aligned.
        std::string layer = "\x22"s + char(c.value.size()) + c.value;
        auto r = decode_vector_tile(as_layer(layer));
        ASSERT_TRUE(r.ok()) << r.error().en;
        ASSERT_EQ(r->at(0).values.size(), 1u);
        EXPECT_EQ(r->at(0).values[0], c.text) << testing::PrintToString(c.value);
    }
}

TEST(MvtReader, LayersFeaturesAndExtent) {
    using test::TestLayer;
    // The second member is the extent: nullopt leaves it out of the bytes, so the reader must
    // supply 4096, while an explicit 0 is written and must come back as 0.
    const std::string bytes = test::write_test_tile({
        TestLayer{"water", std::nullopt, {test::polygon({{{0, 0}, {10, 0}, {10, 10}}}, "lake")}},
        TestLayer{"road", 0, {test::line({{1, 2}, {3, 4}, {-5, 6}}, "motorway")}},
    });
    auto r = decode_vector_tile(bytes);
    ASSERT_TRUE(r.ok()) << r.error().en;
    ASSERT_EQ(r->size(), 2u);
    const VectorLayer& water = (*r)[0];
    EXPECT_EQ(water.name, "water");
    EXPECT_EQ(water.extent, 4096u);
    ASSERT_EQ(water.features.size(), 1u);
    EXPECT_EQ(water.features[0].type, 3u);
    // The pointer is null when a feature has no class, so it is checked before being dereferenced.
    ASSERT_NE(feature_class(water, water.features[0]), nullptr);
    EXPECT_EQ(*feature_class(water, water.features[0]), "lake");
    ASSERT_EQ(water.features[0].rings.size(), 1u);
    EXPECT_EQ(water.features[0].rings[0].size(), 3u);  // ClosePath adds no point
    const VectorLayer& road = (*r)[1];
    EXPECT_EQ(road.extent, 0u);  // as sent; the painter takes 0 and 1 as 1
    ASSERT_EQ(road.features[0].rings.size(), 1u);
    const auto& pts = road.features[0].rings[0];
    ASSERT_EQ(pts.size(), 3u);
    // Geometry is stored as steps from the previous point. Going from (3, 4) to (-5, 6) is a step
    // of (-8, 2), and the reader has to add it back to the cursor.
    EXPECT_EQ(pts[2].x, -5.f);
    EXPECT_EQ(pts[2].y, 6.f);
}

// Encodes raw command numbers as the only feature of the only layer and returns the parts read
// back, so tests can write sequences a well-behaved writer would not produce.
std::vector<std::vector<VecPoint>> rings_of(const std::vector<std::uint32_t>& geometry,
                                            std::vector<std::uint32_t> tags = {}) {
    test::TestFeature f{2, {}, geometry};
    std::string buf;
    {
        // The nested writers fill in their length prefixes when destroyed, innermost first. They
        // must therefore go out of scope before buf is decoded.
        protozero::pbf_writer tile(buf);
        protozero::pbf_writer layer(tile, 3);
        protozero::pbf_writer feat(layer, 2);
        if (!tags.empty()) feat.add_packed_uint32(2, tags.begin(), tags.end());
        feat.add_packed_uint32(4, geometry.begin(), geometry.end());
    }
    auto r = decode_vector_tile(buf);
    // ASSERT macros need a void function, so a failed decode is recorded here and an empty list
    // returned. The callers' size checks then stop the test before indexing.
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->at(0).features.at(0).rings : std::vector<std::vector<VecPoint>>{};
}

TEST(MvtReader, GeometryCommands) {
    using test::cmd;
    using test::zz;
    // MoveTo with a count of 3: three one-point parts, the cursor carried on.
    auto three = rings_of({cmd(1, 3), zz(1), zz(1), zz(2), zz(0), zz(-4), zz(3)});
    // The cursor goes from (1, 1) by (2, 0) to (3, 1), then by (-4, 3) to (-1, 4). A cursor reset
    // for each part would give (2, 0) and (-4, 3) instead.
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1][0].x, 3.f);
    EXPECT_EQ(three[2][0].x, -1.f);
    EXPECT_EQ(three[2][0].y, 4.f);
    // A pair cut short drops the part being built; earlier parts stay.
    auto cut = rings_of({cmd(1, 1), zz(1), zz(1), cmd(1, 1), zz(1), zz(1), cmd(2, 2), zz(1), zz(1), zz(5)});
    // The second MoveTo starts a new part and the LineTo promises two pairs, but the last has only
    // one number. That whole part goes, including its complete points.
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].size(), 1u);
    // An unknown command ends the geometry, keeping what was built.
    auto unknown = rings_of({cmd(1, 1), zz(1), zz(1), cmd(2, 1), zz(1), zz(1), cmd(4, 1), zz(9), zz(9)});
    ASSERT_EQ(unknown.size(), 1u);
    // Command 4 is not defined, and its two numbers must not be read as a point. The part keeps
    // its MoveTo point and its one LineTo point.
    EXPECT_EQ(unknown[0].size(), 2u);
}

TEST(MvtReader, HostileCursorAndOddTags) {
    std::string buf;
    {
        // Deltas at the ends of the 64-bit range: the cursor wraps, it does not overflow.
        const std::vector<std::uint64_t> geom = {9, ~0ull, ~0ull - 1, test::cmd(2, 2), ~0ull, ~0ull, ~0ull, 0};
        // Three numbers form one key and value pair, (0, 0), with 7 left over.
        const std::vector<std::uint64_t> tags = {0, 0, 7};
        protozero::pbf_writer tile(buf);
        protozero::pbf_writer layer(tile, 3);
        protozero::pbf_writer feat(layer, 2);
        feat.add_packed_uint64(2, tags.begin(), tags.end());
        feat.add_packed_uint64(4, geom.begin(), geom.end());
    }
    auto r = decode_vector_tile(buf);
    // Zigzag turns ~0 into the lowest 64-bit integer. MoveTo puts x there and the first LineTo
    // adds the same amount again, which would be undefined behaviour in signed arithmetic.
    ASSERT_TRUE(r.ok()) << r.error().en;
    const VectorFeature& f = r->at(0).features.at(0);
    EXPECT_EQ(f.tags.size(), 1u);  // an odd last number is dropped
    ASSERT_EQ(f.rings.size(), 1u);
    // One MoveTo point and two LineTo points: wrapped coordinates are kept, not dropped.
    EXPECT_EQ(f.rings[0].size(), 3u);
}

struct Sample {
    fs::path path;
    // Stays true for real-world tiles, as only the fixtures come with an info.json to say
    // otherwise.
    bool valid = true;
};

// Collects the .mvt files below one of the two sample folders. A missing folder gives an empty
// list, which the tests either skip on or simply add nothing from.
std::vector<Sample> sample_tiles(bool real_world) {
    std::vector<Sample> out;
    const fs::path root = samples_dir() / (real_world ? "real-world" : "fixtures");
    if (!fs::is_directory(root)) return out;
    for (const auto& dir : fs::recursive_directory_iterator(root)) {
        const fs::path p = dir.path();
        if (p.extension() != ".mvt" || p.parent_path().filename() == "compressed") continue;
        Sample s{p};
        if (!real_world) {
            const std::string info = slurp(p.parent_path() / "info.json");
            // This is a plain text match, so the spacing in info.json matters. A missing or
            // differently formatted file marks the tile as not valid.
            s.valid = info.find("\"v2\": true") != std::string::npos;
        }
        out.push_back(s);
    }
    // Directory iteration order is unspecified. Sorting by path keeps the tile order stable, which
    // the seeded byte flips need because they choose tiles by index.
    std::sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.path < b.path; });
    return out;
}

// A macro because GTEST_SKIP returns from the function it stands in. Inside a helper it would
// leave only the helper, and the test body would carry on.
#define SKIP_WITHOUT_SAMPLES(list)                                                                 \
    if ((list).empty()) GTEST_SKIP() << "vector-tile sample set absent (scripts/setup fetches @mapbox/mvt-fixtures into build-assets/mvt)"

TEST(MvtSamples, ValidFixturesDecode) {
    const auto samples = sample_tiles(false);
    SKIP_WITHOUT_SAMPLES(samples);
    int valid = 0;
    for (const Sample& s : samples) {
        // Tiles not marked valid are decoded too, but either outcome is accepted for them.
        auto r = decode_vector_tile(slurp(s.path));
        if (s.valid) {
            ++valid;
            EXPECT_TRUE(r.ok()) << s.path << ": " << (r.ok() ? "" : r.error().en);
        }
    }
    // Guards against a silent pass: if no info.json matched the expected text, the loop would
    // check nothing.
    EXPECT_GT(valid, 0);
}

TEST(MvtSamples, RealWorldTilesDecodeWithTheirLayers) {
    const auto samples = sample_tiles(true);
    SKIP_WITHOUT_SAMPLES(samples);
    for (const Sample& s : samples) {
        auto r = decode_vector_tile(slurp(s.path));
        ASSERT_TRUE(r.ok()) << s.path << ": " << r.error().en;
        EXPECT_FALSE(r->empty()) << s.path;
    }
}

// Decodes, and paints what decodes into a small picture, so hostile geometry
// reaches the rasterisers too.
void decode_and_paint(const std::string& bytes) {
    auto r = decode_vector_tile(bytes);
    if (!r) {
        // A rejected tile is a fine outcome here, provided the error carries a message.
        EXPECT_FALSE(r.error().fr.empty());
        return;
    }
    std::vector<VectorTile> tiles{{0, 0, std::move(*r)}};
    for (auto& l : tiles[0].layers) l.name = "building";  // every polygon is painted
    GroundImage img = paint_vector_ground(tiles, {0, 0, 0, 32}, 1, 2.0);
    // The requested picture is 32 by 32 pixels with four bytes each, and its size must not depend
    // on what the tile contains.
    EXPECT_EQ(img.rgba.size(), 32u * 32u * 4u);
}

TEST(MvtHostile, EveryTruncationOfEachTile) {
    // A tile of our own always, the sample set's tiles when it is present.
    std::vector<std::string> tiles = {test::write_test_tile({
        {"building", std::nullopt, {test::polygon({{{0, 0}, {4096, 0}, {4096, 4096}}, {{10, 10}, {20, 10}, {20, 20}}})}},
        {"transportation", 4096, {test::line({{0, 0}, {100, 100}, {4000, 200}}, "motorway")}},
    })};
    // Adds nothing when the sample set is absent, so the test still runs on the tile above instead
    // of being skipped.
    for (const Sample& s : sample_tiles(false)) tiles.push_back(slurp(s.path));
    // Prefixes run from empty to one byte short of the whole, so cuts fall inside tags, lengths
    // and payloads alike.
    for (const std::string& bytes : tiles)
        for (std::size_t n = 0; n < bytes.size(); ++n) decode_and_paint(bytes.substr(0, n));
}

TEST(MvtHostile, TruncationsOfARealWorldTile) {
    const auto samples = sample_tiles(true);
    SKIP_WITHOUT_SAMPLES(samples);
    // The smallest tile keeps the run short. Dereferencing the result relies on the skip above
    // having ruled out an empty list.
    const auto smallest = std::min_element(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
        return fs::file_size(a.path) < fs::file_size(b.path);
    });
    const std::string bytes = slurp(smallest->path);
    // Limits the run to roughly 300 prefixes: 90000 bytes give a step of 300. The minimum of 1
    // matters below 300 bytes, where a step of 0 would loop forever.
    const std::size_t step = std::max<std::size_t>(1, bytes.size() / 300);
    for (std::size_t n = 0; n < bytes.size(); n += step) decode_and_paint(bytes.substr(0, n));
}

TEST(MvtHostile, ByteFlips) {
    std::vector<std::string> tiles = {test::write_test_tile({
        {"building", std::nullopt, {test::polygon({{{0, 0}, {4096, 0}, {4096, 4096}}, {{10, 10}, {20, 10}, {20, 20}}})}},
        {"transportation", 4096, {test::line({{0, 0}, {100, 100}, {4000, 200}}, "motorway")}},
    })};
    for (const Sample& s : sample_tiles(false)) tiles.push_back(slurp(s.path));
    // A fixed seed repeats the same damage on each run with the same tiles, so a failure can be
    // reproduced.
    std::mt19937 rng(57);
    for (int i = 0; i < 3000; ++i) {
        std::string t = tiles[rng() % tiles.size()];
        // An empty tile would make the modulo below divide by zero.
        if (t.empty()) continue;
        // One to three bytes are overwritten with random values. Positions may repeat, so fewer
        // bytes can end up changed.
        const int flips = 1 + int(rng() % 3);
        for (int f = 0; f < flips; ++f) t[rng() % t.size()] = char(rng());
        decode_and_paint(t);
    }
}

} // namespace
} // namespace vorn::geo
