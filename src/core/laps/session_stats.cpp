/*
 * Reduces lap durations and per-lap sector times to one set of session figures in a single pass
 * through compute_session_stats. The best usable lap comes first, because it sets the threshold
 * that decides which laps enter the averages. Sector bests are then taken over the sector rows
 * whatever that threshold dropped, and their sum is compared with the best lap.
 */
#include "core/laps/session_stats.h"

#include <algorithm>
#include <cmath>

namespace vorn {

namespace {

bool usable(double d) { return std::isfinite(d) && d > 0; }

std::int64_t label_at(std::span<const std::int64_t> numbers, std::size_t i) {
    return i < numbers.size() ? numbers[i] : static_cast<std::int64_t>(i) + 1;
}

} // namespace

SessionStats compute_session_stats(std::span<const double> durations, std::span<const std::int64_t> lap_numbers,
                                   std::span<const std::vector<double>> sectors, double keep_pct) {
    SessionStats st;
    st.lap_count = durations.size();

    // The strict comparison lets the earliest of equal laps win.
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < durations.size(); ++i)
        if (usable(durations[i]) && (!best || durations[i] < durations[*best])) best = i;
    // Only lap_count is filled on this path; sector bests stay empty even if sectors were given.
    if (!best) return st;
    st.has_laps = true;
    st.best_lap_s = durations[*best];
    st.best_lap_number = label_at(lap_numbers, *best);
    st.best_lap_index = *best;

    // NaN needs its own test, since it would fail the comparison with 100. With 107 and a best of
    // 60 s, laps up to 64.2 s are kept.
    const double pct = (std::isnan(keep_pct) || keep_pct < 100) ? 100.0 : keep_pct;
    const double threshold = pct * st.best_lap_s / 100.0;
    std::vector<double> kept;
    for (double d : durations)
        if (usable(d) && d <= threshold) kept.push_back(d);
    st.laps_kept = kept.size();

    const double n = static_cast<double>(kept.size());
    if (!kept.empty()) {
        double sum = 0;
        for (double d : kept) sum += d;
        const double mean = sum / n;
        st.mean = mean;
        // Sorted in a copy, because the slope below needs the laps in their given order.
        std::vector<double> sorted = kept;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t mid = sorted.size() / 2;
        st.median = sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
        if (kept.size() >= 2) {
            double ss = 0;
            for (double d : kept) ss += (d - mean) * (d - mean);
            st.std_dev = std::sqrt(ss / (n - 1));
            if (mean > 0) st.cv_pct = *st.std_dev / mean * 100.0;
        }
        if (kept.size() >= 3) {
            // Least-squares slope against the position among kept laps, so dropped laps leave no
            // gap. Laps of 60, 61 and 62 s give 2 / 2 = 1 s per lap.
            const double kbar = (n - 1) / 2;
            double num = 0, den = 0;
            for (std::size_t k = 0; k < kept.size(); ++k) {
                const double dk = static_cast<double>(k) - kbar;
                num += dk * (kept[k] - mean);
                den += dk * dk;
            }
            if (den > 0) st.slope = num / den;
        }
    }

    std::size_t sector_count = 0;
    // Rows may differ in length; the longest sets the number of columns.
    for (const std::vector<double>& lap : sectors) sector_count = std::max(sector_count, lap.size());
    if (sector_count >= 2) {
        st.sector_bests.resize(sector_count);
        for (std::size_t s = 0; s < sector_count; ++s) {
            SectorBest& entry = st.sector_bests[s];
            for (std::size_t i = 0; i < sectors.size(); ++i) {
                if (s >= sectors[i].size()) continue;
                const double t = sectors[i][s];
                if (usable(t) && (!entry.time || t < *entry.time)) entry = SectorBest{t, label_at(lap_numbers, i)};
            }
        }
        double sum = 0;
        // One column without a usable time leaves both theoretical_best and gain absent, as a
        // partial sum would look too fast.
        bool complete = true;
        for (const SectorBest& e : st.sector_bests) {
            if (!e.time) complete = false;
            else sum += *e.time;
        }
        if (complete && sum > 0) {
            st.theoretical_best = sum;
            st.gain = st.best_lap_s - sum;
        }
    }
    return st;
}

} // namespace vorn
