/*
 * Rewrites a layout's channel references in place: each name is looked up in the set of the base
 * recording's channel names and prefixed when found. Pins are handled last and differently,
 * gaining entries instead of being replaced.
 */
#include "core/import/merge_layout.h"

#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>

namespace vorn {

void carry_layout_to_merge(LayoutConfig& layout, const Dataset& base, std::string_view base_name) {
    std::set<std::string, std::less<>> names;
    for (const Channel& ch : base.channels) names.insert(ch.name);
    // Has to give the same string as summarize_merge, so base_name must be the source's final
    // display name, cleaned and with any " (2)" suffix.
    const auto merged = [&](std::string_view name) { return fmt::format("{}:{}", base_name, name); };
    const auto rename = [&](std::string& name) {
        if (names.count(name)) name = merged(name);
    };
    const auto rename_opt = [&](std::optional<std::string>& name) {
        if (name) rename(*name);
    };
    const auto rename_windows = [&](std::vector<WindowConfig>& windows) {
        for (WindowConfig& w : windows) {
            for (CurveConfig& c : w.curves) rename(c.channel);
            for (CurveConfig& c : w.xy_x_curves) rename(c.channel);
        }
    };

    for (TabConfig& t : layout.tabs) {
        rename_windows(t.windows);
        rename_opt(t.map_lat);
        rename_opt(t.map_lng);
        rename_opt(t.map_slip);
        rename_opt(t.map_color);
    }
    rename_windows(layout.windows);
    for (ChannelCalConfig& c : layout.channel_cals) rename(c.channel);
    for (ChannelFilterConfig& f : layout.channel_filters) rename(f.channel);
    for (VirtualChannelConfig& v : layout.virtual_channels) rename(v.channel);
    if (layout.fusion)
        for (InputRef FusionConfig::*input : kFusionInputs) rename_opt(((*layout.fusion).*input).channel);

    // Additions go to a copy, because push_back on layout.pins could invalidate the loop running
    // over it.
    std::vector<std::string> pins = layout.pins;
    for (const std::string& p : layout.pins)
        if (names.count(p)) pins.push_back(merged(p));
    // unique drops only neighbouring duplicates, such as a merged name already pinned, so the sort
    // must come first.
    std::sort(pins.begin(), pins.end());
    pins.erase(std::unique(pins.begin(), pins.end()), pins.end());
    layout.pins = std::move(pins);
}

} // namespace vorn
