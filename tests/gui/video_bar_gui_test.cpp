// A video view's transport bar in a real window (Mesa in software under
// Xvfb) on a generated clip: the decoding menu opened from its badge, the
// report copied to the desktop's clipboard and read back, in both languages.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/i18n.h"
#include "framework/theme.h"
#include "framework/window.h"
#include "support/eventually.h"
#include "support/video_bar_scene.h"
#include "support/video_clips.h"

namespace vorn {
namespace {

// Plays a generated clip in a video window once per language and photographs its transport bar.
// The window is ticked until it holds a picture, then a scene around it receives three scripted
// clicks. The trace and the clipboard are taken while the scene is alive and checked afterwards.
TEST(VideoBarGui, DecodingMenuOpenAndTheReportOnTheClipboard) {
    test::ScratchDir dir("vorn_bar_gui");
    const auto clip = test::make_h264_clip(dir.path / "tour.mp4", 320, 180, 3);
    if (!clip) GTEST_SKIP() << "ffmpeg cannot make the clip";
    for (const std::uint8_t lang : {std::uint8_t(0), std::uint8_t(1)}) {
        VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, clip->string(), 0, false});
        TickEnv env = default_tick_env();
        double cursor = 0.5;
        // The wait also ends on an error, so a clip that cannot be decoded fails at the assertion
        // below instead of using up the timeout.
        test::eventually([&] { return (w.player && w.player->current) || w.error; },
                         [&] {
                             env.now = std::chrono::steady_clock::now();
                             tick_video_window(w, TickRecording{}, cursor, env);
                         });
        ASSERT_TRUE(w.player && w.player->current) << "the clip shows no picture";

        // Filled in by the factory below; the click script takes its address because no scene
        // exists yet when the script is built.
        const test::VideoBarScene* scene = nullptr;
        TransportTrace last;
        std::string clipboard;
        ui::NativeOptions opts;
        opts.title = "video bar";
        opts.inner_w = 1280;
        opts.inner_h = 820;
        // Open the menu, copy (which closes it), open it again for the picture.
        auto img = ui::run_and_capture(
            opts, lang,
            [&]() -> std::unique_ptr<ui::AppObject> {
                ui::install_theme(Settings{});
                auto s = std::make_unique<test::VideoBarScene>(w, default_transport_env(299));
                scene = s.get();
                return s;
            },
            16,
            test::VideoBarScene::clicks(&scene,
                                        {test::VideoBarScene::control("badge"), test::VideoBarScene::copy_button(),
                                         test::VideoBarScene::control("badge")},
                                        3),
            [&](ui::AppObject& app) {
                // Copied out here because the trace belongs to the scene and the text to GLFW. The
                // text is null when the clipboard holds none.
                last = dynamic_cast<test::VideoBarScene&>(app).trace();
                if (const char* text = glfwGetClipboardString(nullptr)) clipboard = text;
            });
        ASSERT_TRUE(img) << img.error().en;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(clipboard.rfind("VornViewer v0299\n", 0), 0u) << clipboard;
        EXPECT_NE(clipboard.find("film           : " + clip->string() + "\n"), std::string::npos);
        ASSERT_EQ(last.menu_rows.size(), 9u) << "the menu is open again";
        EXPECT_EQ(last.menu_rows[2].label, lang ? "Automatic" : "Automatique");
        EXPECT_NE(last.badge.find("4096 px"), std::string::npos);
        if (const char* out = std::getenv("VORN_SCREENSHOT_DIR"))
            ui::write_png(std::string(out) + (lang ? "/video_bar_en.png" : "/video_bar_fr.png"), *img);
    }
    // The language is global state, so later tests in this process get 0 back.
    set_language(0);
}

} // namespace
} // namespace vorn
