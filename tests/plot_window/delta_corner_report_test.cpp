// The delta and corner reports on a small oval driven at different paces:
// the segment and corner tables they compute, and the views drawn headless
// (their lines read back as the developer tool prints them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "core/import/vbo_import.h"
#include "core/laps/circuit_fixture.h"
#include "framework/palette.h"
#include "plot_window/corner_report.h"
#include "plot_window/delta_report.h"
#include "plot_window/dispatch.h"
#include "plot_window/lap_report.h"
#include "plot_window/report_rows.h"
#include "plot_window/view_text.h"
#include "support/drawn_text.h"
#include "support/imgui_headless.h"
#include "support/language.h"
#include "support/testdata.h"

namespace vorn {
namespace {

using test::oval_lap_s;
using test::oval_session;

using test::English;

// One lap of pace `pace` on its own recording, from just before its fix at
// 150 m into the lap (mid straight, so both bends lie inside) for `laps`
// laps' time.
struct OvalLap {
    Dataset ds;
    // The constructor computes end from start, so start has to be declared first.
    double start = 0.0, end = 0.0;
    // Two laps are recorded because the lap starts part way round and must still find its end,
    // even at 1.1 laps. Starting 0.01 s before a fix puts the lap's start between two fixes, so
    // the tables have to reach it without a sample there.
    OvalLap(double pace, double laps = 1.0, bool speed = true)
        : ds(oval_session({pace, pace}, speed)), start(pace * 5.0 - 0.01), end(start + laps * oval_lap_s(pace)) {}
    std::vector<Lap> as_laps() const { return {{1, start, end, false}}; }
};

// The selection points into the lap's dataset, so the lap must stay alive and in place as long as
// the selection is used.
Selection select(const OvalLap& lap, std::string label, double offset = 0.0) {
    Selection s;
    s.dataset = &lap.ds;
    s.start = lap.start;
    s.end = lap.end;
    s.offset_s = offset;
    s.label = std::move(label);
    return s;
}

std::vector<ReportEntry> entries_of(std::span<const Selection> sels) {
    // No laps and an empty dataset are passed: the entries come from the selections alone and keep
    // their order, which lets the tests use the same index for both.
    return build_report_entries({}, Dataset{}, sels, true, 0.0);
}

// ----- delta table

TEST(DeltaTable, ALapAtTwoPercentSlowerLosesTwoPercentOfTheElapsedTime) {
    const OvalLap ref(1.0), slow(1.02), fast(0.98);
    const std::vector<Selection> sels{select(ref, "ref"), select(slow, "slow"), select(fast, "fast")};
    const auto entries = entries_of(sels);
    for (SegMode mode : {SegMode::Step, SegMode::Sectors, SegMode::Corners}) {
        const DeltaTable t =
            compute_delta_table(entries, sels, ref.ds, mode, 100.0, CornerConfig{}, test::oval_split_lines());
        ASSERT_GE(t.rows.size(), 3u) << static_cast<int>(mode);
        EXPECT_EQ(t.reference, 0u);
        // The reference's time up to the end of the current row. A lap 2 % slower must be behind
        // by 0.02 × this value at each boundary: 0.2 s after 10 s.
        double elapsed = 0.0;
        for (const DeltaRow& row : t.rows) {
            elapsed += row.ref_time;
            // Three entries give two deltas, as the reference has none against itself. In each
            // pair, first is the loss within the segment and second the running loss since the
            // lap's start.
            ASSERT_EQ(row.deltas.size(), 2u);
            EXPECT_NEAR(row.deltas[0].second, 0.02 * elapsed, 0.005) << row.name;
            EXPECT_NEAR(row.deltas[0].first, 0.02 * row.ref_time, 0.005) << row.name;
            EXPECT_NEAR(row.deltas[1].second, -0.02 * elapsed, 0.005) << row.name;
            EXPECT_NEAR(row.t_end - row.t_start, row.ref_time, 1e-9);
        }
        EXPECT_NEAR(t.rows.front().t_start, ref.start, 1e-9) << "from the lap's start, before its first fix";
        EXPECT_NEAR(t.rows.back().t_end, ref.end, 1e-9) << "to the lap's end";
        EXPECT_NEAR(t.total_ref_time, ref.end - ref.start, 1e-9) << "the reference's lap time";
        EXPECT_NEAR(elapsed, t.total_ref_time, 1e-9) << "the rows add up to TOTAL";
        ASSERT_EQ(t.total_deltas.size(), 2u);
        // TOTAL is held to 1e-9 against the lap times, far tighter than the rows' 5 ms, because it
        // is the difference of the laps' bounds and not a reading of the track.
        EXPECT_NEAR(t.total_deltas[0], oval_lap_s(1.02) - oval_lap_s(1.0), 1e-9);
        EXPECT_NEAR(t.total_deltas[1], oval_lap_s(0.98) - oval_lap_s(1.0), 1e-9);
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_NEAR(t.rows.back().deltas[k].second, t.total_deltas[k], 1e-9) << "the last running delta is TOTAL's";
    }
}

// Two laps 19.7 s apart whose GPS tracks end short of each other (a tighter
// line, a fix lost before the line): the last segment still ends at each
// lap's end and TOTAL is the lap-time difference, in every mode.
TEST(DeltaTable, LastSegmentAndTotalReachTheLapsEnds) {
    // Lap time grows in proportion to pace, so this pace adds exactly 19.7 s to the lap.
    const OvalLap ref(1.0), slow(1.0 + 19.7 / oval_lap_s(1.0));
    // The missing end of track is tried on the compared lap and on the reference, since either one
    // can leave the last boundary without a position.
    for (const bool slow_short : {true, false}) {
        // Half a second of track missing at the end of one lap.
        OvalLap a = ref, b = slow;
        // A reference into the copy, not into ref or slow, so each pass starts from whole laps.
        Dataset& cut = slow_short ? b.ds : a.ds;
        const double cut_end = (slow_short ? b.end : a.end) - 0.5;
        // The selections point at the datasets of a and b, so the samples blanked out below are
        // seen by the table although the selections are made first.
        const std::vector<Selection> sels{select(a, "ref"), select(b, "slow")};
        for (Channel& c : cut.channels) {
            // A channel may have a time base of its own, so the cut is looked up there and not by
            // the index in the dataset's time.
            const std::vector<double>& t = c.time_base(cut.time);
            for (std::size_t i = 0; i < c.values.size() && i < t.size(); ++i)
                if (t[i] > cut_end) c.values[i] = NAN;
        }
        for (SegMode mode : {SegMode::Step, SegMode::Sectors, SegMode::Corners}) {
            const DeltaTable t = compute_delta_table(entries_of(sels), sels, ref.ds, mode, 100.0, CornerConfig{},
                                                     test::oval_split_lines());
            ASSERT_GE(t.rows.size(), 2u) << static_cast<int>(mode);
            const DeltaRow& last = t.rows.back();
            ASSERT_EQ(last.deltas.size(), 1u);
            EXPECT_TRUE(std::isfinite(last.ref_time)) << last.name;
            EXPECT_TRUE(std::isfinite(last.deltas[0].first)) << last.name << " slow_short " << slow_short;
            // Looser than TOTAL's check below, but tight enough to fail if the last row stopped
            // where the track does, half a second early.
            EXPECT_NEAR(last.deltas[0].second, 19.7, 0.05) << last.name << " slow_short " << slow_short;
            ASSERT_EQ(t.total_deltas.size(), 1u);
            EXPECT_NEAR(t.total_deltas[0], 19.7, 1e-6);
            EXPECT_NEAR(t.total_ref_time, ref.end - ref.start, 1e-9);
            const auto cells = delta_total_cells(t.total_ref_time, t.total_deltas, {1, 2, 3, 255});
            ASSERT_GE(cells.size(), 3u);
            EXPECT_NE(cells[2].text, "\u2014") << "TOTAL reads a number";
        }
    }
}

// A lap that runs on past the reference's length (an in lap driven into the
// pits) is counted to its own end too: TOTAL is its lap-time difference,
// never a time at the reference's length set against the reference's lap
// time, and the rows still add up to it.
TEST(DeltaTable, ALongerLapCountsToItsOwnEnd) {
    const OvalLap ref(1.0), longer(1.0, 1.1);
    const std::vector<Selection> sels{select(ref, "ref"), select(longer, "in")};
    // Both laps have the same pace, so this is the time of the extra tenth of a lap.
    const double lap_time_difference = (longer.end - longer.start) - (ref.end - ref.start);
    for (SegMode mode : {SegMode::Step, SegMode::Sectors, SegMode::Corners}) {
        const DeltaTable t = compute_delta_table(entries_of(sels), sels, ref.ds, mode, 100.0, CornerConfig{},
                                                 test::oval_split_lines());
        ASSERT_GE(t.rows.size(), 2u) << static_cast<int>(mode);
        ASSERT_EQ(t.total_deltas.size(), 1u);
        EXPECT_NEAR(t.total_deltas[0], lap_time_difference, 1e-6) << static_cast<int>(mode);
        double segments = 0.0;
        for (const DeltaRow& row : t.rows) segments += row.deltas[0].first;
        EXPECT_NEAR(segments, t.total_deltas[0], 1e-6) << "the rows add up to TOTAL";
        // All rows but the last show no loss, so the whole extra time has to sit in the last
        // segment.
        for (std::size_t m = 0; m + 1 < t.rows.size(); ++m)
            EXPECT_NEAR(t.rows[m].deltas[0].second, 0.0, 0.05) << "same pace up to " << t.rows[m].name;
    }
}

// Every row of a lap that covers the reference has its delta, its track
// falling a little short of the reference's length or not, and the rows add
// up to TOTAL, the lap-time difference: nothing is left in no row.
void expect_rows_add_up(const DeltaTable& t, double lap_time_difference, const std::string& what) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next mode or
    // case.
    ASSERT_FALSE(t.rows.empty()) << what;
    double running = 0.0, reference = 0.0;
    for (const DeltaRow& row : t.rows) {
        ASSERT_EQ(row.deltas.size(), 1u);
        EXPECT_TRUE(std::isfinite(row.deltas[0].first) && std::isfinite(row.deltas[0].second)) << what << " " << row.name;
        running += row.deltas[0].first;
        reference += row.ref_time;
        // The running delta must equal the sum of the segment deltas so far at each row, so a gap
        // in the middle cannot be made up for at the end.
        EXPECT_NEAR(row.deltas[0].second, running, 1e-6) << what << " " << row.name;
    }
    ASSERT_EQ(t.total_deltas.size(), 1u);
    EXPECT_NEAR(t.total_deltas[0], lap_time_difference, 1e-6) << what;
    EXPECT_NEAR(running, t.total_deltas[0], 1e-6) << what << ": the rows add up to TOTAL";
    EXPECT_NEAR(reference, t.total_ref_time, 1e-9) << what;
}

TEST(DeltaTable, ALapAFewMetresShortHasEveryRowAndTheRowsAddUpToTotal) {
    const OvalLap ref(1.0);
    struct Case {
        const char* what;
        double pace, laps;
    };
    // A short track and a short time are separate things: the slower lap takes 1.02 × 0.985 =
    // 1.0047 of the reference's time, so it ends early on the track and still loses a little.
    const Case cases[] = {
        {"same pace, 1 % short", 1.0, 0.99},
        {"slower, 1.5 % short", 1.02, 0.985},
        {"faster, 0.5 % short", 0.98, 0.995},
    };
    for (const Case& c : cases) {
        const OvalLap cut(c.pace, c.laps);
        const std::vector<Selection> sels{select(ref, "ref"), select(cut, "cut")};
        for (SegMode mode : {SegMode::Step, SegMode::Sectors, SegMode::Corners}) {
            // The steps are fine on purpose. The oval is over 800 m long, so a lap 1.5 % short
            // ends more than 12 m early and at least one 10 m boundary lies past its track.
            const DeltaTable t = compute_delta_table(entries_of(sels), sels, ref.ds, mode, 10.0, CornerConfig{},
                                                     test::oval_split_lines());
            expect_rows_add_up(t, (cut.end - cut.start) - (ref.end - ref.start),
                               std::string(c.what) + " mode " + std::to_string(static_cast<int>(mode)));
        }
    }
}

// Road America, laps 1 and 2 of Run04 with lap 2 cut a second early (its
// track about 0.9 % short of lap 1's): steps of 10 m up to the last ones and
// "fin" each have their delta, and they add up to TOTAL.
TEST(DeltaTable, RealLapCutASecondEarly) {
    const auto road = test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(road);
    const auto ds = read_vbo_recording(road.string());
    ASSERT_TRUE(ds) << ds.error().en;
    Selection lap1, lap2;
    // Both laps come from one recording and differ only in their time bounds.
    lap1.dataset = lap2.dataset = &*ds;
    lap1.start = 8.54;
    // Lap 2 starts at the very moment lap 1 ends. Lap 1 takes 130.251 s and the shortened lap 2
    // takes 113.921 s, so the expected TOTAL is -16.33 s.
    lap1.end = lap2.start = 138.791;
    lap2.end = 253.712 - 1.0;
    lap1.label = "1";
    lap2.label = "2";
    const std::vector<Selection> sels{lap1, lap2};
    const DeltaTable t = compute_delta_table(entries_of(sels), sels, *ds, SegMode::Step, 10.0, CornerConfig{}, {});
    // More than 600 rows of 10 m: a circuit of about 6 km, where rounding errors have many rows to
    // add up in.
    ASSERT_GT(t.rows.size(), 600u);
    EXPECT_EQ(t.rows.back().name, "fin");
    expect_rows_add_up(t, (lap2.end - lap2.start) - (lap1.end - lap1.start), "Run04");
}

TEST(DeltaTable, SegmentsByModeOnTheOval) {
    const OvalLap ref(1.0);
    const std::vector<Selection> sels{select(ref, "ref")};
    const auto names = [&](SegMode mode, std::vector<GateConfig> lines) {
        std::vector<std::string> out;
        // The loop binds a member of the returned table directly, which keeps the table alive
        // until the loop ends.
        for (const DeltaRow& r :
             compute_delta_table(entries_of(sels), sels, ref.ds, mode, 200.0, CornerConfig{}, lines).rows)
            out.push_back(r.name);
        return out;
    };
    // Two split lines cut the lap into three sectors; with no line the whole lap is one.
    EXPECT_EQ(names(SegMode::Sectors, test::oval_split_lines()), (std::vector<std::string>{"S1", "S2", "S3"}));
    EXPECT_EQ(names(SegMode::Sectors, {}), std::vector<std::string>{"S1"});
    // Each bend ends a row, and the track after the last bend goes to "fin". Corners need no split
    // lines.
    EXPECT_EQ(names(SegMode::Corners, {}), (std::vector<std::string>{"T1 G", "T2 G", "fin"})) << "driven anticlockwise";
    // The last boundary is the last full step; the remainder, shorter than a step, is "fin".
    EXPECT_EQ(names(SegMode::Step, {}),
              (std::vector<std::string>{"200 m", "400 m", "600 m", "800 m", "fin"}));
}

TEST(DeltaTable, ReferenceIsTheFirstEntryWithATrackAndShortEntriesGiveNoValue) {
    const OvalLap ref(1.0), same(1.0), short_lap(1.0, 0.6);
    // A recording with a speed but no position, so it has no track to measure against.
    Dataset no_gps;
    no_gps.time = {0, 1, 2};
    no_gps.channels.push_back(test::make_channel("speed", {1, 2, 3}));
    Selection none;
    none.dataset = &no_gps;
    none.end = 2;
    none.label = "none";
    // The entry without a track comes first on purpose: the reference has to move on to entry 1.
    const std::vector<Selection> sels{none, select(ref, "ref"), select(same, "same"), select(short_lap, "short")};
    const DeltaTable t = compute_delta_table(entries_of(sels), sels, ref.ds, SegMode::Sectors, 200, CornerConfig{},
                                             test::oval_split_lines());
    EXPECT_EQ(t.reference, 1u);
    ASSERT_EQ(t.rows.size(), 3u);
    for (const DeltaRow& row : t.rows) {
        // The deltas belong, in order, to "none", "same" and "short".
        ASSERT_EQ(row.deltas.size(), 3u) << "the reference left out";
        EXPECT_TRUE(std::isnan(row.deltas[0].first) && std::isnan(row.deltas[0].second)) << "no track";
        // Exact zeros can be compared here because the two laps hold the same samples and bounds.
        EXPECT_EQ(row.deltas[1], (std::pair{0.0, 0.0})) << "identical boundaries";
        const ReportCell cell = delta_cell_of(row.deltas[1].first, 70);
        // A zero still carries a plus sign, and the decimal comma is that of French, the language
        // in force here.
        EXPECT_EQ(cell.text, "+0,000");
        EXPECT_EQ(cell.colour, ui::palette().slot(40));
    }
    EXPECT_TRUE(std::isfinite(t.rows[0].deltas[2].second)) << "0.6 of a lap reaches the first split";
    // Nothing past the end of a lap that does not cover the reference, its
    // TOTAL included: not a lap 40 % "faster".
    EXPECT_TRUE(std::isnan(t.rows[2].deltas[2].first) && std::isnan(t.rows[2].deltas[2].second));
    ASSERT_EQ(t.total_deltas.size(), 3u);
    // NaN and not 0, so a lap that cannot be measured does not read as equal to the reference.
    EXPECT_TRUE(std::isnan(t.total_deltas[0])) << "no track";
    EXPECT_NEAR(t.total_deltas[1], 0.0, 1e-9);
    EXPECT_TRUE(std::isnan(t.total_deltas[2]));
    EXPECT_EQ(delta_total_cells(t.total_ref_time, t.total_deltas, {1, 2, 3, 255})[6].text, "—");
    // Also when the lap is one segment (no split line): no lap time difference.
    const DeltaTable whole = compute_delta_table(entries_of(sels), sels, ref.ds, SegMode::Sectors, 200,
                                                 CornerConfig{}, {});
    // The single segment ends at the reference's end, which the 0.6 lap never reaches.
    ASSERT_EQ(whole.rows.size(), 1u);
    EXPECT_TRUE(std::isnan(whole.rows[0].deltas[2].second));
    EXPECT_TRUE(std::isnan(whole.total_deltas[2]));

    // With no entry that has a track there is no reference, and the result is an empty table, not
    // a failure.
    const std::vector<Selection> trackless{none};
    EXPECT_TRUE(compute_delta_table(entries_of(trackless), trackless, ref.ds, SegMode::Sectors, 200, CornerConfig{}, {})
                    .rows.empty());
}

TEST(EntryRangeOnPlots, ComparedEntriesGoOnTheSharedAxis) {
    Selection s;
    s.start = 100;
    s.offset_s = 2.5;
    const std::vector<Selection> sels{s};
    // Moved from the recording's clock to the shared axis: 110 - 100 + 2.5 = 12.5, and 120 gives
    // 22.5.
    EXPECT_EQ(entry_range_on_plots({110, 120}, 0, sels), (Range{12.5, 22.5}));
    // Entry 1 has no selection to go with it, so its times stay as they are.
    EXPECT_EQ(entry_range_on_plots({110, 120}, 1, sels), (Range{110, 120})) << "the loaded recording's own clock";
    EXPECT_EQ(entry_range_on_plots({110, 120}, 0, {}), (Range{110, 120}));
}

// ----- corner table

TEST(CornerTable, ComparedLapsPerCornerAgainstTheFirst) {
    // 0.6 of a lap goes through the first bend but not the second, so the second corner has one
    // row fewer.
    const OvalLap first(1.0), partial(1.0, 0.6), third(1.05);
    const std::vector<Selection> sels{select(first, "L1"), select(partial, "L2"), select(third, "L3")};
    const CornerTable t = compute_corner_table(entries_of(sels), sels, first.ds, CornerConfig{});
    std::vector<std::pair<std::uint64_t, std::string>> rows;
    for (const CornerRow& r : t.rows) rows.emplace_back(r.corner.number, r.label);
    EXPECT_EQ(rows, (std::vector<std::pair<std::uint64_t, std::string>>{
                        {1, "L1"}, {1, "L2"}, {1, "L3"}, {2, "L1"}, {2, "L3"}}))
        << "lap 2 does not reach the second bend";
    // Because rows can be missing, the entry of a row cannot be worked out from its position; this
    // list gives it. Row 4 is entry 2.
    EXPECT_EQ(t.row_entries, (std::vector<std::size_t>{0, 1, 2, 0, 2}));
    ASSERT_EQ(t.rows.size(), 5u);
    // Rows 0 and 3 are the first lap's, one for each corner: they open the corner and are what the
    // others are measured against.
    for (std::size_t i : {0u, 3u}) {
        EXPECT_FALSE(t.rows[i].is_compared);
        EXPECT_TRUE(t.rows[i].first_of_corner);
        EXPECT_EQ(t.rows[i].delta_time, 0.0);
    }
    EXPECT_TRUE(t.rows[4].is_compared);
    EXPECT_FALSE(t.rows[4].first_of_corner);
    // Row 3 is the first lap in the same corner. At pace 1.05 the bend takes 5 % longer, so the
    // loss is 0.05 × its duration.
    EXPECT_NEAR(t.rows[4].delta_time, 0.05 * t.rows[3].metrics.duration_s, 0.01) << "against lap 1";
    EXPECT_TRUE(t.rows[0].corner.left);
    // Speeds are in km/h: 15 × 3.6 = 54.
    EXPECT_NEAR(t.rows[0].metrics.v_min, 54.0, 0.5) << "15 m/s in the bend";
}

TEST(CornerTable, NoSpeedChannelGivesZeroSpeedsAndNoBraking) {
    const OvalLap lap(1.0, 1.0, false);
    const std::vector<Selection> sels{select(lap, "L1")};
    const CornerTable t = compute_corner_table(entries_of(sels), sels, lap.ds, CornerConfig{});
    ASSERT_EQ(t.rows.size(), 2u);
    // Nine widths for the nine columns shown outside compare mode. Cells 2 to 4 are the entry,
    // apex and exit speeds, cells 5 and 6 the braking distance and length.
    const auto cells = corner_report_cells(t.rows[0], std::vector<float>(9, 50.0f), false, ui::Rgba{});
    EXPECT_EQ(cells[2].text, "0,0");
    EXPECT_EQ(cells[3].text, "0,0");
    EXPECT_EQ(cells[4].text, "0,0");
    // Missing braking is a dash and not a zero, while the speeds above do read as zeros.
    EXPECT_EQ(cells[5].text, "\u2014");
    EXPECT_EQ(cells[6].text, "\u2014");
}

TEST(CornerHover, TwoLinesInEitherLanguage) {
    // The values show the rounding and the derived length: radius 49.6 reads 50, angle 179.7 reads
    // 180, and 257.4 - 100 = 157.4 reads 157.
    Corner c;
    c.number = 3;
    c.entry_s = 100;
    c.exit_s = 257.4;
    c.radius_m = 49.6;
    c.angle_deg = 179.7;
    c.left = true;
    EXPECT_EQ(corner_hover_text(c), "T3 G \u2014 gauche \u00b7 rayon 50 m \u00b7 180\u00b0 \u00b7 longueur 157 m\n"
                                    "Clic : zoomer les courbes sur ce virage");
    // The text is English from this object on. The corner's letter is not translated: a
    // right-hander stays "D" beside the word "right".
    English en;
    c.left = false;
    EXPECT_EQ(corner_hover_text(c), "T3 D \u2014 right \u00b7 radius 50 m \u00b7 180\u00b0 \u00b7 length 157 m\n"
                                    "Click: zoom the plots on this corner");
}

// ----- the views

struct ReportView {
    test::HeadlessImGui gui{1200, 800};
    // Only a pointer is kept, so the dataset must outlive the view. Changes made to it afterwards
    // show in the next frame, subject to the window's caches.
    const Dataset* ds;
    PlotWindow w;
    std::vector<Selection> sels;
    double cursor = 0.0;

    // The window is made without curves, as the reports read the dataset and the selections. Tests
    // that open two views give them different ids.
    ReportView(WindowKind kind, const Dataset& data, std::uint64_t id = 7)
        : ds(&data), w(PlotWindow::make(id, "r", {}, y_layout::SharedAuto{})) {
        w.kind = kind;
    }
    ImDrawData* frame() {
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            // The pane fills the whole display, with no title bar and no saved settings, so
            // positions do not depend on an earlier run.
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            // Drawing also writes to the window: the cached tables, the chosen mode and the zoom
            // request that the tests read afterwards are left in w.
            plot_view_dispatch(w, *ds, cursor, sels);
            ImGui::End();
        });
    }
    std::vector<std::string> lines() {
        // One frame is drawn before capturing starts, so the lines come from a settled layout and
        // from a single frame.
        frame();
        start_view_text_capture();
        frame();
        return take_view_text();
    }
    // A left click on the first place `text` is drawn.
    void click_text(const std::string& text) {
        frame();
        // The text is looked for in this second frame. Its draw data has to be read before the
        // click, which draws further frames.
        ImDrawData* d = frame();
        const auto box = test::find_text(d, text);
        ASSERT_TRUE(box) << text;
        // One pixel inside the left edge and at mid height, so the click falls on the text itself.
        // The callback draws the frames in which the view sees the press and the release.
        gui.click(box->min.x + 1, box->centre().y, [&] { frame(); });
    }
};

TEST(DeltaReportView, NoEntryNoData) {
    const Dataset empty;
    ReportView v(WindowKind::DeltaReport, empty);
    EXPECT_EQ(v.lines(), std::vector<std::string>{"Aucune donn\u00e9e."});
    ReportView c(WindowKind::CornerReport, empty);
    EXPECT_EQ(c.lines(), std::vector<std::string>{"Aucune donn\u00e9e."});
}

TEST(DeltaReportView, SingleEntryWithoutSplitLine) {
    // No laps are given, so the whole recording is the one entry and appears as "Fichier".
    const Dataset ds = oval_session({1.0});
    ReportView v(WindowKind::DeltaReport, ds);
    const auto lines = v.lines();
    // The mode row, the hint, two header lines, one sector and TOTAL.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "D\u00e9coupage\tSecteurs");
    EXPECT_EQ(lines[1].rfind("Pas de ligne de split : le tour entier fait un seul secteur.", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Segment\tFichier (s)");
    EXPECT_EQ(lines[3], "");
    ASSERT_TRUE(v.w.delta_cache.table);
    // The table the view has just drawn from, so the expected text is built from the same numbers.
    const DeltaTable& t = *v.w.delta_cache.table;
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(lines[4], "S1\t" + report_number(t.rows[0].ref_time, 3));
    EXPECT_NEAR(t.rows[0].ref_time, oval_lap_s(1.0), 0.1);
    // With one segment TOTAL equals that segment's time.
    EXPECT_EQ(lines[5], "TOTAL\t" + report_number(t.rows[0].ref_time, 3));
}

TEST(DeltaReportView, SplitByRowSetsTheModeAndTheStep) {
    const Dataset ds = oval_session({1.0});
    ReportView v(WindowKind::DeltaReport, ds);
    v.w.split_lines = test::oval_split_lines();
    auto lines = v.lines();
    EXPECT_EQ(lines[0], "D\u00e9coupage\tSecteurs");
    // One row of modes, two header lines, three sectors and TOTAL make seven.
    EXPECT_EQ(lines.size(), 7u) << "no hint with split lines; three sectors";
    EXPECT_EQ(lines[3].substr(0, 3), "S1\t");
    EXPECT_EQ(lines.back().substr(0, 6), "TOTAL\t");

    v.click_text("Virages");
    EXPECT_EQ(v.w.seg_mode, SegMode::Corners);
    lines = v.lines();
    EXPECT_EQ(lines[0], "D\u00e9coupage\tVirages");
    EXPECT_EQ(lines[3].substr(0, 5), "T1 G\t");

    v.click_text("Pas");
    EXPECT_EQ(v.w.seg_mode, SegMode::Step);
    // Set directly on the window; the next frame has to compute the table again with the new step.
    // The step is listed in the first line in this mode only, not with sectors or corners.
    v.w.seg_step_m = 300;
    lines = v.lines();
    EXPECT_EQ(lines[0], "D\u00e9coupage\tPas\t300 m");
    EXPECT_EQ(lines[3].substr(0, 6), "300 m\t");
}

TEST(DeltaReportView, RowsReusedUntilAnInputOrTheChannelDataChanges) {
    const Dataset ds = oval_session({1.0});
    ReportView v(WindowKind::DeltaReport, ds);
    v.frame();
    ASSERT_TRUE(v.w.delta_cache.table);
    // A mark written into the cached table: as long as it shows in the drawn lines the rows were
    // reused, and once it is gone they were computed again.
    v.w.delta_cache.table->rows[0].name = "kept";
    EXPECT_EQ(v.lines()[4].substr(0, 5), "kept\t");
    v.w.corner_cfg.r_enter = 100;  // read in every mode's key
    EXPECT_EQ(v.lines()[4].substr(0, 3), "S1\t");
    v.w.delta_cache.table->rows[0].name = "kept";
    // The cache does not look at the channel values themselves, so code that changes them has to
    // raise this number.
    ++v.w.channel_revision;
    EXPECT_EQ(v.lines()[4].substr(0, 3), "S1\t") << "new channel data: computed again";
}

TEST(DeltaReportView, ClickZoomsOnTheSegmentOnThePlotsAxis) {
    const OvalLap ref(1.0), other(1.02, 1.02);
    ReportView v(WindowKind::DeltaReport, ref.ds);
    // The reference is given an offset of 3 s, so a zoom left on the recording's clock or on the
    // lap's own time would miss the expected range.
    v.sels = {select(ref, "ref", 3.0), select(other, "other")};
    v.w.split_lines = test::oval_split_lines();
    v.click_text("S2");
    ASSERT_TRUE(v.w.zoom_request);
    const DeltaRow& row = v.w.delta_cache.table->rows[1];
    // The row's times are on the recording's clock. Taking off the lap's start and adding its
    // offset gives the plot's axis: the segment starts 20.47 s into the lap, so the zoom starts
    // near 23.47.
    EXPECT_NEAR(v.w.zoom_request->first, row.t_start - ref.start + 3.0, 1e-9);
    EXPECT_NEAR(v.w.zoom_request->second, row.t_end - ref.start + 3.0, 1e-9);
    EXPECT_NEAR(row.t_start, ref.start + 20.47, 0.05) << "the first split, 457 m on";
}

// With a lap to compare, the line above TOTAL says what it is, in the
// language of the moment; a lone lap has no difference to explain.
TEST(DeltaReportView, TotalSaysItIsTheLapTimeDifference) {
    const OvalLap ref(1.0), other(1.02);
    ReportView v(WindowKind::DeltaReport, ref.ds);
    v.w.split_lines = test::oval_split_lines();
    v.sels = {select(ref, "ref"), select(other, "other")};
    const struct {
        std::uint8_t lang;
        const char* start;
    } cases[] = {{0, "TOTAL : \u00e9cart des temps au tour, chaque tour compt\u00e9 jusqu'\u00e0 sa fin"},
                 {1, "TOTAL: lap-time difference, each lap counted to its own end"}};
    for (const auto& c : cases) {
        set_language(c.lang);
        const auto lines = v.lines();
        ASSERT_GE(lines.size(), 2u);
        // The note is the last line but one, directly above TOTAL. Only its beginning is compared.
        EXPECT_EQ(lines[lines.size() - 2].rfind(c.start, 0), 0u) << lines[lines.size() - 2];
        EXPECT_EQ(lines.back().substr(0, 6), "TOTAL\t");
    }
    // The loop ends in English; this goes back to French for the check below and for the tests
    // that follow.
    set_language(0);
    v.sels.pop_back();
    const auto alone = v.lines();
    EXPECT_EQ(alone[alone.size() - 2].rfind("TOTAL", 0), std::string::npos) << "no note for a lone lap";
}

TEST(CornerReportView, SettingsLineHeaderAndRowsOutsideCompareMode) {
    const OvalLap lap(1.0);
    ReportView v(WindowKind::CornerReport, lap.ds);
    v.w.lap_bounds = lap.as_laps();
    // One second into the lap, so that the lap under the cursor is the one reported, as there are
    // no selections.
    v.cursor = lap.start + 1;
    const auto lines = v.lines();
    // The settings, the header and one row for each of the two bends.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Rayon max\t150 m\tAngle min\t25 \u00b0\t2 virages");
    EXPECT_EQ(lines[1], "Virage\tentr\u00e9e m\tV ent.\tV apex\tV sort.\tfrein. m\tlong. fr.\tay g\ttemps s");
    EXPECT_EQ(lines[2].substr(0, 5), "T1 G\t");
    // Eight tabs separate the nine columns of the header.
    EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), '\t'), 8);
}

TEST(CornerReportView, NoCornerMessageUnderTheSettings) {
    // A straight track has a position but no bend, which is a different case from having no data.
    const Dataset ds = test::track_dataset(test::straight(200, 3.0), 0.1);
    ReportView v(WindowKind::CornerReport, ds);
    const auto lines = v.lines();
    // The settings stay visible so that they can be changed; the message takes the place of the
    // header and the rows.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Rayon max\t150 m\tAngle min\t25 \u00b0\t0 virages");
    EXPECT_EQ(lines[1], "Aucun virage d\u00e9tect\u00e9 \u2014 v\u00e9rifiez la trace GPS, ou augmentez le rayon max.");
}

TEST(CornerReportView, CompareModeColumnsAndClick) {
    const OvalLap first(1.0), partial(1.0, 0.6), third(1.05);
    ReportView v(WindowKind::CornerReport, first.ds);
    v.sels = {select(first, "L1"), select(partial, "L2"), select(third, "L3", 4.0)};
    const auto lines = v.lines();
    // The settings, the header and five rows: three laps in the first corner, two in the second.
    ASSERT_EQ(lines.size(), 7u);
    // Compare mode adds two columns, the lap after the corner and the time difference at the end.
    EXPECT_EQ(lines[1], "Virage\ttour\tentr\u00e9e m\tV ent.\tV apex\tV sort.\tfrein. m\tlong. fr.\tay g\ttemps s\t\u0394 s");
    EXPECT_EQ(lines[2].substr(0, 8), "T1 G\tL1\t");
    // The first lap has nothing to be measured against, so its last cell says so instead of
    // showing a zero.
    EXPECT_EQ(lines[2].substr(lines[2].rfind('\t')), "\tr\u00e9f");
    // Only the first row of a corner carries the corner's name; the rows below it start with an
    // empty cell.
    EXPECT_EQ(lines[3].substr(0, 4), "\tL2\t");
    EXPECT_EQ(lines[6].substr(0, 4), "\tL3\t");

    v.click_text("L3");
    ASSERT_TRUE(v.w.zoom_request);
    // The first "L3" drawn belongs to the first corner, which is row 2 of the table.
    const CornerMetrics& m = v.w.corner_cache.table->rows[2].metrics;
    // The zoom runs from one second before the corner to one second after it, moved by the clicked
    // lap's own start and its offset of 4 s, not by the first lap's.
    EXPECT_NEAR(v.w.zoom_request->first, m.t_entry - 1.0 - third.start + 4.0, 1e-9);
    EXPECT_NEAR(v.w.zoom_request->second, m.t_exit + 1.0 - third.start + 4.0, 1e-9);
}

TEST(CornerReportView, EachWindowKeepsItsOwnSettingsAndTheChannelRevisionRefreshesSpeeds) {
    OvalLap lap(1.0);
    // A reference to the dataset both views point at, so the recalibration below reaches them
    // without a new view.
    Dataset& ds = lap.ds;
    ReportView corners(WindowKind::CornerReport, ds, 7);
    ReportView delta(WindowKind::DeltaReport, ds, 8);
    corners.w.lap_bounds = delta.w.lap_bounds = lap.as_laps();
    corners.cursor = delta.cursor = lap.start + 1;
    // The delta report is set to corners so that its rows would depend on the corner settings if
    // the two windows shared them.
    delta.w.seg_mode = SegMode::Corners;
    corners.frame();
    delta.frame();
    const std::size_t before = delta.w.delta_cache.table->rows.size();
    corners.w.corner_cfg.min_angle_deg = 181;  // no bend turns that far
    EXPECT_EQ(corners.lines()[0], "Rayon max\t150 m\tAngle min\t181 \u00b0\t0 virages");
    delta.frame();
    // The corner report finds no bend any more, yet the delta table keeps its rows, because it
    // reads its own window's settings.
    EXPECT_EQ(delta.w.delta_cache.table->rows.size(), before);

    corners.w.corner_cfg.min_angle_deg = 25;
    corners.frame();
    // Kept as a plain number, since the table may be replaced by the next frames.
    const double v_min = corners.w.corner_cache.table->rows[0].metrics.v_min;
    ds.channels.back().cal = ChannelCal{2.0, 0.0, "km/h"};  // the speed recalibrated
    corners.frame();
    // The calibration alone does not make the cache stale: the old speed stays until the revision
    // is raised.
    EXPECT_EQ(corners.w.corner_cache.table->rows[0].metrics.v_min, v_min) << "same inputs, same rows";
    ++corners.w.channel_revision;
    corners.frame();
    // The gain of 2 doubles the lowest speed once the rows are computed again.
    EXPECT_NEAR(corners.w.corner_cache.table->rows[0].metrics.v_min, 2 * v_min, 1e-6);
}

} // namespace
} // namespace vorn
