/*
 * Cuts a recording into laps and laps into sectors. Cut times come from the manual list, a channel
 * threshold and a GPS gate; split_laps_noted merges them, filters and sorts them, drops those too
 * close together and numbers the stretches between. The standing start is applied last, because it
 * needs the first lap's end. GPS positions pass through fixes_of_samples, which rejects unusable
 * ones, and both the lap gate and the split lines use find_gate_crossings on the result.
 */
#include "core/laps/lap_split.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/filters.h"
#include "core/interp.h"
#include "base/numbers.h"

namespace vorn {

namespace {

// Speed samples as two parallel arrays, passed from lap0_speed to apply_lap0.
struct Series {
    std::vector<double> time;
    std::vector<double> value;
};

// Cut times where the trigger channel crosses its threshold.
void add_trigger_cuts(const Dataset& ds, const TriggerConfig& trig, std::vector<double>& cuts) {
    const auto index = ds.find_channel(trig.channel);
    if (!index) return;
    const Channel& ch = ds.channels[*index];
    const std::vector<double>& t = ch.time_base(ds.time);
    std::vector<double> v = calibrated_values(ch);
    // The filter runs on calibrated values, so the threshold is compared with the filtered signal
    // in the channel's calibrated unit.
    if (ch.filter.kind != FilterKind::None) v = apply_channel_filter(ch.filter, t, v);
    const std::size_t n = std::min(t.size(), v.size());
    const double h = trig.threshold;
    const bool want_rise = trig.edge != TriggerEdge::Falling;
    const bool want_fall = trig.edge != TriggerEdge::Rising;
    for (std::size_t i = 1; i < n; ++i) {
        const double k = v[i - 1], l = v[i];
        // Equal neighbours would divide by zero below, and a gap in the data must not be bridged
        // by a cut.
        if (k == l || !std::isfinite(k) || !std::isfinite(l)) continue;
        // Strict on the side left and inclusive on the side reached, so touching the threshold
        // counts once: for a threshold of 5, the samples 4, 5, 6 rise at the pair 4 to 5 and not
        // again at 5 to 6.
        const bool rising = k < h && h <= l;
        const bool falling = k > h && h >= l;
        if (!((rising && want_rise) || (falling && want_fall))) continue;
        // Linear interpolation between the two samples: from 2 to 6 with a threshold of 5, f is
        // 0.75, so samples at 10.0 s and 10.1 s give a cut at 10.075 s.
        const double f = std::clamp((h - k) / (l - k), 0.0, 1.0);
        cuts.push_back(t[i - 1] + f * (t[i] - t[i - 1]));
    }
}

// Speed in km/h for the standing-start detection: the logger's GPS speed when
// there is one, else great-circle steps between fixes, lightly smoothed.
std::optional<Series> lap0_speed(const Dataset& ds, std::string_view lat_name, std::string_view lng_name) {
    if (auto i = ds.find_channel_suffix("gps_speed_kmh")) {
        const Channel& ch = ds.channels[*i];
        const std::vector<double>& t = ch.time_base(ds.time);
        // A speed channel whose values do not match its time base is passed over, and the speed is
        // derived from the fixes instead.
        if (t.size() >= 2 && ch.values.size() == t.size()) return Series{t, calibrated_values(ch)};
    }
    GpsFixes fixes = gps_fixes(ds, lat_name, lng_name);
    const std::size_t n = fixes.times.size();
    if (n < 2) return std::nullopt;
    std::vector<double> raw(n, 0.0);
    for (std::size_t j = 1; j < n; ++j) {
        const double dt = fixes.times[j] - fixes.times[j - 1];
        // Repeated or backward times keep a speed of 0 instead of dividing by zero or a negative
        // step. The first fix has no predecessor and also stays at 0.
        if (!(dt > 1e-9)) continue;
        const double p1 = fixes.points[j - 1].first * kDegToRad, p2 = fixes.points[j].first * kDegToRad;
        const double dphi = p2 - p1;
        const double dlam = (fixes.points[j].second - fixes.points[j - 1].second) * kDegToRad;
        const double s1 = std::sin(dphi / 2), s2 = std::sin(dlam / 2);
        // Haversine term of the great-circle distance. Rounding could push it just above 1, where
        // asin would return NaN, hence the cap.
        const double h = std::min(1.0, s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2);
        raw[j] = 3600.0 * (12742.0 * std::asin(std::sqrt(h)) / dt); // 12742 km: Earth's diameter
    }
    std::vector<double> smooth(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Mean of each sample and its neighbours, three values inside the series and two at its
        // ends.
        const std::size_t lo = i == 0 ? 0 : i - 1, hi = std::min(i + 1, n - 1);
        double sum = 0;
        for (std::size_t k = lo; k <= hi; ++k) sum += raw[k];
        smooth[i] = sum / static_cast<double>(hi - lo + 1);
    }
    return Series{std::move(fixes.times), std::move(smooth)};
}

// Moves the first lap's start to the moment the car leaves standstill.
void apply_lap0(const Dataset& ds, const Lap0Config& cfg, std::string_view lat_name, std::string_view lng_name,
                Lap& first) {
    const auto sp = lap0_speed(ds, lat_name, lng_name);
    if (!sp) return;
    const std::vector<double>& t = sp->time;
    const std::vector<double>& v = sp->value;
    const std::size_t n = std::min(t.size(), v.size());
    const double stop = cfg.stop_kmh, go = cfg.go_kmh, end = first.end;
    std::optional<std::size_t> s;
    // Searches backwards for the last stopped sample before the lap's end, so earlier halts are
    // ignored and the final departure counts.
    for (std::size_t k = n; k-- > 0;) {
        if (t[k] < end && std::isfinite(v[k]) && v[k] <= stop) {
            s = k;
            break;
        }
    }
    if (!s || *s + 1 >= n) return;
    bool gone = false;
    // The go speed must be reached after that stop and still inside the lap; otherwise the first
    // lap keeps its start.
    for (std::size_t k = *s + 1; k < n && !gone; ++k) gone = t[k] < end && std::isfinite(v[k]) && v[k] >= go;
    if (!gone) return;
    double start = t[*s];
    const double a = v[*s], b = v[*s + 1];
    // Places the start where the speed passes stop_kmh: with a stop speed of 2, samples of 1 and 5
    // km/h put it a quarter of the way between their times. If the next sample is not finite or
    // not faster, the stopped sample's own time is used.
    if (std::isfinite(b) && b > a) start = t[*s] + std::clamp((stop - a) / (b - a), 0.0, 1.0) * (t[*s + 1] - t[*s]);
    // The start may only move forward and must stay before the lap's end, so the lap keeps a
    // positive duration.
    if (start < end && start > first.start) {
        first.start = start;
        first.is_lap_zero = true;
    }
}

} // namespace

std::vector<double> channel_values_f64(const Dataset& ds, std::span<const double> target, std::size_t index) {
    // An unknown index still gives one value per target time, so callers can keep indexing both
    // together.
    if (index >= ds.channels.size()) return std::vector<double>(target.size(), kNaN);
    const Channel& ch = ds.channels[index];
    const std::vector<double>& base = ch.time_base(ds.time);
    std::vector<double> v = calibrated_values(ch);
    // Compares the address and size of the arrays, not their contents: the same storage means that
    // the channel is already sampled on the target.
    if (target.data() == base.data() && target.size() == base.size()) return v;
    return resample_linear(base, v, target);
}

namespace {

// Calibrated values of channel `index` at target[lo, hi): its own samples when
// it is sampled on `target`, else resampled over only the stretch of its own
// base that brackets those times (one sample beyond each end), which gives
// what resampling the whole channel would.
std::vector<double> channel_values_window(const Dataset& ds, std::span<const double> target, std::size_t lo,
                                          std::size_t hi, std::size_t index) {
    const std::span<const double> wanted = target.subspan(lo, hi - lo);
    if (index >= ds.channels.size()) return std::vector<double>(wanted.size(), kNaN);
    const Channel& ch = ds.channels[index];
    const std::vector<double>& base = ch.time_base(ds.time);
    std::vector<double> out;
    if (target.data() == base.data() && target.size() == base.size()) {
        // The result is shorter than the window when the channel has fewer values than times,
        // which is why fixes_of_samples takes the smallest size.
        const std::size_t stop = std::min(hi, ch.values.size());
        for (std::size_t k = lo; k < stop; ++k) out.push_back(calibrate(ch, ch.values[k]));
        return out;
    }
    if (wanted.empty()) return out;
    const std::size_t m = std::min(base.size(), ch.values.size());
    const auto first = std::lower_bound(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(m), wanted.front());
    const auto last = std::upper_bound(first, base.begin() + static_cast<std::ptrdiff_t>(m), wanted.back());
    // Widens the stretch by one sample on each side, within the base. For base times 0 to 5 and
    // wanted times from 1.5 to 3.2, first is index 2 and last is index 4, so samples 1 to 4 are
    // taken.
    const std::size_t b_lo = static_cast<std::size_t>(std::max<std::ptrdiff_t>(first - base.begin() - 1, 0));
    const std::size_t b_hi = std::min(static_cast<std::size_t>(last - base.begin()) + 1, m);
    std::vector<double> values;
    values.reserve(b_hi - b_lo);
    for (std::size_t k = b_lo; k < b_hi; ++k) values.push_back(calibrate(ch, ch.values[k]));
    return resample_linear(std::span<const double>(base).subspan(b_lo, b_hi - b_lo), values, wanted);
}

// The fixes of the latitude's samples [lo, hi) on its time base `t`.
GpsFixes fixes_of_samples(const Dataset& ds, std::size_t ilat, std::size_t ilng, const std::vector<double>& t,
                          std::size_t lo, std::size_t hi) {
    GpsFixes out;
    const std::vector<double> lat = channel_values_window(ds, t, lo, hi, ilat);
    const std::vector<double> lng = channel_values_window(ds, t, lo, hi, ilng);
    std::optional<std::vector<double>> valid;
    // Without this channel, fixes are judged by their coordinates alone.
    if (auto iv = ds.find_channel("gps_valid")) valid = channel_values_window(ds, t, lo, hi, *iv);
    const std::size_t n = std::min({hi - lo, lat.size(), lng.size()});
    out.times.reserve(n);
    out.points.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double la = lat[k], lg = lng[k];
        if (!std::isfinite(la) || !std::isfinite(lg) || std::abs(la) > 90 || std::abs(lg) > 180) continue;
        if (la == 0 && lg == 0) continue;
        // A NaN validity fails the comparison and rejects the fix.
        if (valid && !(k < valid->size() && (*valid)[k] >= 0.5)) continue;
        // The windowed arrays count from 0 while t is the full time base, so lo must be added
        // back.
        out.times.push_back(t[lo + k]);
        out.points.emplace_back(la, lg);
    }
    return out;
}

} // namespace

GpsFixes gps_fixes(const Dataset& ds, std::string_view lat_name, std::string_view lng_name) {
    const auto ilat = ds.find_channel(lat_name);
    const auto ilng = ds.find_channel(lng_name);
    if (!ilat || !ilng) return {};
    // The latitude's time base sets the fix times; longitude and validity are brought onto it,
    // even when they are sampled differently.
    const std::vector<double>& t = ds.channels[*ilat].time_base(ds.time);
    return fixes_of_samples(ds, *ilat, *ilng, t, 0, t.size());
}

GpsFixes gps_fixes(const Dataset& ds, std::string_view lat_name, std::string_view lng_name, double t0, double t1) {
    const auto ilat = ds.find_channel(lat_name);
    const auto ilng = ds.find_channel(lng_name);
    // The negated comparison also turns away a NaN limit, which the binary searches below could
    // not order.
    if (!ilat || !ilng || !(t0 <= t1)) return {};
    const std::vector<double>& t = ds.channels[*ilat].time_base(ds.time);
    const auto first = std::lower_bound(t.begin(), t.end(), t0);
    // Both limits are inclusive: a fix exactly at t0 or t1 is kept.
    const auto last = std::upper_bound(first, t.end(), t1);
    return fixes_of_samples(ds, *ilat, *ilng, t, static_cast<std::size_t>(first - t.begin()),
                            static_cast<std::size_t>(last - t.begin()));
}

std::vector<double> find_gate_crossings(std::span<const double> times,
                                        std::span<const std::pair<double, double>> points, const GateConfig& gate) {
    std::vector<double> out;
    const std::size_t n = times.size();
    if (n < 2 || points.size() != n) return out;
    // Flat metres around the gate's middle: x northward, y eastward.
    const double mlat = (gate.a.first + gate.b.first) / 2, mlng = (gate.a.second + gate.b.second) / 2;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees ky is half its
    // equator value, 55660 m. Using one cosine for all points is accurate near the gate, where
    // crossings are decided.
    const double kx = 110574.0, ky = 111320.0 * std::cos(mlat * kDegToRad);
    const auto map = [&](const std::pair<double, double>& p) {
        return std::pair{(p.first - mlat) * kx, (p.second - mlng) * ky};
    };
    const auto [ax, ay] = map(gate.a);
    const auto [bx, by] = map(gate.b);
    const double gx = bx - ax, gy = by - ay;
    auto [qx, qy] = map(points[0]);
    for (std::size_t j = 1; j < n; ++j) {
        const auto [px, py] = map(points[j]);
        const double dx = px - qx, dy = py - qy;
        // Cross product of the gate and the step between two fixes. It is zero when they are
        // parallel or when either has no length, and then there is no single crossing point to
        // solve for.
        const double den = gx * dy - gy * dx;
        if (std::abs(den) > 1e-12) {
            const double wx = ax - qx, wy = ay - qy;
            const double s = (gx * wy - gy * wx) / den; // along the step
            const double r = (wy * dx - wx * dy) / den; // along the gate
            // Both fractions must lie in [0, 1] for the segments themselves to meet, not just
            // their extended lines. A fix exactly on the gate ends one step and begins the next,
            // so its time can appear twice; in lap splitting the minimum gap lets at most one
            // through.
            if (s >= 0 && s <= 1 && r >= 0 && r <= 1) out.push_back(times[j - 1] + s * (times[j] - times[j - 1]));
        }
        qx = px;
        qy = py;
    }
    return out;
}

std::vector<Lap> split_laps(const Dataset& ds, const LapConfig& config, std::string_view lat_name,
                            std::string_view lng_name) {
    return split_laps_noted(ds, config, lat_name, lng_name).laps;
}

LapSplit split_laps_noted(const Dataset& ds, const LapConfig& config, std::string_view lat_name,
                          std::string_view lng_name) {
    LapSplit out;
    std::vector<Lap>& laps = out.laps;
    if (ds.time.empty()) return out;
    const double t0 = ds.time.front(), tn = ds.time.back();
    if (!(t0 < tn)) return out;

    std::vector<double> cuts = config.manual;
    if (config.trigger) add_trigger_cuts(ds, *config.trigger, cuts);
    if (config.gate) {
        const GpsFixes fixes = gps_fixes(ds, lat_name, lng_name);
        const std::vector<double> gate = find_gate_crossings(fixes.times, fixes.points, *config.gate);
        cuts.insert(cuts.end(), gate.begin(), gate.end());
    }
    // Removing NaN must come before the sort, which needs values it can order. Cuts at the
    // recording's own ends go too, as they would make empty laps.
    std::erase_if(cuts, [&](double c) { return !(std::isfinite(c) && c > t0 && c < tn); });
    std::sort(cuts.begin(), cuts.end());

    // std::max would return a NaN first argument unchanged, and each gap test would then fail and
    // drop its cut. The floor of 0.2 s holds for zero and negative settings too.
    const double min_gap = std::isnan(config.min_lap_s) ? 0.2 : std::max(config.min_lap_s, 0.2);
    out.min_gap = min_gap;
    std::vector<double> bounds{t0};
    for (double c : cuts) {
        // The gap is measured from the last cut kept, starting with the recording's first time.
        // From 0 s with a gap of 20, cuts at 5, 30, 45 and 52 keep 30 and 52; 45 falls just 15
        // after 30.
        if (c - bounds.back() >= min_gap) bounds.push_back(c);
        else out.dropped.push_back(c);
    }
    // With no cut kept the lap list stays empty, while dropped and min_gap are still returned.
    // report_laps can then supply a whole-recording lap.
    if (bounds.size() < 2) return out;
    // The recording's end closes the last lap without a gap test, so that lap may be shorter than
    // min_gap.
    bounds.push_back(tn);

    laps.reserve(bounds.size() - 1);
    for (std::size_t k = 1; k < bounds.size(); ++k) laps.push_back(Lap{k, bounds[k - 1], bounds[k], false});
    // Changes the first lap alone. The time before its new start then belongs to no lap, and the
    // numbering stays as it was.
    if (config.lap0) apply_lap0(ds, *config.lap0, lat_name, lng_name, laps.front());
    return out;
}

std::vector<std::vector<double>> split_by_gates(const Dataset& ds, std::span<const Lap> laps,
                                                std::span<const GateConfig> split_lines, std::string_view lat_name,
                                                std::string_view lng_name) {
    std::vector<std::vector<double>> out;
    if (laps.empty()) return out;
    out.reserve(laps.size());
    if (split_lines.empty()) {
        for (const Lap& lap : laps) out.push_back({lap.end - lap.start});
        return out;
    }
    const GpsFixes fixes = gps_fixes(ds, lat_name, lng_name);
    std::vector<std::vector<double>> crossings;
    crossings.reserve(split_lines.size());
    // Crossings are found once per line over the whole recording, then picked out for each lap
    // below.
    for (const GateConfig& line : split_lines) crossings.push_back(find_gate_crossings(fixes.times, fixes.points, line));
    for (const Lap& lap : laps) {
        std::vector<double> bounds{lap.start};
        for (const std::vector<double>& line : crossings) {
            // The strict limits leave out a crossing at the lap's own start or end, which would
            // add a sector of zero length.
            auto it = std::find_if(line.begin(), line.end(), [&](double c) { return c > lap.start && c < lap.end; });
            if (it != line.end()) bounds.push_back(*it);
        }
        bounds.push_back(lap.end);
        // Split lines may be listed in another order than they are driven. For a lap from 100 to
        // 190 s with crossings at 160 and 130, sorting gives three sectors of 30 s.
        std::sort(bounds.begin(), bounds.end());
        std::vector<double> sectors;
        sectors.reserve(bounds.size() - 1);
        // The differences add up to the lap time. A line not crossed adds no bound, so its two
        // sectors merge and laps can differ in sector count.
        for (std::size_t k = 1; k < bounds.size(); ++k) sectors.push_back(bounds[k] - bounds[k - 1]);
        out.push_back(std::move(sectors));
    }
    return out;
}

} // namespace vorn
