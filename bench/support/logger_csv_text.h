#pragma once
// The logger CSV the load benchmarks read: `rows` records at 100 Hz from
// 2024-05-01 10:00:00.00, a time column and `channels` columns of the kinds a
// logger writes (accelerations, rates, GNSS, counters). One hour of 40
// channels is about 130 MB.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include <fmt/format.h>

namespace vorn::bench {

inline std::string logger_csv_text(int rows, int channels) {
    std::string text = "time";
    for (int c = 0; c < channels; ++c) text += fmt::format(",ch{:02}", c);
    text += '\n';
    text.reserve(std::size_t(rows) * std::size_t(10 * channels + 24));
    const std::int64_t start_cs = (10 * 3600) * 100;  // 10:00:00.00
    for (int r = 0; r < rows; ++r) {
        const std::int64_t cs = start_cs + r;
        fmt::format_to(std::back_inserter(text), "2024-05-01 {:02}:{:02}:{:02}.{:02}", cs / 360000, cs / 6000 % 60,
                       cs / 100 % 60, cs % 100);
        const double t = r * 0.01;
        for (int c = 0; c < channels; ++c) {
            switch (c % 4) {
            case 0: fmt::format_to(std::back_inserter(text), ",{:.4f}", std::sin(t * (c + 1) * 0.37)); break;
            case 1: fmt::format_to(std::back_inserter(text), ",{:.3f}", 100 * std::cos(t * 0.05 + c)); break;
            case 2: fmt::format_to(std::back_inserter(text), ",{:.7f}", 47.2 + 1e-5 * t + c); break;
            default: fmt::format_to(std::back_inserter(text), ",{}", (r / (c + 1)) % 7000); break;
            }
        }
        text += '\n';
    }
    return text;
}

} // namespace vorn::bench
