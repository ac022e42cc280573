// Opening one hour of logger CSV (40 channels at 100 Hz, about 130 MB) and
// the QVR file saved from it, each as a whole process: every load is a child
// `vorn_load FILE` (the importer entry, as the program opens a file), timed
// from its start to its end, its peak memory and CPU time taken from the
// kernel's account of that child. Counters, all from one run:
//
//   csv_ms, qvr_ms           median of five loads of each (interleaved)
//   qvr_to_csv               qvr_ms / csv_ms   (target ≤ 0.5, goal ≤ 0.25)
//   csv_cores, qvr_cores     CPU time / wall time of the median load
//   payload_MiB              8 bytes per stored value plus the time axes
//   csv_peak_MiB, qvr_peak_MiB, and their ratio to the payload (target ≤ 1.2)
//   base_ms, base_peak_MiB   time and peak of a vorn_load that loads nothing
//   first_touch_ms           filling a buffer of the payload's size in fresh
//   second_touch_ms          memory, then filling it again (median of five):
//                            on some virtual machines the first is far slower
//   first_touch_huge_ms      the first fill again, huge pages asked for
//   faithful, max_rel_err    what `vorn_load --qvr` says of the saved file
//
//   build/bench/load_process_bench      (vorn_load must sit beside it)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/memory.h"
#include "platform/process.h"
#include "support/logger_csv_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 360'000;
constexpr int kChannels = 40;
constexpr int kRuns = 5;

struct ChildRun {
    double wall_ms = 0;
    double cpu_ms = 0;
    double peak_mib = 0;
    bool ok = false;
};

// Runs `argv` with its output thrown away and waits for it. fork, not
// posix_spawn: a child that shares the parent's memory until exec inherits
// the parent's peak memory in its own account; a forked one starts from the
// parent's current size, which is kept small (see base_peak_MiB).
ChildRun run_child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildRun run;
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid) return run;
    run.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    run.cpu_ms = ms(ru.ru_utime) + ms(ru.ru_stime);
    run.peak_mib = double(ru.ru_maxrss) / 1024.0;  // KiB on Linux
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

ChildRun median(std::vector<ChildRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const ChildRun& a, const ChildRun& b) { return a.wall_ms < b.wall_ms; });
    ChildRun m = runs[runs.size() / 2];
    for (const ChildRun& r : runs) m.peak_mib = std::max(m.peak_mib, r.peak_mib);  // the worst peak
    return m;
}

// Milliseconds to fill `n` doubles in memory the process has never touched,
// then to fill them again; `huge`: with huge pages asked for first.
std::pair<double, double> touch_ms(std::size_t n, bool huge) {
    std::unique_ptr<double[]> buf(new double[n]);  // left uninitialised: the fill is the first touch
    if (huge) vorn::platform::advise_huge_pages(buf.get(), n * sizeof(double));
    auto t0 = Clock::now();
    std::fill_n(buf.get(), n, 1.0);
    auto t1 = Clock::now();
    std::fill_n(buf.get(), n, 2.0);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(buf.get());
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(),
            std::chrono::duration<double, std::milli>(t2 - t1).count()};
}

// "key=value" out of `vorn_load --qvr`'s QVR line.
std::string field(const std::string& text, const std::string& key) {
    const auto at = text.find(" " + key + "=");
    if (at == std::string::npos) return "";
    const auto from = at + key.size() + 2;
    return text.substr(from, text.find_first_of(" \n", from) - from);
}

void BM_LoadWholeProcess(benchmark::State& state) {
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "vorn_load";
    const fs::path dir = fs::temp_directory_path() / fmt::format("vorn_load_process_bench_{}", ::getpid());
    fs::create_directories(dir);
    const std::string csv = (dir / "hour_40ch.csv").string();
    const std::string qvr = (dir / "hour_40ch.qvr").string();
    std::ofstream(csv, std::ios::binary) << vorn::bench::logger_csv_text(kRows, kChannels);

    auto saved = vorn::platform::run_capture({tool.string(), "--qvr", qvr, csv});
    if (!saved || saved->exit_code != 0 || !fs::exists(qvr)) {
        state.SkipWithError("vorn_load could not save the QVR file");
        fs::remove_all(dir);
        return;
    }
    const std::size_t payload_values = std::size_t(kRows) * kChannels + kRows;  // the values and the axis
    const double payload_mib = double(payload_values) * 8 / (1 << 20);

    for (auto _ : state) {
        run_child({tool.string(), csv});  // both files in the page cache
        run_child({tool.string(), qvr});
        std::vector<ChildRun> csv_runs, qvr_runs;
        for (int i = 0; i < kRuns; ++i) {
            csv_runs.push_back(run_child({tool.string(), csv}));
            qvr_runs.push_back(run_child({tool.string(), qvr}));
        }
        const ChildRun base = run_child({tool.string(), (dir / "none.csv").string()});
        // After the loads: the buffers would make this process, and so every
        // child forked from it, larger.
        std::vector<double> first, second, first_huge;
        for (int i = 0; i < kRuns; ++i) {
            const auto [a, b] = touch_ms(payload_values, false);
            first.push_back(a);
            second.push_back(b);
            first_huge.push_back(touch_ms(payload_values, true).first);
        }
        for (const ChildRun& r : csv_runs)
            if (!r.ok) state.SkipWithError("a CSV load failed");
        for (const ChildRun& r : qvr_runs)
            if (!r.ok) state.SkipWithError("a QVR load failed");
        const ChildRun c = median(csv_runs), q = median(qvr_runs);
        std::sort(first.begin(), first.end());
        std::sort(second.begin(), second.end());
        std::sort(first_huge.begin(), first_huge.end());
        state.counters["csv_ms"] = c.wall_ms;
        state.counters["qvr_ms"] = q.wall_ms;
        state.counters["qvr_to_csv"] = c.wall_ms > 0 ? q.wall_ms / c.wall_ms : 0;
        state.counters["csv_cores"] = c.wall_ms > 0 ? c.cpu_ms / c.wall_ms : 0;
        state.counters["qvr_cores"] = q.wall_ms > 0 ? q.cpu_ms / q.wall_ms : 0;
        state.counters["payload_MiB"] = payload_mib;
        state.counters["csv_peak_MiB"] = c.peak_mib;
        state.counters["qvr_peak_MiB"] = q.peak_mib;
        state.counters["csv_peak_ratio"] = c.peak_mib / payload_mib;
        state.counters["qvr_peak_ratio"] = q.peak_mib / payload_mib;
        state.counters["base_peak_MiB"] = base.peak_mib;
        state.counters["base_ms"] = base.wall_ms;
        state.counters["first_touch_ms"] = first[first.size() / 2];
        state.counters["second_touch_ms"] = second[second.size() / 2];
        state.counters["first_touch_huge_ms"] = first_huge[first_huge.size() / 2];
        state.counters["csv_MB"] = double(fs::file_size(csv)) / 1e6;
        state.counters["qvr_MB"] = double(fs::file_size(qvr)) / 1e6;
        state.counters["faithful"] = field(saved->out, "faithful") == "yes" ? 1 : 0;
        state.counters["max_rel_err"] = std::atof(field(saved->out, "max_rel_err").c_str());
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_LoadWholeProcess)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
