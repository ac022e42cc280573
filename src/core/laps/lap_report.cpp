/*
 * Derives the figures of the lap reports from laps, sector times, speed samples and GPS tracks.
 * Results that name a lap are indexes into the caller's list, not lap numbers. NaN and missing
 * values are filtered before the comparisons, and strict comparisons leave ties with the earlier
 * lap.
 */
#include "core/laps/lap_report.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/gps_pairs.h"
#include "core/laps/track_path.h"

namespace vorn {

bool total_order_less(double a, double b) {
    // Negative values count down from the sign bit: flipping their other bits
    // makes the integers order as the doubles do.
    const auto key = [](double x) {
        auto k = std::bit_cast<std::int64_t>(x);
        // The shift by 63 gives all ones for a negative value and zero otherwise; the unsigned
        // shift by 1 then clears the top bit, so the sign survives the flip. For example -0
        // becomes -1 and +0 stays 0, which puts -0 first.
        return k ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(k >> 63) >> 1);
    };
    return key(a) < key(b);
}

std::vector<Lap> report_laps(std::span<const Lap> laps, std::span<const double> time) {
    if (!laps.empty()) return {laps.begin(), laps.end()};
    // Written as a negation so that a NaN at either end also gives no lap.
    if (time.empty() || !(time.front() < time.back())) return {};
    return {Lap{1, time.front(), time.back(), false}};
}

// With a count of 5, laps 2, 3 and 4 qualify. Two laps or fewer leave none.
bool complete_lap(const Lap& lap, std::uint64_t count) { return !lap.is_lap_zero && lap.number > 1 && lap.number < count; }

std::optional<std::size_t> best_lap_index(std::span<const Lap> laps, std::optional<std::size_t> except,
                                          std::uint64_t count) {
    // Raises the default of 0 to the list's size; without this no lap number would be below the
    // count.
    count = std::max<std::uint64_t>(count, laps.size());
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        const double d = laps[i].end - laps[i].start;
        if (std::isnan(d) || i == except || !complete_lap(laps[i], count)) continue;
        if (!best || d < laps[*best].end - laps[*best].start) best = i;
    }
    return best;
}

std::size_t report_sector_count(std::span<const std::vector<double>> sectors) {
    std::size_t n = 0;
    for (const auto& s : sectors) n = std::max(n, s.size());
    // A single sector is the whole lap, so a column for it would repeat the lap time.
    return n < 2 ? 0 : n;
}

std::vector<std::optional<std::size_t>> best_sector_laps(std::span<const std::vector<double>> sectors,
                                                         std::size_t count) {
    std::vector<std::optional<std::size_t>> best(count);
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            // Laps may have fewer sectors than count when they missed a split line; such a lap
            // does not compete in the columns it lacks.
            if (j >= sectors[i].size() || !std::isfinite(sectors[i][j])) continue;
            if (!best[j] || total_order_less(sectors[i][j], sectors[*best[j]][j])) best[j] = i;
        }
    return best;
}

std::optional<TopSpeed> top_speed(std::span<const Lap> laps, std::span<const double> times,
                                  std::span<const double> kmh) {
    // Limits the search to samples that have both a time and a speed.
    const std::size_t n = std::min(times.size(), kmh.size());
    const auto tb = times.begin(), te = times.begin() + static_cast<std::ptrdiff_t>(n);
    std::optional<TopSpeed> top;
    for (std::size_t k = 0; k < laps.size(); ++k) {
        const Lap& lap = laps[k];
        const auto first = static_cast<std::size_t>(std::lower_bound(tb, te, lap.start) - tb);
        // upper_bound includes a sample exactly at the lap's end, so one on a shared cut is seen
        // by both laps; the strict comparison below leaves it with the first.
        const auto end = static_cast<std::size_t>(std::upper_bound(tb, te, lap.end) - tb);
        std::optional<double> lap_max;
        for (std::size_t i = first; i < end; ++i)
            if (std::isfinite(kmh[i]) && (!lap_max || kmh[i] > *lap_max)) lap_max = kmh[i];
        if (lap_max && (!top || *lap_max > top->kmh)) top = TopSpeed{*lap_max, k};
    }
    return top;
}

std::optional<LapAverage> lap_average(const Dataset& ds, const Lap& lap) {
    const double duration = lap.end - lap.start;
    if (!(duration > 0)) return std::nullopt;
    const auto [lat, lng] = gps_channel_names(ds);
    const std::optional<TrackPath> path = build_track_path(ds, lat, lng, lap.start, lap.end);
    if (!path || path->dist.empty()) return std::nullopt;
    const double distance = path->dist.back();
    // Metres per second times 3.6 is km/h: 5000 m in 100 s is 50 m/s, or 180 km/h.
    return LapAverage{distance / duration * 3.6, distance};
}

} // namespace vorn
