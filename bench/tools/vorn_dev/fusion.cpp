// vorn_dev fusion: the fusion run of a recording without a window.
//   fusion FILE [--mode mono|navigation|orientation]
//     loads FILE as the program does, takes the settings a new recording
//     gets (the mode given, MonoAntenna by default) and runs the fusion.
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
//     cannot be read "ERR <message>" (exit 1).
#include <Eigen/Core>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common.h"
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

} // namespace

int fusion_main(Args args) {
    std::string path;
    std::optional<FusionMode> mode;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--mode") {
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
    std::printf("OK mode=%s channels=%zu samples=%zu load_ms=%.0f ref_ms=%.1f ms=%.1f payload_mb=%.1f "
                "run_mb=%.1f\n",
                mode_name, out.channels.size(), samples, load_ms, ref_ms, run_ms, payload_mb, run_mb);
    return 0;
}

} // namespace vorn::dev
