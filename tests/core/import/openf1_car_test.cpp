// One OpenF1 car as a recording: dates, channels and their time bases, laps,
// the label, and the downloads of one car and of a whole job (loopback stub).
#include "core/import/openf1_car.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/stub_server.h"

namespace vorn {
namespace {

using openf1::CarData;
using openf1::LapRow;
using openf1::LocRow;

// Session fixture shared by the tests. Its key 9590 comes back in the expected source text
// "OpenF1:9590:1" and in the stub paths, and its start date is the instant that at() and kT13
// count from, so these must change together.
openf1::Session monza() {
    openf1::Session s;
    s.session_key = 9590;
    s.session_name = "Race";
    s.circuit_short_name = "Monza";
    s.year = 2024;
    s.date_start = "2024-09-01T13:00:00+00:00";
    return s;
}

// Driver fixture. Number 1 is part of the stub paths and of the expected source text; tests that
// need another car copy this one and change its number or acronym.
openf1::Driver ver() {
    openf1::Driver d;
    d.driver_number = 1;
    d.full_name = "Max VERSTAPPEN";
    d.name_acronym = "VER";
    d.team_name = "Red Bull Racing";
    d.team_colour = "3671C6";
    return d;
}

// A date `s` seconds after 13:00:00 UTC.
std::string at(double s) {
    // Splits s into whole seconds and a fraction in microseconds: at(1.25) gives 13:00:01.250000
    // and at(100) gives 13:01:40.000000. The hour is fixed at 13, so s has to stay from 0 to under
    // 3600.
    const int whole = int(std::floor(s));
    return fmt::format("2024-09-01T13:{:02}:{:02}.{:06}+00:00", whole / 60, whole % 60,
                       int(std::lround((s - whole) * 1e6)));
}
constexpr double kT13 = 1725195600.0;  // 2024-09-01T13:00:00Z

// Fills the row by position: date, speed, throttle, brake, drs, gear, rpm. The produced channels
// come in another order, with gear and rpm ahead of drs, so the distinct values 8, 7 and 11000
// reveal a mix-up of fields.
CarData car(double s, double speed) {
    return {at(s), speed, 50.0, 0.0, 8.0, 7.0, 11000.0};
}

// Looks a channel up by name. The pointer borrows from ds and holds only while ds and its channel
// list stay as they are; nullptr means that no channel has the name.
const Channel* find(const Dataset& ds, const char* name) {
    auto i = ds.find_channel(name);
    return i ? &ds.channels[*i] : nullptr;
}

TEST(OpenF1Dates, Rfc3339) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> micros;
    };
    // Expected values are microseconds since 1970 with the offset subtracted: 02:00 at +02:00 and
    // 23:30 of the day before at -00:30 both give 0. Lower-case t and z and a space separator
    // pass; missing seconds, a bare decimal point, an offset without colon and trailing text do
    // not.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01t00:00:01.5z", 1'500'000},
        {"1970-01-01 00:00:00.1234569+00:00", 123'456},  // truncated, not rounded
        {"1970-01-01T02:00:00+02:00", 0},
        {"1969-12-31T23:30:00-00:30", 0},
        {"2024-02-29T12:00:00Z", std::int64_t(1709208000) * 1'000'000},
        {"2023-02-29T12:00:00Z", std::nullopt},
        {"2024-09-01T13:00:00", std::nullopt},  // the offset is required
        {"2024-09-01T13:00:00.Z", std::nullopt},
        {"2024-09-01T13:00Z", std::nullopt},
        {"2024-09-01T24:00:00Z", std::nullopt},
        {"2024-09-01T13:00:00+0200", std::nullopt},
        {"2024-09-01T13:00:00Z ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(parse_rfc3339_micros(k.text), k.micros) << k.text;
}

TEST(OpenF1ToDataset, ChannelsUnitsAndTimeBases) {
    const std::vector<CarData> cars = {car(1.0, 300), car(1.25, 301)};
    const std::vector<LocRow> locs = {{at(0.5), 10.0, 20.0, 1.0}, {at(1.5), 11.0, 21.0, 1.5}};
    // The car rows start at 1.0 s and the positions at 0.5 s, so the two sources have different
    // first dates and must be placed on one common zero.
    auto r = openf1_to_dataset(monza(), ver(), cars, locs);
    ASSERT_TRUE(r) << r.error().en;
    const Dataset& ds = r->dataset;
    EXPECT_DOUBLE_EQ(r->t0, kT13 + 0.5);  // the positions start first
    EXPECT_EQ(ds.start_utc, r->t0);
    EXPECT_EQ(ds.source, "OpenF1:9590:1");
    // The dataset's own axis is counted from t0 and reaches the latest sample of either source:
    // 1.5 - 0.5 = 1.
    EXPECT_EQ(ds.time, (std::vector<double>{0.0, 1.0}));
    struct Want {
        const char* name;
        const char* unit;  // empty: no calibration
        std::vector<double> time, values;
    };
    // Rows stand in the expected channel order, since they are compared by index. Car samples at
    // 1.0 and 1.25 s become 0.5 and 0.75 after t0, while the positions keep their own times 0 and
    // 1.
    const Want want[] = {
        {"speed", "km/h", {0.5, 0.75}, {300, 301}}, {"throttle", "%", {0.5, 0.75}, {50, 50}},
        {"brake", "%", {0.5, 0.75}, {0, 0}},        {"n_gear", "", {0.5, 0.75}, {7, 7}},
        {"rpm", "tr/min", {0.5, 0.75}, {11000, 11000}}, {"drs", "", {0.5, 0.75}, {8, 8}},
        {"pos_x", "", {0, 1}, {10, 11}},            {"pos_y", "", {0, 1}, {20, 21}},
        {"pos_z", "", {0, 1}, {1, 1.5}},
    };
    ASSERT_EQ(ds.channels.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const Channel& ch = ds.channels[i];
        EXPECT_EQ(ch.name, want[i].name);
        // A unit travels in a calibration of 1 and 0, which leaves the numbers as downloaded;
        // channels without a unit must have no calibration at all.
        if (*want[i].unit) EXPECT_EQ(ch.cal, (ChannelCal{1, 0, want[i].unit})) << ch.name;
        else EXPECT_FALSE(ch.cal) << ch.name;
        // Each channel has to carry its own time base, and this must stop the test before the
        // pointer-like accesses below read an absent one.
        ASSERT_TRUE(ch.time) << ch.name;
        ASSERT_EQ(ch.time->size(), want[i].time.size()) << ch.name;
        for (std::size_t k = 0; k < ch.time->size(); ++k) EXPECT_NEAR((*ch.time)[k], want[i].time[k], 1e-6) << ch.name;
        EXPECT_EQ(ch.values, want[i].values) << ch.name;
        EXPECT_EQ(ch.filter, Filter::none());
        EXPECT_FALSE(ch.is_virtual);
        EXPECT_FALSE(ch.formula);
    }
}

TEST(OpenF1ToDataset, RepeatedBackwardAndBrokenDatesAreDroppedPerChannel) {
    // Dates run 0, 1, 1, 0.5, 2. The second 1 repeats and 0.5 steps back, so 102 and 103 are
    // dropped, while 2 is later than the last kept date and stays.
    std::vector<CarData> cars = {car(0, 100), car(1, 101), car(1, 102), car(0.5, 103), car(2, 104)};
    cars.push_back({"not a date", 999.0, 1.0, 1.0, 1.0, 1.0, 1.0});
    cars.push_back({at(3), std::nullopt, 60.0, 0, 8, 7, 11000});  // no speed: speed skips it, the others keep it
    auto r = openf1_to_dataset(monza(), ver(), cars, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(find(r->dataset, "speed")->values, (std::vector<double>{100, 101, 104}));
    EXPECT_EQ(*find(r->dataset, "speed")->time, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(*find(r->dataset, "throttle")->time, (std::vector<double>{0, 1, 2, 3}));
    // The axis ends at the last sample of any channel: speed stops at 2 s, but throttle still has
    // one at 3 s.
    EXPECT_EQ(r->dataset.time.back(), 3.0);
    EXPECT_FALSE(find(r->dataset, "pos_x"));
}

TEST(OpenF1ToDataset, EdgeShapes) {
    // Positions alone: only the three position channels, t0 from the car dates too.
    std::vector<CarData> empty_values = {{at(0), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt}};
    // The car row has a date but no values. It yields no channel and yet sets t0 to 0 s, which is
    // why the positions land at 2 and 4 and not at 0 and 2.
    auto pos = openf1_to_dataset(monza(), ver(), empty_values, {{at(2), 1.0, 2.0, 3.0}, {at(4), 1.0, 2.0, 3.0}});
    ASSERT_TRUE(pos);
    ASSERT_EQ(pos->dataset.channels.size(), 3u);
    EXPECT_EQ(pos->dataset.channels[0].name, "pos_x");
    EXPECT_EQ(pos->dataset.channels[2].name, "pos_z");
    EXPECT_EQ(*pos->dataset.channels[0].time, (std::vector<double>{2, 4}));

    // One sample per channel: the axis still spans a little.
    auto one = openf1_to_dataset(monza(), ver(), {car(5, 200)}, {});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->dataset.time, (std::vector<double>{0.0, 0.000001}));

    struct Bad {
        const char* what;
        std::vector<CarData> cars;
        std::vector<LocRow> locs;
        const char* en;
        const char* fr;
    };
    // Two failures are kept apart: no row with a readable date, and readable dates whose rows hold
    // no value to build a channel from.
    const Bad bad[] = {
        {"nothing", {}, {}, "No time-stamped data for this driver.", "Aucune donnée horodatée pour ce pilote."},
        {"no parseable date", {{"13:00", 1.0}}, {{"yesterday", 1.0}}, "No time-stamped data for this driver.",
         "Aucune donnée horodatée pour ce pilote."},
        {"dates without values", empty_values, {{at(1)}}, "No usable channel for this driver.",
         "Aucun canal exploitable pour ce pilote."},
    };
    for (const Bad& b : bad) {
        auto r = openf1_to_dataset(monza(), ver(), b.cars, b.locs);
        ASSERT_FALSE(r) << b.what;
        // Msg takes the French text first, while the table lists the English one first.
        EXPECT_EQ(r.error(), (Msg{b.fr, b.en})) << b.what;
    }
}

TEST(OpenF1Laps, Table) {
    // Builds a lap row from number, duration and start in seconds. An empty start leaves the row
    // without a date, which is not the same as a start of 0.
    auto row = [](std::optional<std::int64_t> n, std::optional<double> dur, std::optional<double> start) {
        return LapRow{n, dur, start ? std::optional<std::string>(at(*start)) : std::nullopt};
    };
    const double t0 = kT13 + 10;  // rows are given in seconds after 13:00:00; the recording starts at 10 s
    struct Case {
        const char* what;
        std::vector<LapRow> rows;
        std::vector<Lap> laps;
    };
    // A lap ends where the next one starts, whatever its own duration says: starts 20 and 40
    // become 10 and 30, so the lap runs 10 to 30 although it lasted 10. Only the last lap uses its
    // duration, 180 - 10 + 70 = 240, cut at the recording's end. Laps left with no length, or
    // ending before 0, disappear.
    const Case cases[] = {
        {"consecutive laps, the last ending after its duration",
         {row(1, 90, 10), row(2, 80, 100), row(3, 70, 180)},
         {{1, 0, 90, false}, {2, 90, 170, false}, {3, 170, 240, false}}},
        {"a start before t0 starts at 0", {row(1, 95, 5), row(2, 50, 100)}, {{1, 0, 90, false}, {2, 90, 140, false}}},
        {"the next lap starts at the same instant", {row(4, 30, 50), row(5, 30, 50)}, {{5, 40, 70, false}}},
        {"no duration: the recording's end", {row(7, std::nullopt, 200)}, {{7, 190, 500, false}}},
        {"a duration past the end is cut", {row(7, 1000, 200)}, {{7, 190, 500, false}}},
        {"number 0, negative or missing is 1", {row(0, 10, 20), row(-3, 10, 40), row(std::nullopt, 10, 60)},
         {{1, 10, 30, false}, {1, 30, 50, false}, {1, 50, 60, false}}},
        {"rows are sorted by start, without a date skipped",
         {row(9, 10, 60), row(8, std::nullopt, std::nullopt), row(7, 10, 20)}, {{7, 10, 50, false}, {9, 50, 60, false}}},
        {"wholly before t0 is dropped", {row(1, 3, 2), row(2, 4, 5)}, {}},
    };
    for (const Case& k : cases) EXPECT_EQ(openf1_laps(k.rows, t0, 500), k.laps) << k.what;
}

TEST(OpenF1Label, AcronymOrNumber) {
    EXPECT_EQ(openf1_label(monza(), ver()), "VER \u2014 Monza 2024 Race");
    openf1::Driver anonymous = ver();
    // With an empty acronym the label falls back to "#" and the car number.
    anonymous.name_acronym.clear();
    EXPECT_EQ(openf1_label(monza(), anonymous), "#1 \u2014 Monza 2024 Race");
}

// Serves one car from a local stub. Each test gets a new server and client, so the request list
// starts empty and an answer replaced in one test does not reach the next.
class OpenF1Download : public ::testing::Test {
protected:
    void SetUp() override {
        // The two rows are 100 s apart, which makes the recording long enough for the lap served
        // below to end uncut. They hold only date and speed; doubled braces are how fmt prints a
        // single one.
        server.set("/v1/car_data?session_key=9590&driver_number=1",
                   {200, {}, fmt::format(R"([{{"date": "{}", "speed": 300}}, {{"date": "{}", "speed": 310}}])", at(0), at(100))});
        server.set("/v1/location?session_key=9590&driver_number=1",
                   {200, {}, fmt::format(R"([{{"date": "{}", "x": 1, "y": 2, "z": 3}}])", at(1))});
        server.set("/v1/laps?session_key=9590&driver_number=1",
                   {200, {}, fmt::format(R"([{{"lap_number": 1, "lap_duration": 40.5, "date_start": "{}"}}])", at(10))});
    }
    // Lists the requested paths with their queries, in the order the server reports them, so a
    // test can show both what was asked and what was not.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.path);
        return out;
    }
    test::StubServer server;
    // Has to stay below server: members are initialised in declaration order, and this initialiser
    // calls server.base_url().
    net::OpenF1Client client{server.base_url() + "/v1", std::nullopt, [](double) {}};
};

TEST_F(OpenF1Download, OneCarWithAndWithoutOptions) {
    // The two flags ask for positions and for laps, in that order. With both off, the comparison
    // of the whole path list proves that neither is requested.
    auto bare = load_openf1_driver(client, monza(), ver(), false, false);
    ASSERT_TRUE(bare) << bare.error().en;
    EXPECT_EQ(paths(), std::vector<std::string>{"/v1/car_data?session_key=9590&driver_number=1"});
    EXPECT_FALSE(bare->dataset.find_channel("pos_x"));
    EXPECT_TRUE(bare->laps.empty());
    EXPECT_EQ(bare->label, "VER \u2014 Monza 2024 Race");
    EXPECT_EQ(bare->source_kind, "OpenF1");
    EXPECT_EQ(bare->driver_name, "Max VERSTAPPEN");
    EXPECT_EQ(bare->team_name, "Red Bull Racing");
    EXPECT_EQ(bare->circuit, "Monza");
    EXPECT_EQ(bare->session_name, "Race");
    EXPECT_EQ(bare->session_date, "2024-09-01T13:00:00+00:00");
    EXPECT_DOUBLE_EQ(bare->start_unix, kT13);

    auto full = load_openf1_driver(client, monza(), ver(), true, true);
    ASSERT_TRUE(full) << full.error().en;
    EXPECT_TRUE(full->dataset.find_channel("pos_x"));
    // The lap starts 10 s after the first car sample and lasts 40.5 s, so it ends at 50.5, inside
    // the 100 s recording.
    EXPECT_EQ(full->laps, (std::vector<Lap>{{1, 10, 50.5, false}}));
}

TEST_F(OpenF1Download, AFailingLapsAnswerFailsTheCar) {
    // Replaces the answer SetUp gave for this path. The car data still loads, but laps were asked
    // for, so their failure fails the whole car instead of giving one without laps.
    server.set("/v1/laps?session_key=9590&driver_number=1", {500, {}, ""});
    auto r = load_openf1_driver(client, monza(), ver(), false, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().en, "OpenF1: HTTP 500 (rate limit? try again later)");
}

TEST_F(OpenF1Download, JobReportsEachCarThenDone) {
    openf1::Driver ham = ver();
    ham.driver_number = 44;
    ham.name_acronym = "HAM";  // nothing served for 44: a 404
    auto [tx, rx] = vorn::make_channel<F1DownloadMessage>();
    // The job owns the sending end. Joining before any read means that all messages are already
    // queued, so try_recv needs no waiting.
    std::thread job(openf1_download_job, client, monza(), std::vector<openf1::Driver>{ham, ver()}, false, false,
                    std::move(tx));
    job.join();
    // The car that fails is put first, to show that its error is reported as a message naming the
    // car and that the job then goes on to the next one.
    auto first = rx.try_recv();
    ASSERT_TRUE(first && std::holds_alternative<Msg>(*first));
    EXPECT_EQ(std::get<Msg>(*first),
              (Msg{"Voiture HAM : OpenF1 : HTTP 404 (limite de débit ? réessayez plus tard)",
                   "Car HAM: OpenF1: HTTP 404 (rate limit? try again later)"}));
    auto second = rx.try_recv();
    ASSERT_TRUE(second && std::holds_alternative<std::unique_ptr<OpenF1DriverData>>(*second));
    EXPECT_EQ(std::get<std::unique_ptr<OpenF1DriverData>>(*second)->label, "VER \u2014 Monza 2024 Race");
    auto third = rx.try_recv();
    // The closing message comes after the last car even though one of them failed.
    ASSERT_TRUE(third && std::holds_alternative<F1DownloadDone>(*third));
    // The sender was moved into the job, so it is gone once the thread has ended.
    EXPECT_TRUE(rx.disconnected());
}

TEST_F(OpenF1Download, JobStopsWhenNobodyListens) {
    auto [tx, rx] = vorn::make_channel<F1DownloadMessage>();
    { auto gone = std::move(rx); }
    // With both options off a car costs one request, so the number of requests equals the number
    // of cars tried.
    std::thread job(openf1_download_job, client, monza(), std::vector<openf1::Driver>{ver(), ver(), ver()}, false,
                    false, std::move(tx));
    job.join();
    EXPECT_EQ(server.requests().size(), 1u);  // the first car, then the failed send ends it
}

} // namespace
} // namespace vorn
