// The video engine and ffmpeg acceleration: set from the preferences at start,
// written back after the menu bar when a menu changed them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "base/i18n.h"
#include "core/docs/prefs_doc.h"
#include "core/io/atomic_file.h"
#include "core/video/ffmpeg_locate.h"
#include "support/imgui_headless.h"

namespace vorn {
namespace {

// The engine, the acceleration, the language, HOME and VORN_VIDEO all belong to the process rather
// than to an App, so one test's settings would reach the next. SetUp and TearDown bring them back
// to a known state around each test.
class VideoPrefsTest : public ::testing::Test {
protected:
    test::HeadlessImGui gui;
    // The running test's name is part of the path, so two tests of this fixture do not share a
    // directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (std::string("vorn_video_prefs_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The directory is emptied and HOME pointed at it before a test body builds its App, so a file
    // left by an earlier run cannot pass for one just written. VORN_VIDEO is cleared because it
    // outranks the preference.
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("HOME", dir.c_str(), 1);
        ::unsetenv("VORN_VIDEO");
    }
    void TearDown() override {
        ::unsetenv("VORN_VIDEO");
        video::set_video_engine(VideoEngine::Ffmpeg);
        video::set_accel_pref(FfmpegAccel::Auto);
        set_language(0);
        std::filesystem::remove_all(dir);
    }
    // Builds a load result in memory, so an App can start from chosen values while no file exists
    // yet. Any file found later was therefore written by the App.
    static PrefsLoad prefs(const char* engine, const char* accel) {
        PrefsLoad p;
        p.prefs.hide_about_on_startup = true;
        p.prefs.moteur_video = engine;
        p.prefs.accel_ffmpeg = accel;
        return p;
    }
    // An absent file gives nullopt, which keeps "never written" apart from "written with default
    // values".
    std::optional<Prefs> saved() {
        const auto path = default_prefs_path();
        if (!std::filesystem::exists(path)) return std::nullopt;
        return load_prefs(path, dir / "no-layout.json").prefs;
    }
};

TEST_F(VideoPrefsTest, PreferenceChoosesTheEngineWithoutTheVariable) {
    App app(prefs("GStreamer", "carte"), std::nullopt);
    EXPECT_TRUE(video::gstreamer_forced_by_env());
    EXPECT_EQ(video::accel_pref(), FfmpegAccel::Carte);
    gui.frame([&] { app.update(); });
    EXPECT_FALSE(saved());  // nothing changed, nothing written

    // A menu picks ffmpeg: saved once, on the next frame.
    video::set_video_engine(VideoEngine::Ffmpeg);
    gui.frame([&] { app.update(); });
    auto p = saved();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->moteur_video, "ffmpeg");
    // Deleting the file makes a second write visible: if the next frame saved again without a
    // change, the file would come back.
    std::filesystem::remove(default_prefs_path());
    gui.frame([&] { app.update(); });
    EXPECT_FALSE(saved());
}

TEST_F(VideoPrefsTest, VariableWinsAndItsEngineIsNeverSaved) {
    ::setenv("VORN_VIDEO", "ffmpeg", 1);
    App app(prefs("GStreamer", "auto"), std::nullopt);
    EXPECT_FALSE(video::gstreamer_forced_by_env());
    gui.frame([&] { app.update(); });
    EXPECT_FALSE(saved());
    // ffmpeg is in force while the preference still says GStreamer. That difference comes from the
    // variable, not from a menu, so it must not count as a change to save.
    EXPECT_EQ(app.prefs().moteur_video, "GStreamer");

    // The acceleration is saved whatever the variable says; a byte of 7 reads as automatic.
    video::set_accel_pref(FfmpegAccel::Processeur);
    gui.frame([&] { app.update(); });
    auto p = saved();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->accel_ffmpeg, "processeur");
    EXPECT_EQ(p->moteur_video, "GStreamer");
    video::set_accel_pref_byte(7);
    gui.frame([&] { app.update(); });
    EXPECT_EQ(saved()->accel_ffmpeg, "auto");
}

// Whatever the file read held, a written preferences file names the four
// column widths in force and both video choices.
TEST_F(VideoPrefsTest, WrittenFileHoldsTheWidthsAndBothChoices) {
    struct Case {
        std::vector<float> widths_read;
        const char* widths_written;
    };
    // Four widths come out whatever the count read: missing ones become 300 and a fifth is
    // dropped. In the last case 50 and 59.9 are too narrow and turn into 300, 400 is kept, and the
    // absent fourth is filled with 300.
    const Case cases[] = {
        {{}, "[\n    300.0,\n    300.0,\n    300.0,\n    300.0\n  ]"},
        {{80, 90, 100, 110, 120}, "[\n    80.0,\n    90.0,\n    100.0,\n    110.0\n  ]"},
        {{50, 59.9f, 400}, "[\n    300.0,\n    300.0,\n    400.0,\n    300.0\n  ]"},
    };
    for (const Case& c : cases) {
        PrefsLoad load;
        load.prefs.hide_about_on_startup = true;
        load.prefs.analyse_colonnes = c.widths_read;
        App app(std::move(load), std::nullopt);
        // Saves directly, without a frame or a menu change, so the file is written even when the
        // values equal the defaults. Each case overwrites the file of the one before.
        app.save_preferences();
        const auto text = read_file_text(default_prefs_path());
        ASSERT_TRUE(text);
        EXPECT_NE(text->find(std::string("\"analyse_colonnes\": ") + c.widths_written), std::string::npos) << *text;
        EXPECT_NE(text->find("\"moteur_video\": \"ffmpeg\""), std::string::npos) << *text;
        EXPECT_NE(text->find("\"accel_ffmpeg\": \"auto\""), std::string::npos) << *text;
    }
}

} // namespace
} // namespace vorn
