#pragma once
// Alias channels: a standard name ("gps_lat", "acc_y"…) made from whichever
// candidate channel a recording happens to carry, scaled and offset.
#include <span>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "core/docs/channel_doc.h"

namespace vorn {

// The four aliases a new application state starts with, without candidates.
std::vector<AliasConfig> default_aliases();

// Removes the alias channels named in `made` (the ones a previous pass made),
// then makes one channel per alias whose target is missing, from its first
// present candidate. Returns the names of the channels made, in order.
std::vector<std::string> rebuild_alias_channels(Dataset& recording, std::span<const AliasConfig> aliases,
                                                std::span<const std::string> made);

} // namespace vorn
