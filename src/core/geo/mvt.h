#pragma once
// Vector map tiles (the Mapbox Vector Tile layout, protocol-buffer encoded),
// read straight from the response bytes by a small reader of our own: no
// object model in between, and every length checked against its message.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vorn::geo {

struct VecPoint {
    float x = 0;  // tile units
    float y = 0;
};

struct VectorFeature {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tags;  // (key index, value index)
    std::uint64_t type = 0;                                     // 1 point, 2 line, 3 polygon, as sent
    std::vector<std::vector<VecPoint>> rings;                   // one part per MoveTo
};

struct VectorLayer {
    std::string name;
    std::uint32_t extent = 4096;
    std::vector<std::string> keys;
    std::vector<std::string> values;  // every value kind as text
    std::vector<VectorFeature> features;
};

struct VectorTile {
    std::int64_t x = 0;  // column and row at the vector zoom
    std::int64_t y = 0;
    std::vector<VectorLayer> layers;
};

// The layers of one tile, or the reader's message ("varint tronqué", "champ
// tronqué", "wire type inconnu : 6" …) for the first fault met.
Result<std::vector<VectorLayer>> decode_vector_tile(std::string_view bytes);

// The text of the feature's first "class" tag whose indices are in range.
const std::string* feature_class(const VectorLayer& layer, const VectorFeature& feature);

} // namespace vorn::geo
