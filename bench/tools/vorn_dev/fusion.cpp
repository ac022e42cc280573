// vorn_dev fusion: the fusion run of a recording without a window.
//   fusion FILE [--mode mono|navigation|orientation] [--input KEY=CHANNEL[*MULT]]... [--dump-every S]
//     loads FILE as the program does, takes the settings a new recording
//     gets (the mode given, MonoAntenna by default; each --input feeds the
//     input KEY — ax … wz, gps_lat, gps_lon, gps_alt, gps_speed,
//     gps_course — from CHANNEL times MULT, 1 by default) and runs the
//     fusion.
//     Prints one line per computed channel
//       "CHANNEL <name> n=<samples> finite=<count> median=<v> min=<v> max=<v>"
//     (over the finite values, shortest round-trip numbers, "nan" when none),
//     then
//       "OK mode=<mode> channels=<k> samples=<n> load_ms=<t> ref_ms=<t> ms=<t>
//        payload_mb=<m> run_mb=<m>"
//     where ref_ms is one plain dense 15 × 15 covariance step per sample
//     (whatever the mode),
//     timed just before the run, payload_mb the recording's time axis and
//     channel values at 8 bytes, and run_mb the peak resident growth during
//     the run. A run that gives nothing prints "EMPTY <reason>"; a file that
//     cannot be read "ERR <message>" (exit 1). With --input, a line
//       "HEADING fused_turn=<deg> gyro_turn=<deg> seconds=<s>"
//     compares the fused yaw's unwrapped change over the run with the turn
//     of the gyro about the vertical (the fused attitude's), integrated.
//     A run whose channels are not to be trusted (its filter stopped short
//     of the end, or its inputs look mis-scaled) prints "UNTRUSTED" in
//     place of "OK", and why on the NOTE line. A run that comes with a note
//     (an aid it went without, a gap in the log, or why it is not to be
//     trusted) prints it as a last line
//       "NOTE <message>"
//   --dump-every S adds, before the NOTE, one line per S seconds of the
//     fusion's axis (the first sample at or after each step from its start)
//       "DUMP <t> <roll> <pitch> <yaw>"
//     with t in seconds and the fused angles in degrees ("nan" where the
//     run shows none).
#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common.h"
#include "core/fusion/fusion_checks.h"
#include "core/fusion/fusion_inputs.h"
#include "core/fusion/fusion_run.h"
#include "core/import/importer.h"

namespace vorn::dev {
namespace {

using Clock = std::chrono::steady_clock;

volatile double g_sink;  // where the reference loop's result goes, so that it runs

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when unreadable.
double status_kb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::strtod(line.c_str() + key.size() + 1, nullptr);
    return 0.0;
}

// Resets the peak resident size to the current one (Linux 4.0+).
void reset_peak_rss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// The plain covariance step the run is measured against: P := Φ·P·Φᵀ + Q,
// symmetrised, once per sample.
double reference_ms(std::size_t samples) {
    using M = Eigen::Matrix<double, 15, 15>;
    M phi = M::Identity();
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 15; ++j) phi(i, j) += 1e-3 * std::sin(i * 15.0 + j);
    M P = M::Identity(), Q = M::Identity() * 1e-6;
    const auto t0 = Clock::now();
    for (std::size_t k = 0; k < samples; ++k) {
        const M next = phi * P * phi.transpose() + Q;
        P = (next + next.transpose()) * 0.5;
        P /= P(0, 0);  // keeps the numbers bounded over long runs
    }
    const double ms = ms_since(t0);
    g_sink = P(1, 1);
    return ms;
}

std::string number(double v) { return fmt::format("{}", v); }

void print_channel(const Channel& ch) {
    std::vector<double> finite;
    finite.reserve(ch.values.size());
    for (double v : ch.values)
        if (std::isfinite(v)) finite.push_back(v);
    std::string median = "nan", lo = "nan", hi = "nan";
    if (!finite.empty()) {
        std::sort(finite.begin(), finite.end());
        const std::size_t mid = finite.size() / 2;
        const double m = finite.size() % 2 ? finite[mid] : (finite[mid - 1] + finite[mid]) / 2;
        median = number(m);
        lo = number(finite.front());
        hi = number(finite.back());
    }
    std::printf("CHANNEL %s n=%zu finite=%zu median=%s min=%s max=%s\n", ch.name.c_str(), ch.values.size(),
                finite.size(), median.c_str(), lo.c_str(), hi.c_str());
}

// The fused yaw's unwrapped change against the gyro's turn about the
// vertical of the fused attitude, over the samples where both are known.
void print_heading(const Dataset& ds, const FusionConfig& config, const FusionOutput& out) {
    const std::vector<double>* channels[3] = {nullptr, nullptr, nullptr};
    for (const Channel& ch : out.channels)
        for (int k = 0; k < 3; ++k)
            if (ch.name == std::array{"fused_roll", "fused_pitch", "fused_yaw"}[std::size_t(k)]) channels[k] = &ch.values;
    if (!channels[0] || !channels[1] || !channels[2]) return;
    const std::vector<double>& t = fusion_axis(ds, config);
    std::array<std::vector<double>, 3> w;
    InputRef FusionConfig::*rates[3] = {&FusionConfig::wx, &FusionConfig::wy, &FusionConfig::wz};
    for (int k = 0; k < 3; ++k)
        w[std::size_t(k)] = fusion_input_series(ds, config.*rates[k], Filter{}, t).value_or(std::vector<double>(t.size(), 0.0));
    constexpr double kRad = 3.141592653589793 / 180;
    double fused = 0, gyro = 0, first = kNaN, last = kNaN;
    for (std::size_t i = 1; i < t.size() && i < channels[2]->size(); ++i) {
        const double r = (*channels[0])[i] * kRad, p = (*channels[1])[i] * kRad;
        const double y0 = (*channels[2])[i - 1], y1 = (*channels[2])[i];
        if (!std::isfinite(r + p + y0 + y1)) continue;
        if (std::isnan(first)) first = t[i - 1];
        last = t[i];
        fused += std::remainder(y1 - y0, 360.0);
        // Rate about down of body rates (x, y, z): third row of C.
        const double down = -std::sin(p) * w[0][i] + std::sin(r) * std::cos(p) * w[1][i] + std::cos(r) * std::cos(p) * w[2][i];
        gyro += down * (t[i] - t[i - 1]) / kRad;
    }
    std::printf("HEADING fused_turn=%.1f gyro_turn=%.1f seconds=%.1f\n", fused, gyro, last - first);
}

// The fused angles every `every` seconds of the axis `t`.
void print_dump(const std::vector<double>& t, const FusionOutput& out, double every) {
    const std::vector<double>* angles[3] = {nullptr, nullptr, nullptr};
    for (const Channel& ch : out.channels)
        for (std::size_t k = 0; k < 3; ++k)
            if (ch.name == std::array{"fused_roll", "fused_pitch", "fused_yaw"}[k]) angles[k] = &ch.values;
    auto angle = [&](std::size_t k, std::size_t i) {
        return angles[k] && i < angles[k]->size() ? (*angles[k])[i] : kNaN;
    };
    // Steps counted from the first stamp, not summed, so that 0.1 s steps
    // land on the 0.3 s row and not the one after.
    const double slack = 1e-6 * every;
    double first = kNaN, step = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!std::isfinite(t[i])) continue;
        if (std::isnan(first)) first = t[i];
        if (t[i] < first + step * every - slack) continue;
        std::printf("DUMP %.3f %.3f %.3f %.3f\n", t[i], angle(0, i), angle(1, i), angle(2, i));
        step = std::floor((t[i] - first + slack) / every) + 1;
    }
}

} // namespace

int fusion_main(Args args) {
    std::string path;
    std::optional<FusionMode> mode;
    std::vector<std::pair<std::string, InputRef>> inputs;
    double dump_every = 0;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--dump-every") {
            const auto value = args.value();
            dump_every = value ? std::strtod(std::string(*value).c_str(), nullptr) : 0.0;
            if (!(dump_every > 0) || !std::isfinite(dump_every)) return usage("fusion: --dump-every SECONDS (> 0)");
        } else if (a == "--input") {
            const auto value = args.value();
            if (!value) return usage("fusion: --input KEY=CHANNEL[*MULT]");
            const std::string v(*value);
            const auto eq = v.find('='), star = v.find('*');
            if (eq == std::string::npos) return usage("fusion: --input KEY=CHANNEL[*MULT]");
            const std::string name = v.substr(eq + 1, star == std::string::npos ? std::string::npos : star - eq - 1);
            const double mult = star == std::string::npos ? 1.0 : std::strtod(v.c_str() + star + 1, nullptr);
            inputs.push_back({v.substr(0, eq), InputRef{name, mult}});
        } else if (a == "--mode") {
            const auto v = args.value();
            if (v == "mono") mode = FusionMode::MonoAntenna;
            else if (v == "navigation") mode = FusionMode::Navigation;
            else if (v == "orientation") mode = FusionMode::Orientation;
            else return usage("fusion: --mode mono|navigation|orientation");
        } else if (a.substr(0, 2) == "--") {
            return usage("fusion: unknown option " + std::string(a));
        } else if (path.empty()) {
            path = a;
        } else {
            return usage("fusion: one FILE only");
        }
    }
    if (path.empty()) return usage("fusion needs a recording");

    const auto t_load = Clock::now();
    auto loaded = load_file(path, ImportScope::RecordingsAndVideos);
    const double load_ms = ms_since(t_load);
    if (!loaded) {
        std::printf("ERR %s\n", loaded.error().en.c_str());
        return 1;
    }
    const Dataset& ds = loaded->dataset;
    FusionConfig config = FusionConfig::for_recording(ds);
    if (mode) config.mode = *mode;
    static const std::pair<const char*, InputRef FusionConfig::*> kKeys[] = {
        {"ax", &FusionConfig::ax},           {"ay", &FusionConfig::ay},
        {"az", &FusionConfig::az},           {"wx", &FusionConfig::wx},
        {"wy", &FusionConfig::wy},           {"wz", &FusionConfig::wz},
        {"gps_lat", &FusionConfig::gps_lat}, {"gps_lon", &FusionConfig::gps_lon},
        {"gps_alt", &FusionConfig::gps_alt}, {"gps_speed", &FusionConfig::gps_speed},
        {"gps_course", &FusionConfig::gps_course}};
    for (const auto& [key, input] : inputs) {
        const auto it = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const auto& k) { return key == k.first; });
        if (it == std::end(kKeys)) return usage("fusion: unknown input " + key);
        config.*(it->second) = input;
    }

    double payload = double(ds.time.size());
    for (const Channel& ch : ds.channels) payload += double(ch.values.size());
    const double payload_mb = payload * 8.0 / 1048576.0;

    const std::size_t samples = fusion_axis(ds, config).size();
    const double ref_ms = reference_ms(samples);
    reset_peak_rss();
    const double rss_before = status_kb("VmRSS");
    const auto t_run = Clock::now();
    const FusionOutput out = run_fusion(ds, config);
    const double run_ms = ms_since(t_run);
    const double run_mb = std::max(0.0, status_kb("VmHWM") - rss_before) / 1024.0;

    if (out.channels.empty()) {
        std::printf("EMPTY %s\n", out.empty_reason ? out.empty_reason->en.c_str() : "no channel");
        return 0;
    }
    for (const Channel& ch : out.channels) print_channel(ch);
    const char* mode_name = config.mode == FusionMode::MonoAntenna  ? "MonoAntenna"
                            : config.mode == FusionMode::Navigation ? "Navigation"
                                                                    : "Orientation";
    std::printf("%s mode=%s channels=%zu samples=%zu load_ms=%.0f ref_ms=%.1f ms=%.1f payload_mb=%.1f "
                "run_mb=%.1f\n",
                out.fault ? "UNTRUSTED" : "OK", mode_name, out.channels.size(), samples, load_ms, ref_ms, run_ms, payload_mb, run_mb);
    if (!inputs.empty()) print_heading(ds, config, out);
    if (dump_every > 0) print_dump(fusion_axis(ds, config), out, dump_every);
    std::optional<Msg> said = out.fault;
    fusion_join(said, out.note);
    if (said) std::printf("NOTE %s\n", said->en.c_str());
    return 0;
}

} // namespace vorn::dev
