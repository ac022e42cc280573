#pragma once
// The arithmetic of the base-error job around the downloads and the solve:
// the days and hours a time window touches, the reference position, the
// outlier test, the robust smoothing and the GPS-to-UTC shift.
#include <array>
#include <vector>

#include "core/gnss/spp.h"

namespace vorn::gnss {

// One calendar day a window touches.
struct DayRecord {
    int year = 0;
    int doy = 0;  // 1-366
    int yy = 0;   // year modulo 100
};

// The days from the one holding `win_start` to the one holding `win_end`,
// four at most (seconds since 1970; each day's date taken at its noon).
std::vector<DayRecord> rtk_days(double win_start, double win_end);

// The hours (0-23) of the day starting at `day_start` that overlap the
// window: day_start + (h + 1)·3600 ≥ win_start and day_start + h·3600 ≤ win_end.
std::vector<int> rtk_hour_slots(double day_start, double win_start, double win_end);

// Year + (day of year − 1) / 365.25 of a time in seconds since 1970.
double decimal_year(double t);

// Component-wise median of the fixes (the upper middle one for an even
// count); the fixes must not be empty.
std::array<double, 3> median_position(const std::vector<SppFix>& fixes);

// Median of a list: the element at index ⌊n/2⌋ of the sorted copy; 0 when empty.
double median_of(std::vector<double> v);

// Per epoch: |e| < 12 m, |n| < 12 m, |u| < 20 m, rms < 8 m and more than 4 satellites.
std::vector<bool> collect_rtk_epoch_ok_flags(const std::vector<double>& e, const std::vector<double>& n,
                                             const std::vector<double>& u, const std::vector<SppFix>& fixes);

// Against times sorted ascending: the median of the values within ±w/2 of
// each time, then the mean of those medians within ±w/4.
std::vector<double> robust_smooth(const std::vector<double>& t, const std::vector<double>& v, double w);

// GPS times to UTC (GPS = UTC + 18 s).
std::vector<double> shift_times_minus_18s(const std::vector<double>& t);

} // namespace vorn::gnss
