/*
 * Checks two lookups on a small recorded dataset: the value of a named channel at the sample
 * nearest a given time, and the first of several candidate names that the dataset holds. Each test
 * builds its own recording, so a test may change the shared times without touching the other. Some
 * channels lean on the dataset's times and others carry their own, because the lookup has to pick
 * the right time base before it searches for the nearest sample.
 */
#include "core/view3d/channel_lookup.h"
#include "support/channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn {
namespace {

using test::channel;

Dataset recording() {
    Dataset ds;
    ds.time = {0.0, 1.0, 2.0, 3.0};
    ds.channels.push_back(channel("speed", {10, 11, std::nan(""), 13}));
    // A calibration is attached so that a lookup applying it would show: speed at 1.0 has to stay
    // the raw 11.
    ds.channels.back().cal = ChannelCal{2, 5, "km/h"};
    ds.channels.push_back(channel("short", {1, 2}));
    // Its own times, as VBOX and GoPro channels are kept.
    ds.channels.push_back(channel("GPS_Lat", {45.0, 45.1, 45.2}, std::vector<double>{0.0, 0.5, 1.0}));
    ds.channels.push_back(channel("one", {7}, std::vector<double>{0.0}));
    return ds;
}

TEST(ChannelLookup, NearestSampleOnTheChannelsOwnTimes) {
    const Dataset ds = recording();
    struct Case {
        const char* name;
        double t;
        std::optional<double> want;
    };
    const std::vector<Case> cases = {
        {"speed", 0.4, 10},   {"speed", 0.5, 10},  {"speed", 0.51, 11}, // half-way takes the earlier
        {"speed", -5, 10},    {"speed", 99, 13},   {"speed", 1.0, 11},   // raw, never calibrated
        {"speed", 2.0, std::nullopt},                                     // not finite
        {"short", 0.9, 2},    {"short", 2.1, std::nullopt},               // past its values
        {"GPS_Lat", 0.74, 45.1}, {"GPS_Lat", 0.75, 45.1}, {"GPS_Lat", 2.5, 45.2},
        {"one", 0.0, std::nullopt},                                        // a single time
        {"nope", 1.0, std::nullopt}, {"spee", 1.0, std::nullopt},          // exact names only
    };
    for (const Case& c : cases) EXPECT_EQ(channel_value_nearest(ds, c.name, c.t), c.want) << c.name << " at " << c.t;

    Dataset flat = recording();
    // One shared time is as useless as none for a channel that relies on it. GPS_Lat ignores the
    // shared times: 0.6 lies nearer 0.5 than 1.0, giving 45.1.
    flat.time = {0.0};
    EXPECT_EQ(channel_value_nearest(flat, "speed", 0.0), std::nullopt);
    flat.time.clear();
    EXPECT_EQ(channel_value_nearest(flat, "speed", 0.0), std::nullopt);
    EXPECT_EQ(channel_value_nearest(flat, "GPS_Lat", 0.6), 45.1); // its own times still serve
}

TEST(ChannelLookup, FirstPresentChannel) {
    const Dataset ds = recording();
    EXPECT_EQ(first_present_channel(ds, {"gps_rtk_lat", "gps_lat", "GPS_Lat", "fused_lat"}), "GPS_Lat");
    // The order of the candidates decides, not that of the dataset, where "speed" comes before
    // "one".
    EXPECT_EQ(first_present_channel(ds, {"one", "speed", "x", "y"}), "one");
    EXPECT_EQ(first_present_channel(ds, {"gps_rtk_alt", "gps_alt", "altitude", "GPS_Alt"}), "");
}

} // namespace
} // namespace vorn
