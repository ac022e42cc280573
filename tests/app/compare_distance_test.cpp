// Compare mode on a distance axis: every entry, a lap or a whole recording,
// is read at the cursor's distance from its own start, in every view, with a
// compared file holding the channels the program adds on opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/app_fixture.h"
#include "app/compare_actions.h"
#include "app/map_inputs.h"
#include "core/interp.h"
#include "plot_window/instruments.h"
#include "core/geo/map_track.h"
#include "plot_window/time_trace.h"
#include "support/testdata.h"

namespace vorn {
namespace {

using test::AppTest;
using test::prefs_hiding_about;

constexpr double kDegToRadian = 0.017453292519943295;

// A logger CSV at 10 Hz over `seconds` from row `skip` on: a speed of
// `scale` × (100 + 30 sin 0.31 t) km/h and a car going round a 150 m circle.
void write_run(const std::filesystem::path& path, std::size_t skip, double scale, int seconds = 90) {
    std::ofstream out(path);
    out << "time,gps_speed_kmh,rpm,gps_lat,gps_lng\n";
    double angle = 0;
    for (std::size_t i = 0; i < std::size_t(seconds) * 10; ++i) {
        const double t = double(i) * 0.1;
        const double kmh = scale * (100 + 30 * std::sin(0.31 * t));
        const double lat = 47.0 + 150 * std::sin(angle) / 110540.0;
        const double lng = 5.0 + 150 * std::cos(angle) / (111320.0 * std::cos(47.0 * kDegToRadian));
        angle += kmh / 3.6 * 0.1 / 150;
        if (i < skip) continue;
        const int ds = int(i % 10), s = int(i / 10);
        out << fmt::format("2024-05-01 10:{:02}:{:02}.{},{:.4f},{:.1f},{:.8f},{:.8f}\n", s / 60, s % 60, ds, kmh,
                           6000 + 10 * t, lat, lng);
    }
}

// What a selection should read at `metres` from its own start: the time where
// the trapezoid of its recording's own speed, counted from its start, reaches
// them, and the speed there. None past its end.
struct Expected {
    double time = 0, kmh = 0;
};
std::optional<Expected> by_own_trapezoid(const Dataset& ds, const std::string& speed_name, double start, double end,
                                         double metres) {
    const Channel& v = ds.channels[*ds.find_channel(speed_name)];
    const std::vector<double>& t = v.time_base(ds.time);
    // From the start itself, between samples when it falls there.
    std::vector<double> times{start}, speeds{interp_sorted(t, v.values, start)}, dist{0.0};
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] <= start || t[i] > end) continue;
        dist.push_back(dist.back() + (t[i] - times.back()) * 0.5 * (v.values[i] + speeds.back()) / 3.6);
        times.push_back(t[i]);
        speeds.push_back(v.values[i]);
    }
    if (dist.empty() || metres > dist.back()) return std::nullopt;
    Expected e;
    e.time = interp_sorted(dist, times, metres);
    e.kmh = interp_sorted(t, v.values, e.time);
    return e;
}

double speed_at(const Dataset& ds, const std::string& name, double t) {
    const Channel& v = ds.channels[*ds.find_channel(name)];
    return interp_sorted(v.time_base(ds.time), v.values, t);
}

double metres_apart(double lat1, double lng1, double lat2, double lng2) {
    const double north = (lat2 - lat1) * 110540.0, east = (lng2 - lng1) * 111320.0 * std::cos(lat1 * kDegToRadian);
    return std::hypot(north, east);
}

class CompareDistance : public AppTest {
protected:
    void frame(App& app) { gui.frame([&] { app.update(); }); }

    // The app with a distance window on the speed, its entries ticked, one
    // frame drawn so the trace hands its tables to the other views.
    PlotWindow& distance_window(App& app) {
        auto& windows = app.workspace().windows;
        windows.clear();
        PlotWindow* w = app.open_channel_window(*app.recording()->find_channel("gps_speed_kmh"));
        w->x_dist = true;
        frame(app);
        frame(app);
        return *w;
    }

    // Each selection, at the cursor the app holds, reads the speed its own
    // trapezoid gives at the shared distance, in the trace's readouts (its
    // table), in the views without a trace (their own table) and on the map.
    void expect_each_at_its_own_distance(App& app, const std::string& speed, double tolerance_kmh) {
        const std::vector<Selection> sels = app.view_selections();
        ASSERT_FALSE(sels.empty());
        ASSERT_TRUE(sels[0].cursor_distance) << "a distance trace is drawn";
        const double metres = *sels[0].cursor_distance;
        const std::vector<CompareMarker> cars = compare_markers(true, true, sels, metres, app.cursor_time(),
                                                                "gps_lat", "gps_lng", std::nullopt, false);
        std::size_t car = 0;
        for (const Selection& s : sels) {
            const std::optional<Expected> e = by_own_trapezoid(*s.dataset, speed, s.start, s.end, metres);
            ASSERT_TRUE(e) << s.label << " reaches " << metres << " m";
            const double t = s.time_at_cursor(app.cursor_time());
            ASSERT_TRUE(std::isfinite(t)) << s.label;
            EXPECT_NEAR(speed_at(*s.dataset, speed, t), e->kmh, tolerance_kmh) << s.label << " at " << metres << " m";
            Selection own = s;
            own.cursor_series.reset();
            const double t_own = own.time_at_cursor(app.cursor_time());
            EXPECT_NEAR(t_own, t, 1e-6) << s.label << ": its own table and the trace's agree";
            ASSERT_LT(car, cars.size()) << s.label << " has a car";
            const auto p = gps_position_at(*s.dataset, "gps_lat", "gps_lng", std::nullopt, e->time);
            ASSERT_TRUE(p);
            EXPECT_LT(metres_apart(cars[car].lat, cars[car].lng, p->lat, p->lng), 5.0) << s.label;
            ++car;
        }
    }
};

// The loaded run and a faster copy that starts 2.5 s later, both whole: no
// lap ticked, so no reference, and the copy was never given a "distance" by
// the comparison step. Then a lap of the run beside the copy whole: the
// copy's "distance" now starts again at each of its lap cuts, yet the copy is
// read through its whole run.
TEST_F(CompareDistance, WholeRecordingIsReadFromItsOwnStart) {
    const std::filesystem::path run = dir / "run.csv", fast = dir / "fast.csv";
    write_run(run, 0, 1.0);
    write_run(fast, 25, 1.08);
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(run);
    ASSERT_TRUE(app.recording());
    app.lap_state().settings.manual = {10, 70};
    app.recompute_laps();
    app.add_compare_file(fast);
    ASSERT_EQ(app.compare().files.size(), 1u);
    const Dataset& copy = app.compare().files[0].recording;
    for (const char* name : {"distance", "gps_a_long", "gps_a_lat", "gps_slope"})
        EXPECT_TRUE(copy.find_channel(name)) << name << ": a compared file has what an opened one has";

    app.compare().mode = true;
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, std::nullopt);
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::File, 0, std::nullopt);
    PlotWindow& w = distance_window(app);
    const TraceAxis both = trace_axis(w, *app.recording(), app.view_selections());
    ASSERT_EQ(both.series.size(), 2u);
    for (const XMapping& m : both.series) ASSERT_FALSE(m.empty()) << "both are drawn";
    for (const double seconds : {4.0, 17.3, 41.0, 77.0}) {
        app.set_cursor_time(seconds);
        expect_each_at_its_own_distance(app, "gps_speed_kmh", 0.05);
    }

    // Lap 1 of the run (10..70 s) as reference beside the copy whole, whose
    // own first cut comes well before the cursors below.
    untick_all_compare_entries(app.compare());
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, 1);
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::File, 0, std::nullopt);
    frame(app);
    frame(app);
    ASSERT_TRUE(copy.find_channel("delta_t")) << "a reference: the distance is counted per lap";
    const TraceAxis beside = trace_axis(w, *app.recording(), app.view_selections());
    ASSERT_EQ(beside.series.size(), 2u);
    ASSERT_FALSE(beside.series[1].empty());
    double copy_metres = 0;
    {
        const Channel& v = copy.channels[*copy.find_channel("gps_speed_kmh")];
        for (std::size_t i = 1; i < v.values.size(); ++i)
            copy_metres += (copy.time[i] - copy.time[i - 1]) * 0.5 * (v.values[i] + v.values[i - 1]) / 3.6;
    }
    EXPECT_NEAR(beside.series[1].x.back(), copy_metres, 0.5) << "its trace ends where its run ends";
    EXPECT_NEAR(beside.series[1].t.back(), copy.time.back() - copy.time.front(), 1e-9);
    for (const double seconds : {5.0, 25.0, 50.0}) {
        app.set_cursor_time(seconds);
        expect_each_at_its_own_distance(app, "gps_speed_kmh", 0.05);
    }
}

// A lap of the run (10..70 s, the reference) beside the faster copy whole:
// the copy is cut at the run's cut times on its own clock, yet, compared
// whole, its "distance" and "delta_t" count from its own start, in what the
// gauges and the value display read and in its channels themselves.
TEST_F(CompareDistance, WholeRecordingBesideALapReadsItsDistanceAndDeltasFromItsStart) {
    const std::filesystem::path run = dir / "run.csv", fast = dir / "fast.csv";
    write_run(run, 0, 1.0);
    write_run(fast, 25, 1.08);
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(run);
    ASSERT_TRUE(app.recording());
    app.lap_state().settings.manual = {10, 70};
    app.recompute_laps();
    app.add_compare_file(fast);
    ASSERT_EQ(app.compare().files.size(), 1u);
    app.compare().mode = true;
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, 1);
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::File, 0, std::nullopt);
    distance_window(app);
    const Dataset& loaded = *app.recording();
    const Dataset& copy = app.compare().files[0].recording;
    ASSERT_GT(app.compare().files[0].laps.size(), 1u) << "the copy is cut too";
    ASSERT_TRUE(copy.find_channel("delta_t"));
    PlotCurve distance = PlotCurve::for_channel(*loaded.find_channel("distance"), {255, 255, 255, 255});
    PlotCurve delta = PlotCurve::for_channel(*loaded.find_channel("delta_t"), {255, 255, 255, 255});
    distance.refresh(loaded);
    delta.refresh(loaded);
    for (const double seconds : {5.0, 25.0, 50.0}) {
        app.set_cursor_time(seconds);
        frame(app);
        const std::vector<Selection> sels = app.view_selections();
        ASSERT_EQ(sels.size(), 2u);
        ASSERT_TRUE(sels[0].cursor_distance);
        const double metres = *sels[0].cursor_distance;
        const double t = sels[1].time_at_cursor(app.cursor_time());
        ASSERT_TRUE(std::isfinite(t));
        const auto d = selection_value_at(distance, "distance", loaded, sels[1], t);
        ASSERT_TRUE(d);
        // Nearest sample at 10 Hz and some 30 m/s: within 2 m.
        EXPECT_NEAR(d->value, metres, 2.0) << "the copy's distance at " << seconds << " s";
        const std::optional<Expected> ref = by_own_trapezoid(loaded, "gps_speed_kmh", 10, 70, metres);
        ASSERT_TRUE(ref);
        const auto dt = selection_value_at(delta, "delta_t", loaded, sels[1], t);
        ASSERT_TRUE(dt);
        EXPECT_NEAR(dt->value, (t - copy.time.front()) - (ref->time - 10), 0.1)
            << "the copy's delta_t at " << seconds << " s";
    }
}

// The run ticked whole beside its own lap 1 (10..70 s, the reference): the
// lap reads its distance and delta from its start, the whole entry from the
// run's, though both read one recording.
TEST_F(CompareDistance, ARecordingTickedWholeAndByALapReadsWholeValuesForItsWholeEntry) {
    const std::filesystem::path run = dir / "run.csv";
    write_run(run, 0, 1.0);
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(run);
    ASSERT_TRUE(app.recording());
    app.lap_state().settings.manual = {10, 70};
    app.recompute_laps();
    app.compare().mode = true;
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, 1);
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, std::nullopt);
    distance_window(app);
    const Dataset& loaded = *app.recording();
    ASSERT_TRUE(loaded.find_channel("delta_t"));
    const std::vector<Selection> sels = app.view_selections();
    ASSERT_EQ(sels.size(), 2u);
    const Selection &lap = sels[0], &whole = sels[1];
    ASSERT_EQ(whole.start, loaded.time.front());
    PlotCurve distance = PlotCurve::for_channel(*loaded.find_channel("distance"), {255, 255, 255, 255});
    PlotCurve delta = PlotCurve::for_channel(*loaded.find_channel("delta_t"), {255, 255, 255, 255});
    distance.refresh(loaded);
    delta.refresh(loaded);
    const Channel& v = loaded.channels[*loaded.find_channel("gps_speed_kmh")];
    const auto travelled = [&](double from, double to) {
        double m = 0;
        for (std::size_t i = 1; i < loaded.time.size(); ++i)
            if (loaded.time[i - 1] >= from - 1e-6 && loaded.time[i] <= to + 1e-6)
                m += (loaded.time[i] - loaded.time[i - 1]) * 0.5 * (v.values[i] + v.values[i - 1]) / 3.6;
        return m;
    };
    for (const double t : {5.0, 40.0, 55.0}) {
        const auto d = selection_value_at(distance, "distance", loaded, whole, t);
        ASSERT_TRUE(d);
        EXPECT_NEAR(d->value, travelled(loaded.time.front(), t), 0.01) << "whole, at " << t << " s";
        const std::optional<Expected> ref = by_own_trapezoid(loaded, "gps_speed_kmh", 10, 70, d->value);
        ASSERT_TRUE(ref);
        const auto dt = selection_value_at(delta, "delta_t", loaded, whole, t);
        ASSERT_TRUE(dt);
        EXPECT_NEAR(dt->value, (t - loaded.time.front()) - (ref->time - 10), 0.05) << "whole, at " << t << " s";
    }
    const auto own = selection_value_at(distance, "distance", loaded, lap, 40.0);
    ASSERT_TRUE(own);
    EXPECT_NEAR(own->value, travelled(10, 40), 0.01) << "the lap still counts from its start";
    const auto own_delta = selection_value_at(delta, "delta_t", loaded, lap, 40.0);
    ASSERT_TRUE(own_delta);
    EXPECT_NEAR(own_delta->value, 0.0, 1e-9) << "the reference against itself";
}

// A compared file without GPS or speed, and a lap of one sample: nothing to
// place on a distance axis, so nothing is read there ("—"), no car, no crash.
TEST_F(CompareDistance, NothingToMeasureReadsNothing) {
    const std::filesystem::path run = dir / "run.csv", bare = dir / "bare.csv";
    write_run(run, 0, 1.0);
    std::ofstream(bare) << "time,rpm\n2024-05-01 10:00:00.00,1000\n2024-05-01 10:00:01.00,2000\n"
                           "2024-05-01 10:00:02.00,3000\n";
    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(run);
    ASSERT_TRUE(app.recording());
    app.lap_state().settings.manual = {30, 60};
    app.recompute_laps();
    // The run again, with laps of its own: the second holds one sample (and,
    // the fastest timed lap, is the reference).
    app.add_compare_file(run);
    app.add_compare_file(bare);
    ASSERT_EQ(app.compare().files.size(), 2u);
    EXPECT_FALSE(app.compare().files[1].recording.find_channel("distance"));
    app.compare().files[0].keep_laps = true;
    app.compare().files[0].laps = {{1, 0, 30, false}, {2, 30, 30.05, false}, {3, 30.05, 90, false}};

    app.compare().mode = true;
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::File, 0, 1);
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, 1);
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::File, 1, std::nullopt);
    PlotWindow& w = distance_window(app);
    app.set_cursor_time(10.0);
    frame(app);
    const std::vector<Selection> sels = app.view_selections();
    ASSERT_EQ(sels.size(), 3u);
    const TraceAxis axis = trace_axis(w, *app.recording(), sels);
    ASSERT_EQ(axis.series.size(), 3u);
    EXPECT_TRUE(axis.series[0].empty()) << "a lap of one sample has no distance";
    EXPECT_FALSE(axis.series[1].empty());
    EXPECT_TRUE(axis.series[2].empty()) << "a file without GPS or speed has no distance";
    for (std::size_t i : {0u, 2u}) {
        EXPECT_TRUE(std::isnan(sels[i].time_at_cursor(app.cursor_time()))) << sels[i].label;
        Selection own = sels[i];
        own.cursor_series.reset();
        EXPECT_TRUE(std::isnan(own.time_at_cursor(app.cursor_time()))) << sels[i].label;
    }
    EXPECT_TRUE(std::isfinite(sels[1].time_at_cursor(app.cursor_time())));
    const std::vector<CompareMarker> cars = compare_markers(true, true, sels, sels[1].cursor_distance,
                                                            app.cursor_time(), "gps_lat", "gps_lng", std::nullopt,
                                                            false);
    EXPECT_EQ(cars.size(), 1u) << "one car: the lap that has a distance";
}

// The real Road America run and a copy of it in which the car drives 5 %
// faster and the first 10 s are gone, each read from its own start.
TEST_F(CompareDistance, RoadAmericaRunAndAFasterCopy) {
    const std::filesystem::path source = test::testdata("vbo/RoadAmerica_Run04.vbo");
    VORN_REQUIRE_TESTDATA(source);
    std::ifstream in(source, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::istringstream lines(text.str());
    std::ofstream out(dir / "RoadAmerica_Fast.vbo", std::ios::binary);
    std::string line, names;
    bool data = false, after_names = false;
    std::size_t rows = 0;
    while (std::getline(lines, line)) {
        if (after_names) names = line, after_names = false;
        if (line.rfind("[column names]", 0) == 0) after_names = true;
        if (!data) {
            out << line << '\n';
            data = line.rfind("[data]", 0) == 0;
            continue;
        }
        if (rows++ < 250) continue;  // 10 s at 25 Hz
        std::istringstream cells(line), header(names);
        std::string cell, name;
        std::vector<std::string> row;
        while (cells >> cell && header >> name) {
            if (name == "velocity" || name == "Vehicle_Speed") cell = fmt::format("{:.4f}", std::stod(cell) * 1.05);
            row.push_back(cell);
        }
        for (std::size_t k = 0; k < row.size(); ++k) out << (k ? " " : "") << row[k];
        out << '\n';
    }
    out.close();

    App app(prefs_hiding_about(), std::nullopt);
    app.open_file(source);
    ASSERT_TRUE(app.recording());
    app.add_compare_file(dir / "RoadAmerica_Fast.vbo");
    ASSERT_EQ(app.compare().files.size(), 1u) << app.status().error.value_or("");
    ASSERT_TRUE(app.compare().files[0].recording.find_channel("distance"));
    const std::string speed = "gps_speed_kmh";
    ASSERT_TRUE(app.recording()->find_channel(speed));
    app.compare().mode = true;
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, std::nullopt);
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::File, 0, std::nullopt);
    distance_window(app);
    for (const double seconds : {60.0, 150.0, 260.0}) {
        app.set_cursor_time(seconds);
        expect_each_at_its_own_distance(app, speed, 0.1);
    }
}

} // namespace
} // namespace vorn
