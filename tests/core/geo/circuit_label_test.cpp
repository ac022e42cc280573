// The circuits list's row text: splits, then finish line, then georeference.
#include <gtest/gtest.h>

#include "core/geo/circuits.h"

namespace vorn {
namespace {

// Circuit is filled in the order name, bbox, finish, splits, georef. The split count is expected
// even at zero, while the finish and georeference parts depend on their optional holding a value:
// a default GeoTransform{} still adds "recalage".
TEST(CircuitListLabel, SplitCountThenFinishThenGeoreference) {
    const Seg line{{45.0, 5.0}, {45.001, 5.001}};
    struct Case {
        Circuit circuit;
        const char* label;
    };
    const Case cases[] = {
        {{"Name", {}, std::nullopt, {}, std::nullopt}, "Name  (0 split(s))"},
        {{"Name", {}, line, {line, line}, std::nullopt}, "Name  (2 split(s) · arrivée)"},
        {{"Name", {}, line, {line}, GeoTransform{}}, "Name  (1 split(s) · arrivée · recalage)"},
        {{"Magny-Cours", {}, std::nullopt, {}, GeoTransform{}}, "Magny-Cours  (0 split(s) · recalage)"},
    };
    for (const Case& c : cases) EXPECT_EQ(circuit_list_label(c.circuit), c.label);
}

} // namespace
} // namespace vorn
