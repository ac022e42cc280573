// One OpenF1 car turned into a recording: a 60,000-row car-data answer and
// 60,000 positions, read from their bytes and converted (channels with their
// own time bases). Target: at most 150 ms for both answers together.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/import/openf1_car.h"

namespace {

using namespace vorn;

// Rows in each of the two answers. With the largest step used here (270 ms) the last row lies
// 16,199,730 ms after 13:00, which is 17:29:59.730. date_at never carries into the next day, so at
// that step the hour would pass 23 from row 146,667 on.
constexpr int kRows = 60000;

// Splits k * step_ms into clock fields counted from 13:00: row 1000 at 270 ms is 270,000 ms, so
// 13:04:30.000000. The fraction is the milliseconds followed by three fixed zeros.
std::string date_at(int k, int step_ms) {
    const int ms = k * step_ms;
    char buf[48];
    std::snprintf(buf, sizeof buf, "2024-09-01T%02d:%02d:%02d.%03d000+00:00", 13 + ms / 3600000, (ms / 60000) % 60,
                  (ms / 1000) % 60, ms % 1000);
    return buf;
}

const std::string& car_answer() {
    static const std::string text = [] {
        std::string s = "[";
        char buf[320];
        for (int k = 0; k < kRows; ++k) {
            // The comma goes before every row but the first, so the array ends without a stray
            // one. Row 5 gives brake 0, drs null, gear 6, rpm 9185, speed 145 and throttle 55;
            // every fifth row has the null.
            const int n = std::snprintf(buf, sizeof buf,
                                        "%s{\"brake\":%d,\"date\":\"%s\",\"driver_number\":16,\"drs\":%s,"
                                        "\"meeting_key\":1229,\"n_gear\":%d,\"rpm\":%d,\"session_key\":9590,"
                                        "\"speed\":%d,\"throttle\":%d}",
                                        k ? "," : "", k % 7 == 0 ? 100 : 0, date_at(k, 270).c_str(),
                                        k % 5 == 0 ? "null" : "12", 1 + k % 8, 9000 + (k * 37) % 3000,
                                        80 + (k * 13) % 260, (k * 11) % 101);
            s.append(buf, std::size_t(n));
        }
        return s + "]";
    }();
    return text;
}

const std::string& location_answer() {
    static const std::string text = [] {
        std::string s = "[";
        char buf[256];
        for (int k = 0; k < kRows; ++k) {
            // Positions step by 250 ms against 270 ms for the car data, so the two sets of dates
            // meet only every 6.75 s. Row 1 is x -4483, y -3471, z 101.
            const int n = std::snprintf(buf, sizeof buf,
                                        "%s{\"date\":\"%s\",\"driver_number\":16,\"meeting_key\":1229,"
                                        "\"session_key\":9590,\"x\":%d,\"y\":%d,\"z\":%d}",
                                        k ? "," : "", date_at(k, 250).c_str(), (k * 17) % 9000 - 4500,
                                        (k * 29) % 7000 - 3500, 100 + k % 20);
            s.append(buf, std::size_t(n));
        }
        return s + "]";
    }();
    return text;
}

void BM_OpenF1CarToRecording(benchmark::State& state) {
    // Both texts are built before the loop, which leaves their generation out of the timing.
    const std::string& car = car_answer();
    const std::string& loc = location_answer();
    openf1::Session session;
    // The same session and driver numbers as those written into every generated row.
    session.session_key = 9590;
    openf1::Driver driver;
    driver.driver_number = 16;
    for (auto _ : state) {
        auto c = net::parse_openf1_car_data(car);
        auto l = net::parse_openf1_locations(loc);
        if (!c || !l) {
            state.SkipWithError("unreadable answer");
            return;
        }
        auto r = openf1_to_dataset(session, driver, *c, *l);
        if (!r) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(r->dataset.channels.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(car.size() + loc.size()));
}
BENCHMARK(BM_OpenF1CarToRecording)->Unit(benchmark::kMillisecond);

} // namespace
