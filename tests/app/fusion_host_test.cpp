// The fusion run from the application: the dock opened from the Channels
// menu, the run it asks for, its channels installed in place of the previous
// run's, curves followed by name in every tab, and a run that makes nothing.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/app_fixture.h"
#include "core/docs/layout_doc.h"
#include "core/fusion/fusion_drive.h"
#include "framework/key_script.h"
#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/fake_elevation.h"

namespace vorn {
namespace {

using test::prefs_hiding_about;

class FusionHost : public test::AppTest {
protected:
    const ImDrawData* frames(App& app, int n = 2) {
        const ImDrawData* d = nullptr;
        for (int i = 0; i < n; ++i) d = gui.frame([&] { app.update(); });
        return d;
    }
    // Polls until `busy` goes false.
    template <class F>
    static void poll_until_done(F busy, const std::function<void()>& poll) {
        EXPECT_TRUE(test::eventually([&] { return !busy(); }, poll));
    }
    static Dataset recording() {
        Dataset ds = test::drive(test::straight_east, {.seconds = 4});
        ds.source = "/data/run.csv";
        // A recorded channel that only looks like a fused one.
        ds.channels.push_back(test::chan("fused_logger", std::vector<double>(ds.time.size(), 1.0)));
        return ds;
    }
    static std::vector<std::string> names(const Dataset& ds) {
        std::vector<std::string> out;
        for (const Channel& ch : ds.channels) out.push_back(ch.name);
        return out;
    }
    static std::vector<std::string> curve_names(const PlotWindow& w, const Dataset& ds) {
        std::vector<std::string> out;
        for (const PlotCurve& c : w.curves) out.push_back(ds.channels.at(c.channel_index).name);
        return out;
    }
    static void add_curve(PlotWindow& w, const Dataset& ds, const char* name) {
        PlotCurve c = w.curves.front();
        c.channel_index = *ds.find_channel(name);
        w.curves.push_back(c);
    }
};

TEST_F(FusionHost, ARunReplacesOnlyTheComputedFusedChannelsAndFollowsCurvesInEveryTab) {
    test::FakeElevation fake(test::FakeElevation::by_latitude);
    App app(prefs_hiding_about(), std::nullopt);
    app.set_elevation_client(fake.client());
    app.install_recording(recording());
    app.start_track_elevation(ElevationSource::OpenMeteo);
    poll_until_done([&] { return app.elevation_job_running(); }, [&] { app.poll_elevation_job(); });
    ASSERT_TRUE(app.recording()->find_channel("altitude"));

    app.request_fusion_run();
    app.finish_fusion_run();  // single antenna, the default
    const Dataset* rec = &*app.recording();
    ASSERT_TRUE(rec->find_channel("fused_beta"));
    const std::size_t recorded = *rec->find_channel("fused_logger");

    // Tab 1: altitude and beta; tab 2 (stashed): beta alone beside speed.
    PlotWindow* w = app.open_channel_window(*rec->find_channel("altitude"));
    ASSERT_NE(w, nullptr);
    add_curve(*w, *rec, "fused_beta");
    PlotWindow* other = app.open_channel_window(*rec->find_channel("gps_speed_kmh"));
    add_curve(*other, *rec, "fused_beta");
    Workspace& ws = app.workspace();
    ws.tabs.push_back(Tab{"Panneau 2", {}, std::nullopt, {}, nullptr});
    ws.tabs[1].windows.push_back(std::move(*other));
    ws.windows.pop_back();

    app.fusion_settings()->mode = FusionMode::Orientation;
    app.request_fusion_run();
    app.finish_fusion_run();
    rec = &*app.recording();
    EXPECT_FALSE(rec->find_channel("fused_beta"));
    EXPECT_TRUE(rec->find_channel("fused_roll"));
    EXPECT_EQ(rec->channels[recorded].name, "fused_logger") << "a recorded channel stays, whatever its name";
    EXPECT_EQ(std::count_if(rec->channels.begin(), rec->channels.end(),
                            [](const Channel& c) { return c.name.starts_with("fused_") && c.is_virtual; }),
              3);
    ASSERT_EQ(ws.windows.size(), 1u);
    EXPECT_EQ(curve_names(ws.windows[0], *rec), (std::vector<std::string>{"altitude"}));
    ASSERT_EQ(ws.tabs[1].windows.size(), 1u);
    EXPECT_EQ(curve_names(ws.tabs[1].windows[0], *rec), (std::vector<std::string>{"gps_speed_kmh"}));
}

TEST_F(FusionHost, ARunThatMakesNothingChangesNothingAndSaysWhy) {
    for (int lang : {0, 1}) {
        PrefsLoad prefs = prefs_hiding_about();
        prefs.prefs.lang = lang ? Lang::En : Lang::Fr;
        App app(prefs, std::nullopt);
        set_language(lang);
        app.install_recording(recording());
        app.request_fusion_run();
        app.finish_fusion_run();
        const std::vector<std::string> before = names(*app.recording());
        PlotWindow* w = app.open_channel_window(*app.recording()->find_channel("fused_yaw"));
        ASSERT_NE(w, nullptr);

        app.fusion_settings()->mode = FusionMode::Navigation;
        app.fusion_settings()->gps_lat.channel.reset();
        app.request_fusion_run();
        app.finish_fusion_run();
        EXPECT_EQ(names(*app.recording()), before);
        ASSERT_EQ(app.workspace().windows.size(), 1u);
        EXPECT_EQ(curve_names(app.workspace().windows[0], *app.recording()), (std::vector<std::string>{"fused_yaw"}));
        ASSERT_TRUE(app.status().error);
        EXPECT_EQ(*app.status().error,
                  lang ? "Fusion: inputs not connected: GPS lat; choose them in \u201c1 \u00b7 Inputs\u201d"
                       : "Fusion : entrées non reliées : GPS lat ; à choisir dans « 1 \u00b7 Entrées »");
    }
}

TEST_F(FusionHost, TheRunGoesOnInTheBackgroundWithItsProgress) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(recording());
    app.request_fusion_run();
    frames(app, 1);
    // Started at the end of the frame; its answer is read by a later one.
    poll_until_done([&] { return app.fusion_running(); }, [&] { frames(app, 1); });
    EXPECT_FALSE(app.fusion_running());
    EXPECT_TRUE(app.recording()->find_channel("fused_beta"));
    EXPECT_FALSE(app.status().message && app.status().message->starts_with("Fusion"));
}

TEST_F(FusionHost, TheDockComesFromTheMenuKeepsItsStepAndFollowsANewRecording) {
    set_language(0);
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(recording());
    EXPECT_FALSE(test::drew_text(frames(app), "\u03a3  Fusion GNSS/INS"));
    app.carry_out(AppAction::FusionDock);  // the palette's entry
    EXPECT_TRUE(app.menu_state().fusion_dock_open);
    app.menu_state().fusion_step = 2;
    const ImDrawData* d = frames(app);
    EXPECT_TRUE(test::drew_text(d, "\u03a3  Fusion GNSS/INS"));
    EXPECT_TRUE(test::drew_text(d, "Calculer la fusion"));
    app.menu_state().fusion_dock_open = false;
    frames(app);
    app.menu_state().fusion_dock_open = true;
    EXPECT_TRUE(test::drew_text(frames(app), "Calculer la fusion")) << "back on the step it was left at";

    // The next recording opens with the layout in force, fusion settings included.
    app.fusion_settings()->gnss_horiz_std = 9.0;
    Dataset next = recording();
    next.source = "/data/next.csv";
    app.install_recording(std::move(next));
    d = frames(app);
    EXPECT_EQ(app.fusion_settings()->gnss_horiz_std, 9.0);
    EXPECT_TRUE(test::drew_text(d, "\u03c3 GPS \u2248 9,00 m (H) / 5,00 m (V)"));
}

// At 200 % in a 1200 × 800 window the dock beside the channel list leaves
// the graphs and the tab bar on the screen, a third of its width; Escape
// closes it as its close cross does.
TEST_F(FusionHost, TheDockKeepsTheGraphsOnTheScreenAndEscapeClosesIt) {
    test::enable_keyboard_navigation();
    ui::install_keyboard_rules();
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        PrefsLoad load = prefs_hiding_about();
        load.prefs.appearance.scale = scale;
        App app(std::move(load), std::nullopt);
        app.install_recording(recording());
        ASSERT_NE(app.open_channel_window(0), nullptr);
        frames(app, 3);  // the main window up before the dock opens
        app.carry_out(AppAction::FusionDock);
        frames(app, 3);
        const ImGuiWindow* central = ImGui::FindWindowByName("##central");
        const ImGuiWindow* tabs = ImGui::FindWindowByName("tab_bar");
        const ImGuiWindow* dock = ImGui::FindWindowByName("fusion_dock");
        ASSERT_TRUE(central && tabs && dock);
        EXPECT_GE(central->Size.x, 400.0f);
        EXPECT_LE(central->Pos.x + central->Size.x, 1200.0f);
        EXPECT_EQ(central->Pos.x, dock->Pos.x + dock->Size.x);
        EXPECT_EQ(tabs->Pos.x, central->Pos.x) << "the tab bar runs under the graphs";
        EXPECT_LE(tabs->Pos.x + tabs->Size.x, 1200.0f);

        test::Keyboard keys;
        keys.tap(GLFW_KEY_ESCAPE, U"", [&] { frames(app, 1); });
        frames(app);
        EXPECT_FALSE(app.menu_state().fusion_dock_open) << "Escape closes the dock it opened with the keyboard";
        EXPECT_FALSE(ImGui::FindWindowByName("fusion_dock")->Active);
    }
}

// A camera's telemetry: IMU channels that no default input picks.
Dataset telemetry(bool with_gyro_x) {
    Dataset ds;
    ds.source = "/data/clip.mp4";
    for (int i = 0; i < 20; ++i) ds.time.push_back(0.05 * i);
    for (const char* name : {"accl_x", "accl_y", "accl_z", "gyro_x", "gyro_y", "gyro_z"})
        if (with_gyro_x || std::string(name) != "gyro_x")
            ds.channels.push_back(test::chan(name, std::vector<double>(ds.time.size(), 0.5)));
    return ds;
}

// The inputs the user chose come back with the layout: after a restart,
// with the next recording and with a layout load, and the autosave never
// writes the defaults over them. An input whose channel a recording lacks
// is "—" alone, and its channel is kept for the next file that has it.
TEST_F(FusionHost, ChosenInputsComeBackWithTheLayout) {
    FusionConfig chosen;
    {
        App app(prefs_hiding_about(), std::nullopt);
        app.install_recording(telemetry(true));
        FusionConfig& f = *app.fusion_settings();
        EXPECT_FALSE(f.ax.channel) << "no default among these names";
        f.mode = FusionMode::Orientation;
        f.ax = {"accl_z", 1.0};
        f.ay = {"accl_x", -1.0};
        f.az = {"accl_y", -1.0};
        f.wx = {"gyro_z", 1.0};
        f.wy = {"gyro_x", -1.0};
        f.wz = {"gyro_y", 0.5};
        chosen = f;
        frames(app);  // written by the autosave
    }
    {
        SCOPED_TRACE("restart");
        App app(prefs_hiding_about(), std::nullopt);
        app.install_recording(telemetry(true));
        EXPECT_EQ(*app.fusion_settings(), chosen);
        frames(app);
    }
    FusionConfig without_gyro_x = chosen;
    without_gyro_x.wy = {std::nullopt, kDegToRad};  // the recording's own default
    {
        SCOPED_TRACE("a recording without gyro_x, then one with it");
        App app(prefs_hiding_about(), std::nullopt);
        app.install_recording(telemetry(false));
        EXPECT_EQ(*app.fusion_settings(), without_gyro_x);
        app.menu_state().fusion_dock_open = true;
        app.menu_state().fusion_step = 0;
        const ImDrawData* d = frames(app);
        EXPECT_TRUE(test::drew_text(d, "gyro_z"));
        EXPECT_FALSE(test::drew_text(d, "gyro_x")) << "shown as \u2014";
        ASSERT_TRUE(save_layout_file(dir / "saved.json", app.build_layout_config()));
        app.install_recording(telemetry(true));
        EXPECT_EQ(*app.fusion_settings(), chosen);
        frames(app);
    }
    {
        SCOPED_TRACE("restart after the recording without gyro_x");
        App app(prefs_hiding_about(), std::nullopt);
        app.install_recording(telemetry(true));
        EXPECT_EQ(*app.fusion_settings(), chosen);

        SCOPED_TRACE("layout load");
        *app.fusion_settings() = FusionConfig::for_recording(*app.recording());
        app.load_layout_from(dir / "saved.json");
        EXPECT_EQ(*app.fusion_settings(), chosen);
    }
}

// A run that did without an aid its mode uses says so on the status line,
// in the language in force.
TEST_F(FusionHost, TheResultLineNamesTheMissingAid) {
    App app(prefs_hiding_about(), std::nullopt);
    Dataset ds = recording();
    ds.channels.erase(ds.channels.begin() + std::ptrdiff_t(*ds.find_channel("gps_course")));
    app.install_recording(std::move(ds));
    app.request_fusion_run();
    app.finish_fusion_run();
    EXPECT_TRUE(app.recording()->find_channel("fused_beta"));
    ASSERT_TRUE(app.status().message);
    EXPECT_EQ(*app.status().message, "Fusion : calculée sans GPS cap (non relié)");
    EXPECT_FALSE(app.status().message_is_error);
}

// A clip whose telemetry no default input picks leaves "—" in the home
// layout; the logger file opened next still fuses on its own channels (and
// factors), and the clip opened again gets back what the layout held.
TEST_F(FusionHost, ARecordingFeedsWhatThePreviousOneLeftUnconnected) {
    App app(prefs_hiding_about(), std::nullopt);
    app.install_recording(telemetry(true));
    const FusionConfig clip = *app.fusion_settings();
    ASSERT_FALSE(clip.ax.channel);
    frames(app);  // written by the autosave

    app.install_recording(recording());
    const FusionConfig own = FusionConfig::for_recording(*app.recording());
    for (InputRef FusionConfig::*input : kFusionInputs) EXPECT_EQ((*app.fusion_settings()).*input, own.*input);
    app.request_fusion_run();
    app.finish_fusion_run();
    EXPECT_FALSE(app.status().error) << *app.status().error;
    EXPECT_TRUE(app.recording()->find_channel("fused_beta"));
    frames(app);

    app.install_recording(telemetry(true));
    EXPECT_EQ(*app.fusion_settings(), clip);
}

} // namespace
} // namespace vorn
