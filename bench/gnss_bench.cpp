// A day of a busy reference station as Compact RINEX 3 in gzip (2,880 epochs
// at 30 s, 40 satellites, 18 observation types), all in one process.
// Counters: decode_ratio = Compact RINEX decoding time / zlib inflating time
// of the same file (goal ≤ 8), read_ratio = observation reading time of the
// decoded text / that inflating time (goal ≤ 4), and the decoder's output
// speed in MB/s of RINEX text.
//
//   build/bench/gnss_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>

#include <zlib.h>

#include "../tests/support/crinex_writer.h"
#include "core/gnss/archive.h"
#include "core/gnss/crinex.h"
#include "core/gnss/rinex_obs.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace crx = vorn::test::crx;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Smooth ranges, phases, Doppler and strengths with a little noise, as a
// receiver tracking 40 satellites of three systems would write them.
std::string day_crx3() {
    const std::vector<std::string> types = {"C1C", "L1C", "D1C", "S1C", "C1W", "S1W", "C2W", "L2W", "D2W",
                                            "S2W", "C2L", "L2L", "D2L", "S2L", "C5Q", "L5Q", "D5Q", "S5Q"};
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<crx::Epoch> epochs;
    epochs.reserve(2880);
    for (int e = 0; e < 2880; ++e) {
        crx::Epoch ep;
        ep.hour = e / 120;
        ep.minute = (e / 2) % 60;
        ep.second = 30.0 * (e % 2);
        ep.clock = std::int64_t(e) * 17;
        for (int s = 0; s < 40; ++s) {
            const char sys = s < 20 ? 'G' : s < 32 ? 'E' : 'C';
            crx::Sat sat{fmt::format("{}{:02}", sys, s % 20 + 1), {}};
            const double phase = 0.0002 * e + s;
            const double range = 22e6 + 3e6 * std::sin(phase);  // metres
            const double rate = 3e6 * 0.0002 / 30 * std::cos(phase);
            for (std::size_t k = 0; k < types.size(); ++k) {
                double v = 0;
                switch (types[k][0]) {
                case 'C': v = range + 0.5 * noise(rng) + double(k); break;
                case 'L': v = range / 0.19 + 0.01 * noise(rng); break;
                case 'D': v = -rate / 0.19 + 0.05 * noise(rng); break;
                default: v = 45 + 5 * std::sin(phase) + std::round(noise(rng)); break;
                }
                sat.values.push_back(std::llround(v * 1000));
            }
            ep.sats.push_back(std::move(sat));
        }
        epochs.push_back(std::move(ep));
    }
    return crx::encode(3, types, epochs, true).crx;
}

std::string gzip(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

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
    state.counters["decode_ratio"] = inflate_s > 0 ? decode_s / inflate_s : 0;
    state.counters["read_ratio"] = inflate_s > 0 ? read_s / inflate_s : 0;
    state.counters["decode_MB_s"] = decode_s > 0 ? double(rnx_bytes) * n / decode_s / 1e6 : 0;
}
BENCHMARK(BM_GnssDay)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
