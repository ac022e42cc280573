/*
 * Turns plain structs into the bytes of a vector tile. polygon() and line() pass absolute points
 * through encode_parts, which yields the relative command stream a feature stores, and
 * write_test_tile serialises the layers, building each layer's key and value tables as its
 * features go out. Nested protozero writers share one buffer, and each must go out of scope before
 * its parent writes again.
 */
#pragma once
// Small vector tiles written for the tests with protozero (a writer only: the
// program reads tiles with its own reader). Geometry is given in tile units
// and encoded as the format's commands.
#include <protozero/pbf_writer.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::test {

struct TestPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct TestFeature {
    std::uint32_t type = 3;  // 1 point, 2 line, 3 polygon
    std::vector<std::pair<std::string, std::string>> tags;
    std::vector<std::uint32_t> geometry;  // commands, as sent
};

struct TestLayer {
    std::string name;
    // When unset, the field is left out of the layer, so a reader has to apply its own default.
    std::optional<std::uint32_t> extent;
    std::vector<TestFeature> features;
};

// Zigzag coding keeps small negative deltas small: -1 becomes 1, 1 becomes 2, -8 becomes 15.
inline std::uint32_t zz(std::int32_t v) { return (std::uint32_t(v) << 1) ^ std::uint32_t(v >> 31); }
inline std::uint32_t cmd(std::uint32_t id, std::uint32_t count) { return (count << 3) | id; }

// One MoveTo then LineTo per part; polygons get a ClosePath.
inline std::vector<std::uint32_t> encode_parts(const std::vector<std::vector<TestPoint>>& parts, bool close) {
    std::vector<std::uint32_t> out;
    // The cursor starts at the origin and carries over from part to part; closing a ring does not
    // move it. After a ring ending at (10, 10), a next ring starting at (2, 2) is sent as a move
    // of (-8, -8).
    TestPoint cur;
    for (const auto& part : parts) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (i == 0) out.push_back(cmd(1, 1));
            // One LineTo covers all the remaining points, so its count is known at the second
            // point; a one-point part gets no LineTo.
            if (i == 1) out.push_back(cmd(2, std::uint32_t(part.size() - 1)));
            out.push_back(zz(part[i].x - cur.x));
            out.push_back(zz(part[i].y - cur.y));
            cur = part[i];
        }
        if (close) out.push_back(cmd(7, 1));
    }
    return out;
}

// Rings keep the point order given, so the caller chooses the winding. ClosePath draws the last
// edge, and the first point need not be repeated.
inline TestFeature polygon(std::vector<std::vector<TestPoint>> rings, std::string cls = {}) {
    TestFeature f{3, {}, encode_parts(rings, true)};
    if (!cls.empty()) f.tags.emplace_back("class", std::move(cls));
    return f;
}

inline TestFeature line(std::vector<TestPoint> points, std::string cls = {}) {
    TestFeature f{2, {}, encode_parts({std::move(points)}, false)};
    if (!cls.empty()) f.tags.emplace_back("class", std::move(cls));
    return f;
}

inline std::string write_test_tile(const std::vector<TestLayer>& layers) {
    std::string buf;
    protozero::pbf_writer tile(buf);
    for (const TestLayer& l : layers) {
        protozero::pbf_writer layer(tile, 3);
        layer.add_uint32(15, 2);  // version
        layer.add_string(1, l.name);
        std::vector<std::string> keys, values;
        // Returns the position of a string, appending it only when new. Features tagged
        // class=water and class=road share key 0 and take values 0 and 1.
        auto index = [](std::vector<std::string>& list, const std::string& s) {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i] == s) return std::uint32_t(i);
            list.push_back(s);
            return std::uint32_t(list.size() - 1);
        };
        for (const TestFeature& f : l.features) {
            std::vector<std::uint32_t> tags;
            for (const auto& [k, v] : f.tags) tags.push_back(index(keys, k)), tags.push_back(index(values, v));
            protozero::pbf_writer feat(layer, 2);
            if (!tags.empty()) feat.add_packed_uint32(2, tags.begin(), tags.end());
            feat.add_uint32(3, f.type);
            feat.add_packed_uint32(4, f.geometry.begin(), f.geometry.end());
        }
        // The tables are complete only once every feature has been indexed, hence their place
        // after the features.
        for (const std::string& k : keys) layer.add_string(3, k);
        for (const std::string& v : values) {
            protozero::pbf_writer value(layer, 4);
            value.add_string(1, v);
        }
        if (l.extent) layer.add_uint32(5, *l.extent);
    }
    return buf;
}

} // namespace vorn::test
