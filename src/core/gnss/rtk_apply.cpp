/*
 * Turns a solved base error into corrected copies of the logger's GPS channels. Each sample's
 * recording time is shifted to UTC, the error at that instant is interpolated from the solution's
 * epochs, scaled from metres to the channel's unit and subtracted. The scales come from one
 * latitude and one height for the whole session, so they are worked out before the channels are
 * built. An output keeps one value per input sample, NaN where nothing can be computed, so it
 * stays aligned with the source's time list.
 */
#include "core/gnss/rtk_apply.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/numbers.h"
#include "core/interp.h"

namespace vorn::gnss {

double rtk_interp_at(std::span<const double> ts, std::span<const double> vs, double x) {
    // Past these two returns x lies strictly between the first and last times, so upper_bound
    // lands on an index from 1 to size − 1 and both neighbours exist. NaN passes both tests, hence
    // the finite check on the time in the callers.
    if (x <= ts.front()) return vs.front();
    if (x >= ts.back()) return vs[ts.size() - 1];
    // First time above x: the bracketing pair is (hi − 1, hi).
    const std::size_t hi = std::size_t(std::upper_bound(ts.begin(), ts.end(), x) - ts.begin());
    const std::size_t lo = hi - 1;
    const double t0 = ts[lo], t1 = ts[hi];
    if (t1 == t0) return vs[lo];
    // With times 10 and 20, values 1 and 3 and x = 15, this gives 1 + 2 × 5 / 10 = 2.
    return vs[lo] + (vs[hi] - vs[lo]) * (x - t0) / (t1 - t0);
}

std::optional<double> channel_median(const Dataset& ds, std::string_view name) {
    const auto idx = ds.find_channel(name);
    if (!idx) return std::nullopt;
    std::vector<double> v;
    for (double x : ds.channels[*idx].values)
        if (std::isfinite(x) && x != 0.0) v.push_back(x);
    if (v.empty()) return std::nullopt;
    // Only element n/2 has to be in its sorted place, so a full sort is not needed: {4, 1, 3, 2}
    // gives index 2, the value 3.
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

namespace {

// The per-sample UTC time of a channel's i-th sample; NaN past its time list.
double rtk_sample_time(const std::vector<double>& times, std::size_t i, double offset) {
    return i < times.size() ? times[i] + offset : kNaN;
}

} // namespace

Result<std::vector<RtkChannel>> apply_rtk_correction(const Dataset& ds, const RtkSolution& sol,
                                                     std::string_view lat_name, std::string_view lon_name,
                                                     std::optional<std::string_view> alt_name, double offset) {
    // The interpolation needs at least one epoch and one error per epoch.
    const std::size_t n = sol.t.size();
    // de, dn and du are all indexed by positions found in t, so a shorter series would be read
    // past its end.
    if (n == 0 || sol.de.size() != n || sol.dn.size() != n || sol.du.size() != n)
        return fail("Solution RTK vide.", "Empty RTK solution.");
    const auto lat_i = ds.find_channel(lat_name);
    if (!lat_i) return same_text(fmt::format("Canal {} introuvable.", lat_name));
    const auto lon_i = ds.find_channel(lon_name);
    if (!lon_i) return same_text(fmt::format("Canal {} introuvable.", lon_name));
    // Unlike latitude and longitude, an altitude channel that is named but not found is no error:
    // its output is left out and h stays 0.
    const std::optional<std::size_t> alt_i = alt_name ? ds.find_channel(*alt_name) : std::nullopt;

    const auto lat0 = channel_median(ds, lat_name);
    if (!lat0) return same_text("Canal latitude vide.");
    double h = 0.0;
    if (alt_i) {
        std::vector<double> alts = collect_finite(ds.channels[*alt_i].values);
        if (!alts.empty()) {
            std::nth_element(alts.begin(), alts.begin() + std::ptrdiff_t(alts.size() / 2), alts.end());
            h = alts[alts.size() / 2];
        }
    }

    // WGS84 meridian and prime-vertical radii at the session's latitude.
    const double phi = *lat0 * kDegToRad;
    const double s = std::sin(phi);
    const double d = 1.0 - 0.0066943799901413165 * s * s;
    const double m = 6335439.3272928195 / (d * std::sqrt(d));
    const double nv = 6378137.0 / std::sqrt(d);
    // Degrees per metre once multiplied by kRadToDegExact. At the equator with h = 0, m is
    // 6335439, so one metre north is about 0.00000904 degrees.
    const double k_lat = 1.0 / (m + h);
    // The cosine accounts for parallels shrinking towards the poles: at 60 degrees a metre east
    // spans about twice the longitude it does at the equator.
    const double k_lon = 1.0 / (std::cos(phi) * (nv + h));
    constexpr double kRadToDegExact = 57.29577951308232;

    const std::span<const double> ts(sol.t);
    // One corrected copy of channel `ch`: value − scale × error(t + offset).
    auto corrected = [&](const Channel& ch, const std::vector<double>& err, double scale, const char* name,
                         const char* unit) {
        const std::vector<double>& times = ch.time_base(ds.time);
        RtkChannel out{name, unit, {}, ch.time};
        out.values.reserve(ch.values.size());
        for (std::size_t i = 0; i < ch.values.size(); ++i) {
            const double t = rtk_sample_time(times, i, offset);
            const double v = ch.values[i];
            // A sample without a usable time or value becomes NaN rather than being dropped,
            // because dropping it would shift every later value against the channel's times.
            out.values.push_back(std::isfinite(t) && std::isfinite(v) ? v - rtk_interp_at(ts, err, t) * scale
                                                                      : kNaN);
        }
        return out;
    };
    // The error itself, negated, on the latitude channel's times.
    const Channel& lat = ds.channels[*lat_i];
    auto error_channel = [&](const std::vector<double>& err, const char* name) {
        const std::vector<double>& times = lat.time_base(ds.time);
        RtkChannel out{name, "m", {}, lat.time};
        out.values.reserve(lat.values.size());
        for (std::size_t i = 0; i < lat.values.size(); ++i) {
            const double t = rtk_sample_time(times, i, offset);
            // Subtracting from 0.0 instead of using unary minus makes a zero error come out as 0
            // and not as −0.
            out.values.push_back(std::isfinite(t) ? 0.0 - rtk_interp_at(ts, err, t) : kNaN);
        }
        return out;
    };

    std::vector<RtkChannel> out;
    // The north error moves latitude and the east error longitude; altitude is already in metres,
    // hence its scale of 1.
    out.push_back(corrected(lat, sol.dn, k_lat * kRadToDegExact, "gps_rtk_lat", "deg"));
    out.push_back(corrected(ds.channels[*lon_i], sol.de, k_lon * kRadToDegExact, "gps_rtk_lng", "deg"));
    if (alt_i) out.push_back(corrected(ds.channels[*alt_i], sol.du, 1.0, "gps_rtk_alt", "m"));
    out.push_back(error_channel(sol.de, "gps_rtk_de"));
    out.push_back(error_channel(sol.dn, "gps_rtk_dn"));
    return out;
}

} // namespace vorn::gnss
