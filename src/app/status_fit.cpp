#include "app/status_fit.h"

#include <algorithm>
#include <vector>

namespace vorn {

std::string fit_status_text(std::string_view text, float room, const std::function<float(std::string_view)>& width) {
    if (text.empty() || width(text) <= room) return std::string(text);
    constexpr std::string_view kEllipsis = "\u2026";
    // Cuts fall on character starts, never inside a UTF-8 sequence.
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
    const auto cut = [&](std::size_t n) {
        std::string s(text.substr(0, n));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        s += kEllipsis;
        return s;
    };
    // The widest prefix that fits, by bisection: cuts[0] (nothing) always counts.
    std::size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (width(cut(cuts[mid])) <= room) lo = mid;
        else hi = mid - 1;
    }
    return cut(cuts.empty() ? 0 : cuts[lo]);
}

std::vector<std::optional<float>> fit_status_items(std::span<const StatusFitItem> items, float room, float spacing,
                                                   float least) {
    using Give = StatusFitItem::Give;
    std::vector<std::optional<float>> out(items.size());
    const auto total = [&] {
        float sum = 0;
        std::size_t shown = 0;
        for (const std::optional<float>& w : out)
            if (w) {
                sum += *w;
                ++shown;
            }
        return sum + spacing * float(shown > 0 ? shown - 1 : 0);
    };
    // The items before `end` at their widths, then cut as the rules say.
    const auto fit = [&](std::size_t end) {
        for (std::size_t k = 0; k < items.size(); ++k)
            out[k] = k < end ? std::optional<float>(std::max(items[k].width, 0.0f)) : std::nullopt;
        // 1. The texts that give room first, the last one first.
        for (std::size_t k = end; k-- > 0 && total() > room;) {
            if (items[k].give != Give::First) continue;
            const float left = *out[k] - (total() - room);
            if (left >= least) out[k] = left;
            else out[k].reset();
        }
        // 2. The shared texts: what is left after everything else, split
        // evenly; one that needs less than its share leaves the rest to the
        // others, and none is given less than `least` (or its own width).
        std::vector<std::size_t> shared;
        float budget = room - total();
        for (std::size_t k = 0; k < end; ++k)
            if (items[k].give == Give::Shared) {
                shared.push_back(k);
                budget += *out[k];
            }
        if (budget >= 0 && total() <= room) return;
        std::sort(shared.begin(), shared.end(), [&](std::size_t a, std::size_t b) { return *out[a] < *out[b]; });
        for (std::size_t n = 0; n < shared.size(); ++n) {
            const std::size_t k = shared[n];
            const float share = std::max(budget, 0.0f) / float(shared.size() - n);
            out[k] = std::max(std::min(*out[k], share), std::min(*out[k], least));
            budget -= *out[k];
        }
    };

    // 3. Whole groups go from the end, the first excepted (cut by the caller
    // if need be); what stays is fitted again in the room given back.
    std::size_t end = items.size();
    fit(end);
    while (total() > room) {
        std::size_t sep = end;
        while (sep > 0 && !items[sep - 1].starts_group) --sep;
        if (sep <= 1) break;
        end = sep - 1;
        fit(end);
    }
    return out;
}

} // namespace vorn
