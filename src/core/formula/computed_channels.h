#pragma once
// Keeps every formula channel of the open recording up to date: each is
// recomputed in dependency order, on the time base of the referenced channel
// with the most samples, from the calibrated and filtered values of the
// channels it reads. No state is kept between calls.
#include <cstddef>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// Indices of the channels that carry a formula, in table order.
std::vector<std::size_t> collect_formula_channels(const Dataset& ds);

// Recomputes every formula channel; returns their indices in the order they
// were computed (empty when there are none). A formula that no longer parses
// leaves its channel all NaN on the recording's axis; a dependency cycle is
// broken silently, each member computed once.
std::vector<std::size_t> recompute_virtual_channels(Dataset& ds);

} // namespace vorn
