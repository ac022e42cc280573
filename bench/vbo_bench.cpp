// Reading a VBOX ".vbo" log: a 25 Hz, 33-column log of one hour as a VBOX
// Video HD2 writes it (GPS columns, then CAN channels in exponent notation),
// parsed from memory into columns, clock and GPS fixes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "tesk-vbo/vbo.h"

namespace {

// Builds the whole log as one string, which the benchmark then hands to the parser on every pass,
// so no disk access is timed. The text depends only on the row count, so runs stay comparable.
std::string make_log(int rows) {
    std::string t = "File created on 01/08/2025 @ 14:43:32\r\n\r\n[header]\r\n";
    static const char* const kNames[] = {"sats", "time", "lat", "long", "velocity", "heading", "height", "vert-vel",
                                         "Tsample", "solution_type", "avifileindex", "avitime"};
    std::string cols;
    // Both name lists and the values of a row must keep one order: 12 fixed columns, then 21 CAN
    // columns.
    for (const char* n : kNames) cols += std::string(n) + " ";
    for (int k = 0; k < 21; ++k) cols += fmt::format("Can_{} ", k);
    for (const char* n : kNames) t += std::string(n) + "\r\n";
    for (int k = 0; k < 21; ++k) t += fmt::format("Can_{}\r\n", k);
    t += "\r\n[channel units]\r\n";
    for (int k = 0; k < 22; ++k) t += k % 3 ? "(null)\r\n" : "bar\r\n";
    t += "\r\n[avi]\r\nrun_\r\nmp4\r\n\r\n[column names]\r\n" + cols + "\r\n\r\n[data]\r\n";
    for (int i = 0; i < rows; ++i) {
        // Seconds since midnight, split into hhmmss.sss below: row 100 gives 71017.68, written as
        // 194337.680.
        const double s = 19 * 3600 + 43 * 60 + 33.68 + i * 0.04;
        const int h = int(s / 3600), m = int(std::fmod(s, 3600) / 60);
        const double sec = s - h * 3600 - m * 60;
        // The last field grows by 40 per row, in step with the 0.04 s added to the clock.
        t += fmt::format("012 {:02}{:02}{:06.3f} +{:013.8f} +{:013.8f} {:07.3f} {:07.3f} +{:08.2f} -0000.00 0.040 01 0001 "
                         "{:09}",
                         h, m, sec, 2627.797 + i * 1e-5, 5279.386 + i * 1e-5, 58.4 + std::sin(i * 0.01) * 40,
                         std::fmod(i * 0.1, 360.0), 331.7, 31066 + i * 40);
        // Channel k swings k + 1 times as fast as channel 0, so the columns differ.
        for (int k = 0; k < 21; ++k) t += fmt::format(" {:+.6E}", std::sin(i * 0.001 * (k + 1)) * 1000);
        t += "\r\n";
    }
    return t;
}

void BM_ParseVboHour(benchmark::State& state) {
    // 90,000 rows, built before the loop so that only parsing is timed.
    const std::string text = make_log(25 * 3600);
    for (auto _ : state) {
        auto log = tesk::vbo::parse_vbo(text, "run.vbo");
        benchmark::DoNotOptimize(log);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ParseVboHour)->Unit(benchmark::kMillisecond);

} // namespace
