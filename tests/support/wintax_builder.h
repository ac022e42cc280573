#pragma once
// Builds small WinTAX runs in memory for reader tests: "dltable.t04"
// channel tables, ".sar" sample files, segment archives and the run file.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/zip_builder.h"

namespace vorn::test::wintax {

using Bytes = std::vector<std::uint8_t>;
using test::ZipMember;

inline std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// "dltable.t04": big-endian header, one section entry (id 4) of 24-byte records.
inline std::string dltable(const std::vector<std::string>& names, int size_error = 0) {
    std::string t(8 + 12, '\0');
    auto be16 = [&](std::size_t at, std::uint32_t v) { t[at] = char(v >> 8); t[at + 1] = char(v); };
    auto be32 = [&](std::size_t at, std::uint32_t v) { be16(at, v >> 16); be16(at + 2, v & 0xFFFF); };
    be16(2, 1);
    be32(8, std::uint32_t(24 * names.size()));
    be32(12, 20);
    be16(16, 4);
    for (const std::string& n : names) {
        std::string rec(24, '\0');
        std::memcpy(rec.data(), n.data(), std::min<std::size_t>(n.size(), 16));
        t += rec;
    }
    be32(4, std::uint32_t(t.size() + size_error));
    return t;
}

inline std::string sar(std::size_t n, double first = 0.0) {
    std::string s(8 * n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        const double v = first + double(i);
        std::memcpy(&s[8 * i], &v, 8);
    }
    return s;
}

// One segment archive: channels with their sample counts.
inline std::string segment(const std::vector<std::pair<std::string, std::size_t>>& channels, double first = 0.0) {
    std::vector<std::string> names;
    std::vector<ZipMember> members;
    for (const auto& [name, n] : channels) {
        names.push_back(name);
        members.push_back({name + ".sar", sar(n, first)});
    }
    members.insert(members.begin(), ZipMember{"dltable.t04", dltable(names)});
    return as_text(test::build_zip(members));
}

// "index.seu" of a lone segment archive: its frame counter from `a` to `b`.
inline std::string index_seu(std::uint32_t a, std::uint32_t b) {
    std::string s(12, '\0');
    std::memcpy(&s[4], &a, 4);
    std::memcpy(&s[8], &b, 4);
    return s;
}

struct RunLap {
    RunLap(std::string d, double c = 60, std::uint32_t a = 0, std::uint32_t b = 1200, std::string e = "")
        : dir(std::move(d)), crono(c), f0(a), f1(b), extra(std::move(e)) {}
    std::string dir;
    double crono;
    std::uint32_t f0, f1;  // 20 frames per second by default
    std::string extra;     // more <Name>/<Data> pairs
};

inline std::string lap_header(const std::vector<RunLap>& laps) {
    std::string x = "<?xml version=\"1.0\"?>\n<Run>\n<Name>Run</Name><Data>12</Data>\n";
    for (const RunLap& l : laps)
        x += fmt::format("<Lap>\n  <Name>CronoTime</Name>\n  <Data>{}</Data>\n"
                         "  <Name>AbsFreeCountStart</Name><Data>{}</Data>\n"
                         "  <Name>AbsFreeCountEnd</Name><Data>{}</Data>\n{}"
                         "  <Path>{}\\cableData.ztx</Path>\n</Lap>\n",
                         l.crono, l.f0, l.f1, l.extra, l.dir);
    return x + "</Run>\n";
}

} // namespace vorn::test::wintax
