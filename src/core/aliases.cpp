#include "core/aliases.h"

#include <algorithm>

#include "core/import/cells.h"

namespace vorn {

std::vector<AliasConfig> default_aliases() {
    return {{"gps_lat", {}}, {"gps_lng", {}}, {"acc_y", {}}, {"acc_x", {}}};
}

namespace {

bool listed(std::span<const std::string> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A channel to fill: a spare one of the last pass when there is one (the
// same name first), so that a pass run at every keystroke writes into memory
// it already owns instead of fresh pages.
Channel take_spare(std::vector<Channel>& spare, std::string_view name) {
    if (spare.empty()) return {};
    auto it = std::find_if(spare.begin(), spare.end(), [&](const Channel& c) { return c.name == name; });
    if (it == spare.end()) it = spare.end() - 1;
    Channel ch = std::move(*it);
    spare.erase(it);
    return ch;
}

} // namespace

std::vector<std::string> rebuild_alias_channels(Dataset& rec, std::span<const AliasConfig> aliases,
                                                std::span<const std::string> made) {
    std::vector<Channel> spare;
    if (!made.empty()) {
        std::vector<Channel> kept;
        kept.reserve(rec.channels.size());
        for (Channel& ch : rec.channels) (listed(made, ch.name) ? spare : kept).push_back(std::move(ch));
        rec.channels = std::move(kept);
    }
    // Candidates are looked up in the channels as they stand now: a channel
    // made in this pass is appended only at the end, so it never feeds another alias.
    std::vector<Channel> fresh;
    std::vector<std::string> names;
    for (const AliasConfig& alias : aliases) {
        const std::string target(trim_unicode_space(alias.target));
        if (target.empty() || rec.find_channel(target) || listed(names, target)) continue;
        for (const AliasCandidate& cand : alias.candidates) {
            const auto idx = rec.find_channel(cand.channel);
            if (!idx) continue;
            const Channel& src = rec.channels[*idx];
            Channel ch = take_spare(spare, target);
            ch.name = target;
            ch.filter = Filter::none();
            ch.cal.reset();
            ch.formula.reset();
            ch.is_virtual = false;
            ch.values.resize(src.values.size());
            const double scale = cand.scale, offset = cand.offset;
            std::transform(src.values.begin(), src.values.end(), ch.values.begin(),
                           [=](double v) { return v * scale + offset; });
            if (!src.time) ch.time.reset();
            else if (ch.time) ch.time->assign(src.time->begin(), src.time->end());
            else ch.time = src.time;
            fresh.push_back(std::move(ch));
            names.push_back(target);
            break;
        }
    }
    for (Channel& ch : fresh) rec.channels.push_back(std::move(ch));
    return names;
}

} // namespace vorn
