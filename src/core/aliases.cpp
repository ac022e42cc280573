#include "core/aliases.h"

#include <algorithm>

#include "core/import/cells.h"

namespace vorn {

std::vector<AliasConfig> default_aliases() {
    return {{"gps_lat", {}}, {"gps_lng", {}}, {"acc_y", {}}, {"acc_x", {}}};
}

std::vector<std::string> rebuild_alias_channels(Dataset& rec, std::span<const AliasConfig> aliases,
                                                std::span<const std::string> made) {
    std::erase_if(rec.channels, [&](const Channel& ch) {
        return std::find(made.begin(), made.end(), ch.name) != made.end();
    });
    std::vector<Channel> fresh;
    std::vector<std::string> names;
    for (const AliasConfig& alias : aliases) {
        const std::string target(trim_unicode_space(alias.target));
        if (target.empty() || rec.find_channel(target) ||
            std::find(names.begin(), names.end(), target) != names.end())
            continue;
        for (const AliasCandidate& cand : alias.candidates) {
            const auto idx = rec.find_channel(cand.channel);
            if (!idx) continue;
            const Channel& src = rec.channels[*idx];
            Channel ch;
            ch.name = target;
            ch.values.reserve(src.values.size());
            for (double v : src.values) ch.values.push_back(v * cand.scale + cand.offset);
            ch.time = src.time;
            fresh.push_back(std::move(ch));
            names.push_back(target);
            break;
        }
    }
    for (Channel& ch : fresh) rec.channels.push_back(std::move(ch));
    return names;
}

} // namespace vorn
