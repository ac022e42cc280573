// The report tables and the lap trend: the cells of each row kind, the lap
// report and the lap trend drawn headless (rows read back as the developer
// tool prints them), the entries the comparing reports use and the session
// summary's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "core/laps/lap_report.h"
#include "framework/fonts.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/lap_report.h"
#include "plot_window/lap_trend.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/report_rows.h"
#include "plot_window/session_report.h"
#include "plot_window/view_text.h"
#include "support/drawn_text.h"
#include "support/imgui_headless.h"
#include "framework/framework_harness.h"
#include "core/analysis/track_fixture.h"
#include "support/language.h"

namespace vorn {
namespace {

using test::kNaN;
using Sectors = std::vector<std::vector<double>>;

// Looks the colour up in the current palette at each call, so the expectations follow the theme
// and hold slot numbers instead of colour values.
ui::Rgba slot(int i) { return ui::palette().slot(i); }

using test::English;

// Laps numbered from 1 that lie end to end: five of length 10 cover 0 to 50. A lap's end and the
// next one's start come from the same product, so they are exactly equal and leave no gap.
std::vector<Lap> equal_laps(std::size_t n, double length = 10.0) {
    std::vector<Lap> laps;
    for (std::size_t i = 0; i < n; ++i)
        laps.push_back({i + 1, static_cast<double>(i) * length, static_cast<double>(i + 1) * length, false});
    return laps;
}

// ----- rows

TEST(ReportRows, DeltaCellBoundsAndColours) {
    // A difference of up to 0.001 either way keeps the text colour, slot 40; beyond it a loss
    // takes slot 47 and a gain slot 46. The unrounded value decides: 0.001 and 0.0011 both print
    // as +0,001 but differ in colour.
    const struct {
        double v;
        const char* fr;
        int colour;
    } cases[] = {
        {0.001, "+0,001", 40},   {-0.001, "\u22120,001", 40}, {0.0011, "+0,001", 47},
        {-0.0011, "\u22120,001", 46}, {0.0, "+0,000", 40},   {kNaN, "\u2014", 40},
        {INFINITY, "\u2014", 40},
    };
    for (const auto& c : cases) {
        const ReportCell cell = delta_cell_of(c.v, 70);
        EXPECT_EQ(cell.text, c.fr) << c.v;
        EXPECT_EQ(cell.colour, slot(c.colour)) << c.v;
        EXPECT_EQ(cell.width, 70.0f);
    }
    // English holds until this object leaves scope. Later tests expect French texts without
    // setting the language, so they depend on it being put back.
    English en;
    EXPECT_EQ(delta_cell_of(-1.25, 70).text, "-1.250");
}

TEST(ReportRows, DeltaSegmentAndTotal) {
    // A segment row is its name, the reference time and then two cells for each compared lap. The
    // second lap has no numbers and still gets its two dashes, which keeps the columns in step.
    const DeltaRow row{10, 20, "S1", {{0.25, -1.5}, {kNaN, kNaN}}, 12.3456};
    const ui::Rgba ref{1, 2, 3, 255};
    const auto cells = delta_segment_cells(row, ref);
    EXPECT_EQ(cells_line(cells), "S1\t12,346\t+0,250\t\u22121,500\t\u2014\t\u2014");
    EXPECT_EQ(cells[0].colour, slot(42));
    EXPECT_EQ(cells[1].colour, ref);

    const std::vector<double> lap_differences{-1.5, kNaN};
    // Each compared lap again takes two cells, its difference and a blank one, so the total row
    // has as many columns as the segment rows. Without compared laps just the title and the total
    // remain.
    const auto total = delta_total_cells(kNaN, lap_differences, ref);
    EXPECT_EQ(cells_line(total), "TOTAL\tNaN\t\u22121,500\t\t\u2014\t") << "a NaN total still reads as a number";
    EXPECT_EQ(total[0].colour, slot(41));
    EXPECT_EQ(total[3].width, 70.0f) << "the totals line up under the segment column";
    EXPECT_EQ(cells_line(delta_total_cells(95.5, {}, ref)), "TOTAL\t95,500");
}

TEST(ReportRows, CornerRowsAloneAndCompared) {
    // The metrics are chosen to show the rounding of each column: 812.4 gives 812, 182.26 gives
    // 182,3, 42.6 gives 43 and 1.237 gives 1,24. The dash in the seventh cell is a figure that is
    // not filled in here.
    CornerRow r;
    r.corner.number = 4;
    r.corner.left = true;
    r.corner.entry_s = 812.4;
    r.metrics.v_entry = 182.26;
    r.metrics.v_min = 95.04;
    r.metrics.v_exit = 140.0;
    r.metrics.brake_before_entry_m = 42.6;
    r.metrics.lat_g = 1.237;
    r.metrics.duration_s = 4.5;
    r.label = "Lap 3";
    r.colour = {10, 200, 30, 255};
    r.first_of_corner = true;
    // One width for each cell, in cell order. The comparing layout further down has eleven instead
    // of nine: the lap's name goes in second and the time difference goes last.
    const std::vector<float> alone{52, 58, 62, 62, 62, 66, 66, 52, 58};
    const ui::Rgba text = slot(40);
    const auto cells = corner_report_cells(r, alone, false, text);
    EXPECT_EQ(cells_line(cells), "T4 G\t812\t182,3\t95,0\t140,0\t43\t\u2014\t1,24\t4,500");
    EXPECT_EQ(cells[3].colour, (ui::Rgba{10, 200, 30, 255})) << "apex speed in the lap's colour";
    EXPECT_EQ(cells[1].width, 58.0f);

    const std::vector<float> compared{52, 150, 58, 62, 62, 62, 66, 66, 52, 58, 62};
    EXPECT_EQ(corner_report_cells(r, compared, true, text).back().text, "r\u00e9f") << "the first entry is the reference";
    EXPECT_EQ(corner_report_cells(r, compared, true, text).back().colour, text);
    // The same row is changed step by step from here on, so each check depends on the assignments
    // before it.
    r.is_compared = true;
    r.first_of_corner = false;
    r.corner.left = false;
    r.delta_time = 0.0;
    auto c = corner_report_cells(r, compared, true, text);
    EXPECT_EQ(c[0].text, "") << "only the group's first row names the corner";
    EXPECT_EQ(c[1].text, "Lap 3");
    EXPECT_EQ(c.back().text, "+0,000");
    // Zero counts as a gain here, whereas a delta cell keeps the plain text colour for it.
    EXPECT_EQ(c.back().colour, slot(46)) << "no loss: gain colour";
    r.delta_time = -0.25;
    EXPECT_EQ(corner_report_cells(r, compared, true, text).back().text, "\u22120,250");
    r.delta_time = 0.25;
    EXPECT_EQ(corner_report_cells(r, compared, true, text).back().colour, slot(47));
    r.first_of_corner = true;
    EXPECT_EQ(corner_report_cells(r, compared, true, text)[0].text, "T4 D");
    English en;
    EXPECT_EQ(corner_report_cells(r, compared, true, text)[0].text, "T4 D") << "D and G in English too";
    r.corner.left = true;
    EXPECT_EQ(corner_report_cells(r, alone, false, text)[0].text, "T4 G");
}

TEST(ReportRows, LapRowCells) {
    Dataset ds = test::make_dataset(test::ramp_time(4), {test::make_channel("a", {1, 2, 3, 4})});
    std::vector<PlotCurve> curves{PlotCurve::for_channel(0, {200, 100, 0, 255})};
    const std::vector<Lap> laps{{1, 0, 91.5, false}, {2, 91.5, 181.25, false}, {3, 181.25, 190, false}};
    // Lap 1 has three sectors and lap 2 has four. Lap 2 is best in S1 with 29.9 and in S3 with 20,
    // S2 is a tie at 40, and lap 1 shows a dash for the S4 it lacks.
    const Sectors sectors{{30.004, 40, 21.5}, {29.9, 40, 20, 15}};
    const std::vector<std::optional<std::size_t>> best_sectors = best_sector_laps(sectors, 4);
    // The outer list is by curve and the inner one by lap, each entry holding minimum, maximum,
    // mean and sample count. The second lap has no samples, and its NaN figures must come out as
    // dashes.
    const std::vector<std::vector<LapStat>> stats{{{1.5, 2.25, 1.75, 3}, {kNaN, kNaN, kNaN, 0}}};
    const LapReportWidths widths;
    // The best lap is given by index, here 1, and four sector columns are asked for. The lap count
    // at the end settles the naming: of three laps the first reads OUT and the second reads 1.
    LapRowInput in{0, laps[0], false, 1, 4, sectors, best_sectors, curves, stats, laps.size()};
    const ui::Rgba text = slot(40);
    auto cells = lap_report_cells(in, text, widths);
    EXPECT_EQ(cells_line(cells), "OUT\t0,000\t91,500\t30,00\t40,00\t21,50\t\u2014\t1,500\t2,250\t1,750");
    EXPECT_EQ(cells[2].colour, text);
    EXPECT_EQ(cells[4].colour, slot(42)) << "sector tie: the earlier lap";
    EXPECT_EQ(cells[7].colour, ui::scale_premultiplied({200, 100, 0, 255}, 0.85f));
    // Each component, alpha included, is multiplied by 0.85 and rounded: 200 gives 170, 100 gives
    // 85 and 255 gives 217.
    EXPECT_EQ(cells[7].colour, (ui::Rgba{170, 85, 0, 217}));

    in.index = 1;
    in.lap = laps[1];
    cells = lap_report_cells(in, text, widths);
    EXPECT_EQ(cells_line(cells), "1\t91,500\t89,750\t29,90\t40,00\t20,00\t15,00\t\u2014\t\u2014\t\u2014");
    EXPECT_EQ(cells[2].colour, slot(42)) << "the best lap's duration";
    EXPECT_EQ(cells[3].colour, slot(42));
    EXPECT_EQ(cells[4].colour, text);

    // The whole-file row has neither a best lap nor sectors. It does have a curve, but the empty
    // statistics list means that no cells are added for it, not even dashes.
    const LapRowInput run{0, {1, 0, 3, false}, true, std::nullopt, 0, {}, {}, curves, {}};
    EXPECT_EQ(cells_line(lap_report_cells(run, text, widths)), "Run\t0,000\t3,000") << "no statistics list: no cells";
}

// ----- lap report view

struct ReportScene {
    // Members are built in this order and destroyed in reverse, so the ImGui context exists before
    // the rest of the scene and outlives it.
    test::HeadlessImGui gui{1000, 700};
    Dataset ds;
    PlotWindow w;
    double cursor = 0.0;

    explicit ReportScene(WindowKind kind, std::size_t samples = 101)
        : w(PlotWindow::make(7, "r", {}, y_layout::SharedAuto{})) {
        std::vector<double> speed(samples);
        // A sawtooth of 0, 10 and so on up to 90 that repeats every ten samples, one sample a
        // second. Expected minima, maxima and means can be worked out from it by hand.
        for (std::size_t i = 0; i < samples; ++i) speed[i] = static_cast<double>(i % 10) * 10.0;
        Channel c = test::make_channel("Speed", std::move(speed));
        // The spaces around the unit are deliberate, since the report has to trim them.
        c.cal = ChannelCal{1.0, 0.0, " km/h "};
        ds = test::make_dataset(test::ramp_time(samples), {std::move(c)});
        w.kind = kind;
    }
    // The pane fills the whole display from the origin, so positions inside it are also mouse
    // positions.
    ImDrawData* frame() {
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            plot_view_dispatch(w, ds, cursor, {});
            ImGui::End();
        });
    }
    // Returns the texts the view reported during one frame. The frame before the capture lets the
    // layout take in whatever the test has just changed on the window.
    std::vector<std::string> lines() {
        frame();
        start_view_text_capture();
        frame();
        return take_view_text();
    }
    // Moving, pressing and releasing each need a frame of their own, because ImGui recognises a
    // click by comparing the button between frames. Button 0 is the left one and 1 the right.
    void click(ImVec2 at, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[button] = true;
        frame();
        io.MouseDown[button] = false;
        frame();
    }
};

// Compares whole lines, tabs included, so a row with one more or one fewer cell does not match.
bool has_line(const std::vector<std::string>& lines, const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
}

TEST(LapReportView, WithoutLapsOneRunRowOverTheFile) {
    ReportScene s(WindowKind::LapReport);
    drop_channel(s.w, s.ds, 0);
    const auto lines = s.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Aucun lap d\u00e9fini \u2014 S\u00e9ance \u2192 Laps\u2026 (le rapport couvre tout le "
                        "fichier).");
    EXPECT_EQ(lines[1], "\tSpeed [km/h]") << "the unit trimmed";
    EXPECT_EQ(lines[2], "Lap\td\u00e9but (s)\tdur\u00e9e (s)\tmin\tmax\tmoy");
    // The mean counts 101 samples: ten full sawtooth cycles sum to 4500 and the last sample is 0,
    // so 4500 / 101 = 44,554.
    EXPECT_EQ(lines[3], "Run\t0,000\t100,000\t0,000\t90,000\t44,554");
}

TEST(LapReportView, SectorsHintHeaderAndNoData) {
    ReportScene s(WindowKind::LapReport);
    s.w.lap_bounds = equal_laps(2);
    // A single sector for each lap is no split at all, so the view shows its hint and leaves the
    // sector columns out.
    s.w.lap_sectors = Sectors{{5}, {5}};
    auto lines = s.lines();
    EXPECT_EQ(lines[0].rfind("Pas de secteurs", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Lap\td\u00e9but (s)\tdur\u00e9e (s)") << "no curve, no sector column";

    // The longest lap sets the number of sector columns, and the shorter one is filled up with a
    // dash. The hint is gone, so the header moves up to the first line.
    s.w.lap_sectors = Sectors{{3, 3, 4}, {3, 2, 3, 2}};
    lines = s.lines();
    EXPECT_EQ(lines[0], "Lap\td\u00e9but (s)\tdur\u00e9e (s)\tS1\tS2\tS3\tS4");
    EXPECT_EQ(lines[1], "OUT\t0,000\t10,000\t3,00\t3,00\t4,00\t\u2014") << "numbered as the lap panel";

    // One sample spans no time, and the no-data message then replaces the whole table.
    ReportScene empty(WindowKind::LapReport, 1);
    EXPECT_EQ(empty.lines(), std::vector<std::string>{"Aucune donn\u00e9e."});
}

TEST(LapReportView, ClickingARowZoomsOntoItsLapAndRightClickShowsTheMenu) {
    ReportScene s(WindowKind::LapReport);
    drop_channel(s.w, s.ds, 0);
    s.w.lap_bounds = {{1, 0, 20, false}, {2, 20, 45, false}, {3, 45, 72.5, false}, {4, 72.5, 100, false}};
    ImDrawData* d = s.frame();
    // The second frame draws with the layout settled, so the position read from it still holds
    // when the clicks come.
    d = s.frame();
    const auto start3 = test::find_text(d, "45,000");  // lap 3's start cell
    ASSERT_TRUE(start3);
    s.click(ImVec2(start3->min.x + 2, (start3->min.y + start3->max.y) / 2));
    ASSERT_TRUE(s.w.zoom_request);
    EXPECT_EQ(*s.w.zoom_request, (Range{45, 72.5}));

    // Cleared so that the next check sees the effect of the right-click alone.
    s.w.zoom_request.reset();
    s.click(ImVec2(start3->min.x + 2, (start3->min.y + start3->max.y) / 2), 1);
    EXPECT_FALSE(s.w.zoom_request) << "a right-click does not zoom";
    d = s.frame();
    EXPECT_TRUE(test::drew_text(d, "Rapport de laps"));
}

TEST(LapReportView, OnlyTheVisibleRowsAreLaidOut) {
    ReportScene s(WindowKind::LapReport, 2001);
    // A thousand laps of 2 s make far more rows than a pane 700 pixels high can show. The first
    // row must be among the captured lines and the last must not, so the cost of a frame follows
    // the pane and not the number of laps.
    s.w.lap_bounds = equal_laps(1000, 2.0);
    const auto lines = s.lines();
    EXPECT_LT(lines.size(), 60u);
    EXPECT_TRUE(has_line(lines, "OUT\t0,000\t2,000"));
    EXPECT_FALSE(has_line(lines, "IN\t1998,000\t2,000"));
}

// ----- entries of the comparing reports

TEST(ReportEntries, CompareModeCursorAndBestLap) {
    Dataset ds = test::make_dataset(test::ramp_time(60), {});
    ds.source = "run.csv";
    const std::vector<Lap> laps = equal_laps(5);
    const std::vector<Selection> sel{{&ds, 10, 20, 0, "a · 2", {1, 2, 3, 255}, true, std::nullopt},
                                     {&ds, 30, 40, 0, "a · 4", {4, 5, 6, 255}, false, std::nullopt}};
    // With selections present the entries are those, in their order. The cursor at 45 lies in the
    // fifth lap, and that lap is not added.
    auto e = build_report_entries(laps, ds, sel, true, 45);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].label, "a · 2");
    EXPECT_EQ(e[1].start, 30.0);
    EXPECT_EQ(e[1].colour, (Rgba{4, 5, 6, 255}));
    EXPECT_EQ(e[1].source, "run.csv");

    e = build_report_entries(laps, ds, {}, false, -5);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].label, "Lap OUT") << "cursor before the first lap";

    // Comparing without selections gives the cursor's lap followed by the best complete lap. All
    // five last 10 s, so the earliest complete one wins the tie: the second, which starts at 10
    // and is named 1.
    e = build_report_entries(laps, ds, {}, true, 45);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].label, "Lap IN");
    EXPECT_EQ(e[1].label, "Lap 1 (meilleur)") << "the first complete lap, numbered as the lap panel";
    EXPECT_EQ(e[1].start, 10.0);
    EXPECT_EQ(e[1].colour, (Rgba{slot(40).r, slot(40).g, slot(40).b, slot(40).a}));

    // A short out lap and a short in lap are never the best one compared with.
    std::vector<Lap> short_ends = equal_laps(5);
    // Moving an end together with the next start keeps the laps joined. They now last 8, 12, 9.5,
    // 10.5 and 1 s: the two shortest are the out and in laps, so the 9.5 s lap is the best, and it
    // is named 2.
    short_ends[0].end = short_ends[1].start = 8;
    short_ends[4].end = 41;
    short_ends[2].end = short_ends[3].start = 29.5;
    e = build_report_entries(short_ends, ds, {}, true, 15);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].label, "Lap 1");
    EXPECT_EQ(e[1].label, "Lap 2 (meilleur)");
    e = build_report_entries(std::vector<Lap>(short_ends.begin(), short_ends.begin() + 2), ds, {}, true, 15);
    EXPECT_EQ(e.size(), 1u) << "out and in laps only: no best lap to compare with";

    // Without laps the single entry is the whole file, up to the last time, 59. Comparing adds
    // nothing, as there is no best lap.
    e = build_report_entries({}, ds, {}, true, 0);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].label, "Fichier");
    EXPECT_EQ(e[0].end, 59.0);
}

// ----- session summary

SessionSummary summary_of(const std::vector<double>& durations, double keep = 107, Sectors sectors = {}) {
    // Numbers the laps from 1 in the order of their durations. The threshold is a percentage of
    // the best lap, and the speed lines are switched off, so these tests see the lap times alone.
    std::vector<std::int64_t> numbers;
    for (std::size_t i = 0; i < durations.size(); ++i) numbers.push_back(static_cast<std::int64_t>(i) + 1);
    return session_summary(compute_session_stats(durations, numbers, sectors, keep), false, {}, {});
}

TEST(SessionSummaryText, KeptLapsMeanMedianDrift) {
    English en;
    // The limit is 107 % of 90 s, or 96.3 s, so the 120 s lap is left out. The three kept have a
    // median of 91 and a mean of 92; with the fourth the mean would be 99.
    SessionSummary s = summary_of({90.0, 91.0, 95.0, 120.0});
    EXPECT_EQ(s.kept, "3 / 4 laps");
    EXPECT_EQ(s.lines[0].value, "1:30.000   (Lap 1)");
    EXPECT_TRUE(s.lines[0].highlight);
    EXPECT_EQ(s.lines[2].value, "1:31.000");
    EXPECT_EQ(s.lines[3].value, "1:32.000");
    EXPECT_EQ(summary_of({90.0, 91.0, 92.0}).lines[5].value, "+1.000 s / lap");

    const SessionSummary two = summary_of({90.0, 91.0});
    // The sample deviation, divided by n - 1: both laps lie 0.5 s from the mean of 90.5, which
    // gives the root of 0.5, or 0.707 s, and that is 0.78 % of the mean. Two laps are too few for
    // a drift, hence the dash below.
    EXPECT_EQ(two.lines[4].value, "0.707 s   (0.78 %)");
    EXPECT_EQ(two.lines[5].value, "\u2014");
    EXPECT_TRUE(two.sectors.empty());
    EXPECT_TRUE(two.speeds.empty()) << "no speed series";
}

TEST(SessionSummaryText, FrenchDriftAndTheoreticalBest) {
    EXPECT_EQ(summary_of({92.0, 91.0, 90.0}).lines[5].value, "\u22121,000 s / tour");
    // With one sector for each lap there is nothing to combine, so neither sector lines nor a
    // theoretical best appear.
    const SessionSummary one = summary_of({90, 91}, 107, Sectors{{90}, {91}});
    EXPECT_TRUE(one.sectors.empty());
    EXPECT_EQ(one.lines[1].value, "\u2014");
    EXPECT_FALSE(one.lines[1].highlight);

    // The best of each sector are 30.0 from lap 1 and 30.177 from lap 2. Together they make
    // 60.177, which is 0.323 s under the best lap of 60.5.
    const SessionSummary s = summary_of({60.5, 61.0}, 107, Sectors{{30.0, 30.5}, {30.2, 30.177}});
    EXPECT_EQ(s.lines[1].value, "1:00,177   (\u22120,323 s)");
    EXPECT_TRUE(s.lines[1].highlight);
    ASSERT_EQ(s.sectors.size(), 2u);
    EXPECT_EQ(s.sectors[1].value, "30,177 s   (Lap 2)");

    // A split line crossed twice adds a sector: the sum passes the best lap.
    const SessionSummary over = summary_of({60.0, 61.0}, 107, Sectors{{30.0, 30.123}, {30.2, 30.5}});
    EXPECT_EQ(over.lines[1].value, "1:00,123   (+0,123 s)");

    // No lap has a time for the second sector: it is NaN in one and absent in the other. A sum
    // over the rest would look too fast, so the theoretical best is a dash as well.
    const SessionSummary missing = summary_of({60.0, 61.0}, 107, Sectors{{30.0, kNaN}, {30.2}});
    EXPECT_EQ(missing.sectors[1].value, "\u2014");
    EXPECT_EQ(missing.lines[1].value, "\u2014");
}

TEST(SessionSummaryText, Speeds) {
    English en;
    const SessionStats st = compute_session_stats(std::vector<double>{90, 91}, std::vector<std::int64_t>{1, 2}, {}, 107);
    // The lap's name is passed in as text and printed as it is. With speeds switched on both lines
    // are there, and the figure that is missing shows a dash.
    SessionSummary s = session_summary(st, true, TopSpeedLine{251.26, "2"}, std::nullopt);
    ASSERT_EQ(s.speeds.size(), 2u);
    EXPECT_EQ(s.speeds[0].value, "251.3 km/h   (Lap 2)");
    EXPECT_EQ(s.speeds[1].value, "\u2014") << "no GPS";
    s = session_summary(st, true, std::nullopt, LapAverage{150.04, 3750.4});
    EXPECT_EQ(s.speeds[0].value, "\u2014");
    EXPECT_EQ(s.speeds[1].value, "150.0 km/h   (3750 m)");
    // Durations of zero and below are not valid laps, so there is no best lap and its average line
    // disappears altogether, leaving the top speed line.
    const SessionStats none = compute_session_stats(std::vector<double>{0, -1}, {}, {}, 107);
    EXPECT_EQ(session_summary(none, true, std::nullopt, std::nullopt).speeds.size(), 1u)
        << "no valid lap: no best-lap average line";
}

TEST(SessionReportView, ThresholdComesFromTheWindow) {
    ReportScene s(WindowKind::SessionStats);
    // The laps last 20, 21, 22 and 37 s. At 100 % the limit is the best lap's 21 s, and at 107 %
    // it is 22.47 s, which lets the third lap in. The out lap is under both limits but is not
    // counted among those kept, though the total of four includes it.
    s.w.lap_bounds = {{1, 0, 20, false}, {2, 20, 41, false}, {3, 41, 63, false}, {4, 63, 100, false}};
    s.w.keep_pct = 100;
    auto lines = s.lines();
    EXPECT_EQ(lines[0], "Tours retenus \u2264\t1 / 4 tours");
    // The 20 s out lap is not the best: lap 2 by number, "1" on the lap panel.
    EXPECT_TRUE(has_line(lines, "Meilleur tour\t21,000   (Lap 1)"));
    s.w.keep_pct = 107;
    lines = s.lines();
    EXPECT_EQ(lines[0], "Tours retenus \u2264\t2 / 4 tours");
}

// Every "(Lap N)" names a lap as the lap panel does: the top speed of the lap
// numbered 2 (the first complete one) is in lap "1", like the best lap.
TEST(SessionReportView, OneLapNumberingOnEveryLine) {
    ReportScene s(WindowKind::SessionStats);
    // The sawtooth never passes 90, so this one sample is the maximum of whichever lap contains
    // second 30.
    s.ds.channels[0].values[30] = 200;  // inside the lap numbered 2, 20 … 41 s
    s.w.lap_bounds = {{1, 0, 20, false}, {2, 20, 41, false}, {3, 41, 63, false}, {4, 63, 100, false}};
    auto lines = s.lines();
    EXPECT_TRUE(has_line(lines, "Meilleur tour\t21,000   (Lap 1)"));
    EXPECT_TRUE(has_line(lines, "Vitesse maximale\t200,0 km/h   (Lap 1)"));

    // The joined view of laps 1 and 2 keeps their numbers: with the
    // recording's four laps they still read 1 and 2, not IN.
    s.w.lap_bounds = {{2, 0, 21, false}, {3, 21, 43, false}};
    // The recording's lap count is set apart from the bounds shown; without it, the second of
    // these two laps would be taken for the in lap.
    s.w.lap_count = 4;
    lines = s.lines();
    EXPECT_TRUE(has_line(lines, "Meilleur tour\t21,000   (Lap 1)"));
    EXPECT_TRUE(has_line(lines, "Tours retenus \u2264\t2 / 2 tours"));

    // A top speed in the out lap names it as the panel does.
    s.w.lap_bounds = {{1, 0, 35, false}, {2, 35, 60, false}, {3, 60, 100, false}};
    s.w.lap_count = 0;
    lines = s.lines();
    EXPECT_TRUE(has_line(lines, "Vitesse maximale\t200,0 km/h   (Lap OUT)"));
}

// Without laps the whole-file pseudo-lap is the best lap: its average speed
// is shown when the recording has GPS, "—" without.
TEST(SessionReportView, WholeFileBestLapAverage) {
    ReportScene s(WindowKind::SessionStats);
    auto lines = s.lines();
    // The whole file runs from 0 to 100 s, which prints as 1:40,000.
    EXPECT_TRUE(has_line(lines, "Meilleur tour\t1:40,000   (Lap 1)"));
    EXPECT_TRUE(has_line(lines, "Moyenne du meilleur tour\t\u2014")) << "no GPS";

    // 1000 m east in 100 s: 36 km/h.
    Dataset gps = test::track_dataset(test::straight(101, 10.0), 1.0);
    // The speed channel has to be copied before the scene's dataset is replaced on the next line,
    // which destroys the original.
    gps.channels.push_back(s.ds.channels[0]);
    s.ds = std::move(gps);
    lines = s.lines();
    EXPECT_TRUE(has_line(lines, "Moyenne du meilleur tour\t36,0 km/h   (1000 m)"));

    // One lap only, or a lap of no length: no average, no crash.
    s.w.lap_bounds = {{1, 0, 100, false}};
    lines = s.lines();
    EXPECT_TRUE(has_line(lines, "Meilleur tour\t\u2014"));
    EXPECT_FALSE(has_line(lines, "Moyenne du meilleur tour\t\u2014")) << "no valid lap: no line";
    // The one lap between the out and in laps lasts 0 s. It must not become the best lap, nor be
    // divided by for an average speed.
    s.w.lap_bounds = {{1, 0, 10, false}, {2, 10, 10, false}, {3, 10, 100, false}};
    lines = s.lines();
    EXPECT_TRUE(has_line(lines, "Meilleur tour\t\u2014"));
}

// The widest label and the widest value of the summary's lines, measured in
// the fonts the summary draws them with (whichever the build has loaded).
struct SummaryExtents {
    float label = 0, value = 0;
};
// Splits each captured line at its first tab into label and value, and measures both without
// wrapping. Lines without a tab have no value beside a label and are passed over.
SummaryExtents summary_extents(const std::vector<std::string>& lines) {
    const ui::FontId label_font = ui::text_style(ui::TextStyle::Body), value_font = ui::mono_font(13.0f);
    const auto width = [](ui::FontId f, const std::string& text) {
        return ui::font(f)->CalcTextSizeA(ui::font_px(f), 1e9f, 0.0f, text.c_str()).x;
    };
    SummaryExtents e;
    // The first line is the threshold row above the summary, not in its box.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t tab = lines[i].find('\t');
        if (tab == std::string::npos) continue;
        e.label = std::max(e.label, width(label_font, lines[i].substr(0, tab)));
        e.value = std::max(e.value, width(value_font, lines[i].substr(tab + 1)));
    }
    return e;
}

// A pane at 150 % and 200 % too narrow for the 190-point label box and the
// widest value side by side: the box narrows to what its labels need and the
// values, "(1000 m)" last, end inside the pane; narrower still, each value
// goes under its label; a wide pane keeps 190 points. The panes' widths come
// from the texts measured in the font the build has (ImGui's own font is
// wider than the embedded one).
TEST(SessionReportView, ValuesEndInsideANarrowPaneAtEveryScale) {
    set_language(0);
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        // Each scale gets a new context, so neither fonts nor layout carry over from the scale
        // before.
        test::FrameworkImGui gui(Settings{Theme::Paper, 13, ButtonStyle::Filled, scale});
        PlotWindow w = PlotWindow::make(7, "r", {}, y_layout::SharedAuto{});
        w.kind = WindowKind::SessionStats;
        Dataset ds = test::track_dataset(test::straight(101, 10.0), 1.0);
        std::vector<double> speed(101, 36.0);
        Channel c = test::make_channel("Speed", std::move(speed));
        c.cal = ChannelCal{1.0, 0.0, "km/h"};
        ds.channels.push_back(std::move(c));
        double cursor = 0;
        const auto draw = [&](float width) {
            ImDrawData* d = nullptr;
            // Several frames at each width let the layout settle, since ImGui places some items by
            // sizes measured in the frame before.
            for (int i = 0; i < 3; ++i)
                d = gui.frame([&] {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(width, 500 * scale));
                    ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                    plot_view_dispatch(w, ds, cursor, {});
                    ImGui::End();
                });
            return d;
        };
        draw(1000 * scale);
        start_view_text_capture();
        draw(1000 * scale);
        const SummaryExtents e = summary_extents(take_view_text());
        ASSERT_GT(e.label, 0.0f);
        const ImGuiStyle& style = ImGui::GetStyle();
        // Pane width beyond the content's: its two paddings and the gap
        // between a label box and its value.
        const float outside = 2 * style.WindowPadding.x + style.ItemSpacing.x;
        // Two widths for the same content: with the full 190-point box, and with a box of just the
        // widest label plus 16 points.
        const float boxed = ui::pt(190) + e.value, fitted = e.label + ui::pt(16) + e.value;
        // Between the two when the labels need less than the box, so that the
        // box narrows; otherwise the narrowest pane that holds the full box.
        const bool narrows = fitted + ui::pt(8) < boxed;
        // Halfway between the two the full box cannot fit and the fitted one can: with 250 and
        // 300, the content gets 275. The 8-point margin above keeps that midpoint at least 4
        // points from either limit.
        const float narrow = outside + (narrows ? (fitted + boxed) / 2 : boxed + 1);
        ImDrawData* d = draw(narrow);
        const auto value = test::find_text(d, "(1000 m)"), best = test::find_text(d, "(Lap 1)"),
                   label = test::find_text(d, "Moyenne du meilleur tour");
        ASSERT_TRUE(value && best && label);
        EXPECT_LE(value->max.x, narrow);
        EXPECT_LT(label->max.x, value->min.x) << "the label whole, left of its value";
        if (narrows) {
            const auto start = test::find_text(d, "36,0 km/h");
            ASSERT_TRUE(start);
            // Behind a full box the value would start at the padding plus 190 points plus the gap;
            // starting at least 2 points before that shows that the box gave way.
            EXPECT_LT(start->min.x, style.WindowPadding.x + ui::pt(190) + style.ItemSpacing.x - ui::pt(2))
                << "the box narrowed";
        }
        // Narrower than the widest label and value side by side: each value
        // goes under its label.
        const float narrowest = 220 * scale;
        // Guards the setup: if the font made label and value fit side by side in this pane, the
        // stacking checks below would be testing the wrong layout.
        ASSERT_LT(narrowest, outside + std::min(boxed, fitted)) << "too narrow for a label and its value";
        d = draw(narrowest);
        const auto under = test::find_text(d, "(1000 m)"),
                   above = test::find_text(d, "Moyenne du meilleur tour");
        ASSERT_TRUE(under && above);
        EXPECT_LE(under->max.x, narrowest);
        EXPECT_GE(under->min.y, above->max.y);
        d = draw(1000 * scale);
        const auto wide = test::find_text(d, "36,0 km/h");
        ASSERT_TRUE(wide);
        // The value starts after 10 points of padding, the box of 190 and a gap of 8, so at 208
        // points, or 416 pixels at 200 %.
        EXPECT_NEAR(wide->min.x, (10 + 190 + 8) * scale, 2 * scale) << "the 190-point box beside a wide pane";
    }
}

// ----- lap trend

TEST(LapTrend, Geometry) {
    // In each of these three cases the step leaves twelve labels on the axis.
    EXPECT_EQ(trend_label_step(12), 1u);
    EXPECT_EQ(trend_label_step(24), 2u);
    EXPECT_EQ(trend_label_step(36), 3u);
    // Ten slots between 100 and 200 are 10 pixels wide each, and a boundary belongs to the slot on
    // its right: (130 - 100) / 10 = 3. Positions outside the plot go to the first or last slot, so
    // the index always fits the list.
    EXPECT_EQ(trend_hover_index(130, 100, 200, 10), 3u) << "boundary of the third and fourth slots";
    EXPECT_EQ(trend_hover_index(129.9f, 100, 200, 10), 2u);
    EXPECT_EQ(trend_hover_index(50, 100, 200, 10), 0u);
    EXPECT_EQ(trend_hover_index(250, 100, 200, 10), 9u);

    // A flat series is widened by 5 % each way, so 120 gives 114 to 126, but by no less than 0.5,
    // so 2 gives 1.5 to 2.5. Otherwise its range would be zero and could not be scaled. NaN is
    // skipped, and with nothing else left the range is 0 to 1.
    EXPECT_EQ(trend_scale(std::vector<double>{120, 120, kNaN}), (Range{114, 126}));
    EXPECT_EQ(trend_scale(std::vector<double>{2, 2}), (Range{1.5, 2.5}));
    EXPECT_EQ(trend_scale(std::vector<double>{kNaN}), (Range{0, 1}));
    EXPECT_EQ(trend_scale(std::vector<double>{3, -1, 2}), (Range{-1, 3}));

    // Four slots of 20 pixels have their centres at 110, 130, 150 and 170. The NaN yields no point
    // but keeps its slot, so the second point lies at 150 and not 130. Screen y grows downwards:
    // value 0 is at the bottom, 100, and 10 at the top, 0.
    const auto pts = trend_points_to_screen(std::vector<double>{0, kNaN, 10, 5}, 0, 10, {100, 0}, {180, 100}, 4);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_FLOAT_EQ(pts[0].x, 110);
    EXPECT_FLOAT_EQ(pts[0].y, 100);
    EXPECT_FLOAT_EQ(pts[1].x, 150);
    EXPECT_FLOAT_EQ(pts[1].y, 0);
    EXPECT_FLOAT_EQ(pts[2].y, 50);

    const LapStat empty{kNaN, kNaN, kNaN, 0};
    EXPECT_TRUE(std::isnan(trend_value(empty, TrendStat::Range)));
    EXPECT_EQ(trend_value({1, 4, 2, 3}, TrendStat::Range), 3.0);
    EXPECT_EQ(trend_value({1, 4, 2, 3}, TrendStat::Avg), 2.0);
}

TEST(LapTrendView, HintsLabelsReadoutAndClick) {
    ReportScene s(WindowKind::Trend);
    EXPECT_EQ(s.lines(), std::vector<std::string>{"Glissez des canaux ici : une statistique par lap, trac\u00e9e par lap."});
    drop_channel(s.w, s.ds, 0);
    // A single lap makes no trend, so the view asks for laps to be defined instead of drawing.
    s.w.lap_bounds = equal_laps(1);
    EXPECT_EQ(s.lines().at(0).rfind("D\u00e9finissez des laps", 0), 0u);

    // Twelve laps of 8 s: the last one (88 … 96 s) reads 80 at most.
    s.w.lap_bounds = equal_laps(12, 8.0);
    auto lines = s.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "L1\tL2\tL3\tL4\tL5\tL6\tL7\tL8\tL9\tL10\tL11\tL12");
    EXPECT_EQ(lines[1], "Lap 12  \u00b7  8,000 s") << "without hover: the last lap";
    // The axis and the readout count laps plainly from 1, without the OUT and IN of the lap
    // report.
    EXPECT_EQ(lines[2], "Speed [km/h] max = 90,000");

    s.w.lap_bounds = equal_laps(24, 4.0);
    s.w.trend_stat = TrendStat::Range;
    lines = s.lines();
    // Twenty-four laps give a label step of 2, so the odd laps are the ones labelled.
    EXPECT_EQ(lines[0].substr(0, 12), "L1\tL3\tL5\tL7\t");

    // A lap without any sample reads NaN.
    s.w.lap_bounds = {{1, 0, 10, false}, {2, 200, 210, false}};
    lines = s.lines();
    EXPECT_EQ(lines[2], "Speed [km/h] \u00e9tendue = NaN");

    // A click on the first lap's slot zooms onto it.
    s.w.lap_bounds = equal_laps(4, 20.0);
    s.frame();
    // Four laps share a pane 1000 pixels wide, so x = 64 falls well inside the first slot.
    s.click(ImVec2(14 + 50, 300));
    ASSERT_TRUE(s.w.zoom_request);
    EXPECT_EQ(*s.w.zoom_request, (Range{0, 20}));
}

TEST(LapTrendView, MenuChoosesTheStatistic) {
    ReportScene s(WindowKind::Trend);
    drop_channel(s.w, s.ds, 0);
    s.w.lap_bounds = equal_laps(4, 20.0);
    // The right button opens the menu, and one more frame draws it before its texts are looked up.
    s.click(ImVec2(500, 300), 1);
    ImDrawData* d = s.frame();
    EXPECT_TRUE(test::drew_text(d, "Tendance par laps"));
    EXPECT_TRUE(test::drew_text(d, "\u00e9tendue"));
    const auto moy = test::find_text(d, "moy");
    ASSERT_TRUE(moy);
    s.click(ImVec2(moy->min.x + 1, (moy->min.y + moy->max.y) / 2));
    EXPECT_EQ(s.w.trend_stat, TrendStat::Avg);
}

} // namespace
} // namespace vorn
