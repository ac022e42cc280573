// Saving the open recording as QVR: the name proposed, what reaches the
// file, and how the outcome shows.
#include "app/qvr_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/app_fixture.h"
#include "core/qvr/qvr_reader.h"

namespace vorn {
namespace {

using test::chan;
using test::prefs_hiding_about;

// Only the last extension is replaced, so "run.2024.ld" keeps its "2024", and a source that is
// already .qvr keeps its name. An empty source, a path ending in a slash and a stem that is not
// valid UTF-8 fall back to "capture.qvr".
TEST(QvrSave, ProposedNameFromTheSourceStem) {
    const std::pair<std::string, std::string> cases[] = {
        {"/data/essai.csv", "essai.qvr"},  {"run.2024.ld", "run.2024.qvr"}, {"", "capture.qvr"},
        {"/data/runs/", "capture.qvr"},    {"/d/\xff\xfe.csv", "capture.qvr"}, {"essai.qvr", "essai.qvr"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(proposed_qvr_name(source), expected) << source;
}

// 0..80 s at 2 Hz; `v` holds the time, so a value tells where it came from.
Dataset eighty_seconds() {
    Dataset ds;
    ds.source = "/data/essai.csv";
    Channel v = chan("v", {});
    // Both ends are included: 161 samples, the last at 160 * 0.5 = 80 s.
    for (int i = 0; i <= 160; ++i) {
        ds.time.push_back(i * 0.5);
        v.values.push_back(i * 0.5);
    }
    ds.channels.push_back(std::move(v));
    return ds;
}

// The laps touch, each one starting where the previous ends, so together they cover the whole 80
// s.
std::vector<Lap> four_laps() {
    return {{1, 0, 20, false}, {2, 20, 40, false}, {3, 40, 60, false}, {4, 60, 80, false}};
}

class QvrSaveApp : public test::AppTest {};

// Laps 0-20, 40-60 and 60-80 remain. Joined, they last 60 s, with cuts at 20 and 40; laps 3 and 4
// get a cut between them although they were already adjacent.
TEST_F(QvrSaveApp, ErasedLapLeavesTheOthersJoinedWithACutAtEachJoin) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(eighty_seconds());
    LapState& laps = app.lap_state();
    laps.laps = four_laps();
    laps.laps.erase(laps.laps.begin() + 1);  // as the laps dialog's erase does
    // This flag makes the save follow the lap list; without it the whole recording and the lap
    // settings would be written.
    laps.laps_edited = true;
    const auto path = dir / "out.qvr";
    app.take_chooser_answer(ChooserFor::SaveQvr, path);
    // Must come before the status or the file is read, because the writer runs on while the
    // application carries on.
    app.finish_qvr_save();
    ASSERT_FALSE(app.status().error) << *app.status().error;

    auto back = read_qvr_file(path.string());
    ASSERT_TRUE(back.ok()) << back.error().en;
    const Dataset& r = back->recording;
    // The tolerance is just over one 0.5 s step, so one boundary sample more or less at a join is
    // accepted.
    EXPECT_NEAR(r.time.back() - r.time.front(), 60.0, 0.6);
    ASSERT_TRUE(back->laps);
    ASSERT_EQ(back->laps->manual.size(), 2u);
    EXPECT_NEAR(back->laps->manual[0], 20.0, 0.6);
    EXPECT_NEAR(back->laps->manual[1], 40.0, 0.6);
    // Only the cuts are stored for edited laps: no other way of splitting goes along with them,
    // and the minimum lap time is zero.
    EXPECT_FALSE(back->laps->trigger || back->laps->gate || back->laps->lap0);
    EXPECT_EQ(back->laps->min_lap_s, 0.0);
    EXPECT_FALSE(back->video);
    // No sample of the erased lap's inside (20 < t < 40) is left.
    const auto v = r.find_channel("v");
    ASSERT_TRUE(v);
    for (double x : r.channels[*v].values) EXPECT_FALSE(x > 20.5 && x < 39.5) << x;
    // The open recording is untouched.
    EXPECT_EQ(app.recording()->time.size(), 161u);
}

// Calls qvr_save_contents directly, with no application or file. The settings hold cuts at 20, 40
// and 60, but with a single edited lap (40-60) they are ignored: there is no join, so the saved
// list is empty.
TEST(QvrSave, SingleEditedLapHasNoCutAndUneditedLapsKeepTheWholeRecording) {
    const Dataset ds = eighty_seconds();
    LapState laps;
    laps.settings = LapConfig{.manual = {20, 40, 60}, .trigger = {}, .gate = {}, .min_lap_s = 5, .lap0 = {}};
    laps.laps = {four_laps()[2]};
    laps.laps_edited = true;
    const QvrSave one = qvr_save_contents(ds, laps, {}, std::nullopt);
    EXPECT_TRUE(one.laps.manual.empty());
    EXPECT_NEAR(one.recording.time.back() - one.recording.time.front(), 20.0, 0.6);

    laps.laps = four_laps();
    laps.laps_edited = false;  // a new split clears it
    const std::vector<AliasConfig> aliases = {{"vv", {{"v", 2.0, 0.0}}}};
    const QvrSave whole = qvr_save_contents(ds, laps, aliases, std::nullopt);
    EXPECT_EQ(whole.recording.time, ds.time);
    // With unedited laps the settings are stored as they are, including the 5 s minimum that the
    // edited case would drop.
    EXPECT_EQ(whole.laps, laps.settings);
    EXPECT_EQ(whole.aliases, aliases);
}

TEST_F(QvrSaveApp, SavedFileGivesItsLapSettingsAndAliasesBackOnReopening) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(eighty_seconds());
    app.lap_state().settings.manual = {20, 40};
    app.recompute_laps();
    EXPECT_FALSE(app.lap_state().laps_edited);
    const std::vector<AliasConfig> aliases = app.aliases();
    const auto path = dir / "essai.qvr";
    app.save_qvr_to(path);
    app.finish_qvr_save();
    ASSERT_FALSE(app.status().error) << *app.status().error;
    EXPECT_TRUE(app.status().message);

    // A second App, so what it shows can only come from the file.
    App again(prefs_hiding_about(), std::nullopt);
    again.open_file(path);
    ASSERT_TRUE(again.recording()) << again.status().error.value_or("");
    EXPECT_EQ(again.lap_state().settings.manual, (std::vector<double>{20, 40}));
    EXPECT_EQ(again.aliases(), aliases);
    EXPECT_EQ(again.current_file_is_qvr(), path);
}

// Formulas that read themselves, alone or in a ring, come back with the
// values the file stored, however often it is opened and saved again: a cap
// on itself keeps its capped values, a ring that would grow at each
// recomputation does not grow. The status line names the rings each time.
TEST_F(QvrSaveApp, FormulasReadingThemselvesReopenWithTheirStoredValues) {
    Dataset ds = eighty_seconds();
    std::vector<double> capped(161);
    // Rises by 4 per sample and stays at 300 from sample 75 on.
    for (std::size_t i = 0; i < capped.size(); ++i) capped[i] = std::min(4.0 * double(i), 300.0);
    const std::vector<std::pair<const char*, const char*>> formulas = {
        {"cap", "min(cap, 300)"}, {"bcA", "cB + 1"}, {"cB", "bcA * 2"}};
    for (const auto& [name, formula] : formulas) {
        // 143 satisfies neither ring formula: one recomputation would give 144 for bcA and then
        // 288 for cB. Any evaluation on opening would therefore show in the comparison.
        Channel c = chan(name, name == std::string("cap") ? capped : std::vector<double>(161, 143.0));
        c.formula = formula;
        c.is_virtual = true;
        ds.channels.push_back(std::move(c));
    }
    // Copied before `ds` is moved into the application, to serve as the reference for both
    // openings.
    const Dataset stored = ds;
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(std::move(ds));
    const auto path = dir / "ring.qvr";
    app.save_qvr_to(path);
    app.finish_qvr_save();
    ASSERT_FALSE(app.status().error) << *app.status().error;

    // Each pass ends by saving over the same file, so the second opens what the first wrote.
    // Values are compared with the original each time, which would reveal drift that builds up
    // from one save to the next.
    for (int reopening = 0; reopening < 2; ++reopening) {
        App again(prefs_hiding_about(), std::nullopt);
        again.open_file(path);
        ASSERT_TRUE(again.recording()) << again.status().error.value_or("");
        ASSERT_TRUE(again.status().message);
        for (const char* ring : {"cap \u2192 cap", "bcA \u2192 cB \u2192 bcA"})
            EXPECT_NE(again.status().message->find(ring), std::string::npos) << *again.status().message;
        for (const auto& [name, formula] : formulas) {
            const auto i = again.recording()->find_channel(name);
            ASSERT_TRUE(i) << name;
            const Channel& c = again.recording()->channels[*i];
            EXPECT_EQ(c.formula, std::optional<std::string>(formula)) << name;
            EXPECT_EQ(c.values, stored.channels[*stored.find_channel(name)].values) << name << ", opening " << reopening;
        }
        again.save_qvr_to(path);
        again.finish_qvr_save();
        ASSERT_FALSE(again.status().error) << *again.status().error;
    }
}

TEST_F(QvrSaveApp, WriteFailureShowsTheErrorAndTheNextSuccessClearsIt) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(eighty_seconds());
    app.status().replace("avant", false);
    // The "missing" folder does not exist, so the write fails. The error appears beside the
    // earlier message, which stays, and the open recording keeps its samples.
    app.save_qvr_to(dir / "missing" / "out.qvr");
    app.finish_qvr_save();
    ASSERT_TRUE(app.status().error);
    EXPECT_EQ(app.status().message, "avant");
    EXPECT_EQ(app.recording()->time.size(), 161u);

    app.take_chooser_answer(ChooserFor::SaveQvr, std::nullopt);  // cancelled: nothing happens
    // No write was started here, so this call has nothing to finish and must leave the earlier
    // error in place.
    app.finish_qvr_save();
    EXPECT_TRUE(app.status().error);

    app.save_qvr_to(dir / "out.qvr");
    gui.frame([&] { app.update(); });  // the window keeps drawing while the writer runs
    app.finish_qvr_save();
    EXPECT_FALSE(app.status().error);
    EXPECT_TRUE(std::filesystem::exists(dir / "out.qvr"));
}

} // namespace
} // namespace vorn
