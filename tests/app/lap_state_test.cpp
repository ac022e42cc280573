/*
 * Checks how lap state stays consistent when a one-minute synthetic recording is cut into laps and
 * then cut again differently. Each test builds a dataset and manual cuts, and runs recompute_laps
 * before reading laps, because the index-based fields (selection, reference, current lap, compare
 * entries) refer to the lap list that call produces. The last test then passes the same state to
 * rebuild_lap_view, which depends on those laps and the selection.
 */
#include "app/lap_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn {
namespace {

// 0..60 s at 1 Hz with a speed channel named with a source prefix.
Dataset recording(bool with_speed = true) {
    Dataset ds;
    for (int i = 0; i <= 60; ++i) ds.time.push_back(i);
    if (with_speed) {
        Channel speed;
        speed.name = "Logger:gps_speed_kmh";
        // Speed climbs to 29, jumps to 70 at t=30, then falls to 40 at t=60, so a lap's maximum
        // can sit at its start, inside it or at its end.
        for (int i = 0; i <= 60; ++i) speed.values.push_back(i < 30 ? i : 100 - i);
        // Without this NaN the sample would be 55; the lap holding it must still report a finite
        // maximum.
        speed.values[45] = std::nan("");
        ds.channels.push_back(std::move(speed));
    }
    return ds;
}

LapState cut_at(std::vector<double> cuts) {
    LapState s;
    s.settings.manual = std::move(cuts);
    // The closest cuts used in these tests are 6 s apart, so this minimum does not rule out any of
    // the intended laps.
    s.settings.min_lap_s = 5.0;
    return s;
}

TEST(LapState, TopSpeedPerLapFromAPrefixedSpeedChannel) {
    const Dataset ds = recording();
    LapState s = cut_at({10, 20, 40});
    CompareState cmp;
    double cursor = 0;
    recompute_laps(s, cmp, &ds, "gps_lat", "gps_lng", cursor);
    ASSERT_EQ(s.laps.size(), s.max_speed.size());
    ASSERT_FALSE(s.laps.empty());
    for (std::size_t i = 0; i < s.laps.size(); ++i) {
        double best = -1;
        // Both lap ends count: a lap from 20 to 40 peaks at 70 (t=30), and one from 40 to 60 peaks
        // at 60, on its first sample.
        for (int t = 0; t <= 60; ++t)
            if (t >= s.laps[i].start && t <= s.laps[i].end && t != 45) best = std::max(best, t < 30 ? t : 100.0 - t);
        EXPECT_DOUBLE_EQ(s.max_speed[i], best) << "lap " << i;
    }
    EXPECT_EQ(s.tags, std::vector<std::uint8_t>(s.laps.size(), 255));

    // Reusing the same state shows that speeds from the earlier run are cleared, not left beside
    // the new laps.
    const Dataset no_speed = recording(false);
    recompute_laps(s, cmp, &no_speed, "gps_lat", "gps_lng", cursor);
    EXPECT_FALSE(s.laps.empty());
    EXPECT_TRUE(s.max_speed.empty());
}

TEST(LapState, IndexesNamingLapsThatAreGoneAreDropped) {
    const Dataset ds = recording();
    LapState s = cut_at({6, 12, 18, 24, 30, 36, 42, 48, 54});
    CompareState cmp;
    double cursor = 0;
    recompute_laps(s, cmp, &ds, "", "", cursor);
    const std::size_t many = s.laps.size();
    // Keeps many - 1 and many - 2 valid and distinct from the low indexes 0 and 1 used below.
    ASSERT_GE(many, 8u);
    s.selected = {many - 1, 1, many - 2};
    s.reference_lap = many - 1;
    s.current_lap = many - 2;
    // The File entry also names lap 0, yet it is expected to go, so a surviving lap number alone
    // does not keep an entry.
    cmp.entries = {{EntrySource::Recording, 0, many - 1, 0, {}}, {EntrySource::Recording, 0, std::nullopt, 0, {}},
                   {EntrySource::File, 3, 0, 0, {}}, {EntrySource::Recording, 0, 0, 0, {}}};
    cmp.reference_entry = 3;

    s.settings.manual = {20, 40};
    recompute_laps(s, cmp, &ds, "", "", cursor);
    // Proves that both high indexes now point past the end, which the checks below rely on.
    ASSERT_LT(s.laps.size(), many - 2);
    EXPECT_EQ(s.selected, std::vector<std::size_t>{1});
    EXPECT_EQ(s.tags.size(), many);  // never shortened
    EXPECT_FALSE(s.reference_lap);
    EXPECT_EQ(s.current_lap, 0u);
    ASSERT_EQ(cmp.entries.size(), 2u);  // the whole-recording entry and lap 0 stay, in order
    EXPECT_FALSE(cmp.entries[0].lap);
    EXPECT_EQ(cmp.entries[1].lap, std::optional<std::size_t>(0));
    EXPECT_EQ(cmp.reference_entry, std::optional<std::size_t>(1)) << "still lap 0, moved up with it";

    // A reference whose lap goes is cleared; the drag target follows the same way.
    cmp.drag_offset_target = 0;
    // With no cuts even lap 0 disappears, leaving just the whole-recording entry, which names no
    // lap.
    s.settings.manual = {};
    recompute_laps(s, cmp, &ds, "", "", cursor);
    ASSERT_EQ(cmp.entries.size(), 1u);
    EXPECT_FALSE(cmp.entries[0].lap);
    EXPECT_FALSE(cmp.reference_entry);
    EXPECT_EQ(cmp.drag_offset_target, std::optional<std::size_t>(0));
}

TEST(LapState, LapViewJoinsTheSelectedLapsInTimeOrder) {
    const Dataset ds = recording();
    LapState s = cut_at({10, 20, 40});
    CompareState cmp;
    double cursor = 55;
    recompute_laps(s, cmp, &ds, "", "", cursor);
    ASSERT_GE(s.laps.size(), 4u);
    // Deliberately out of time order; the sector lists must come back as lap 1's, then lap 3's.
    s.selected = {3, 1};
    s.sector_lists = {{}, {1.5}, {}, {2.5}};
    EXPECT_TRUE(rebuild_lap_view(s, false, &ds, cursor));
    ASSERT_TRUE(s.view);
    ASSERT_EQ(s.view_laps.size(), 2u);
    ASSERT_TRUE(s.splice_segments);
    EXPECT_DOUBLE_EQ((*s.splice_segments)[0].start, s.laps[1].start);
    EXPECT_EQ(s.selected_sector_lists, (std::vector<std::vector<double>>{{1.5}, {2.5}}));
    // The cursor began at 55 on the full recording and must now fit the shorter joined timeline.
    EXPECT_LE(cursor, s.splice_length);

    // Compare mode shows the full recording: no lap view, and the caller learns one existed.
    EXPECT_TRUE(rebuild_lap_view(s, true, &ds, cursor));
    EXPECT_FALSE(s.view);
    // With the view already gone, a repeat call has nothing to drop and returns false.
    EXPECT_FALSE(rebuild_lap_view(s, true, &ds, cursor));
}

} // namespace
} // namespace vorn
