// The comparison panel's automatic alignment: 8 channel pairs, both
// recordings an hour long at 1 kHz. It runs on the UI thread when the
// crosshair is clicked. Goal: at most 50 ms. The baseline, in the same run,
// is one plain pass summing every sample of the 16 channels (what reading the
// data once costs).
//
//   build/bench/compare_align_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/compare_actions.h"

namespace {

using namespace vorn;

constexpr std::size_t kSamples = 3'600'000;  // 1 h at 1 kHz
constexpr int kChannels = 8;

Dataset hour_recording(double shift_s) {
    Dataset ds;
    ds.time.resize(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) ds.time[i] = static_cast<double>(i) * 1e-3;
    for (int c = 0; c < kChannels; ++c) {
        Channel ch;
        ch.name = "ch" + std::to_string(c);
        ch.values.resize(kSamples);
        const double f = 0.001 * (c + 1), g = 0.0037 * (c + 2);  // slow enough for the 12 s grid
        for (std::size_t i = 0; i < kSamples; ++i) {
            const double t = ds.time[i] + shift_s;
            ch.values[i] = std::sin(f * t) + 0.3 * std::sin(g * t + c);
        }
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

struct Fixture {
    Dataset loaded = hour_recording(0.0);
    CompareState compare;
    CompareSettings settings;
    std::vector<Lap> laps;
    std::vector<std::string> names;
    Fixture() {
        CompareFile f;
        f.recording = hour_recording(3.5);
        compare.files.push_back(std::move(f));
        compare.mode = true;
        toggle_compare_entry(compare, settings, EntrySource::Recording, 0, std::nullopt);
        toggle_compare_entry(compare, settings, EntrySource::File, 0, std::nullopt);
        for (int c = 0; c < kChannels; ++c) names.push_back("ch" + std::to_string(c));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_AlignEightPairs(benchmark::State& state) {
    Fixture& f = fixture();
    double offset = 0;
    for (auto _ : state) {
        const Result<Alignment> fit = align_compare_entry(f.compare, &f.loaded, f.laps, 1, f.names);
        if (!fit) {
            state.SkipWithError("no alignment");
            break;
        }
        offset = fit->offset_s;
        benchmark::ClobberMemory();
    }
    // The data are 3.5 s apart; the fit's fine step is 0.45 s.
    if (std::fabs(offset - 3.5) > 0.5) state.SkipWithError("the fit missed the 3.5 s shift");
    state.counters["offset_s"] = offset;
}
BENCHMARK(BM_AlignEightPairs)->Unit(benchmark::kMillisecond);

void BM_BaselineReadEverySample(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        double sum = 0;
        for (const Dataset* ds : {&f.loaded, &f.compare.files[0].recording})
            for (const Channel& ch : ds->channels)
                for (double v : ch.values) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BaselineReadEverySample)->Unit(benchmark::kMillisecond);

} // namespace
