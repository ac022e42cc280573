#pragma once
// Keeps every formula channel of the open recording up to date: each is
// recomputed in dependency order, on the time base of the referenced channel
// with the most samples, from the calibrated and filtered values of the
// channels it reads. No state is kept between calls.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

#include "core/dataset.h"

namespace vorn {

// Indices of the channels that carry a formula, in table order.
std::vector<std::size_t> collect_formula_channels(const Dataset& ds);

// Recomputes every formula channel; returns their indices in the order they
// were computed (empty when there are none). A formula that no longer parses
// leaves its channel all NaN on the recording's axis. One that reads itself,
// directly or through others, is not recomputed: its channel keeps the values
// it holds (those a file stored), or becomes all NaN when it holds none.
std::vector<std::size_t> recompute_virtual_channels(Dataset& ds);

// Each set of formula channels that read one another in a ring, once: the
// channel indices in reading order (a reads b, b reads a: {a, b}). A formula
// naming its own channel is a ring of one.
std::vector<std::vector<std::size_t>> formula_cycles(const Dataset& ds);

// "a → b → a": the ring's names, back to its first.
std::string formula_cycle_text(const Dataset& ds, const std::vector<std::size_t>& cycle);

// What a recording read with such rings is told (they are not recomputed);
// none without one.
std::optional<Msg> formula_cycles_note(const Dataset& ds);

} // namespace vorn
