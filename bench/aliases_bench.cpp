// Alias resolution runs again at every keystroke in a target field of the
// aliases dialog: 10 aliases on a one-hour, 40-channel, 100 Hz recording must
// resolve in under 10 ms. The baseline is the bare work of the pass, the same
// 10 channels scaled into buffers already owned; the first pass (fresh
// memory, first-touch page faults) is shown for comparison.
//
//   build/bench/aliases_bench
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/aliases.h"

namespace {

constexpr std::size_t kSamples = 360'000;  // one hour at 100 Hz
constexpr std::size_t kChannels = 40;
constexpr std::size_t kAliases = 10;

vorn::Dataset hour_recording() {
    vorn::Dataset ds;
    ds.time.resize(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) ds.time[i] = double(i) * 0.01;
    for (std::size_t c = 0; c < kChannels; ++c) {
        vorn::Channel ch;
        ch.name = "ch" + std::to_string(c);
        ch.values.resize(kSamples);
        for (std::size_t i = 0; i < kSamples; ++i) ch.values[i] = std::sin(double(i) * 1e-3 * double(c + 1));
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

// Page faults so far: what a pass costs beyond its arithmetic on a machine
// where the first touch of a page is slow.
double minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_minflt);
}

// Each alias: a candidate the recording lacks, then one it holds.
std::vector<vorn::AliasConfig> ten_aliases() {
    std::vector<vorn::AliasConfig> out;
    for (std::size_t a = 0; a < kAliases; ++a)
        out.push_back({"alias_" + std::to_string(a),
                       {{"absent_" + std::to_string(a), 1, 0}, {"ch" + std::to_string(a * 4), 2.0, 1.0}}});
    return out;
}

void BM_AliasesAgainAfterAnEdit(benchmark::State& state) {
    vorn::Dataset ds = hour_recording();
    const std::vector<vorn::AliasConfig> aliases = ten_aliases();
    std::vector<std::string> made = vorn::rebuild_alias_channels(ds, aliases, {});
    const double faults = minor_faults();
    for (auto _ : state) {
        made = vorn::rebuild_alias_channels(ds, aliases, made);
        benchmark::DoNotOptimize(ds.channels.back().values.data());
    }
    state.counters["faults"] = benchmark::Counter(minor_faults() - faults, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AliasesAgainAfterAnEdit)->Unit(benchmark::kMillisecond);

void BM_AliasesFirstPass(benchmark::State& state) {
    vorn::Dataset ds = hour_recording();
    const std::vector<vorn::AliasConfig> aliases = ten_aliases();
    const double faults = minor_faults();
    for (auto _ : state) {
        std::vector<std::string> made = vorn::rebuild_alias_channels(ds, aliases, {});
        benchmark::DoNotOptimize(ds.channels.back().values.data());
        state.PauseTiming();
        vorn::rebuild_alias_channels(ds, {}, made);  // back to the recording as read
        state.ResumeTiming();
    }
    state.counters["faults"] = benchmark::Counter(minor_faults() - faults, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AliasesFirstPass)->Unit(benchmark::kMillisecond);

void BM_BaselineScaleTenChannels(benchmark::State& state) {
    const vorn::Dataset ds = hour_recording();
    std::vector<std::vector<double>> out(kAliases, std::vector<double>(kSamples));
    for (auto _ : state) {
        for (std::size_t a = 0; a < kAliases; ++a) {
            const std::vector<double>& src = ds.channels[a * 4].values;
            for (std::size_t i = 0; i < kSamples; ++i) out[a][i] = src[i] * 2.0 + 1.0;
        }
        benchmark::DoNotOptimize(out.back().data());
    }
}
BENCHMARK(BM_BaselineScaleTenChannels)->Unit(benchmark::kMillisecond);

} // namespace
