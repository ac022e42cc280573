/*
 * Turns the text of a run header into segments ordered by abs. Each Lap block is cut out by tag
 * search, its Name and Data pairs go into a map from which map_get_f64 reads the numbers, and the
 * folder comes straight from the Path tag. The folder, the duration and both frame counters are
 * required, and the first block without one of them fails the whole read; the other values have
 * fallbacks. Sorting comes last because those fallbacks count blocks in file order.
 */
#include "core/import/wintax_lap_header.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/import/cells.h"

namespace vorn {
namespace {

constexpr const char* kFile = "RunLapHeader.xml";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Pairs a Name with the Data element that directly follows it, white space aside. A name followed
// by anything else is skipped and the search resumes right after it, so a later pair is still
// found. emplace keeps the first value when a name occurs twice.
NamedValues named_values(std::string_view block) {
    NamedValues out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = block.find("<Name>", at);
        if (open == std::string_view::npos) break;
        const std::size_t close = block.find("</Name>", open + 6);
        if (close == std::string_view::npos) break;
        const std::string key(block.substr(open + 6, close - open - 6));
        const std::size_t after_name = close + 7;
        at = after_name;
        std::size_t p = after_name;
        while (p < block.size() && is_space(block[p])) ++p;
        // Only the start of the tag is compared, so a Data tag with attributes matches too.
        if (block.size() - p < 5 || block.substr(p, 5) != "<Data") continue;
        const std::size_t gt = block.find('>', p);
        if (gt == std::string_view::npos) continue;
        // A self-closing Data tag gives an empty value. Without this case the search would run on
        // to the closing tag of a later pair and take that pair's text.
        if (block[gt - 1] == '/') {
            out.emplace(key, std::string());
            at = gt + 1;
            continue;
        }
        const std::size_t end = block.find("</Data>", gt + 1);
        if (end == std::string_view::npos) continue;
        out.emplace(key, std::string(trim_unicode_space(block.substr(gt + 1, end - gt - 1))));
        at = end + 7;
    }
    return out;
}

// Truncates toward zero; negative and NaN give 0; saturates at the maximum.
template <class U>
U to_unsigned(double v) {
    // Negated so that NaN, which compares false, also ends here. Both range tests must come before
    // the cast, since converting an out-of-range double to an integer is undefined. 3.9 gives 3
    // and -2 gives 0.
    if (!(v > 0)) return 0;
    if (v >= double(std::numeric_limits<U>::max())) return std::numeric_limits<U>::max();
    return U(v);
}

// "+"? digits, fitting in 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
        // Tested after each digit, so v fits in 32 bits before the next multiplication and the
        // 64-bit product cannot wrap. "4294967296" is refused at its last digit.
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return std::uint32_t(v);
}

} // namespace

std::optional<double> map_get_f64(const NamedValues& values, const std::string& key) {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return parse_decimal_cell(trim_unicode_space(it->second));
}

// Splits on '/' alone, so backslashes must be replaced before the call, as read_lap_header does.
// ".." is refused only as a whole component: "a/../b" fails while "a..b" passes.
bool wintax_dir_is_inside(std::string_view dir) {
    if (dir.empty() || dir.front() == '/') return false;
    if (dir.size() >= 2 && dir[1] == ':') return false;  // a drive letter
    if (dir.find('\0') != std::string_view::npos) return false;
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = dir.find('/', at);
        if (dir.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at) == "..") return false;
        if (slash == std::string_view::npos) return true;
        at = slash + 1;
    }
}

Msg wintax_segment_outside(const std::string& dir) {
    return fail(fmt::format("{} : segment « {} » hors du dossier du run.", kFile, dir),
                fmt::format("{}: segment \u201c{}\u201d lies outside the run's folder.", kFile, dir));
}

Result<std::vector<WintaxSegment>> read_lap_header(std::string_view text) {
    std::vector<WintaxSegment> segments;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find("<Lap>", at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("</Lap>", open + 5);
        if (close == std::string_view::npos) break;
        const std::string_view block = text.substr(open + 5, close - open - 5);
        at = close + 6;

        const NamedValues values = named_values(block);
        const std::size_t p0 = block.find("<Path>");
        const std::size_t p1 = p0 == std::string_view::npos ? std::string_view::npos : block.find("</Path>", p0 + 6);
        std::string path = p1 == std::string_view::npos ? std::string() : std::string(trim_unicode_space(block.substr(p0 + 6, p1 - p0 - 6)));
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::size_t last_slash = path.rfind('/');
        // A path without a slash names no folder, so it gets the same error as a missing one.
        if (p1 == std::string_view::npos || last_slash == std::string_view::npos)
            return fail(fmt::format("{} : bloc <Lap> sans <Path>.", kFile),
                        fmt::format("{}: <Lap> block without <Path>.", kFile));
        WintaxSegment seg;
        // Drops the file name: "Lap_3\cableData.ztx" becomes "Lap_3". A path whose only slash
        // comes first leaves an empty folder, which the next check refuses.
        seg.dir = path.substr(0, last_slash);
        if (!wintax_dir_is_inside(seg.dir)) return wintax_segment_outside(seg.dir);

        const auto crono = map_get_f64(values, "CronoTime");
        if (!crono || !(*crono > 0) || !std::isfinite(*crono))
            return fail(fmt::format("{} : segment « {} » sans CronoTime exploitable.", kFile, seg.dir),
                        fmt::format("{}: segment \u201c{}\u201d has no usable CronoTime.", kFile, seg.dir));
        seg.crono_time = *crono;
        const auto f0 = map_get_f64(values, "AbsFreeCountStart");
        const auto f1 = map_get_f64(values, "AbsFreeCountEnd");
        if (!f0 || !f1)
            return fail(fmt::format("{} : segment « {} » sans compteur de trames (AbsFreeCount*).", kFile, seg.dir),
                        fmt::format("{}: segment \u201c{}\u201d has no frame counter (AbsFreeCount*).", kFile, seg.dir));
        seg.frame_start = to_unsigned<std::uint32_t>(*f0);
        seg.frame_end = to_unsigned<std::uint32_t>(*f1);

        const std::uint32_t index = std::uint32_t(segments.size());
        if (auto abs = map_get_f64(values, "Abs")) {
            seg.abs = to_unsigned<std::uint32_t>(*abs);
        } else {
            // Without Abs, the order comes from the number in the folder name, or from the block's
            // zero-based position when there is none: "Lap_12_b" gives 12, while "Lap_x" in the
            // second block gives 1. With no second '_', find returns npos and substr takes the
            // whole rest.
            seg.abs = index;
            if (seg.dir.rfind("Lap_", 0) == 0) {
                const std::string_view rest = std::string_view(seg.dir).substr(4);
                if (auto n = parse_u32(rest.substr(0, rest.find('_')))) seg.abs = *n;
            }
        }
        const auto lap = map_get_f64(values, "Lap");
        seg.lap = lap ? to_unsigned<std::uint32_t>(*lap) : index + 1;
        if (auto it = values.find("LapMarker"); it != values.end()) seg.lap_marker = it->second;
        seg.start_time = map_get_f64(values, "StartTime").value_or(0.0);
        seg.start_time_ns = map_get_f64(values, "StartTimeNs").value_or(0.0);
        seg.lap_size = to_unsigned<std::uint64_t>(map_get_f64(values, "LapSize").value_or(0.0));
        segments.push_back(std::move(seg));
    }
    if (segments.empty())
        return fail(fmt::format("{} : aucun segment déclaré.", kFile), fmt::format("{}: no segment declared.", kFile));
    std::stable_sort(segments.begin(), segments.end(),
                     [](const WintaxSegment& a, const WintaxSegment& b) { return a.abs < b.abs; });
    return segments;
}

} // namespace vorn
