// Saving and reloading a QVR file against reading the same data as a logger
// CSV: one hour at 100 Hz with 40 channels. Counters, all from one run:
// reload_ratio = CSV load time / QVR load time of the same 40 channels (goal
// ≥ 10), size_ratio = QVR bytes / CSV bytes (goal ≤ 0.25), and save_speedup =
// time to build the file on one worker / on every processor, for the 40
// channels plus two 1 kHz channels with their own time bases.
//
//   build/bench/qvr_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/import/logger_csv.h"
#include "core/qvr/qvr_reader.h"
#include "core/qvr/qvr_writer.h"
#include "support/logger_csv_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 360'000;
constexpr int kChannels = 40;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string write_csv(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << vorn::bench::logger_csv_text(kRows, kChannels);
    return path.string();
}

void BM_QvrSaveReload(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path();
    const std::string csv = write_csv(dir / fmt::format("vorn_qvr_bench_{}.csv", ::getpid()));
    const std::string qvr = (dir / fmt::format("vorn_qvr_bench_{}.qvr", ::getpid())).string();
    auto loaded = vorn::read_csv_log(csv);
    if (!loaded) {
        state.SkipWithError("the generated CSV did not load");
        return;
    }
    const vorn::Dataset shared = *loaded;  // the same data as the CSV holds
    vorn::Dataset ds = std::move(*loaded);
    for (int k = 0; k < 2; ++k) {
        vorn::Channel fast;
        fast.name = fmt::format("fast{}", k);
        std::vector<double> t(std::size_t(kRows) * 10), v(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            t[i] = double(i) * 0.001;
            v[i] = std::round(1000 * std::sin(t[i] * (k + 3))) * 0.01;
        }
        fast.time = std::move(t);
        fast.values = std::move(v);
        ds.channels.push_back(std::move(fast));
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double csv_s = 0, qvr_s = 0, save1_s = 0, saveall_s = 0;
    std::uintmax_t qvr_bytes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto again = vorn::read_csv_log(csv);
        csv_s += seconds_since(t0);
        benchmark::DoNotOptimize(again);
        t0 = Clock::now();
        auto one = vorn::build_qvr_bytes(ds, std::nullopt, {}, std::nullopt, 1);
        save1_s += seconds_since(t0);
        benchmark::DoNotOptimize(one);
        t0 = Clock::now();
        auto all = vorn::build_qvr_bytes(ds, std::nullopt, {}, std::nullopt, 0);
        saveall_s += seconds_since(t0);
        benchmark::DoNotOptimize(all);
        auto saved = vorn::write_qvr_file(qvr, shared, vorn::LapConfig{}, {}, std::nullopt);
        if (!saved) state.SkipWithError("save failed");
        t0 = Clock::now();
        auto back = vorn::read_qvr_file(qvr);
        qvr_s += seconds_since(t0);
        if (!back || back->recording.channels.size() != shared.channels.size()) state.SkipWithError("reload failed");
        qvr_bytes = fs::file_size(qvr);
    }
    state.counters["csv_MB"] = double(fs::file_size(csv)) / 1e6;
    state.counters["qvr_MB"] = double(qvr_bytes) / 1e6;
    state.counters["size_ratio"] = double(qvr_bytes) / double(fs::file_size(csv));
    state.counters["reload_ratio"] = qvr_s > 0 ? csv_s / qvr_s : 0;
    state.counters["save_speedup"] = saveall_s > 0 ? save1_s / saveall_s : 0;
    state.counters["workers"] = cores;
    state.counters["csv_load_ms"] = csv_s * 1e3;
    state.counters["qvr_load_ms"] = qvr_s * 1e3;
    state.counters["save_ms"] = saveall_s * 1e3;
    fs::remove(csv);
    fs::remove(qvr);
}
BENCHMARK(BM_QvrSaveReload)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
