/*
 * Edits a dataset's computed channels in place: one function strips a fusion run's channels, the
 * other puts a new run's in and refreshes what depends on them.
 */
#include "core/fusion/fusion_install.h"

#include <string_view>

#include "core/formula/computed_channels.h"

namespace vorn {

bool remove_fused_channels(Dataset& ds) {
    return std::erase_if(ds.channels, [](const Channel& ch) {
        return ch.is_virtual && std::string_view(ch.name).starts_with("fused_");
    }) > 0;
}

void install_fusion_channels(Dataset& ds, std::vector<Channel> fused, const TrackElevation* elevation,
                             std::span<const RtkChannel> rtk) {
    if (fused.empty()) return;
    // Drops the previous run's fused channels too, so no separate removal comes first.
    ds.append_virtual_channels(std::move(fused));
    if (elevation) ds.upsert_virtual_channel("altitude", elevation->values, elevation->time, "");
    for (const RtkChannel& ch : rtk) ds.upsert_virtual_channel(ch.name, ch.values, ch.time, ch.unit);
    // Last, so formulas see the upserted altitude and RTK values as well.
    recompute_virtual_channels(ds);
}

} // namespace vorn
