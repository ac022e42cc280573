// The arrangement of the recording a merge consumed, pointed at the names
// its channels take in the merged recording.
#include "core/import/merge_layout.h"
#include "support/channels.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

CurveConfig curve(std::string channel) {
    CurveConfig c;
    c.channel = std::move(channel);
    return c;
}

Dataset base_recording() {
    Dataset ds;
    ds.time = {0, 1, 2};
    for (const char* name : {"speed", "gps_lat", "gps_lng", "ax", "distance"})
        ds.channels.push_back(test::channel(name, {1, 2, 3}));
    return ds;
}

TEST(CarryLayoutToMerge, EveryReferenceToABaseChannelFollowsItsMergedName) {
    LayoutConfig l;
    TabConfig tab;
    WindowConfig time;
    time.curves = {curve("speed"), curve("rpm"), curve("distance")};
    WindowConfig xy;
    xy.kind = WindowKind::Xy;
    xy.xy_x_curves = {curve("gps_lng")};
    xy.curves = {curve("gps_lat")};
    tab.windows = {time, xy};
    tab.map_lat = "gps_lat";
    tab.map_lng = "gps_lng";
    tab.map_color = "speed";
    tab.map_slip = "slip";
    l.tabs = {tab, tab};
    l.windows = {time};  // the form of layouts written before tabs
    l.channel_cals = {{"speed", 2.0, 0.0, "km/h"}, {"rpm", 1.0, 0.0, ""}};
    l.channel_filters = {{"ax", Filter::low_pass(5)}};
    l.virtual_channels = {{"distance", "speed * 2"}, {"twice", "rpm * 2"}};
    FusionConfig fusion;
    fusion.ax.channel = "ax";
    fusion.ay.channel = "ay";
    fusion.gps_lat.channel = "gps_lat";
    l.fusion = fusion;
    l.pins = {"rpm", "speed"};
    l.aliases = {{"speed", {{"gps_speed", 1.0, 0.0}}}};
    l.glossary = {{"speed", "vitesse"}};
    const LayoutConfig before = l;

    carry_layout_to_merge(l, base_recording(), "run04");

    for (const TabConfig& t : l.tabs) {
        const WindowConfig& w = t.windows[0];
        EXPECT_EQ(w.curves[0].channel, "run04:speed");
        EXPECT_EQ(w.curves[1].channel, "rpm") << "a channel the base lacked is kept for another file";
        EXPECT_EQ(w.curves[2].channel, "run04:distance");
        EXPECT_EQ(t.windows[1].xy_x_curves[0].channel, "run04:gps_lng");
        EXPECT_EQ(t.windows[1].curves[0].channel, "run04:gps_lat");
        EXPECT_EQ(t.map_lat, "run04:gps_lat");
        EXPECT_EQ(t.map_lng, "run04:gps_lng");
        EXPECT_EQ(t.map_color, "run04:speed");
        EXPECT_EQ(t.map_slip, "slip");
    }
    EXPECT_EQ(l.windows[0].curves[0].channel, "run04:speed");
    EXPECT_EQ(l.channel_cals[0].channel, "run04:speed");
    EXPECT_EQ(l.channel_cals[0].unit, "km/h");
    EXPECT_EQ(l.channel_cals[1].channel, "rpm");
    EXPECT_EQ(l.channel_filters[0].channel, "run04:ax");
    // The merge holds the base's computed channel as plain values under its
    // new name: the formula entry follows it there, where it finds a recorded
    // channel and stays unused.
    EXPECT_EQ(l.virtual_channels[0].channel, "run04:distance");
    EXPECT_EQ(l.virtual_channels[1].channel, "twice");
    EXPECT_EQ(l.fusion->ax.channel, "run04:ax");
    EXPECT_EQ(l.fusion->ay.channel, "ay");
    EXPECT_EQ(l.fusion->gps_lat.channel, "run04:gps_lat");
    EXPECT_FALSE(l.fusion->az.channel) << "an input fed by nothing stays so";
    EXPECT_EQ(l.pins, (std::vector<std::string>{"rpm", "run04:speed", "speed"}));
    EXPECT_EQ(l.aliases, before.aliases);
    EXPECT_EQ(l.glossary, before.glossary);
}

TEST(CarryLayoutToMerge, NamesAreMatchedWholeAndOnlyOnce) {
    LayoutConfig l;
    TabConfig tab;
    WindowConfig w;
    // "speed_kmh" is not "speed", "run04:speed" is the merged name already,
    // and an already prefixed channel of the base ("cam:v", from an earlier
    // merge) takes one more prefix.
    w.curves = {curve("speed_kmh"), curve("run04:speed"), curve("cam:v"), curve("")};
    tab.windows = {w};
    l.tabs = {tab};
    Dataset base = base_recording();
    base.channels.push_back(test::channel("cam:v", {1, 2, 3}));

    carry_layout_to_merge(l, base, "run04");

    const std::vector<CurveConfig>& c = l.tabs[0].windows[0].curves;
    EXPECT_EQ(c[0].channel, "speed_kmh");
    EXPECT_EQ(c[1].channel, "run04:speed");
    EXPECT_EQ(c[2].channel, "run04:cam:v");
    EXPECT_EQ(c[3].channel, "");
    EXPECT_FALSE(l.fusion);
}

} // namespace
} // namespace vorn
