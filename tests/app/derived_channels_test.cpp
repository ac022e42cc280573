// The Channels menu's computed channels from the application: delta time
// against a reference lap, distance, vehicle dynamics and GPS accelerations,
// on small recordings made here (a car lapping a circle) and on a real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <numbers>

#include "app/app_fixture.h"
#include "core/analysis/gps_accel.h"
#include "core/analysis/lap_series.h"
#include "core/gps_pairs.h"
#include "core/import/importer.h"
#include "core/import/vbo_import.h"
#include "core/import/video_import.h"
#include "core/laps/track_path.h"
#include "support/testdata.h"

namespace vorn {
namespace {

using test::chan;
using test::prefs_hiding_about;

constexpr double kRadiusM = 100.0;
constexpr double kHz = 10.0;
constexpr double kLat0 = 45.0, kLng0 = 6.0;

// The lap limits travel beside the samples because a Dataset does not hold them; install() hands
// each part to the application.
struct Circuit {
    Dataset ds;
    std::vector<Lap> laps;  // one per full turn of the circle
};

// A car going round a circle of 100 m radius at 10 Hz, one constant speed
// (m/s) per turn; "speed" (km/h) and the GPS pair, plus `extra` channels
// made from the time axis. Without GPS or without speed on request.
Circuit circle_run(const std::vector<double>& lap_speeds, bool with_gps = true, bool with_speed = true) {
    Circuit c;
    c.ds.source = "/data/circle.csv";
    Channel v = chan("speed", {}), la = chan("gps_lat", {}), lo = chan("gps_lng", {});
    const double m_per_deg_lat = 111'320.0;
    // Longitude degrees shrink with the cosine of the latitude: at 45° about 78,700 m instead of
    // 111,320. Without this the track would be an ellipse and its curvature would vary along the
    // lap.
    const double m_per_deg_lng = m_per_deg_lat * std::cos(kLat0 * std::numbers::pi / 180.0);
    double t = 0, angle = 0;
    for (std::size_t lap = 0; lap < lap_speeds.size(); ++lap) {
        const double speed = lap_speeds[lap];
        // One turn is about 628 m, so the duration follows from the speed: 41.9 s at 15 m/s, 31.4
        // s at 20, 28.6 s at 22 and 25.1 s at 25.
        const double duration = 2 * std::numbers::pi * kRadiusM / speed;
        c.laps.push_back(Lap{.number = lap + 1, .start = t, .end = t + duration});
        const double lap_end = t + duration;
        // The time runs on from lap to lap and is not reset, so the next lap starts at the first
        // sample at or after the end of this one: a turn ending at 41.89 s is followed by a lap
        // starting at 41.9. The small margin keeps rounding in the summed steps from adding a
        // sample at the very end.
        for (; t < lap_end - 1e-9; t += 1.0 / kHz) {
            c.ds.time.push_back(t);
            v.values.push_back(speed * 3.6);
            la.values.push_back(kLat0 + kRadiusM * std::sin(angle) / m_per_deg_lat);
            // With 1 - cos the car starts exactly at kLat0, kLng0 heading north, and the centre of
            // the circle lies 100 m to the east.
            lo.values.push_back(kLng0 + kRadiusM * (1 - std::cos(angle)) / m_per_deg_lng);
            // Speed times the 0.1 s step over the radius: 0.015 rad per sample at 15 m/s. The
            // angle also goes on across laps, so the track has no jump where the speed changes.
            angle += speed / kHz / kRadiusM;
        }
    }
    if (with_speed) c.ds.channels.push_back(v);
    if (with_gps) {
        c.ds.channels.push_back(la);
        c.ds.channels.push_back(lo);
    }
    // Present in every variant, so a run without speed and GPS still has a channel with samples.
    c.ds.channels.push_back(chan("rpm", std::vector<double>(c.ds.time.size(), 4000.0)));
    return c;
}

// Out lap 15 m/s, timed laps 20 and 22 m/s, in lap 25 m/s: the in lap is the
// shortest of all, the third lap the shortest timed one.
const std::vector<double> kFourLaps{15, 20, 22, 25};

// find_channel gives one match only, so a channel stored twice would go unnoticed without a count.
std::size_t derived_count_named(const Dataset& ds, std::string_view name) {
    return static_cast<std::size_t>(
        std::count_if(ds.channels.begin(), ds.channels.end(), [&](const Channel& c) { return c.name == name; }));
}

const Channel& channel(const Dataset& ds, std::string_view name) {
    const auto i = ds.find_channel(name);
    // Reports a missing channel by name without ending the test. The first channel is then
    // returned in its place, and at() throws if there is none at all.
    EXPECT_TRUE(i) << name;
    return ds.channels.at(i.value_or(0));
}

// The lap whose samples read (close to) zero delta: the one measured against.
std::optional<std::size_t> zero_delta_lap(const Dataset& ds, std::string_view name, const std::vector<Lap>& laps) {
    const Channel& ch = channel(ds, name);
    const std::vector<double>& t = ch.time_base(ds.time);
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < laps.size(); ++k) {
        double worst = 0;
        // Counts the samples looked at: a lap with no finite delta keeps worst at 0 and would
        // otherwise pass for the reference.
        std::size_t seen = 0;
        for (std::size_t i = 0; i < t.size() && i < ch.values.size(); ++i) {
            // Away from the lap's ends, where the matching may jump to a neighbour lap.
            if (t[i] < laps[k].start + 2 || t[i] > laps[k].end - 2 || !std::isfinite(ch.values[i])) continue;
            worst = std::max(worst, std::abs(ch.values[i]));
            ++seen;
        }
        if (seen > 0 && worst < 0.2) {
            // Exactly one lap may qualify. A second match fails the test rather than letting the
            // last one found stand as the answer.
            EXPECT_FALSE(found) << "two laps read zero";
            found = k;
        }
    }
    return found;
}

class DerivedChannels : public test::AppTest {
protected:
    App app{prefs_hiding_about(), std::nullopt};

    void install(Circuit c, std::vector<Lap> laps) {
        // The recording goes in first and the laps are set afterwards, so the laps given here are
        // the ones in force whatever installing the recording did to them.
        app.install_recording(std::move(c.ds));
        app.lap_state().laps = std::move(laps);
    }
    void install(Circuit c) {
        // Copied before the move: in a single call the circuit could be moved into its parameter
        // before c.laps is read, since the order in which arguments are evaluated is not fixed.
        std::vector<Lap> laps = c.laps;
        install(std::move(c), std::move(laps));
    }
    // Earlier texts in both status lines, to see which ones an action leaves.
    void earlier_texts() {
        app.status().error = "earlier error";
        app.status().replace("earlier message", false);
    }
};

using Action = std::function<void(App&)>;

// The order matters: the cases below pick an action by its position here, 0 and 1 for the deltas,
// 2 for distance, 3 for vehicle dynamics and 4 for the GPS accelerations.
const std::vector<std::pair<const char*, Action>> kActions{
    {"delta by distance", [](App& a) { a.add_delta_time_channels(false); }},
    {"delta by GPS", [](App& a) { a.add_delta_time_channels(true); }},
    {"distance", [](App& a) { a.add_distance_channel(); }},
    {"vehicle dynamics", [](App& a) { a.add_vehicle_dynamics_channels(); }},
    {"GPS accelerations", [](App& a) { a.add_gps_acceleration_channels(); }},
};

TEST_F(DerivedChannels, WithoutRecordingNothingHappens) {
    // The same application serves for all five actions, so a text left by one of them would also
    // fail the checks of the next.
    for (const auto& [name, act] : kActions) {
        act(app);
        EXPECT_FALSE(app.recording()) << name;
        EXPECT_FALSE(app.status().error) << name;
        EXPECT_FALSE(app.status().message) << name;
    }
}

// Each failure: its own error text, the earlier message and every channel
// left as they were.
TEST_F(DerivedChannels, FailuresSayWhyAndStoreNothing) {
    // The three flags say what the run has, so each case takes away just what its action needs.
    // The action is a position in kActions.
    struct Case {
        const char* what;
        bool gps, speed, laps;
        std::size_t action;
        const char* error;
    };
    const Case cases[] = {
        {"no laps, by distance", true, true, false, 0, "Aucun tour : découpez d'abord (Séance → Laps)."},
        {"no laps, by GPS", true, true, false, 1, "Aucun tour : découpez d'abord (Séance → Laps)."},
        {"no speed nor GPS, by distance", false, false, true, 0,
         "Ni vitesse ni GPS, ou tour de référence trop court : delta-temps impossible."},
        {"speed without GPS, by GPS", false, true, true, 1,
         "Pas de position GPS exploitable sur le tour de référence : écart par GPS impossible."},
        {"no speed nor GPS, distance", false, false, true, 2, "Ni vitesse ni GPS : impossible de calculer la distance."},
        {"speed without GPS, vehicle", false, true, true, 3,
         "Trace GPS inexploitable : les canaux de dynamique en dépendent (courbure de la trajectoire)."},
        {"speed without GPS, GPS accelerations", false, true, true, 4,
         "Trace GPS inexploitable : les accélérations GPS en dépendent."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Circuit run = circle_run(kFourLaps, c.gps, c.speed);
        // The run is built with its laps in any case and they are held back here, so the "no laps"
        // cases differ from a good run in that alone.
        install(run, c.laps ? run.laps : std::vector<Lap>{});
        const std::vector<Channel> before = app.recording()->channels;
        // Cleared after the installation and just before the action, so the error compared below
        // can only come from the action.
        app.status().error.reset();
        app.status().replace("earlier message", false);
        kActions[c.action].second(app);
        EXPECT_EQ(app.status().error, c.error);
        EXPECT_EQ(app.status().message, "earlier message");
        EXPECT_EQ(app.recording()->channels.size(), before.size());
    }
}

TEST_F(DerivedChannels, FailureTextsInEnglish) {
    set_language(1);
    Circuit run = circle_run(kFourLaps, false, false);
    // Speed, GPS and laps are all missing at first. The laps are reported before the rest, and
    // once they are given the same actions name the next thing they lack.
    install(run, {});
    app.add_delta_time_channels(false);
    EXPECT_EQ(app.status().error, "No laps: split first (Session \u2192 Laps).");
    app.lap_state().laps = run.laps;
    app.add_delta_time_channels(true);
    EXPECT_EQ(app.status().error, "No usable GPS position on the reference lap: GPS-matched delta impossible.");
    app.add_delta_time_channels(false);
    EXPECT_EQ(app.status().error, "Neither speed nor GPS, or reference lap too short: delta-time impossible.");
    app.add_distance_channel();
    EXPECT_EQ(app.status().error, "Neither speed nor GPS: cannot compute distance.");
    app.add_vehicle_dynamics_channels();
    EXPECT_EQ(app.status().error, "Unusable GPS track: the vehicle dynamics channels depend on it (trajectory curvature).");
    app.add_gps_acceleration_channels();
    EXPECT_EQ(app.status().error, "Unusable GPS track: the GPS accelerations depend on it.");
}

// The lap the deltas are measured against, read back from the stored
// channel: the one whose samples all read zero.
TEST_F(DerivedChannels, ReferenceLapRule) {
    // The lap positions count from 0, so with four laps 4 is the first choice past the end. An
    // empty choice leaves the rule to decide.
    struct Case {
        const char* what;
        std::vector<double> speeds;
        std::optional<std::size_t> chosen;
        std::size_t reference;
    };
    const Case cases[] = {
        {"shortest timed lap, not the shorter in lap", kFourLaps, std::nullopt, 2},
        {"the user's choice", kFourLaps, 1, 1},
        {"the out lap when chosen", kFourLaps, 0, 0},
        {"a choice past the last lap falls back", kFourLaps, 4, 2},
        {"far past the last lap", kFourLaps, 99, 2},
        {"out and in lap alone: the shorter in lap", {15, 25}, std::nullopt, 1},
        {"out and in lap alone: the shorter out lap", {25, 15}, std::nullopt, 0},
        {"one lap", {20}, std::nullopt, 0},
    };
    // Both ways of matching must follow the same rule, so every case runs once by distance and
    // once by GPS position.
    for (const bool by_gps : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (by_gps ? " (GPS)" : " (distance)"));
            Circuit run = circle_run(c.speeds);
            // Copied before the run is moved away, as the limits are needed again to find the lap
            // that reads zero.
            const std::vector<Lap> laps = run.laps;
            install(std::move(run));
            // Set in every case, also when empty, so that a choice made for the previous case does
            // not carry over.
            app.lap_state().reference_lap = c.chosen;
            app.add_delta_time_channels(by_gps);
            ASSERT_FALSE(app.status().error) << *app.status().error;
            EXPECT_EQ(zero_delta_lap(*app.recording(), by_gps ? "delta_gps" : "delta_t", laps), c.reference);
        }
    }
}

TEST_F(DerivedChannels, DeltaSuccessStoresSecondsReplacesMessageClearsError) {
    struct Case {
        bool by_gps;
        const char* channel;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {false, "delta_t",
         "Canal « delta_t » ajouté (s) : temps perdu/gagné vs tour de référence (positif = plus lent).",
         "Channel delta_t added (s): time lost/gained vs reference lap (positive = slower)."},
        {true, "delta_gps",
         "Canal « delta_gps » ajouté (s) : écart au tour de référence apparié par position GPS (positif = plus lent).",
         "Channel delta_gps added (s): delta vs reference lap matched by GPS position (positive = slower)."},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t lang : {0, 1}) {
            SCOPED_TRACE(std::string(c.channel) + (lang ? " en" : " fr"));
            set_language(lang);
            // A new recording for each language, so the channel checked below was made by this
            // pass.
            install(circle_run(kFourLaps));
            earlier_texts();
            app.add_delta_time_channels(c.by_gps);
            EXPECT_FALSE(app.status().error);
            EXPECT_EQ(app.status().message, lang ? c.en : c.fr);
            EXPECT_FALSE(app.status().message_is_error);
            const Channel& ch = channel(*app.recording(), c.channel);
            EXPECT_TRUE(ch.is_virtual);
            ASSERT_TRUE(ch.cal);
            EXPECT_EQ(ch.cal->unit, "s");
            // The delta has its own time axis, so its samples must be paired with ch.time and not
            // with the axis of the recording.
            ASSERT_TRUE(ch.time);
            EXPECT_EQ(ch.time->size(), ch.values.size());
            // The out lap at 15 m/s against the 22 m/s reference: slower, so positive.
            const double last_of_out_lap = ch.values[static_cast<std::size_t>(
                std::lower_bound(ch.time->begin(), ch.time->end(), 40.0) - ch.time->begin())];
            EXPECT_GT(last_of_out_lap, 5.0);
        }
    }
}

// Distance and vehicle dynamics do not answer an earlier error: it stays.
TEST_F(DerivedChannels, DistanceReplacesMessageKeepsErrorAndIsStoredOnce) {
    install(circle_run(kFourLaps));
    earlier_texts();
    app.add_distance_channel();
    // The second call must replace the channel made by the first; the count below would otherwise
    // be 2.
    app.add_distance_channel();
    const Dataset& rec = *app.recording();
    EXPECT_EQ(app.status().error, "earlier error");
    EXPECT_EQ(app.status().message,
              "Canal « distance » ajouté (m). Axe X d'une fenêtre X/Y pour superposer par distance.");
    EXPECT_EQ(derived_count_named(rec, "distance"), 1u);
    const Channel& d = channel(rec, "distance");
    ASSERT_TRUE(d.cal);
    EXPECT_EQ(d.cal->unit, "m");
    ASSERT_TRUE(d.time);
    ASSERT_EQ(d.values.size(), d.time->size());
    // Four turns of a 100 m circle.
    EXPECT_NEAR(d.values.back(), 4 * 2 * std::numbers::pi * kRadiusM, 25.0);

    set_language(1);
    app.add_distance_channel();
    EXPECT_EQ(app.status().message,
              "Channel \u201cdistance\u201d added (m). Use it as an X/Y window's X axis to overlay by distance.");
}

TEST_F(DerivedChannels, VehicleDynamicsWithoutYawRateOrFusion) {
    install(circle_run(kFourLaps));
    earlier_texts();
    app.add_vehicle_dynamics_channels();
    EXPECT_EQ(app.status().error, "earlier error");
    EXPECT_EQ(app.status().message, "6 canaux de dynamique ajoutés (grip_use, load_fl, load_fr, load_rl, load_rr, "
                                    "load_front) — accélérations issues de : trajectoire GPS seule.");
    const Dataset& rec = *app.recording();
    // The sideslip rate needs a measured yaw rate. This run has none, so the channel is left out
    // rather than filled with zeros.
    EXPECT_FALSE(rec.find_channel("dbeta_dt"));
    const std::optional<std::vector<double>> path = whole_track_path(rec);
    ASSERT_TRUE(path);
    const std::pair<const char*, const char*> expected[] = {{"grip_use", "%"}, {"load_fl", "kg"}, {"load_fr", "kg"},
                                                            {"load_rl", "kg"},  {"load_rr", "kg"}, {"load_front", "%"}};
    for (const auto& [name, unit] : expected) {
        SCOPED_TRACE(name);
        const Channel& ch = channel(rec, name);
        EXPECT_TRUE(ch.is_virtual);
        // All six channels share one time axis, the one whole_track_path gives for the GPS track,
        // so their samples can be compared index by index.
        EXPECT_EQ(ch.time, path);
        EXPECT_EQ(ch.values.size(), path->size());
        ASSERT_TRUE(ch.cal);
        EXPECT_EQ(ch.cal->unit, unit);
    }

    set_language(1);
    // Run again on the same recording: the text must follow the language, and the channels must be
    // replaced and not added a second time.
    app.add_vehicle_dynamics_channels();
    EXPECT_EQ(app.status().message, "6 vehicle dynamics channels added (grip_use, load_fl, load_fr, load_rl, load_rr, "
                                    "load_front) — accelerations from: GPS trajectory only.");
    EXPECT_EQ(derived_count_named(*app.recording(), "grip_use"), 1u);
}

TEST_F(DerivedChannels, VehicleDynamicsWithYawRateAddsSideslipRate) {
    Circuit run = circle_run(kFourLaps);
    // A constant yaw rate is enough: its presence is what adds the seventh channel, and the value
    // itself is not checked.
    run.ds.channels.push_back(chan("fus_yawrate", std::vector<double>(run.ds.time.size(), 12.0)));
    install(std::move(run));
    app.add_vehicle_dynamics_channels();
    ASSERT_TRUE(app.status().message);
    // Only the beginning is compared, since the end of the message names where the accelerations
    // come from.
    EXPECT_TRUE(app.status().message->starts_with(
        "7 canaux de dynamique ajoutés (grip_use, load_fl, load_fr, load_rl, load_rr, load_front, dbeta_dt)"))
        << *app.status().message;
    const Channel& ch = channel(*app.recording(), "dbeta_dt");
    ASSERT_TRUE(ch.cal);
    EXPECT_EQ(ch.cal->unit, "\u00b0/s");
}

TEST_F(DerivedChannels, GpsAccelerationsAndTheirSlopeNote) {
    struct Case {
        const char* what;
        bool altitude;
        std::uint8_t lang;
        const char* message;
    };
    const Case cases[] = {
        {"no altitude", false, 0,
         "Canaux « gps_a_long », « gps_a_lat » (g) et « gps_slope » (%) calculés — sans altitude : pente nulle."},
        {"no altitude, English", false, 1,
         "Channels gps_a_long, gps_a_lat (g) and gps_slope (%) computed — no altitude: zero slope."},
        {"altitude", true, 0,
         "Canaux « gps_a_long », « gps_a_lat » (g) et « gps_slope » (%) calculés — pente tirée de « gps_alt »."},
        {"altitude, English", true, 1,
         "Channels gps_a_long, gps_a_lat (g) and gps_slope (%) computed — slope from \u201cgps_alt\u201d."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_language(c.lang);
        Circuit run = circle_run(kFourLaps);
        if (c.altitude) {
            Channel alt = chan("gps_alt", {});
            // A steady climb of 0.1 m per second. Only the note on where the slope comes from is
            // compared, not the slope itself.
            for (double t : run.ds.time) alt.values.push_back(200 + 0.1 * t);
            run.ds.channels.push_back(std::move(alt));
        }
        install(std::move(run));
        earlier_texts();
        app.add_gps_acceleration_channels();
        EXPECT_FALSE(app.status().error);
        EXPECT_EQ(app.status().message, c.message);
        const Dataset& rec = *app.recording();
        for (const auto& [name, unit] : {std::pair{"gps_a_long", "g"}, {"gps_a_lat", "g"}, {"gps_slope", "%"}}) {
            // Installing the recording has already made these channels once, so a count of 1 shows
            // that the action replaces them.
            EXPECT_EQ(derived_count_named(rec, name), 1u) << name;
            const Channel& ch = channel(rec, name);
            ASSERT_TRUE(ch.time);
            EXPECT_EQ(ch.values.size(), ch.time->size());
            ASSERT_TRUE(ch.cal);
            EXPECT_EQ(ch.cal->unit, unit);
        }
        // Mid second lap, 20 m/s round 100 m: v²/r sideways, about 0.4 g.
        const Channel& lat = channel(rec, "gps_a_lat");
        // The second lap runs from 41.9 to 73.3 s, so 55 s is well away from the changes of speed
        // at both its ends.
        const auto at = std::lower_bound(lat.time->begin(), lat.time->end(), 55.0) - lat.time->begin();
        // 20² / 100 is 4 m/s², or 0.41 g. The absolute value is taken because the sign only tells
        // which way the car turns.
        EXPECT_NEAR(std::abs(lat.values[static_cast<std::size_t>(at)]), 20.0 * 20.0 / kRadiusM / 9.81, 0.05);
    }
}

// A formula channel that reads the new channel follows it, and so does a
// window drawing that formula channel.
TEST_F(DerivedChannels, FormulaChannelsAndCurvesFollow) {
    struct Case {
        const char* formula;
        std::size_t action;
    };
    const Case cases[] = {{"delta_t * 2", 0}, {"grip_use + 1", 3}, {"gps_a_lat * 10", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        Circuit run = circle_run(kFourLaps);
        // The formula goes in before the action runs. In the first two cases it names a channel
        // that does not exist yet, so the follower can have values only if it is computed again
        // once that channel is stored.
        Channel f;
        f.name = "follower";
        f.formula = c.formula;
        f.is_virtual = true;
        run.ds.channels.push_back(std::move(f));
        install(std::move(run));
        // Installing a recording adds the GPS accelerations already: this case
        // shows them being made again with the formula in place.
        const std::size_t follower = *app.recording()->find_channel("follower");
        PlotWindow* w = app.open_channel_window(follower);
        ASSERT_NE(w, nullptr);
        // The window is remembered by its id, because the pointer may no longer be good after the
        // action has changed the workspace.
        const std::uint64_t id = w->id;
        kActions[c.action].second(app);
        ASSERT_FALSE(app.status().error) << *app.status().error;

        // Looked up by name again, as storing new channels may have moved the follower to another
        // index.
        const Channel& ch = app.recording()->channels[*app.recording()->find_channel("follower")];
        const auto finite = std::count_if(ch.values.begin(), ch.values.end(), [](double v) { return std::isfinite(v); });
        // A formula that was never computed would have no finite value, and the limits below would
        // then be meaningless.
        EXPECT_GT(finite, 100);
        // The limits are worked out here from the finite samples and compared with those kept in
        // the curve. Old limits would mean the window was still scaled for the values before the
        // action.
        double lo = INFINITY, hi = -INFINITY;
        for (double v : ch.values) {
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const PlotWindow* after = nullptr;
        app.workspace().for_each_window([&](PlotWindow& pw) {
            if (pw.id == id) after = &pw;
        });
        ASSERT_NE(after, nullptr);
        ASSERT_EQ(after->curves.size(), 1u);
        // The curve holds a channel index, so it must still point at the follower wherever that
        // channel now is.
        EXPECT_EQ(after->curves[0].channel_index, *app.recording()->find_channel("follower"));
        EXPECT_DOUBLE_EQ(after->curves[0].full_min, lo);
        EXPECT_DOUBLE_EQ(after->curves[0].full_max, hi);
    }
}

// Real recordings: distance where they have a speed channel or GPS, the GPS
// accelerations and vehicle dynamics where they have GPS, deltas where the
// circuit cut laps; otherwise each action's own failure text.
TEST_F(DerivedChannels, RealRecordings) {
    struct Case {
        const char* file;
        bool distance, gps;  // what the file carries, as the actions see it
    };
    const Case cases[] = {
        {"motec/Sample1.ld", false, false},  // its speed is "Ground Speed", no GPS pair
        {"vbo/RoadAmerica_Run04.vbo", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = test::testdata(c.file);
        // The sample recordings may not be on the machine: an absent one is reported and skipped,
        // and the test goes on with the next.
        if (!std::filesystem::exists(path)) {
            std::cout << "absent, skipped: " << path << "\n";
            continue;
        }
        // A VBOX log opened from the menu joins the session as video telemetry;
        // here it is the recording itself.
        Result<Dataset> loaded = is_vbo_path(path) ? read_vbo_recording(path.string()) : load_recording(path.string());
        ASSERT_TRUE(loaded) << loaded.error().en;
        app.install_recording(std::move(loaded.value()));
        // Confirms first that the recording has what the case claims, so a wrong table entry is
        // not taken for a failing action.
        EXPECT_EQ(distance_series(*app.recording()).has_value(), c.distance);
        EXPECT_EQ(gps_channel_indices(*app.recording()).has_value(), c.gps);

        // Runs one action on empty status lines and returns a single text, with "error: " in front
        // of a failure. The clearing is needed because some actions leave an earlier error in
        // place, which would then be read as their own.
        const auto outcome = [&](const Action& act) {
            app.status().error.reset();
            app.status().replace(std::nullopt, false);
            act(app);
            return app.status().error ? "error: " + *app.status().error : app.status().message.value_or("nothing");
        };
        const std::string distance = outcome(kActions[2].second);
        if (c.distance) {
            EXPECT_TRUE(distance.starts_with("Canal « distance » ajouté (m).")) << distance;
            const Channel& d = channel(*app.recording(), "distance");
            // The samples must match the axis they belong to in number, be it the channel's own or
            // the recording's.
            EXPECT_EQ(d.values.size(), d.time_base(app.recording()->time).size());
            EXPECT_GT(d.values.back(), 1000.0);  // a lap of a road circuit at the least
        } else {
            EXPECT_EQ(distance, "error: Ni vitesse ni GPS : impossible de calculer la distance.");
        }
        const std::string accel = outcome(kActions[4].second);
        const std::string vehicle = outcome(kActions[3].second);
        if (c.gps) {
            EXPECT_TRUE(accel.starts_with("Canaux « gps_a_long »")) << accel;
            EXPECT_TRUE(vehicle.starts_with("6 canaux de dynamique ajoutés") ||
                        vehicle.starts_with("7 canaux de dynamique ajoutés"))
                << vehicle;
        } else {
            EXPECT_EQ(accel, "error: Trace GPS inexploitable : les accélérations GPS en dépendent.");
        }
        // Three laps cut by hand at a third and two thirds of the recording.
        const std::vector<double>& t = app.recording()->time;
        ASSERT_FALSE(t.empty());
        const double span = t.back() - t.front();
        // The cuts are counted from the first time stamp, not from 0, so they fall inside the
        // recording whatever its axis starts at. From 100 to 400 s they would be at 200 and 300.
        app.lap_state().settings.manual = {t.front() + span / 3, t.front() + 2 * span / 3};
        app.recompute_laps();
        // Three laps are the fewest that leave a timed lap between the out and in laps for the
        // delta to be measured against.
        ASSERT_EQ(app.laps().size(), 3u);
        const std::string delta = outcome(kActions[0].second);
        if (c.distance) {
            EXPECT_TRUE(delta.starts_with("Canal « delta_t » ajouté (s)")) << delta;
            EXPECT_TRUE(app.recording()->find_channel("delta_t"));
        } else {
            // The laps exist by now, so the error must be about the missing speed and GPS and no
            // longer about the laps.
            EXPECT_EQ(delta, "error: Ni vitesse ni GPS, ou tour de référence trop court : delta-temps impossible.");
        }
        std::cout << c.file << ": " << app.laps().size() << " laps, " << app.recording()->channels.size()
                  << " channels\n";
    }
}

} // namespace
} // namespace vorn
