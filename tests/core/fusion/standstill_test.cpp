// When the car stands: never while it moves, for most of every stop, and
// not on a speed the receiver gives up on or wanders about.
#include <gtest/gtest.h>

#include <cmath>

#include "core/fusion/fusion_inputs.h"
#include "core/fusion/standstill.h"
#include "fusion_drive.h"
#include "scene_drive.h"

namespace vorn {
namespace {

using namespace test;

struct Inputs {
    std::array<std::vector<double>, 3> f, w;
    std::optional<std::vector<double>> speed, valid, lat, lon;
};

Inputs inputs_of(const Dataset& ds) {
    const FusionConfig cfg = FusionConfig::for_recording(ds);
    Inputs in;
    const InputRef* acc[3] = {&cfg.ax, &cfg.ay, &cfg.az};
    const InputRef* gyr[3] = {&cfg.wx, &cfg.wy, &cfg.wz};
    for (int k = 0; k < 3; ++k) {
        in.f[k] = *fusion_input_series(ds, *acc[k], Filter::none());
        in.w[k] = *fusion_input_series(ds, *gyr[k], Filter::none());
    }
    in.speed = fusion_held_series(ds, cfg.gps_speed);
    in.valid = fusion_held_series(ds, InputRef{"gps_valid", 1.0});
    in.lat = fusion_held_series(ds, cfg.gps_lat);
    in.lon = fusion_held_series(ds, cfg.gps_lon);
    return in;
}

std::vector<std::uint8_t> mask_of(const Dataset& ds, const Inputs& in) {
    return standstill_mask(ds.time, {&in.f[0], &in.f[1], &in.f[2]}, {&in.w[0], &in.w[1], &in.w[2]},
                           in.speed ? &*in.speed : nullptr, in.valid ? &*in.valid : nullptr,
                           standstill_speed(FusionConfig::for_recording(ds)));
}

TEST(Standstill, FindsTheStopsOfARoadDriveAndNothingThatMoves) {
    struct Case {
        const char* what;
        RoadOptions road;
        // The stops it must find (most of each, away from their ends):
        // false where the GNSS cannot tell.
        bool finds_stops;
    };
    RoadOptions ten_hz;
    RoadOptions one_hz;
    one_hz.fix_hz = 1;
    RoadOptions biased;
    biased.gyro_bias = {0.3, -0.4, 0.5};
    biased.accel_sigma = 0.25;  // an engine idling
    RoadOptions held_outage;
    held_outage.losses = {{0, 400}};
    held_outage.held_loss = true;
    RoadOptions wandering;
    wandering.drive = false;
    wandering.seconds = 120;
    wandering.wander = {{0, 121}};
    const Case cases[] = {
        {"stop-and-go, GNSS at 10 Hz", ten_hz, true},
        {"stop-and-go, GNSS at 1 Hz", one_hz, true},
        {"biased gyros, shaking accelerometers", biased, true},
        {"GNSS held with gps_valid 0 throughout", held_outage, false},
        {"parked, the receiver wandering at walking pace", wandering, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoadTruth truth;
        const Dataset ds = road_drive(c.road, &truth);
        const auto mask = mask_of(ds, inputs_of(ds));
        ASSERT_EQ(mask.size(), ds.time.size());
        std::size_t moving_marked = 0, deep_rest = 0, deep_found = 0, found = 0;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            found += mask[i];
            // The first tenth of a second of a start (centimetres, straight
            // ahead, no turn yet) may still read as standing: its rate is 0.
            if (truth.speed[i] > 0.3 && mask[i]) ++moving_marked;
            bool deep = true;  // at rest for two seconds either side
            for (std::size_t j = i >= 200 ? i - 200 : 0; j < std::min(mask.size(), i + 201) && deep; ++j)
                deep = truth.speed[j] == 0;
            if (deep) {
                ++deep_rest;
                deep_found += mask[i];
            }
        }
        EXPECT_EQ(moving_marked, 0u);
        ASSERT_GT(deep_rest, 1000u);
        if (c.finds_stops) EXPECT_GT(double(deep_found), 0.9 * double(deep_rest));
        else EXPECT_LT(double(found), 0.02 * double(mask.size()));
    }
}

TEST(Standstill, StandsOnlyOnWhatItCanRead) {
    RoadOptions parked;
    parked.drive = false;
    parked.seconds = 30;
    const Dataset ds = road_drive(parked);
    const Inputs good = inputs_of(ds);
    const auto all = mask_of(ds, good);
    ASSERT_GT(std::count(all.begin() + 100, all.end(), 1), 2800);

    // No speed: nothing says the car does not creep.
    Inputs no_speed = good;
    no_speed.speed.reset();
    const auto none = mask_of(ds, no_speed);
    EXPECT_EQ(std::count(none.begin(), none.end(), 1), 0);

    // A reading that is not a number leaves its second unknown, no more.
    Inputs hole = good;
    hole.f[1][1500] = kNaN;
    const auto m = mask_of(ds, hole);
    for (std::size_t i = 1450; i <= 1550; ++i) EXPECT_EQ(m[i], 0) << i;
    EXPECT_EQ(m[1300], 1);
    EXPECT_EQ(m[1700], 1);

    // A car rocked at rest (someone climbing in) or turning on the spot is
    // not a still one.
    Inputs rocked = good;
    for (std::size_t i = 1500; i < 1550; ++i) rocked.f[0][i] += 1.5;
    Inputs turning = good;
    for (std::size_t i = 1500; i < 1700; ++i) turning.w[2][i] += 0.2;
    for (const Inputs* in : {&rocked, &turning}) {
        const auto mm = mask_of(ds, *in);
        EXPECT_EQ(mm[1520], 0);
        EXPECT_EQ(mm[1000], 1);
    }
}

// With the fixes' positions: a car creeping below the stop speed, however
// slowly, moves its fixes and is not standing, while one at rest whose
// receiver reports a few tenths of a metre a second in any direction is.
TEST(Standstill, AStandIsACarWhoseFixesStayPut) {
    struct Case {
        const char* what;
        double creep, rate;  // m/s, °/s during the middle minute
        double stop_speed;   // m/s
        bool stands;         // in the middle of that minute
    };
    const Case cases[] = {
        {"a queue at 0.7 m/s round a bend", 0.7, 2, 1.0, false},
        {"a crawl at 0.12 m/s round a bend", 0.12, 1.5, 0.3, false},
        {"a crawl at 0.12 m/s, straight", 0.12, 0, 0.3, false},
        {"at rest, the receiver reporting 0.2 m/s", 0, 0, 0.3, true},
        {"at rest, a stop speed of 1 m/s", 0, 0, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneOptions o;
        o.speed0 = c.creep;
        o.steps = {{60, c.creep, 2, c.rate}};
        const Dataset ds = scene_drive(o);
        const Inputs in = inputs_of(ds);
        const auto mask = standstill_mask(ds.time, {&in.f[0], &in.f[1], &in.f[2]}, {&in.w[0], &in.w[1], &in.w[2]},
                                          &*in.speed, &*in.valid, c.stop_speed, {&*in.lat, &*in.lon});
        const auto middle = std::count(mask.begin() + 1000, mask.begin() + 5000, 1);
        if (c.stands) EXPECT_GT(middle, 3900);
        else EXPECT_EQ(middle, 0);
    }
}

} // namespace
} // namespace vorn
