#include "app/status_fit.h"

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

} // namespace vorn
