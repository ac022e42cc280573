/*
 * Supplies the calendar arithmetic and the statistics behind the base-error solution. A time
 * window is split into days and hours that name archive files, fixes are reduced to a median
 * position, and error series are screened and then smoothed by a running median followed by a
 * running mean. The functions keep no state, but the smoothing needs ascending times and the
 * screening needs series as long as the fixes.
 */
#include "core/gnss/rtk_model.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>

#include "core/import/cells.h"

namespace vorn::gnss {
namespace {

// Year, month, day of a count of days since 1970-01-01.
std::array<std::int64_t, 3> civil_from_days(std::int64_t z) {
    // Counts years from 1 March, which puts the leap day at the end of the year. Day 0 becomes
    // 719468, then era 4, year 369 of the era and day 306 of that year, which comes out as 1
    // January 1970.
    z += 719468;
    // Integer division rounds towards zero, so negative counts are shifted first to get the era
    // below.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Year and day of year of a time in seconds since 1970.
std::array<std::int64_t, 2> year_doy(double t) {
    // floor, not truncation, puts times before 1970 in the right day.
    const std::int64_t days = std::int64_t(std::floor(t / 86400.0));
    const std::int64_t year = civil_from_days(days)[0];
    return {year, days - days_from_civil(year, 1, 1) + 1};
}

// Plain < is no valid ordering once a NaN is present, and nth_element requires one.
bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }

} // namespace

std::vector<DayRecord> rtk_days(double win_start, double win_end) {
    std::vector<DayRecord> days;
    const std::int64_t d0 = std::int64_t(std::floor(win_start / 86400.0));
    // At most four days: a three-day window that does not start at midnight touches a fourth.
    const std::int64_t d1 = std::min(d0 + 3, std::int64_t(std::floor(win_end / 86400.0)));
    for (std::int64_t d = d0; d <= d1; ++d) {
        // Noon is well clear of both day boundaries, so rounding cannot change the day.
        const auto yd = year_doy(double(d) * 86400.0 + 43200.0);
        days.push_back({int(yd[0]), int(yd[1]), int(((yd[0] % 100) + 100) % 100)});
    }
    return days;
}

std::vector<int> rtk_hour_slots(double day_start, double win_start, double win_end) {
    std::vector<int> hours;
    // Both ends are inclusive: with day_start 0 and a window from 3600 to 7300, hours 0, 1 and 2
    // are returned, hour 0 because it ends exactly at the start.
    for (int h = 0; h < 24; ++h)
        if (day_start + (h + 1) * 3600.0 >= win_start && day_start + h * 3600.0 <= win_end) hours.push_back(h);
    return hours;
}

double decimal_year(double t) {
    const auto yd = year_doy(t);
    return double(yd[0]) + double(yd[1] - 1) / 365.25;
}

// Taken by value because nth_element reorders the list. An even count gives the upper middle, and
// an empty list gives 0.
double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end(), total_less);
    return *mid;
}

std::array<double, 3> median_position(const std::vector<SppFix>& fixes) {
    std::vector<double> x, y, z;
    for (const SppFix& f : fixes) {
        x.push_back(f.x);
        y.push_back(f.y);
        z.push_back(f.z);
    }
    // Each axis has its own median, so the result need not be one of the fixes.
    return {median_of(std::move(x)), median_of(std::move(y)), median_of(std::move(z))};
}

std::vector<bool> collect_rtk_epoch_ok_flags(const std::vector<double>& e, const std::vector<double>& n,
                                             const std::vector<double>& u, const std::vector<SppFix>& fixes) {
    // NaN fails every comparison, so such an epoch is rejected. At least five satellites are
    // required.
    std::vector<bool> ok(fixes.size());
    for (std::size_t i = 0; i < fixes.size(); ++i)
        ok[i] = std::abs(e[i]) < 12 && std::abs(n[i]) < 12 && std::abs(u[i]) < 20 && fixes[i].rms < 8 &&
                fixes[i].sats > 4;
    return ok;
}

std::vector<double> robust_smooth(const std::vector<double>& t, const std::vector<double>& v, double w) {
    const std::size_t n = std::min(t.size(), v.size());
    std::vector<double> medians(n), out(n), window;
    // Sliding bounds over the sorted times: each sample's window in one pass.
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (lo < n && t[lo] < t[i] - w / 2) ++lo;
        if (hi < lo) hi = lo;
        while (hi < n && t[hi] <= t[i] + w / 2) ++hi;
        // The window reaches w/2 to each side, so w = 120 takes the median over ±60 s; a lone
        // spike among several samples does not survive it.
        window.assign(v.begin() + std::ptrdiff_t(lo), v.begin() + std::ptrdiff_t(hi));
        medians[i] = median_of(window);
    }
    lo = hi = 0;
    // The second pass averages the medians over ±w/4, which rounds off the steps a running median
    // leaves. Samples are added before old ones are removed, and sample i lies in its own window,
    // so hi − lo is at least 1.
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (hi < n && t[hi] <= t[i] + w / 4) sum += medians[hi++];
        while (lo < n && t[lo] < t[i] - w / 4) sum -= medians[lo++];
        out[i] = sum / double(hi - lo);
    }
    return out;
}

std::vector<double> shift_times_minus_18s(const std::vector<double>& t) {
    std::vector<double> out(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) out[i] = t[i] - 18.0;
    return out;
}

} // namespace vorn::gnss
