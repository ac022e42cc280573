#include "core/fusion/fusion_inputs.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <span>

#include <fmt/format.h>

#include "core/filters.h"
#include "core/fusion/fusion_checks.h"
#include "core/interp.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// The channel's own time stamps, else the recording's axis; cut to the
// length both the stamps and the values have.
struct Source {
    std::span<const double> times;
    std::span<const double> values;
};

Source source_of(const Dataset& ds, const Channel& ch, const std::vector<double>& values) {
    const std::vector<double>& times = ch.time_base(ds.time);
    const std::size_t m = std::min(times.size(), values.size());
    return {std::span<const double>(times).first(m), std::span<const double>(values).first(m)};
}

const Channel* channel_of(const Dataset& ds, const InputRef& input) {
    if (!input.channel) return nullptr;
    const auto i = ds.find_channel(*input.channel);
    return i ? &ds.channels[*i] : nullptr;
}

// Whether some sample of the three accelerometer inputs (taken index by
// index over their common length) has a magnitude within half of g.
bool reads_gravity_somewhere(const Dataset& ds, const FusionConfig& cfg) {
    const Channel* axes[3] = {channel_of(ds, cfg.ax), channel_of(ds, cfg.ay), channel_of(ds, cfg.az)};
    const double mult[3] = {cfg.ax.mult, cfg.ay.mult, cfg.az.mult};
    std::size_t m = axes[0]->values.size();
    for (const Channel* ch : axes) m = std::min(m, ch->values.size());
    for (std::size_t i = 0; i < m; ++i) {
        const double n = std::hypot(axes[0]->values[i] * mult[0], axes[1]->values[i] * mult[1],
                                    axes[2]->values[i] * mult[2]);
        if (std::fabs(n - kG) < 0.5 * kG) return true;
    }
    return false;
}

} // namespace

std::optional<std::vector<double>> fusion_input_series(const Dataset& ds, const InputRef& input, const Filter& filter) {
    return fusion_input_series(ds, input, filter, ds.time);
}

std::optional<std::vector<double>> fusion_held_series(const Dataset& ds, const InputRef& input) {
    return fusion_held_series(ds, input, ds.time);
}

const std::vector<double>& fusion_axis(const Dataset& ds, const FusionConfig& cfg) {
    for (const InputRef* input : {&cfg.ax, &cfg.ay, &cfg.az, &cfg.wx, &cfg.wy, &cfg.wz, &cfg.gps_lat})
        if (const Channel* ch = channel_of(ds, *input); ch && ch->time)
            return ch->time->size() > ds.time.size() ? *ch->time : ds.time;
    return ds.time;
}

std::optional<Msg> fusion_missing_inputs(const Dataset& ds, const FusionConfig& cfg, FusionMode mode,
                                         bool check_values) {
    struct Named {
        const InputRef* input;
        const char *fr, *en;
    };
    const Named imu[] = {{&cfg.ax, "Acc avant", "Acc forward"},    {&cfg.ay, "Acc droite", "Acc right"},
                         {&cfg.az, "Acc bas", "Acc down"},         {&cfg.wx, "Gyro avant", "Gyro forward"},
                         {&cfg.wy, "Gyro droite", "Gyro right"},   {&cfg.wz, "Gyro bas", "Gyro down"}};
    const Named gnss[] = {{&cfg.gps_lat, "GPS lat", "GPS lat"}, {&cfg.gps_lon, "GPS lon", "GPS lon"}};
    const bool all_imu = mode == FusionMode::MonoAntenna || mode == FusionMode::Navigation;

    Msg unconnected, empty, accel_missing, gyro_missing;
    auto add = [](Msg& list, const Named& n) {
        list.fr += (list.fr.empty() ? "" : ", ") + std::string(n.fr);
        list.en += (list.en.empty() ? "" : ", ") + std::string(n.en);
    };
    std::size_t accel_usable = 0, gyro_usable = 0;
    for (std::size_t k = 0; k < std::size(imu); ++k) {
        const Named& n = imu[k];
        const bool accel = k < 3;
        const Channel* ch = channel_of(ds, *n.input);
        if (!ch) {
            add(all_imu ? unconnected : accel ? accel_missing : gyro_missing, n);
            continue;
        }
        const bool has_number = !check_values || (std::isfinite(n.input->mult) &&
                                                  std::any_of(ch->values.begin(), ch->values.end(),
                                                              [](double v) { return std::isfinite(v); }));
        if (!has_number) add(empty, n);
        else if (accel) ++accel_usable;
        else ++gyro_usable;
    }
    if (all_imu)
        for (const Named& n : gnss)
            if (!channel_of(ds, *n.input)) add(unconnected, n);

    std::vector<Msg> parts;
    if (!unconnected.fr.empty())
        parts.push_back({"entrées non reliées : " + unconnected.fr, "inputs not connected: " + unconnected.en});
    if (!empty.fr.empty())
        parts.push_back({"entrées sans aucune valeur : " + empty.fr, "inputs without a single value: " + empty.en});
    // Orientation corrects with gravity, which takes the three accelerometer
    // axes, or integrates the rates, which takes one gyro axis; with neither
    // its angles would be 0 throughout.
    if (parts.empty() && !all_imu && accel_usable < 3 && gyro_usable == 0)
        parts.push_back({"entrées non reliées : " + accel_missing.fr + ", ou bien l'une de " + gyro_missing.fr +
                             " (les trois axes d'accéléromètre ou un axe de gyro)",
                         "inputs not connected: " + accel_missing.en + ", or else one of " + gyro_missing.en +
                             " (the three accelerometer axes or one gyro axis)"});
    if (parts.empty()) return std::nullopt;
    Msg out;
    for (const Msg& p : parts) {
        out.fr += p.fr + " ; ";
        out.en += p.en + "; ";
    }
    out.fr += "à choisir dans « 1 \u00b7 Entrées »";
    out.en += "choose them in \u201c1 \u00b7 Inputs\u201d";
    return out;
}

std::optional<Msg> fusion_missing_aids(const Dataset& ds, const FusionConfig& cfg) {
    struct Aid {
        const InputRef* input;
        const char *fr, *en;
    };
    const Aid gnss[] = {{&cfg.gps_alt, "GPS alt", "GPS alt"},
                        {&cfg.gps_speed, "GPS vitesse", "GPS speed"},
                        {&cfg.gps_course, "GPS cap", "GPS heading"}};
    const Aid imu[] = {{&cfg.ax, "Acc avant", "Acc forward"},  {&cfg.ay, "Acc droite", "Acc right"},
                       {&cfg.az, "Acc bas", "Acc down"},       {&cfg.wx, "Gyro avant", "Gyro forward"},
                       {&cfg.wy, "Gyro droite", "Gyro right"}, {&cfg.wz, "Gyro bas", "Gyro down"}};
    const bool orientation = cfg.mode != FusionMode::MonoAntenna && cfg.mode != FusionMode::Navigation;
    Msg list;
    auto add = [&](const char* fr, const char* en) {
        list.fr += fmt::format("{}{}", list.fr.empty() ? "" : ", ", fr);
        list.en += fmt::format("{}{}", list.en.empty() ? "" : ", ", en);
    };
    // True when the aid has a number to give.
    auto check = [&](const Aid& aid) {
        const Channel* ch = channel_of(ds, *aid.input);
        const bool some = ch && std::isfinite(aid.input->mult) &&
                          std::any_of(ch->values.begin(), ch->values.end(), [](double v) { return std::isfinite(v); });
        if (!some)
            add(fmt::format("{} ({})", aid.fr, ch ? "aucune valeur" : "non relié").c_str(),
                fmt::format("{} ({})", aid.en, ch ? "no value" : "not connected").c_str());
        return some;
    };
    for (const Aid& aid : gnss)
        if (!orientation || aid.input != &cfg.gps_alt) check(aid);
    bool accel = true;
    if (orientation)
        for (std::size_t k = 0; k < std::size(imu); ++k)
            if (!check(imu[k]) && k < 3) accel = false;
    // An accelerometer that never reads gravity (a dead sensor, or readings
    // in g taken as m/s²) holds no roll or pitch, and integrated it sends
    // the car falling.
    if (accel && channel_of(ds, cfg.ax) && channel_of(ds, cfg.ay) && channel_of(ds, cfg.az) &&
        !reads_gravity_somewhere(ds, cfg))
        add("Acc avant, Acc droite, Acc bas (jamais la pesanteur)", "Acc forward, Acc right, Acc down (never gravity)");
    if (list.fr.empty()) return std::nullopt;
    return Msg{"calculée sans " + list.fr, "computed without " + list.en};
}

namespace {
// A channel's (scaled) values brought onto `axis` by linear interpolation,
// then through `filter`; `missing` throughout when the channel has no stamp.
std::vector<double> values_on_axis(const Dataset& ds, const Channel& ch, std::vector<double> values,
                                   const Filter& filter, const std::vector<double>& axis, double missing) {
    std::vector<double> on_axis;
    if (!ch.time && &axis == &ds.time && values.size() == axis.size()) {
        on_axis = std::move(values);
    } else {
        const Source src = source_of(ds, ch, values);
        if (src.times.empty()) on_axis.assign(axis.size(), missing);
        else on_axis = interp_sorted_many(src.times, src.values, axis);
    }
    if (filter.kind == FilterKind::None) return on_axis;
    return apply_channel_filter(filter, axis, on_axis);
}
} // namespace

std::optional<std::vector<double>> fusion_input_series(const Dataset& ds, const InputRef& input, const Filter& filter,
                                                       const std::vector<double>& axis) {
    auto scaled = input.scaled_values(ds);
    if (!scaled) return std::nullopt;
    return values_on_axis(ds, *channel_of(ds, input), std::move(*scaled), filter, axis, kNaN);
}

std::optional<std::vector<double>> fusion_held_series(const Dataset& ds, const InputRef& input,
                                                      const std::vector<double>& axis) {
    auto scaled = input.scaled_values(ds);
    if (!scaled) return std::nullopt;
    const Channel& ch = *channel_of(ds, input);
    if (!ch.time && &axis == &ds.time && scaled->size() == axis.size()) return scaled;
    const Source src = source_of(ds, ch, *scaled);
    std::vector<double> out(axis.size(), kNaN);
    std::size_t j = 0;  // samples of the source at or before the current time
    for (std::size_t k = 0; k < axis.size(); ++k) {
        while (j < src.times.size() && src.times[j] <= axis[k]) ++j;
        if (j > 0) out[k] = src.values[j - 1];
    }
    return out;
}

FusionSeries read_fusion_series(const Dataset& ds, const FusionConfig& cfg, const std::vector<double>& axis) {
    FusionSeries in;
    const InputRef* acc[3] = {&cfg.ax, &cfg.ay, &cfg.az};
    const InputRef* gyr[3] = {&cfg.wx, &cfg.wy, &cfg.wz};
    for (int i = 0; i < 3; ++i) {
        in.f[i] = fusion_imu_series(ds, *acc[i], cfg.accel_filter, axis, kMaxSpecificForce)
                      .value_or(std::vector<double>(axis.size(), 0.0));
        in.w[i] = fusion_imu_series(ds, *gyr[i], cfg.gyro_filter, axis, kMaxRate)
                      .value_or(std::vector<double>(axis.size(), 0.0));
    }
    in.lat = fusion_held_series(ds, cfg.gps_lat, axis);
    in.lon = fusion_held_series(ds, cfg.gps_lon, axis);
    in.alt = fusion_held_series(ds, cfg.gps_alt, axis);
    in.speed = fusion_held_series(ds, cfg.gps_speed, axis);
    in.course = fusion_held_series(ds, cfg.gps_course, axis);
    in.valid = fusion_held_series(ds, InputRef{"gps_valid", 1.0}, axis);
    if (in.lat && in.lon) {
        const FarFixes far = fusion_far_fixes(axis, *in.lat, *in.lon, in.valid ? &*in.valid : nullptr);
        for (std::size_t i = 0; i < far.rows.size(); ++i) {
            if (!far.rows[i]) continue;
            (*in.lat)[i] = (*in.lon)[i] = kNaN;
            if (in.alt) (*in.alt)[i] = kNaN;
        }
        in.far_fixes = far.fixes;
        in.far_fix_at = far.first_at;
    }
    return in;
}

bool fusion_usable_fix(const FusionSeries& in, std::size_t k) {
    const double la = (*in.lat)[k], lo = (*in.lon)[k];
    if (in.valid && !((*in.valid)[k] != 0.0)) return false;
    return std::isfinite(la) && la != 0.0 && std::isfinite(lo);
}

Result<std::size_t> fusion_first_fix(const FusionSeries& in, std::size_t n, bool height_counts) {
    if (!in.lat || !in.lon) return Msg{"pas de canal latitude/longitude", "no latitude/longitude channel"};
    std::size_t i0 = 0;
    while (i0 < n && !fusion_usable_fix(in, i0)) ++i0;
    if (i0 == n) return Msg{"aucun fix GNSS utilisable", "no usable GNSS fix"};
    const double lat0 = (*in.lat)[i0], lon0 = (*in.lon)[i0];
    const bool heights = height_counts && in.alt;
    const double h0 = heights ? (*in.alt)[i0] : 0.0;
    auto other_height = [&](std::size_t k) {
        const double h = (*in.alt)[k];
        return h != h0 && !(std::isnan(h) && std::isnan(h0));
    };
    for (std::size_t k = i0 + 1; k < n; ++k)
        if (fusion_usable_fix(in, k) &&
            ((*in.lat)[k] != lat0 || (*in.lon)[k] != lon0 || (heights && other_height(k))))
            return i0;
    return Msg{"une seule position GNSS utilisable : il en faut deux au moins",
               "a single usable GNSS position: at least two are needed"};
}

double fusion_reference_height(const FusionSeries& in, std::size_t i0) {
    if (!in.alt) return kNaN;
    const auto& alt = *in.alt;
    const auto it = std::find_if(alt.begin() + std::ptrdiff_t(std::min(i0, alt.size())), alt.end(),
                                 [](double h) { return std::isfinite(h); });
    return it == alt.end() ? kNaN : *it;
}

namespace {

// The speed's slope over the second around each sample in turn (m/s²); 0
// when the speed is not known at both ends of at least a fifth of a second.
// Samples are asked for in increasing order, so the window only slides.
struct SpeedSlope {
    const std::vector<double>& t;
    const std::vector<double>& v;
    std::size_t lo = 0, hi = 0;
    // The last held value's rows [first, next) and its slope: the rows of
    // one hold ask the same question, and a slow receiver's hold is long.
    std::size_t hold_first = 1, hold_next = 0;
    double hold_slope = 0.0;

    double at(std::size_t i) {
        lo = std::min(lo, i);
        while (t[lo] < t[i] - 0.5) ++lo;
        hi = std::max(hi, i);
        while (hi + 1 < t.size() && t[hi + 1] <= t[i] + 0.5) ++hi;
        const double span = t[hi] - t[lo];
        if (!(span >= 0.2) || !std::isfinite(v[lo]) || !std::isfinite(v[hi])) return 0.0;
        if (v[hi] == v[lo]) return held(lo, hi);
        return (v[hi] - v[lo]) / span;
    }

    // The window [a, b] sees one value, as at the first fix of a 1 Hz
    // receiver held on 100 Hz rows: its slope is that from the row where
    // the value came to the row where the next one comes, when the two are
    // close enough to be fixes in a row (a value held longer is a steady
    // speed). A car whose first fix comes on the move, speeding up at
    // 2 m/s², read a second of 11° of pitch with no slope at all.
    double held(std::size_t a, std::size_t b) {
        if (a >= hold_first && b < hold_next) return hold_slope;
        constexpr double kReach = 2.5;  // s between the two fixes, at most
        const double value = v[a];
        std::size_t s0 = a, s1 = b;
        while (s0 > 0 && v[s0 - 1] == value && t[a] - t[s0 - 1] <= kReach) --s0;
        while (s1 + 1 < t.size() && v[s1 + 1] == value && t[s1 + 1] - t[b] <= kReach) ++s1;
        hold_first = s0;
        hold_next = s1 + 1;
        hold_slope = 0.0;
        if (s1 + 1 >= t.size() || !std::isfinite(v[s1 + 1])) return hold_slope;
        const double span = t[s1 + 1] - t[s0];
        if (span > 0.0 && span <= kReach) hold_slope = (v[s1 + 1] - value) / span;
        return hold_slope;
    }
};

} // namespace

std::optional<GravityLevel> level_from_gravity(const std::vector<double>& t,
                                               const std::array<const std::vector<double>*, 3>& f,
                                               const std::array<const std::vector<double>*, 3>& w,
                                               const std::vector<double>* speed, std::size_t from, double g,
                                               double within, const std::array<double, 3>& rate_bias) {
    constexpr double kStillRate = 0.05;  // rad/s, about 3 °/s
    constexpr double kMovingSpeed = 1.0;  // m/s
    const double margin = 0.05 * g;
    auto at = [](const std::vector<double>* s, std::size_t i) { return s && i < s->size() ? (*s)[i] : 0.0; };
    std::optional<SpeedSlope> slope;
    if (speed) slope.emplace(SpeedSlope{t, *speed, from, from});
    double sum[3] = {0, 0, 0};
    std::size_t count = 0;
    double until = 0.0;
    const double last = from < t.size() ? t[from] + within : 0.0;
    for (std::size_t i = from; i < t.size() && (count == 0 || t[i] <= until) && !(t[i] > last); ++i) {
        double m[3] = {at(f[0], i), at(f[1], i), at(f[2], i)};
        const double wx = at(w[0], i) - rate_bias[0], wy = at(w[1], i) - rate_bias[1], wz = at(w[2], i) - rate_bias[2];
        const double v = speed && i < speed->size() ? (*speed)[i] : kNaN;
        // Below walking pace the speed's slope is the receiver's noise (a
        // last fix still rolling before the zeros of a stop reads as a
        // braking the accelerometer never felt): the car is then taken as
        // still when it does not turn, as without a speed.
        if (v > kMovingSpeed) {
            // The car's acceleration, level, along its heading and across
            // it, reaches the body axes through the tilt it is read for: in
            // a 1.5 g corner with the body rolled 7°, its share on the down
            // axis alone (1.8 m/s²) is more than the reading may miss g by.
            // Taken out as if the car were level, no reading of a fast
            // corner qualifies, and the first one that does (the corner's
            // end) is seconds away. Three rounds settle the tilt.
            const double along = slope->at(i), speed_now = std::max(v, 0.0);
            const double f0 = m[0], f1 = m[1], f2 = m[2];
            double roll = 0.0, pitch = 0.0;
            for (int round = 0; round < 3; ++round) {
                const double sr = std::sin(roll), cr = std::cos(roll), sp = std::sin(pitch), cp = std::cos(pitch);
                // The turn of the heading, from the rates about the body axes.
                const double across = speed_now * (wy * sr + wz * cr) / cp;
                m[0] = f0 - cp * along;
                m[1] = f1 - (cr * across + sr * sp * along);
                m[2] = f2 - (-sr * across + cr * sp * along);
                roll = std::atan2(-m[1], -m[2]);
                pitch = std::atan2(m[0], std::hypot(m[1], m[2]));
            }
        } else if (!(std::hypot(wx, wy, wz) < kStillRate)) {
            continue;
        }
        if (!(std::fabs(std::hypot(m[0], m[1], m[2]) - g) < margin)) continue;
        if (count == 0) until = t[i] + 1.0;
        for (int k = 0; k < 3; ++k) sum[k] += m[k];
        ++count;
    }
    if (count == 0) return std::nullopt;
    // Levelling: a car standing level reads (0, 0, −g).
    return GravityLevel{std::atan2(-sum[1], -sum[2]), std::atan2(sum[0], std::hypot(sum[1], sum[2]))};
}

std::optional<GravityLevel> level_from_gravity(const FusionSeries& in, const std::vector<double>& t, std::size_t from,
                                               double g, double within, const std::array<double, 3>& rate_bias) {
    return level_from_gravity(t, {&in.f[0], &in.f[1], &in.f[2]}, {&in.w[0], &in.w[1], &in.w[2]},
                              in.speed ? &*in.speed : nullptr, from, g, within, rate_bias);
}

void CourseCheck::step(double course, double yaw_rate, double dt, bool slow) {
    constexpr double kCourseStep = 10 * kDegToRad;
    if (std::isfinite(yaw_rate * dt)) turned += yaw_rate * dt;
    if (!std::isfinite(course) || course == last) return;
    const double moved = (course - last) * kDegToRad - turned;
    if (!std::isfinite(last)) steps = kSteady;
    else if (slow) steps = 0;
    else if (std::fabs(std::remainder(moved, 2 * std::numbers::pi)) < kCourseStep) ++steps;
    else steps = 0;
    follows = steps >= kSteady;
    last = course;
    turned = 0.0;
}

std::vector<std::uint8_t> fusion_frozen_fixes(const std::vector<double>& t, const std::vector<double>* lat,
                                              const std::vector<double>* lon, const std::vector<double>* speed,
                                              const std::vector<double>* course, double moving_speed) {
    const std::size_t n = t.size();
    std::vector<std::uint8_t> out(n, 0);
    const bool by_position = lat && lon;
    if (!speed || (!by_position && !course)) return out;
    auto same = [&](std::size_t a, std::size_t b) {
        if (by_position) return fusion_same_reading((*lat)[a], (*lat)[b]) && fusion_same_reading((*lon)[a], (*lon)[b]);
        return fusion_same_reading((*speed)[a], (*speed)[b]) && (!course || fusion_same_reading((*course)[a], (*course)[b]));
    };
    // The usual time between changes.
    std::vector<double> gaps;
    double last_change = kNaN;
    for (std::size_t i = 1; i < n; ++i)
        if (!same(i, i - 1) && std::isfinite(t[i])) {
            if (std::isfinite(last_change) && t[i] > last_change) gaps.push_back(t[i] - last_change);
            last_change = t[i];
        }
    if (gaps.empty()) return out;
    std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
    const double limit = 2.5 * gaps[gaps.size() / 2];
    double since = t[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (!same(i, i - 1)) since = t[i];
        out[i] = t[i] - since > limit && (*speed)[i] > moving_speed;
    }
    return out;
}

std::optional<std::vector<double>> fusion_imu_series(const Dataset& ds, const InputRef& input, const Filter& filter,
                                                     const std::vector<double>& axis, double limit) {
    auto scaled = input.scaled_values(ds);
    if (!scaled) return std::nullopt;
    for (double& v : *scaled)
        if (!(std::fabs(v) <= limit)) v = kNaN;
    hold_last_finite(*scaled);
    std::vector<double> on_axis = values_on_axis(ds, *channel_of(ds, input), std::move(*scaled), filter, axis, 0.0);
    hold_last_finite(on_axis);  // stamps that are not numbers, a filter's edge
    return on_axis;
}

void hold_last_finite(std::vector<double>& values) {
    double last = 0.0;
    for (double& v : values) {
        if (std::isfinite(v)) last = v;
        else v = last;
    }
}

} // namespace vorn
