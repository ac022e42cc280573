// Reading a long OpenF1 car-data answer (400,000 records, the
// shape the service sends), against reading the same bytes into the generic
// value tree as a baseline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/docs/openf1_doc.h"
#include "core/json/buffered_value.h"

namespace {

using namespace vorn;

// The text is built on the first call and then shared, so both benchmarks read the same bytes, and
// building it falls outside the timed loops.
const std::string& car_data_answer() {
    static const std::string text = [] {
        std::string s = "[";
        // A record takes at most 174 bytes with its separator, so 400,000 of them stay under 70
        // MB: the 80 MiB reserved here spare the string from regrowing, and buf has room for each.
        s.reserve(80u << 20);
        char buf[320];
        for (int k = 0; k < 400000; ++k) {
            // Records are 270 ms apart; k = 1000 gives 270,000 ms, written 13:04:30.000. The
            // minutes wrap at 60 while the hour stays 13, so the clock starts over after an hour.
            const int ms = k * 270;
            const int n = std::snprintf(
                buf, sizeof buf,
                "%s{\"brake\":%d,\"date\":\"2023-09-03T13:%02d:%02d.%03d000+00:00\",\"driver_number\":1,"
                "\"drs\":%s,\"meeting_key\":1219,\"n_gear\":%d,\"rpm\":%d,\"session_key\":9161,\"speed\":%d,"
                "\"throttle\":%d}",
                k ? ",\n" : "", k % 7 == 0 ? 100 : 0, (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000,
                k % 5 == 0 ? "null" : "12", 1 + k % 8, 9000 + (k * 37) % 3000, 80 + (k * 13) % 260, (k * 11) % 101);
            s.append(buf, static_cast<std::size_t>(n));
        }
        s += "]";
        return s;
    }();
    return text;
}

void BM_OpenF1CarData(benchmark::State& state) {
    const std::string& text = car_data_answer();
    for (auto _ : state) {
        auto v = openf1::deserialize_openf1_car_data(text);
        if (!v.ok() || v.value().size() != 400000) state.SkipWithError("car data did not read");
        // Keeps the parsed result from being optimised away; v is destroyed inside the loop, so
        // freeing it is timed too.
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OpenF1CarData)->Unit(benchmark::kMillisecond);

void BM_GenericTreeBaseline(benchmark::State& state) {
    const std::string& text = car_data_answer();
    for (auto _ : state) {
        auto v = json::value_from_bytes(text);
        if (!v.ok()) state.SkipWithError("tree did not read");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GenericTreeBaseline)->Unit(benchmark::kMillisecond);

} // namespace
