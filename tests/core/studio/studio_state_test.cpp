// The studio's library file, its default layout, the dials' automatic
// ranges, the value lookup and the cached track.
#include "core/studio/studio_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "base/i18n.h"
#include "support/channels.h"
#include "support/env_guard.h"
#include "support/language.h"
#include "support/scratch_home.h"

namespace vorn::studio {
namespace {

namespace fs = std::filesystem;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each test gets a scratch home of its own, so the load and save calls under test can write,
// rename and fail without touching another test's file.
class StudioFiles : public ::testing::Test {
protected:
    fs::path file() const { return home_.studio_file(); }
    // The parent folder is made first because an ofstream does not create directories. The stream
    // is a temporary, so it is flushed and closed at the end of the statement, before any load.
    // Binary mode keeps the bytes exactly as given.
    void put(const std::string& text) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }

    test::ScratchHome home_{"vorn_studio_"};
    // Bound from home_, so it has to stay declared after it: members are initialised in
    // declaration order.
    const fs::path& dir_ = home_.dir();
};

// The element text is pasted in unchecked. A caller can therefore pass two elements joined by a
// comma, or one that the reader must refuse.
std::string library_with(const std::string& element) {
    return R"({"courante": {"nom": "", "elements": [)" + element + R"(]}, "enregistrees": []})";
}

// A round trip through the disk. The name is set on s.current only, yet it comes back in courante
// and the two libraries serialise alike, so saving also copies the current layout into s.library.
TEST_F(StudioFiles, ASavedLibraryReadsBackEqual) {
    StudioState s;
    s.current = default_studio_layout(nullptr);
    s.current.nom = "Piste";
    s.library.canaux_gpmf = {"gps_speed_kmh"};
    s.library.export_.debit_mbps = 40;
    // Marks unsaved changes; a successful save has to clear the mark.
    s.dirty_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(save_studio_library(s).ok());
    EXPECT_FALSE(s.dirty_since);
    EXPECT_FALSE(s.save_failed);
    const LibraryLoad back = load_studio_library();
    EXPECT_EQ(back.from, LibraryLoad::From::File);
    EXPECT_FALSE(back.notice);
    // Comparing the serialised text covers every field that is written, including those this test
    // does not name.
    EXPECT_EQ(serialize_Bibliotheque_pretty(back.library), serialize_Bibliotheque_pretty(s.library));
    ASSERT_TRUE(back.library.courante);
    EXPECT_EQ(back.library.courante->nom, "Piste");
    EXPECT_EQ(back.library.courante->elements.size(), s.current.elements.size());
}

TEST_F(StudioFiles, MissingFieldsTakeTheirDefaults) {
    // The second element puts "canal" before "type", so the reader may not rely on the type coming
    // first to choose the variant.
    put(library_with(R"({"cadre": [0, 0, 0.5, 0.5], "contenu": {"type": "gg", "lateral": "a", "longitudinal": "b"}},
                        {"cadre": [0, 0, 0.5, 0.5], "contenu": {"canal": "rpm", "type": "compteur"}})"));
    const LibraryLoad l = load_studio_library();
    // Stops here on a failed load, since courante is dereferenced on the next line.
    ASSERT_EQ(l.from, LibraryLoad::From::File);
    const auto& elements = l.library.courante->elements;
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(std::get<Gg>(elements[0].contenu).g_max, 1.5);
    const Compteur& c = std::get<Compteur>(elements[1].contenu);
    EXPECT_EQ(c.decimales, 0);
    EXPECT_EQ(c.style, StyleCompteur::Analogique);
    // An absent bound stays empty instead of becoming 0, which keeps "not set" apart from a real
    // minimum of zero.
    EXPECT_FALSE(c.min);
}

TEST_F(StudioFiles, AnUnreadableFileIsSetAsideNotOverwritten) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Three levels of failure: a required field that has no default, valid syntax with an
    // ambiguous key, and broken syntax. All of them must end in the same way.
    const Case cases[] = {
        {"a dial without its channel", library_with(R"({"cadre": [0, 0, 1, 1], "contenu": {"type": "compteur"}})")},
        {"a duplicate key", R"({"enregistrees": [], "enregistrees": []})"},
        {"not JSON", "{"},
    };
    // The cases share one path. Each load moves the file away, and the .bad copy must then hold
    // the text of this case, so a later copy replaces an earlier one.
    for (const Case& c : cases) {
        put(c.text);
        const LibraryLoad l = load_studio_library();
        EXPECT_EQ(l.from, LibraryLoad::From::Unreadable) << c.what;
        ASSERT_TRUE(l.notice) << c.what;
        EXPECT_NE(l.notice->en.find("studio.json.bad"), std::string::npos) << l.notice->en;
        EXPECT_FALSE(l.library.courante) << c.what;
        EXPECT_FALSE(fs::exists(file())) << c.what;
        std::ifstream kept(file().string() + ".bad");
        const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, c.text) << "the user's layouts are kept as they were: " << c.what;
    }
}

TEST_F(StudioFiles, WithoutAHomeNothingIsWrittenAndAFailedWriteIsSaid) {
    {
        // The inner scope ends the guard before the second half. That half needs a home again:
        // without one the save would report success, as it does here.
        test::EnvGuard none;
        none.set("HOME", nullptr);
        EXPECT_FALSE(studio_file_path());
        EXPECT_EQ(load_studio_library().from, LibraryLoad::From::Default);
        StudioState s;
        s.current = default_studio_layout(nullptr);
        s.dirty_since = std::chrono::steady_clock::now();
        // Without a home there is nowhere to write. The save counts as done and clears the mark,
        // so it does not stay pending.
        EXPECT_TRUE(save_studio_library(s).ok());
        EXPECT_FALSE(s.dirty_since);
    }
    EXPECT_FALSE(fs::exists(file()));

    // The folder's place is taken by a file: the write fails, is said, and
    // is not tried again every frame.
    std::ofstream(dir_ / ".vornviewer") << "x";
    StudioState s;
    s.current = default_studio_layout(nullptr);
    s.dirty_since = std::chrono::steady_clock::now();
    // A failed save also clears dirty_since, as checked below. What remains of the failure is
    // save_failed and the notice.
    EXPECT_FALSE(save_studio_library(s).ok());
    EXPECT_TRUE(s.save_failed);
    ASSERT_TRUE(s.library_notice);
    EXPECT_NE(s.library_notice->en.find("not saved"), std::string::npos) << s.library_notice->en;
    EXPECT_FALSE(s.dirty_since);
}

// The element count tells which layout was opened: the default without a recording has four, the
// saved one here has one.
TEST(StudioLayout, TheStudioOpensOnTheLastLayoutOnlyWhenItHasElements) {
    Bibliotheque lib;
    EXPECT_EQ(opening_layout(lib, nullptr).elements.size(), 4u);
    lib.courante = MiseEnPage{"vide", {}};
    EXPECT_EQ(opening_layout(lib, nullptr).elements.size(), 4u) << "an empty layout: the default";
    lib.courante->elements.push_back(Element{{0, 0, 1, 1}, Plan{}});
    EXPECT_EQ(opening_layout(lib, nullptr).elements.size(), 1u);
}

// Two samples per channel on a shared axis are enough where only the names matter. An empty list
// gives a bare recording, to which other tests add their own channels and times.
Dataset recording_of(std::vector<std::string> names) {
    Dataset ds;
    ds.source = "run";
    ds.time = {0, 1};
    for (std::string& n : names) ds.channels.push_back(test::channel(std::move(n), {1, 2}));
    return ds;
}

TEST(StudioLayout, TheDefaultLayoutTakesTheChannelsTheRecordingHas) {
    // The dial's label is text in the current language, so the language is fixed for the "Speed"
    // check below.
    test::LangGuard en(1);
    struct Case {
        std::vector<std::string> channels;
        std::string speed;
        std::optional<std::string> rpm;
        std::string lateral, longitudinal;
    };
    // The rows show the order of preference. gps_speed_kmh wins over speed_kmh even when listed
    // later; a source prefix is seen through but kept in the stored name; the exact "rpm" beats an
    // earlier "RPM"; fus_glat is passed over for the complete gps_a pair. "Engine RPM" does not
    // count as rpm, and a speed that is not found still gets the name gps_speed_kmh.
    const Case cases[] = {
        {{"speed_kmh", "gps_speed_kmh"}, "gps_speed_kmh", std::nullopt, "gps_a_lat", "gps_a_long"},
        {{"GoPro:gps_speed_kmh", "nmot"}, "GoPro:gps_speed_kmh", "nmot", "gps_a_lat", "gps_a_long"},
        {{"speed_kmh", "RPM", "rpm", "acc_y", "acc_x"}, "speed_kmh", "rpm", "acc_y", "acc_x"},
        {{"fus_glat", "gps_a_lat", "gps_a_long"}, "gps_speed_kmh", std::nullopt, "gps_a_lat", "gps_a_long"},
        {{"Engine RPM"}, "gps_speed_kmh", std::nullopt, "gps_a_lat", "gps_a_long"},
    };
    for (const Case& c : cases) {
        const Dataset ds = recording_of(c.channels);
        const MiseEnPage m = default_studio_layout(&ds);
        // An rpm dial goes in at index 2 and pushes the G-G diagram from 2 to 3, which is why the
        // index further down depends on c.rpm.
        ASSERT_EQ(m.elements.size(), c.rpm ? 5u : 4u) << c.channels.front();
        const Compteur& speed = std::get<Compteur>(m.elements[1].contenu);
        EXPECT_EQ(speed.canal, c.speed);
        EXPECT_EQ(speed.libelle, "Speed");
        EXPECT_EQ(speed.min, 0.0);
        if (c.rpm) {
            const Compteur& rpm = std::get<Compteur>(m.elements[2].contenu);
            EXPECT_EQ(rpm.canal, *c.rpm);
            EXPECT_EQ(rpm.style, StyleCompteur::Numerique);
        }
        const Gg& gg = std::get<Gg>(m.elements[c.rpm ? 3 : 2].contenu);
        EXPECT_EQ(gg.lateral, c.lateral);
        EXPECT_EQ(gg.longitudinal, c.longitudinal);
    }
    // The dial and the G-G diagram are square on a 16:9 picture.
    const MiseEnPage m = default_studio_layout(nullptr);
    // Frames are fractions of the picture, with width at index 2 and height at index 3. To be
    // square on 16:9 the height fraction must be 16/9 of the width fraction: a width of 0.18 needs
    // a height of 0.32.
    for (std::size_t i : {1u, 2u}) EXPECT_NEAR(m.elements[i].cadre[3], m.elements[i].cadre[2] * 16 / 9, 1e-6);
    EXPECT_EQ(m.elements[0].cadre, (Frame{0, 0, 1, 1}));
}

TEST(StudioFrames, NormalisationKeepsFramesInsideAndAtLeastThreePercent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Frame in, out;
    };
    // A frame that sticks out is moved, not cut: 0.9 + 0.3 passes 1, so it starts at 0.7. The size
    // is limited before the position: a height of 2.0 becomes 1.0, which leaves only 0 for a top
    // that was 0.5. NaN becomes the smallest frame at the origin.
    const Case cases[] = {
        {{0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {{0.9f, 0.9f, 0.3f, 0.3f}, {0.7f, 0.7f, 0.3f, 0.3f}},
        {{-0.5f, 0.5f, 0.001f, 2.0f}, {0.0f, 0.0f, 0.03f, 1.0f}},
        {{nan, nan, nan, nan}, {0.0f, 0.0f, 0.03f, 0.03f}},
    };
    for (const Case& c : cases) {
        const Frame f = normalise_frame(c.in);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(f[i], c.out[i], 1e-6f) << i;
    }
    EXPECT_FALSE(frame_is_finite({nan, 0, 1, 1}));
    // Finite says nothing about being inside the picture; bringing the frame inside is the work of
    // normalise_frame.
    EXPECT_TRUE(frame_is_finite({2, -1, 1, 1}));
}

TEST(StudioRanges, AutomaticScalesRoundOutwards) {
    struct Case {
        std::vector<double> values;
        std::optional<ChannelCal> cal;
        std::pair<double, double> range;
    };
    // The range is taken after calibration. A factor of -1 turns 23, 7, 15 into -23, -7, -15, so
    // the largest raw value gives the low end. Positive data starts at 0 (100 to 7200 gives 0 to
    // 8000). All zeros or all NaN fall back to 0 to 1, so the range never has zero width here.
    const Case cases[] = {
        {{23, 7, 15}, ChannelCal{-1, 0, "C"}, {-25, -7}},
        {{0, 187, 90}, std::nullopt, {0, 200}},
        {{100, 7200}, std::nullopt, {0, 8000}},
        {{0, 0}, std::nullopt, {0, 1}},
        {{kNaN, kNaN}, std::nullopt, {0, 1}},
        {{0.4, 1.0}, std::nullopt, {0, 1}},
    };
    for (const Case& c : cases) {
        Dataset ds = recording_of({});
        Channel ch = test::channel("x", c.values);
        ch.cal = c.cal;
        ds.channels.push_back(ch);
        // The message reads values[1], so each case needs at least two values.
        EXPECT_EQ(automatic_range(ds, "x"), c.range) << c.values[1];
    }
    EXPECT_EQ(automatic_range(recording_of({}), "missing"), (std::pair<double, double>{0, 1}));
}

TEST(StudioLookup, ValueAtAnInstant) {
    Dataset ds = recording_of({});
    ds.time = {0, 1, 2, 3, 4};
    Channel ch = test::channel("Logger:speed", {10, 20, kNaN, 40, 50});
    // Factor, then offset: raw 10, 20 and 50 read as 21, 41 and 101.
    ch.cal = ChannelCal{2, 1, "km/h"};
    ds.channels.push_back(ch);
    ds.channels.push_back(test::channel("own", {5, 7}, std::vector<double>{10, 20}));
    struct Case {
        const char* name;
        double t;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"speed", -1, 21},      // before the first sample: the first value
        {"speed", 0.25, 26},    // interpolated: 12.5 calibrated
        {"speed", 9, 101},      // after the last: the last value
        {"speed", 1.4, 41},     // a NaN neighbour: the nearer sample (20)
        {"speed", 1.5, 41},     // a tie: the earlier one
        {"speed", 1.6, std::nullopt},  // the nearer one is NaN
        {"own", 15, 6},         // its own time base
        {"absent", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto v = channel_value_at(ds, c.name, c.t);
        // Both must agree on having a value before *c.value is read below.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.name << " " << c.t;
        if (v) {
            EXPECT_DOUBLE_EQ(v->value, *c.value) << c.name << " " << c.t;
        }
    }
    // The unit comes from the calibration; a channel without one gives an empty unit.
    EXPECT_EQ(channel_value_at(ds, "speed", 0)->unit, "km/h");
    EXPECT_EQ(channel_value_at(ds, "own", 10)->unit, "");
}

TEST(StudioTrack, TheCachesFollowTheRecordingAndItsChannelRevision) {
    Dataset ds = recording_of({});
    // More samples than the 2000 points the track may keep, so it has to be thinned, and the first
    // and last samples must survive that.
    const std::size_t n = 5000;
    std::vector<double> lat(n), lon(n);
    ds.time.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        ds.time[i] = double(i) * 0.1;
        // About eight turns of a small loop, not a whole number of them, so the first and last
        // points differ and cannot be mistaken for each other.
        lat[i] = 45.0 + 0.001 * std::sin(double(i) * 0.01);
        lon[i] = 3.0 + 0.001 * std::cos(double(i) * 0.01);
    }
    ds.channels.push_back(test::channel("gps_lat", lat));
    ds.channels.push_back(test::channel("gps_lng", lon));
    ds.channels.push_back(test::channel("rpm", std::vector<double>(n, 4000)));
    StudioState s;
    s.current = default_studio_layout(&ds);
    s.refresh_track(&ds, 1);
    ASSERT_FALSE(s.track_points.empty());
    EXPECT_LE(s.track_points.size(), 2000u);
    EXPECT_EQ(s.track_points.front(), std::pair(lat.front(), lon.front()));
    EXPECT_EQ(s.track_points.back(), std::pair(lat.back(), lon.back()));
    EXPECT_EQ(s.track_channels, std::pair(std::string("gps_lat"), std::string("gps_lng")));
    EXPECT_EQ(s.auto_ranges.at("rpm"), (std::pair<double, double>{0, 4000}));

    // A recalibration of the same recording: the ranges are made again.
    ds.channels[2].cal = ChannelCal{2, 0, "rpm"};
    // Only the revision number tells the cache that channels have changed. Whoever edits a
    // calibration must raise it, or the old range stays.
    s.refresh_track(&ds, 1);
    EXPECT_EQ(s.auto_ranges.at("rpm"), (std::pair<double, double>{0, 4000})) << "same revision: kept";
    s.refresh_track(&ds, 2);
    EXPECT_EQ(s.auto_ranges.at("rpm"), (std::pair<double, double>{0, 8000}));
    // The revision is still 2 here, so the missing recording alone has to empty the caches.
    s.refresh_track(nullptr, 2);
    EXPECT_TRUE(s.track_points.empty());
    EXPECT_TRUE(s.auto_ranges.empty());
    EXPECT_EQ(s.track_key, "");
}

} // namespace
} // namespace vorn::studio

namespace vorn::studio {
namespace {

// An export is handed only the channels it reads: the layout's, the track's
// and the data track's, each found as it would be in the whole recording.
TEST(StudioExportRecording, OnlyWhatTheExportReadsIsCopied) {
    Dataset rec;
    rec.source = "run.vbo";
    rec.start_utc = 1.7e9;
    rec.time = {0, 1, 2};
    // Nothing asks for these fifty, so one that slips through shows up in the list of names.
    for (int i = 0; i < 50; ++i) rec.channels.push_back(test::channel("other" + std::to_string(i), {1, 2, 3}));
    // Both this and the plain "speed" below answer to the name "speed", and both are copied, so
    // the lookup chooses between the same candidates. At 1.5 they read 25 and 26, so a different
    // choice would show.
    rec.channels.push_back(test::channel("VBOX:speed", {10, 20, 30}));
    rec.channels.push_back(test::channel("speed", {11, 21, 31}));
    Channel own = test::channel("gps_a_lat", {0.1, 0.2});
    own.time = std::vector<double>{0, 2};
    rec.channels.push_back(own);
    rec.channels.push_back(test::channel("lat", {45, 45, 45}));
    rec.channels.push_back(test::channel("lng", {5, 5, 5}));
    rec.channels.push_back(test::channel("accl_x", {1, 1, 1}));
    rec.channels.push_back(test::channel("CAM:rpm", {1000, 2000, 3000}));

    Compteur speed;
    speed.canal = "speed";
    Compteur rpm;
    rpm.canal = "rpm";
    const MiseEnPage layout{"l",
                            {Element{{0, 0, 1, 1}, Video{}}, Element{{0, 0, 0.2f, 0.2f}, speed},
                             Element{{0, 0, 0.2f, 0.2f}, rpm}, Element{{0, 0, 0.2f, 0.2f}, Gg{"gps_a_lat", "missing", 1.5}},
                             Element{{0, 0, 0.2f, 0.2f}, Plan{}}}};
    const std::optional<std::pair<std::string, std::string>> gps{{"lat", "lng"}};
    // Neither "missing" in the layout nor "absent" here names a channel; both are skipped without
    // failing the export.
    const Dataset out = studio_export_recording(rec, layout, gps, {"accl_x", "absent"});

    std::vector<std::string> names;
    for (const Channel& c : out.channels) names.push_back(c.name);
    // The order is that of the recording, not of the requests: the rpm dial comes before the track
    // in the layout, but CAM:rpm stays last.
    EXPECT_EQ(names, (std::vector<std::string>{"VBOX:speed", "speed", "gps_a_lat", "lat", "lng", "accl_x", "CAM:rpm"}));
    EXPECT_EQ(out.time, rec.time);
    EXPECT_EQ(out.start_utc, rec.start_utc);
    EXPECT_EQ(out.source, rec.source);
    for (const char* name : {"speed", "rpm", "gps_a_lat", "lat", "accl_x"})
        EXPECT_EQ(channel_value_at(out, name, 1.5)->value, channel_value_at(rec, name, 1.5)->value) << name;
    EXPECT_FALSE(channel_value_at(out, "missing", 1.0));

    // Channels on their own times only: the axis stays behind.
    const MiseEnPage gg_only{"l", {Element{{0, 0, 1, 1}, Gg{"gps_a_lat", "gps_a_lat", 1.5}}}};
    // gps_a_lat carries its own times, so no copied channel needs the shared axis.
    EXPECT_TRUE(studio_export_recording(rec, gg_only, std::nullopt, {}).time.empty());
    // No channel named anywhere: an empty recording that still says when it started.
    const Dataset none = studio_export_recording(rec, MiseEnPage{}, std::nullopt, {});
    EXPECT_TRUE(none.channels.empty());
    EXPECT_EQ(none.start_utc, rec.start_utc);
}

} // namespace
} // namespace vorn::studio
