#include "core/fusion/fusion_checks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/numbers.h"
#include "core/fusion/standstill.h"

namespace vorn {
namespace {

struct Axis3 {
    double x, y, z;
};

constexpr double kMovingSpeed = 5.0;    // m/s: below it a receiver's noise weighs on speed and course
constexpr double kBand = 2.5;           // a ratio within kBand either way of 1 is never a unit mistake
constexpr double kFixSpacing = 1.5;     // s: fixes further apart than this are lost or frozen between
constexpr double kSegment = 1.0;        // s: the shortest span of one comparison
constexpr double kEarthRadius = 6371000.0;
constexpr std::size_t kMinSegments = 20;
constexpr double kMinDistance = 100.0;  // m run over the segments compared
constexpr double kMinTurn = 60.0 * kDegToRad;
constexpr double kMinLateral = 12.0;    // (m/s²)²·s of speed × yaw rate: three seconds of 2 m/s² of turn
constexpr double kRestSeconds = 2.0;    // s of stands the gyros' reading at rest is judged over
constexpr double kRestRate = 0.1;       // rad/s (about 6 °/s), rms: no gyro in rad/s reads as much at rest
constexpr double kRestNoise = 0.02;     // rad/s, one reading's scatter at rest: a gyro in rad/s stays below

// The gyros' reading while the car stands, as the GNSS and the accelerometers
// tell it (not the gyros, which are what is judged): the rms of the rate
// vector about zero (bias and noise together) and one reading's scatter
// about the next (where a bias cancels), rad/s; NaN below kRestSeconds of
// stands.
struct RestRate {
    double rms = kNaN, noise = kNaN;
};
RestRate gyro_rate_at_rest(const ScaleInputs& in) {
    const std::vector<double>& t = *in.t;
    const std::vector<std::uint8_t> still =
        standstill_mask(t, in.f, {nullptr, nullptr, nullptr}, in.speed, in.valid, kBridgeSeconds, {in.lat, in.lon});
    auto rate = [&](std::size_t k, std::size_t i) { return in.w[k] ? (*in.w[k])[i] : 0.0; };
    double seconds = 0, sq = 0, step_sq = 0;
    std::size_t rows = 0, steps = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (!still[i]) continue;
        const double dt = t[i] - t[i - 1];
        const double x = rate(0, i), y = rate(1, i), z = rate(2, i);
        if (!std::isfinite(x + y + z)) continue;
        if (std::isfinite(dt) && dt > 0 && dt <= kBridgeSeconds) seconds += dt;
        sq += x * x + y * y + z * z;
        ++rows;
        if (!still[i - 1]) continue;
        const double dx = x - rate(0, i - 1), dy = y - rate(1, i - 1), dz = z - rate(2, i - 1);
        if (!std::isfinite(dx + dy + dz)) continue;
        step_sq += dx * dx + dy * dy + dz * dz;
        ++steps;
    }
    if (seconds < kRestSeconds || rows == 0 || steps == 0) return {};
    // A difference of two readings holds twice one reading's variance, on
    // each of the axes there are.
    const double axes = double((in.w[0] != nullptr) + (in.w[1] != nullptr) + (in.w[2] != nullptr));
    return {std::sqrt(sq / double(rows)), std::sqrt(step_sq / double(steps) / (2.0 * axes))};
}

// Readings of a number in French: a decimal comma.
std::string fr_number(std::string s) {
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

bool off(double r) { return std::isfinite(r) && r > 0 && !(r > 1.0 / kBand && r < kBand); }
bool known(double r) { return std::isfinite(r) && r > 0; }

// Within 15 % of `factor` or of its inverse.
bool near(double r, double factor) {
    const double x = r >= 1 ? r : 1 / r;
    return std::fabs(x / factor - 1) < 0.15;
}

struct Finding {
    const char *fr, *en;  // the inputs, as the dock's rows
    double factor;        // the input reads `factor` times what it should
    double known;         // the factor of a unit mistake it matches (0: none)
    const char *hint_fr = "", *hint_en = "";              // when it reads too much
    const char *small_hint_fr = "", *small_hint_en = "";  // when it reads too little
};

Msg describe(const Finding& f) {
    const bool large = f.factor >= 1;
    const double x = f.known > 0 ? f.known : large ? f.factor : 1 / f.factor;
    const std::string number = x >= 100 ? fmt::format("{:.0f}", x) : fmt::format("{:.1f}", x);
    return {fmt::format("{} (valeurs {} fois trop {}{})", f.fr, fr_number(number), large ? "grandes" : "petites",
                        large ? f.hint_fr : f.small_hint_fr),
            fmt::format("{} (values {} times too {}{})", f.en, number, large ? "large" : "small",
                        large ? f.hint_en : f.small_hint_en)};
}

bool same_reading(const std::vector<double>* s, std::size_t a, std::size_t b) {
    if (!s) return true;
    const double x = (*s)[a], y = (*s)[b];
    return x == y || (x != x && y != y);
}

// A usable latitude beyond ±π/2 or longitude beyond ±2π: no position in
// radians is there.
bool position_beyond_radians(const std::vector<double>* lat, const std::vector<double>* lon,
                             const std::vector<double>* valid) {
    if (!lat || !lon) return false;
    const std::size_t n = std::min(lat->size(), lon->size());
    for (std::size_t i = 0; i < n; ++i) {
        if (valid && i < valid->size() && !((*valid)[i] != 0.0)) continue;
        const double la = (*lat)[i], lo = (*lon)[i];
        if (!std::isfinite(la) || !std::isfinite(lo) || la == 0.0) continue;
        if (std::fabs(la) > std::numbers::pi / 2 || std::fabs(lo) > 2 * std::numbers::pi) return true;
    }
    return false;
}

} // namespace

std::optional<Msg> fusion_scale_mismatch(const ScaleInputs& in) {
    if (!in.t) return std::nullopt;
    const std::vector<double>& t = *in.t;
    const std::size_t n = t.size();
    auto present = [n](const std::vector<double>* s) { return s && s->size() >= n; };
    const bool has_accel = present(in.f[0]) && present(in.f[1]) && present(in.f[2]);
    const bool has_gyro = present(in.w[0]) || present(in.w[1]) || present(in.w[2]);
    const bool has_speed = present(in.speed);
    const bool has_course = present(in.course);
    const bool has_position = present(in.lat) && present(in.lon);
    const std::vector<double>* valid = present(in.valid) ? in.valid : nullptr;
    if (n < 2) return std::nullopt;
    std::vector<Finding> found;
    auto report = [&]() -> std::optional<Msg> {
        if (found.empty()) return std::nullopt;
        Msg list;
        for (const Finding& f : found) {
            const Msg m = describe(f);
            list.fr += (list.fr.empty() ? "" : " ; ") + m.fr;
            list.en += (list.en.empty() ? "" : "; ") + m.en;
        }
        return Msg{"entrées qui semblent hors d'échelle : " + list.fr +
                       " ; vérifier leurs coefficients dans « 1 \u00b7 Entrées »",
                   "inputs that look mis-scaled: " + list.en + "; check their coefficients in \u201c1 \u00b7 Inputs\u201d"};
    };

    // Down in body axes from the accelerometers' mean over the whole log:
    // the car's own accelerations average out, gravity does not. The rate
    // about it is the turn of the heading whatever way the IMU sits.
    Axis3 down{0.0, 0.0, 1.0};
    bool reads_gravity = false;
    if (has_accel) {
        double s[3] = {0, 0, 0};
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = (*in.f[0])[i], y = (*in.f[1])[i], z = (*in.f[2])[i];
            if (!std::isfinite(x + y + z)) continue;
            s[0] += x, s[1] += y, s[2] += z;
            ++count;
        }
        const double norm = count ? std::hypot(s[0], s[1], s[2]) / double(count) : 0.0;
        if (norm > 0.1) down = {-s[0] / (norm * double(count)), -s[1] / (norm * double(count)),
                                -s[2] / (norm * double(count))};
        reads_gravity = std::fabs(norm - kG) < 0.5 * kG;
        // Gravity read as 1 (or as 96): the readings are in g taken as m/s²
        // (or the other way round). The car's own accelerations average out
        // over a log; a dead sensor reads 0 and matches neither.
        const double accel_factor = norm / kG;
        if (count > 0 && known(accel_factor) && near(accel_factor, kG))
            found.push_back({"Acc avant, Acc droite, Acc bas", "Acc forward, Acc right, Acc down", accel_factor, 9.8,
                             " : m/s² lus comme g ?", ": m/s² read as g?", " : g lus comme m/s² ?",
                             ": g read as m/s²?"});
    }
    if (!has_speed) return report();
    // The lateral axis: across the forward axis, level.
    Axis3 across{down.y * 0.0 - down.z * 0.0, down.z * 1.0 - down.x * 0.0, down.x * 0.0 - down.y * 1.0};
    const double across_norm = std::hypot(across.x, across.y, across.z);
    const bool lateral = has_accel && reads_gravity && has_gyro && across_norm > 0.5;
    if (lateral) across = {across.x / across_norm, across.y / across_norm, across.z / across_norm};
    auto rate_about_down = [&](std::size_t i) {
        const double wx = present(in.w[0]) ? (*in.w[0])[i] : 0.0, wy = present(in.w[1]) ? (*in.w[1])[i] : 0.0,
                     wz = present(in.w[2]) ? (*in.w[2])[i] : 0.0;
        return down.x * wx + down.y * wy + down.z * wz;
    };

    // Speed × yaw rate against the lateral specific force, row by row.
    double sxy = 0, sxx = 0;
    // Segments between fixes a second or more apart, along which the car
    // keeps running and the fixes keep coming.
    std::vector<double> ratios;  // distance between the fixes / the speed's integral
    double run = 0, travelled = 0;
    double scc = 0, scg = 0, course_turn = 0, gyro_turn = 0;
    std::size_t start = 0, last_fix = 0;
    bool open = false;
    double speed_sum = 0, turn_sum = 0;
    auto usable = [&](std::size_t i) { return !valid || (*valid)[i] != 0.0; };
    for (std::size_t i = 1; i < n; ++i) {
        const double dt = t[i] - t[i - 1];
        const double v = (*in.speed)[i - 1];
        const bool moving = usable(i - 1) && std::isfinite(v) && v >= kMovingSpeed;
        const bool step_ok = std::isfinite(dt) && dt > 0 && dt <= kBridgeSeconds;
        const double rate = has_gyro ? rate_about_down(i) : 0.0;
        if (lateral && moving && step_ok) {
            const double x = v * rate;
            const double y = across.x * (*in.f[0])[i] + across.y * (*in.f[1])[i] + across.z * (*in.f[2])[i];
            if (std::isfinite(x) && std::isfinite(y)) {
                sxy += x * y * dt;
                sxx += x * x * dt;
            }
        }
        if (open && (!moving || !step_ok)) open = false;
        if (open) {
            speed_sum += v * dt;
            turn_sum += rate * dt;
        }
        const bool fix = usable(i) && !(same_reading(in.lat, i, i - 1) && same_reading(in.lon, i, i - 1) &&
                                        same_reading(in.speed, i, i - 1) && same_reading(in.course, i, i - 1));
        if (!fix) continue;
        if (open && t[i] - t[last_fix] > kFixSpacing) open = false;
        last_fix = i;
        if (open && t[i] - t[start] >= kSegment) {
            if (has_position) {
                const double la0 = (*in.lat)[start], lo0 = (*in.lon)[start], la1 = (*in.lat)[i], lo1 = (*in.lon)[i];
                const double dn = (la1 - la0) * kEarthRadius;
                const double de = std::remainder(lo1 - lo0, 2 * std::numbers::pi) * kEarthRadius * std::cos(la0);
                const double d = std::hypot(dn, de);
                if (std::isfinite(d) && std::fabs(la0) <= std::numbers::pi / 2 && speed_sum > 0) {
                    ratios.push_back(d / speed_sum);
                    run += speed_sum;
                    travelled += d;
                }
            }
            if (has_course && has_gyro) {
                const double c = std::remainder((*in.course)[i] - (*in.course)[start], 360.0) * kDegToRad;
                if (std::isfinite(c) && std::isfinite(turn_sum)) {
                    scc += c * c;
                    scg += c * turn_sum;
                    course_turn += std::fabs(c);
                    gyro_turn += std::fabs(turn_sum);
                }
            }
            open = false;
        }
        if (!open) {
            const double v_here = (*in.speed)[i];
            open = std::isfinite(v_here) && v_here >= kMovingSpeed;
            start = i;
            speed_sum = turn_sum = 0;
        }
    }

    // Distance over speed: the median segment, which a receiver's jump
    // does not move.
    double distance_ratio = kNaN;
    if (ratios.size() >= kMinSegments && run >= kMinDistance && travelled >= kMinDistance) {
        auto mid = ratios.begin() + std::ptrdiff_t(ratios.size() / 2);
        std::nth_element(ratios.begin(), mid, ratios.end());
        distance_ratio = *mid;
    }
    const double gyro_over_course =
        course_turn >= kMinTurn && gyro_turn >= kMinTurn && scc > 0 ? scg / scc : kNaN;
    const double lateral_over_turn = sxx >= kMinLateral ? sxy / sxx : kNaN;

    const bool out_of_range = position_beyond_radians(in.lat, in.lon, valid);
    if (out_of_range)
        found.push_back({"GPS lat, GPS lon", "GPS lat, GPS lon", 57.29577951308232, 57.3,
                         " : degrés lus comme radians ?", ": degrees read as radians?"});
    double speed_factor = 1.0;  // what the speed reads of the truth
    bool speed_judged = false;
    if (!out_of_range && known(distance_ratio)) {
        speed_judged = true;
        if (off(distance_ratio)) {
            if (near(distance_ratio, 57.29577951308232)) {
                found.push_back({"GPS lat, GPS lon", "GPS lat, GPS lon", distance_ratio,
                                 near(distance_ratio, 57.3) ? 57.3 : 0.0, " : degrés lus comme radians ?",
                                 ": degrees read as radians?"});
            } else {
                speed_factor = 1.0 / distance_ratio;
                found.push_back({"GPS vitesse", "GPS speed", speed_factor, near(speed_factor, 3.6) ? 3.6 : 0.0,
                                 " : km/h lus comme m/s ?", ": km/h read as m/s?"});
            }
        }
    }
    // The gyro against the course, and against the lateral accelerometer
    // through the speed (taken as the distance between fixes says it is):
    // the one of the two that disagrees with the other is the wrong one.
    const double gyro_by_course = known(gyro_over_course) ? gyro_over_course : kNaN;
    const double gyro_by_lateral = known(lateral_over_turn) ? 1.0 / (lateral_over_turn * speed_factor) : kNaN;
    const Finding gyro{"Gyro avant, Gyro droite, Gyro bas", "Gyro forward, Gyro right, Gyro down", 0.0, 0.0,
                       " : °/s lus comme rad/s ?", ": °/s read as rad/s?"};
    auto gyro_finding = [&](double factor) {
        Finding g = gyro;
        g.factor = factor;
        g.known = near(factor, 57.3) ? 57.3 : 0.0;
        found.push_back(g);
    };
    if (known(gyro_by_lateral)) {
        if (off(gyro_by_lateral) && (!known(gyro_by_course) || off(gyro_by_course))) {
            gyro_finding(known(gyro_by_course) ? gyro_by_course : gyro_by_lateral);
        } else if (!off(gyro_by_lateral) && off(gyro_by_course)) {
            found.push_back({"GPS cap", "GPS heading", 1.0 / gyro_by_course, 0.0});
        } else if (off(gyro_by_lateral) && !speed_judged) {
            // The gyro agrees with the course: the speed it is multiplied by
            // is the one that disagrees.
            found.push_back({"GPS vitesse", "GPS speed", 1.0 / lateral_over_turn,
                             near(1.0 / lateral_over_turn, 3.6) ? 3.6 : 0.0, " : km/h lus comme m/s ?",
                             ": km/h read as m/s?"});
        }
    } else if (off(gyro_by_course)) {
        gyro_finding(gyro_by_course);
    } else if (!known(gyro_by_course) && has_accel && has_gyro) {
        // No turn on the move to judge the gyros by (a log at rest): at a
        // stand they read their bias and their noise only. In rad/s both are
        // hundredths; in °/s taken as rad/s they read tenths or more, and
        // the heading turns by tens of degrees a minute where the car stands.
        ScaleInputs sound = in;
        for (auto& w : sound.w)
            if (!present(w)) w = nullptr;
        if (!has_position) sound.lat = sound.lon = nullptr;
        sound.valid = valid;
        const RestRate rest = gyro_rate_at_rest(sound);
        if (rest.rms >= kRestRate && rest.noise >= kRestNoise) gyro_finding(57.29577951308232);
    }

    return report();
}

std::optional<Msg> fusion_scale_mismatch(const std::vector<double>& t, const FusionSeries& in) {
    auto ptr = [](const std::optional<std::vector<double>>& s) { return s ? &*s : nullptr; };
    ScaleInputs s;
    s.t = &t;
    for (int k = 0; k < 3; ++k) {
        s.f[std::size_t(k)] = &in.f[std::size_t(k)];
        s.w[std::size_t(k)] = &in.w[std::size_t(k)];
    }
    s.lat = ptr(in.lat);
    s.lon = ptr(in.lon);
    s.speed = ptr(in.speed);
    s.course = ptr(in.course);
    s.valid = ptr(in.valid);
    return fusion_scale_mismatch(s);
}

std::vector<LogGap> fusion_log_gaps(const std::vector<double>& t, std::size_t from) {
    std::vector<LogGap> gaps;
    const std::size_t n = t.size();
    if (n < from + 2) return gaps;
    // Most logs have no step beyond the bridge at all: nothing more to ask.
    bool longer = false;
    for (std::size_t i = from + 1; i < n && !longer; ++i) longer = t[i] - t[i - 1] > kBridgeSeconds;
    if (!longer) return gaps;
    // The usual step: the median of a sample of the steps, enough to tell a
    // log written at 1 Hz from one at 100 Hz.
    std::vector<double> steps;
    const std::size_t stride = std::max<std::size_t>(1, (n - from) / 4096);
    for (std::size_t i = from + 1; i < n; i += stride) {
        const double d = t[i] - t[i - 1];
        if (std::isfinite(d) && d > 0) steps.push_back(d);
    }
    if (steps.empty()) return gaps;
    auto mid = steps.begin() + std::ptrdiff_t(steps.size() / 2);
    std::nth_element(steps.begin(), mid, steps.end());
    const double limit = std::max(kBridgeSeconds, 3.0 * *mid);
    for (std::size_t i = from + 1; i < n; ++i) {
        const double d = t[i] - t[i - 1];
        if (d > limit) gaps.push_back({i, d});
    }
    return gaps;
}

std::optional<Msg> fusion_gaps_note(const std::vector<LogGap>& all, const std::vector<double>& t, std::size_t end,
                                    const Msg& done) {
    std::vector<LogGap> gaps;
    for (const LogGap& g : all)
        if (g.row < end) gaps.push_back(g);
    if (gaps.empty()) return std::nullopt;
    constexpr std::size_t kListed = 3;
    Msg list;
    for (std::size_t k = 0; k < gaps.size() && k < kListed; ++k) {
        const double at = t[gaps[k].row - 1];
        list.fr += fmt::format("{}{} s à {} s", k ? ", " : "", fr_number(fmt::format("{:.1f}", gaps[k].seconds)),
                               fr_number(fmt::format("{:.1f}", at)));
        list.en += fmt::format("{}{:.1f} s at {:.1f} s", k ? ", " : "", gaps[k].seconds, at);
    }
    if (gaps.size() > kListed) {
        list.fr += fmt::format(" et {} autres", gaps.size() - kListed);
        list.en += fmt::format(" and {} more", gaps.size() - kListed);
    }
    const bool one = gaps.size() == 1;
    return Msg{fmt::format("{} dans l'enregistrement : {} ; {}", one ? "trou" : "trous", list.fr, done.fr),
               fmt::format("{} in the log: {}; {}", one ? "gap" : "gaps", list.en, done.en)};
}

Msg fusion_stopped_at(const Msg& filter, double at, const Msg& why) {
    return {fmt::format("{} arrêté à {} s : {} ; canaux vides ensuite", filter.fr, fr_number(fmt::format("{:.2f}", at)),
                        why.fr),
            fmt::format("{} stopped at {:.2f} s: {}; channels empty from there", filter.en, at, why.en)};
}

std::optional<Msg> fusion_state_unsound(bool finite, double speed, double height_offset, double distance) {
    if (!finite)
        return Msg{"ses nombres ne sont plus définis (entrées ou réglages hors d'échelle)",
                   "its numbers are no longer defined (inputs or settings out of scale)"};
    if (!(std::fabs(speed) <= kMaxCarSpeed))
        return Msg{fmt::format("sa vitesse de {:.0f} m/s n'est celle d'aucune voiture (entrées ou réglages hors "
                               "d'échelle)",
                               std::fabs(speed)),
                   fmt::format("its speed of {:.0f} m/s is no car's (inputs or settings out of scale)", std::fabs(speed))};
    if (!(std::fabs(height_offset) <= kMaxHeightOffset) || !(std::fabs(distance) <= kMaxDistance))
        return Msg{"sa position s'est éloignée de toute route (entrées ou réglages hors d'échelle)",
                   "its position has left any road (inputs or settings out of scale)"};
    return std::nullopt;
}

std::optional<Msg> fusion_blank_unphysical(std::vector<Channel>& channels, const std::vector<double>& t,
                                           const Msg& filter) {
    auto is_position = [](const Channel& ch) { return ch.name == "fused_lat" || ch.name == "fused_lon"; };
    // The first sample of the channels (positions or all) out of bounds, and which channel.
    auto first_beyond = [&](bool positions, std::string& which) {
        std::size_t first = t.size();
        for (const Channel& ch : channels) {
            double bound = kInf;
            if (positions != is_position(ch)) continue;
            if (ch.name == "fused_lat") bound = 90.0;
            else if (ch.name == "fused_lon") bound = 360.0;
            else if (ch.name == "fused_speed" || ch.name == "fused_vn" || ch.name == "fused_ve" ||
                     ch.name == "fused_vd")
                bound = kMaxCarSpeed;
            const std::size_t m = std::min(first, ch.values.size());
            for (std::size_t i = 0; i < m; ++i) {
                const double v = ch.values[i];
                if (std::isnan(v) || std::fabs(v) <= bound) continue;
                first = i;
                which = ch.name;
                break;
            }
        }
        return first;
    };
    auto blank = [&](bool positions_only, std::size_t from) {
        for (Channel& ch : channels)
            if (!positions_only || is_position(ch))
                for (std::size_t i = from; i < ch.values.size(); ++i) ch.values[i] = kNaN;
    };
    std::optional<Msg> said;
    std::string which;
    const std::size_t all = first_beyond(false, which);
    if (all < t.size()) {
        blank(false, all);
        said = fusion_stopped_at(filter, t[all],
                                 {fmt::format("{} hors de ce que fait une voiture", which),
                                  fmt::format("{} beyond what a car does", which)});
    }
    const std::size_t positions = first_beyond(true, which);
    if (positions < t.size()) {
        blank(true, positions);
        const std::string at = fmt::format("{:.2f}", t[positions]);
        fusion_join(said, Msg{fmt::format("{} : {} hors de la Terre, fused_lat et fused_lon vides à partir de {} s",
                                          filter.fr, which, fr_number(at)),
                              fmt::format("{}: {} off the Earth, fused_lat and fused_lon empty from {} s", filter.en,
                                          which, at)});
    }
    return said;
}

FarFixes fusion_far_fixes(const std::vector<double>& t, const std::vector<double>& lat, const std::vector<double>& lon,
                          const std::vector<double>* valid) {
    constexpr double kSpare = 1000.0;  // m
    const std::size_t n = std::min({t.size(), lat.size(), lon.size()});
    FarFixes out;
    out.rows.assign(t.size(), 0);
    // Each fix once: the first row of each new position.
    std::vector<std::size_t> fixes;
    for (std::size_t i = 0; i < n; ++i) {
        const double la = lat[i], lo = lon[i];
        if ((valid && i < valid->size() && !((*valid)[i] != 0.0)) || !std::isfinite(la) || !std::isfinite(lo) ||
            la == 0.0 || !std::isfinite(t[i]))
            continue;
        if (!fixes.empty() && la == lat[fixes.back()] && lo == lon[fixes.back()]) continue;
        fixes.push_back(i);
    }
    auto reach = [&](std::size_t a, std::size_t b) {
        const double dn = (lat[b] - lat[a]) * kEarthRadius;
        const double de = std::remainder(lon[b] - lon[a], 2 * std::numbers::pi) * kEarthRadius * std::cos(lat[a]);
        return std::hypot(dn, de) <= kMaxCarSpeed * std::fabs(t[b] - t[a]) + kSpare;
    };
    // The rows of fix k: from its first row to the next fix's (or the next
    // row that is no usable fix of the same position).
    auto leave_out = [&](std::size_t k) {
        const std::size_t first = fixes[k], end = k + 1 < fixes.size() ? fixes[k + 1] : n;
        for (std::size_t i = first; i < end && lat[i] == lat[first] && lon[i] == lon[first]; ++i) out.rows[i] = 1;
        if (out.fixes++ == 0) out.first_at = t[first];
    };
    std::size_t good = 0;  // the last good fix
    for (std::size_t j = 1; j < fixes.size(); ++j) {
        if (reach(fixes[good], fixes[j])) {
            good = j;
            continue;
        }
        std::size_t back = j + 1;
        while (back < fixes.size() && t[fixes[back]] - t[fixes[j]] <= kFarFixSpan && !reach(fixes[good], fixes[back]))
            ++back;
        if (back < fixes.size() && t[fixes[back]] - t[fixes[j]] <= kFarFixSpan) {
            for (std::size_t k = j; k < back; ++k) leave_out(k);
            good = back;
            j = back;
        } else {
            good = j;
        }
    }
    return out;
}

std::optional<Msg> fusion_far_fixes_note(std::size_t fixes, double first_at) {
    if (fixes == 0) return std::nullopt;
    const std::string at = fmt::format("{:.1f}", first_at);
    if (fixes == 1)
        return Msg{fmt::format("1 position GNSS laissée de côté à {} s : aucune voiture ne l'atteint depuis les "
                               "positions qui l'entourent",
                               fr_number(at)),
                   fmt::format("1 GNSS fix left out at {} s: no car reaches it from the fixes around it", at)};
    return Msg{fmt::format("{} positions GNSS laissées de côté, la première à {} s : aucune voiture ne les atteint "
                           "depuis les positions qui les entourent",
                           fixes, fr_number(at)),
               fmt::format("{} GNSS fixes left out, the first at {} s: no car reaches them from the fixes around them",
                           fixes, at)};
}

void fusion_join(std::optional<Msg>& a, std::optional<Msg> b) {
    if (!b) return;
    if (!a) {
        a = std::move(b);
        return;
    }
    a->fr += " ; " + b->fr;
    a->en += "; " + b->en;
}

} // namespace vorn
