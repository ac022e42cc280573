// Evaluating a computed channel over a long recording: one hour at 1 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <unordered_map>

#include "core/formula/computed_channels.h"
#include "core/formula/formula_eval.h"

namespace {

// One hour: 3,600 s × 1,000 samples per second.
constexpr std::size_t kSamples = 3'600'000;
// Ten operations: * + / - sqrt abs - * + max
constexpr const char* kFormula = "(a * 2.5 + b) / 3.6 - sqrt(abs(a - b)) * 0.5 + max(a, b)";
// Must follow any edit of kFormula: it is only multiplied into ops_per_s, and nothing checks it
// against the expression.
constexpr double kOperations = 10;

vorn::Dataset hour_recording() {
    vorn::Dataset ds;
    ds.time.resize(kSamples);
    ds.channels.resize(2);
    for (std::size_t k = 0; k < 2; ++k) {
        // Gives the names "a" and "b", the ones kFormula refers to.
        ds.channels[k].name.assign(1, static_cast<char>('a' + k));
        ds.channels[k].values.resize(kSamples);
    }
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i) * 0.001;
        ds.time[i] = t;
        ds.channels[0].values[i] = 100.0 + 50.0 * std::sin(t);
        ds.channels[1].values[i] = 3.0 * std::cos(0.5 * t);
    }
    return ds;
}

void BM_EvalTenOperations(benchmark::State& state) {
    const vorn::Dataset ds = hour_recording();
    // Parsed once outside the loop, so this benchmark times evaluation alone.
    auto parsed = vorn::parse_formula(kFormula, ds);
    if (!parsed) {
        state.SkipWithError("formula does not parse");
        return;
    }
    // Keys are channel indices in ds. The spans only view its vectors, so ds must outlive them and
    // stay unresized.
    const std::unordered_map<std::size_t, std::span<const double>> series{{0, ds.channels[0].values},
                                                                          {1, ds.channels[1].values}};
    const vorn::EvalContext ctx{ds.time, &series};
    for (auto _ : state) {
        vorn::EvalValue v = vorn::eval_expr(*parsed->expr, ctx);
        benchmark::DoNotOptimize(v.view().data());
    }
    // One iteration counts as 10 × 3,600,000 = 36 million operations.
    state.counters["ops_per_s"] =
        benchmark::Counter(kOperations * kSamples * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EvalTenOperations)->Unit(benchmark::kMillisecond);

// The whole recomputation: parsing, preparing the referenced channels, evaluating.
void BM_RecomputeTenOperations(benchmark::State& state) {
    vorn::Dataset ds = hour_recording();
    // The third channel gets a formula but no samples. ds is reused between iterations, so from
    // the second one on it already carries the earlier recomputation's state.
    ds.channels.emplace_back().formula.emplace(kFormula);
    for (auto _ : state) {
        auto order = vorn::recompute_virtual_channels(ds);
        benchmark::DoNotOptimize(order.data());
    }
    state.counters["ops_per_s"] =
        benchmark::Counter(kOperations * kSamples * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecomputeTenOperations)->Unit(benchmark::kMillisecond);

} // namespace
