// A day of a busy reference station as Compact RINEX 3 in gzip (2,880 epochs
// at 30 s, 40 satellites, 18 observation types), all in one process.
// Counters: decode_ratio = Compact RINEX decoding time / zlib inflating time
// of the same file (goal ≤ 8), read_ratio = observation reading time of the
// decoded text / that inflating time (goal ≤ 4), and the decoder's output
// speed in MB/s of RINEX text.
//
// The base's single-point solution, on a generated static base given as
// gzip-compressed RINEX 3: solve_ratio = solving time of its epochs / zlib
// inflating time of the file (goal ≤ 4), for ten minutes at 1 Hz (GPS and
// Galileo) and for a day at 30 s (2,880 epochs, 10 GPS satellites). The
// base-error job on that day served by a loopback server: model_ratio = the
// work after the solve (reference, east-north-up, outliers, smoothing) / the
// solve (goal ≤ 0.25).
//
//   build/bench/gnss_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "../tests/support/crinex_writer.h"
#include "../tests/support/gnss_sim.h"
#include "../tests/support/stub_server.h"
#include "core/gnss/archive.h"
#include "core/gnss/crinex.h"
#include "core/gnss/rinex_nav.h"
#include "core/gnss/rinex_obs.h"
#include "core/gnss/rtk_job.h"
#include "core/gnss/spp.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace crx = vorn::test::crx;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Smooth ranges, phases, Doppler and strengths with a little noise, as a
// receiver tracking 40 satellites of three systems would write them.
std::string day_crx3() {
    // The first letter of each code selects the formula in the switch below; a code starting with
    // another letter than C, L or D is generated as a signal strength.
    const std::vector<std::string> types = {"C1C", "L1C", "D1C", "S1C", "C1W", "S1W", "C2W", "L2W", "D2W",
                                            "S2W", "C2L", "L2L", "D2L", "S2L", "C5Q", "L5Q", "D5Q", "S5Q"};
    // The fixed seed repeats the same noise on each run with a given standard library, so the
    // ratios compare like with like.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<crx::Epoch> epochs;
    epochs.reserve(2880);
    for (int e = 0; e < 2880; ++e) {
        crx::Epoch ep;
        // There are 120 epochs in an hour and two in a minute. The last one, e = 2879, becomes
        // 23:59:30.
        ep.hour = e / 120;
        ep.minute = (e / 2) % 60;
        ep.second = 30.0 * (e % 2);
        ep.clock = std::int64_t(e) * 17;
        for (int s = 0; s < 40; ++s) {
            // Gives 20 G, 12 E and 8 C satellites. Numbers restart only at s = 20, so the lists
            // run G01 to G20, E01 to E12 and C13 to C20, with no identifier used twice.
            const char sys = s < 20 ? 'G' : s < 32 ? 'E' : 'C';
            crx::Sat sat{fmt::format("{}{:02}", sys, s % 20 + 1), {}};
            const double phase = 0.0002 * e + s;
            const double range = 22e6 + 3e6 * std::sin(phase);  // metres
            // The time derivative of range: phase advances 0.0002 per 30 s epoch. Doppler takes it
            // with the opposite sign, so it is positive while the satellite approaches.
            const double rate = 3e6 * 0.0002 / 30 * std::cos(phase);
            for (std::size_t k = 0; k < types.size(); ++k) {
                double v = 0;
                switch (types[k][0]) {
                // Adding k shifts each code by its own number of metres, so the code columns of
                // one satellite are not copies of each other.
                case 'C': v = range + 0.5 * noise(rng) + double(k); break;
                case 'L': v = range / 0.19 + 0.01 * noise(rng); break;
                case 'D': v = -rate / 0.19 + 0.05 * noise(rng); break;
                default: v = 45 + 5 * std::sin(phase) + std::round(noise(rng)); break;
                }
                // Values are kept as whole thousandths, the three decimals of a RINEX observation
                // field.
                sat.values.push_back(std::llround(v * 1000));
            }
            ep.sats.push_back(std::move(sat));
        }
        epochs.push_back(std::move(ep));
    }
    return crx::encode(3, types, epochs, true).crx;
}

using vorn::test::gnss_sim::gzip;

// Chains three stages, each working on the previous one's output and each with its own timer.
// Inflating is the yardstick for the other two, so both ratios depend less on the machine than the
// milliseconds do.
void BM_GnssDay(benchmark::State& state) {
    const std::string gz = gzip(day_crx3());
    double inflate_s = 0, decode_s = 0, read_s = 0;
    std::size_t rnx_bytes = 0, crx_bytes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto crx_text = vorn::gnss::gunzip_bytes(gz);
        inflate_s += seconds_since(t0);
        if (!crx_text) {
            state.SkipWithError("inflate failed");
            return;
        }
        crx_bytes = crx_text->size();
        t0 = Clock::now();
        auto rnx = vorn::gnss::decode_crinex_v3(*crx_text);
        decode_s += seconds_since(t0);
        if (!rnx) {
            state.SkipWithError("decode failed");
            return;
        }
        rnx_bytes = rnx->size();
        t0 = Clock::now();
        // The huge time bounds let every epoch through, so the whole day is read and the count can
        // be checked against 2,880.
        auto obs = vorn::gnss::parse_rinex_obs(*rnx, -1e300, 1e300);
        read_s += seconds_since(t0);
        if (!obs || obs->epochs.size() != 2880) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(obs);
    }
    const double n = double(state.iterations());
    state.counters["gz_MB"] = double(gz.size()) / 1e6;
    state.counters["crx_MB"] = double(crx_bytes) / 1e6;
    state.counters["rnx_MB"] = double(rnx_bytes) / 1e6;
    state.counters["inflate_ms"] = inflate_s / n * 1e3;
    state.counters["decode_ms"] = decode_s / n * 1e3;
    state.counters["read_ms"] = read_s / n * 1e3;
    // Both sums cover the same iterations, so the count cancels out.
    state.counters["decode_ratio"] = inflate_s > 0 ? decode_s / inflate_s : 0;
    state.counters["read_ratio"] = inflate_s > 0 ? read_s / inflate_s : 0;
    state.counters["decode_MB_s"] = decode_s > 0 ? double(rnx_bytes) * n / decode_s / 1e6 : 0;
}
BENCHMARK(BM_GnssDay)->Iterations(3)->Unit(benchmark::kMillisecond);

namespace sim = vorn::test::gnss_sim;

// rx is the position the observations are simulated from. The one passed on for the observation
// file is deliberately different.
struct SppFiles {
    std::string obs_gz, nav;
    sim::Vec3 rx;
};

// A static base over `count` epochs `step` seconds apart from 2024-03-10
// 00:00, seeing the `max_sats` highest satellites, with ephemerides every two
// hours; `galileo` Galileo lines per epoch.
SppFiles spp_files(int count, double step, std::size_t max_sats, int galileo) {
    const double t0 = 1710028800.0;
    const sim::Vec3 rx = sim::geodetic_to_ecef(48.7, 2.2, 160);
    const std::vector<sim::Sat> base = sim::constellation(t0);
    std::vector<sim::Sat> nav;
    // One set of ephemerides every two hours, plus two so that the last epochs still have a near
    // one: a day gives 12 + 2 = 14 sets, ten minutes give 0 + 2 = 2.
    const int toes = int(count * step / 7200) + 2;
    for (int k = 0; k < toes; ++k)
        for (const sim::Sat& s : base) {
            // The same orbit from each reference time: the mean anomaly follows.
            sim::Sat m = s;
            // Mean motion is the square root of mu / a³ plus a correction. The ephemeris stores
            // the square root of a, hence the sixth power.
            const double n = std::sqrt(sim::kMu / std::pow(s.eph.sqrt_a, 6)) + s.eph.delta_n;
            m.eph.toe = m.eph.toc = t0 + 7200.0 * k;
            // Advances the anomaly by the angle covered since the first reference time, then wraps
            // it to within ±π.
            m.eph.m0 = sim::nav_round(std::remainder(s.eph.m0 + n * 7200.0 * k, 2 * M_PI));
            nav.push_back(m);
        }
    std::vector<sim::Epoch> epochs;
    for (int i = 0; i < count; ++i) {
        const double t = t0 + step * i;
        // Picks the nearest reference time, at most an hour away. At 30 s steps, i = 119 still
        // uses set 0, while i = 120 is 0.5 and rounds up to set 1.
        const int k = std::clamp(int(std::lround(step * i / 7200)), 0, toes - 1);
        std::vector<std::pair<double, sim::Sat>> seen;
        for (std::size_t s = 0; s < base.size(); ++s) {
            // nav holds one block of base.size() satellites per reference time, in the order of
            // base; changing the loops that fill it would break this index.
            const sim::Sat& sat = nav[std::size_t(k) * base.size() + s];
            const double el = sim::elevation_at(sat.eph, rx, t);
            // The elevation is stored negated so that the ascending sort puts the highest
            // satellite first. Those at 12° or lower are dropped.
            if (el > 12 * sim::kDeg) seen.push_back({-el, sat});
        }
        std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<sim::Sat> sats;
        for (std::size_t j = 0; j < std::min(max_sats, seen.size()); ++j) sats.push_back(seen[j].second);
        // Back to satellite number order once the highest max_sats have been chosen.
        std::sort(sats.begin(), sats.end(), [](const auto& a, const auto& b) { return a.prn < b.prn; });
        epochs.push_back(sim::observe(sats, rx, 1200.0 + 0.01 * i, t, galileo));
    }
    // The position passed to obs_file is about 1,245 m from rx, so a solver starting from it has a
    // real correction to find.
    return {gzip(sim::obs_file(epochs, sim::Vec3{rx[0] + 900, rx[1] - 700, rx[2] + 500})), sim::nav_file(nav), rx};
}

void run_spp(benchmark::State& state, const SppFiles& files, std::size_t epochs_expected) {
    // The navigation file is parsed once, outside the loop, and is in neither timer.
    auto table = vorn::gnss::parse_rinex_nav(files.nav);
    if (!table) {
        state.SkipWithError("navigation file unreadable");
        return;
    }
    double inflate_s = 0, solve_s = 0;
    std::size_t fixes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto text = vorn::gnss::gunzip_bytes(files.obs_gz);
        inflate_s += seconds_since(t0);
        if (!text) {
            state.SkipWithError("inflate failed");
            return;
        }
        auto obs = vorn::gnss::parse_rinex_obs(*text, -1e300, 1e300);
        // The approximate position is required because it is dereferenced below as the solver's
        // starting point. Reading the text falls between the two timers and counts in neither.
        if (!obs || obs->epochs.size() != epochs_expected || !obs->approx) {
            state.SkipWithError("read failed");
            return;
        }
        t0 = Clock::now();
        auto solved = vorn::gnss::solve_spp(obs->epochs, table.value(), *obs->approx);
        solve_s += seconds_since(t0);
        // The count of solutions from the last iteration, to compare with the number of epochs.
        fixes = solved.size();
        benchmark::DoNotOptimize(solved);
    }
    const double n = double(state.iterations());
    state.counters["gz_MB"] = double(files.obs_gz.size()) / 1e6;
    state.counters["fixes"] = double(fixes);
    state.counters["inflate_ms"] = inflate_s / n * 1e3;
    state.counters["solve_ms"] = solve_s / n * 1e3;
    state.counters["solve_ratio"] = inflate_s > 0 ? solve_s / inflate_s : 0;
}

void BM_SppTenMinutes(benchmark::State& state) {
    // Static, so the simulation runs once even if the library calls this function again. Up to 30
    // satellites per epoch, plus 8 Galileo lines.
    static const SppFiles files = spp_files(600, 1.0, 30, 8);
    run_spp(state, files, 600);
}
BENCHMARK(BM_SppTenMinutes)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SppDay(benchmark::State& state) {
    static const SppFiles files = spp_files(2880, 30.0, 10, 0);
    run_spp(state, files, 2880);
}
BENCHMARK(BM_SppDay)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RtkJobDay(benchmark::State& state) {
    static const SppFiles files = spp_files(2880, 30.0, 10, 0);
    namespace gnss = vorn::gnss;
    vorn::test::StubServer server;
    const std::string base = server.base_url();
    // Day 70 of 2024 is 10 March (31 + 29 + 10), the day spp_files generates. The file names, URLs
    // and session must all agree on it.
    const std::string obs = gnss::cors_file_name("abcd", 2024, 70, 'o');
    const std::string nav = gnss::brdc_file_name("BRDC00IGS_R", 2024, 70);
    gnss::GnssHosts hosts{};
    server.set(gnss::cors_url(hosts, "abcd", 2024, 70, obs), {200, {}, files.obs_gz});
    server.set(gnss::brdc_url(hosts, 2024, 70, nav), {200, {}, gzip(files.nav)});
    // Serves the true position, not the shifted one given to the observation file.
    server.set(gnss::coords_url(hosts, "abcd"),
               {200, {}, fmt::format("ITRF2014 POSITION (EPOCH 2024.0)\n X = {:.4f} m\n Y = {:.4f} m\n Z = {:.4f} m\n",
                                     files.rx[0], files.rx[1], files.rx[2])});
    // The download cache goes to a scratch home, never the user's.
    const std::string home = fmt::format("/tmp/vorn_gnss_bench_{}", ::getpid());
    ::setenv("HOME", home.c_str(), 1);
    // Created after HOME has been changed, so a cache path looked up now or later falls in the
    // scratch directory.
    gnss::GnssClient client;
    // All six hosts point at the loopback server, so the requests stay on this machine.
    client.hosts = {base, base, base, base, base, base};
    gnss::BaseStation station;
    station.id = "abcd";
    station.has_archive = true;
    station.network = gnss::BaseNetwork::NoaaCors;
    // The session lies within the one day served: 600 + 84,600 = 85,200 s out of 86,400.
    const gnss::RtkSession session{1710028800.0 + 600, 0, 86400 - 1800, 120, true};
    gnss::RtkTimings sum;
    std::uint64_t kept = 0;
    for (auto _ : state) {
        auto [tx, rx] = vorn::make_channel<gnss::RtkJobMessage>();
        auto r = gnss::rtk_download_and_solve(client, station, {}, session, tx, 1e10);
        if (!r) {
            state.SkipWithError(r.error().en.c_str());
            // Leaves the loop rather than the function, so the scratch directory is still removed.
            break;
        }
        kept = r->epochs_kept;
        // Uses the job's own timings, so the ratio leaves out the downloads even though the
        // library's iteration time includes them.
        sum.solve_ms += r->timings.solve_ms;
        sum.model_ms += r->timings.model_ms;
    }
    std::filesystem::remove_all(home);
    const double n = double(state.iterations());
    state.counters["epochs_kept"] = double(kept);
    state.counters["solve_ms"] = sum.solve_ms / n;
    state.counters["model_ms"] = sum.model_ms / n;
    state.counters["model_ratio"] = sum.solve_ms > 0 ? sum.model_ms / sum.solve_ms : 0;
}
BENCHMARK(BM_RtkJobDay)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
