// Loading a logger CSV: one hour at 100 Hz with 40 channels (360,000 rows,
// about 120 MB), generated once per run into the temporary folder. Reports
// MB/s (10^6 bytes) and the ratio of the load time to `wc -l` on the same
// file in the same run. Goal: ≥ 300 MB/s on one core.
//
// The recording's columns are as large as the file, in memory the process
// has never touched: on some virtual machines the first write to each fresh
// page costs far more than parsing it. BM_ReadCsvLogWarmHeap loads the same
// file once the allocator keeps and reuses its memory, which separates the
// reader's own speed from that machine cost.
//
//   build/bench/csv_load_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/import/logger_csv.h"
#include "support/logger_csv_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 360'000;
constexpr int kChannels = 40;

class LoggerFile {
public:
    LoggerFile() {
        path_ = (fs::temp_directory_path() / fmt::format("vorn_csv_bench_{}.csv", ::getpid())).string();
        const std::string text = vorn::bench::logger_csv_text(kRows, kChannels);
        std::ofstream(path_, std::ios::binary) << text;
        bytes_ = text.size();
        wc_seconds_ = time_wc_l();
    }
    ~LoggerFile() { fs::remove(path_); }

    const std::string& path() const { return path_; }
    std::size_t bytes() const { return bytes_; }
    double wc_seconds() const { return wc_seconds_; }

    // The best of three runs of `wc -l` on the file.
    double time_wc_l() const {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = Clock::now();
            FILE* p = ::popen(fmt::format("wc -l '{}'", path_).c_str(), "r");
            if (!p) return 0;
            char line[512];
            while (std::fgets(line, sizeof line, p)) {}
            ::pclose(p);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        return best;
    }

private:
    std::string path_;
    std::size_t bytes_ = 0;
    double wc_seconds_ = 0;
};

const LoggerFile& logger_file() {
    static LoggerFile file;
    return file;
}

void report(benchmark::State& state, const LoggerFile& f, double seconds) {
    const double per_load = seconds / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(f.bytes()) * std::int64_t(state.iterations()));
    state.counters["MB_per_s"] = double(f.bytes()) / per_load / 1e6;
    state.counters["file_MB"] = double(f.bytes()) / 1e6;
    state.counters["wc_l_ms"] = f.wc_seconds() * 1e3;
    state.counters["ratio_to_wc_l"] = f.wc_seconds() > 0 ? per_load / f.wc_seconds() : 0;
}

// threads: 1 = one core, 0 = every core.
void BM_ReadCsvLog(benchmark::State& state) {
    const LoggerFile& f = logger_file();
    const vorn::CsvReadOptions options{unsigned(state.range(0))};
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto ds = vorn::read_csv_log(f.path(), options);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        if (!ds || ds->time.size() != std::size_t(kRows) || ds->channels.size() != std::size_t(kChannels))
            state.SkipWithError("the generated file did not load whole");
        benchmark::DoNotOptimize(ds);
    }
    report(state, f, seconds);
}
BENCHMARK(BM_ReadCsvLog)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs after the cold loads: from here on freed memory stays in the heap.
void BM_ReadCsvLogWarmHeap(benchmark::State& state) {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
    ::mallopt(M_TRIM_THRESHOLD, -1);
#endif
    const LoggerFile& f = logger_file();
    { auto warm = vorn::read_csv_log(f.path(), vorn::CsvReadOptions{1}); }
    BM_ReadCsvLog(state);
}
BENCHMARK(BM_ReadCsvLogWarmHeap)->ArgName("threads")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WcL(benchmark::State& state) {
    const LoggerFile& f = logger_file();
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        FILE* p = ::popen(fmt::format("wc -l '{}'", f.path()).c_str(), "r");
        char line[512];
        while (p && std::fgets(line, sizeof line, p)) {}
        if (p) ::pclose(p);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    report(state, f, seconds);
}
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
