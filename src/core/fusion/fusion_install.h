#pragma once
// How a fusion run's channels enter the recording: in place of the previous
// run's "fused_" channels, with the channels other features computed beside
// them (the terrain "altitude", the RTK positions) put back after, and the
// formula channels recomputed over the new set.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/derived_store.h"
#include "core/dataset.h"
#include "core/geo/track_elevation.h"

namespace vorn {

// Removes every computed channel named "fused_…", keeping the others in
// their order (a recorded channel stays whatever its name). True when any
// went. Dataset::append_virtual_channels is this and the append.
bool remove_fused_channels(Dataset& recording);

// `fused` must not be empty: an empty run leaves the recording as it is.
void install_fusion_channels(Dataset& recording, std::vector<Channel> fused, const TrackElevation* elevation,
                             std::span<const RtkChannel> rtk);

} // namespace vorn
