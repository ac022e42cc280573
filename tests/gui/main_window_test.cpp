// Opens the real main window under Xvfb (the test command wraps this program
// in xvfb-run), runs frames and reads the framebuffer back.
#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "app/startup.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/video_clips.h"

namespace vorn {
namespace {

TEST(MainWindow, RendersFramesThatAreNotBlank) {
    auto img = ui::run_and_capture(window_options(main_window_spec()), 0,
                                   [] { return create_app(PrefsLoad{}, std::nullopt); }, 5);
    ASSERT_TRUE(img) << img.error().en;
    EXPECT_EQ(img->width, 1200);
    EXPECT_EQ(img->height, 800);
    std::set<std::uint32_t> colours;
    for (size_t i = 0; i < img->pixels.size() && colours.size() < 10; i += 4 * 97) {
        const std::uint8_t* p = &img->pixels[i];
        colours.insert(p[0] | (p[1] << 8) | (p[2] << 16));
    }
    EXPECT_GE(colours.size(), 3u) << "the frame looks blank";
    if (const char* out = std::getenv("VORN_SCREENSHOT_DIR"))
        ui::write_png(std::string(out) + "/main_window.png", *img);
}

const char* viewer_exe() {
    const char* exe = std::getenv("VORN_VIEWER_EXE");
    return exe ? exe : "";
}

// The title and size hints as the window manager sees them.
TEST(MainWindow, TitleAndMinimumSizeSeenByX) {
    if (!*viewer_exe()) GTEST_SKIP() << "VORN_VIEWER_EXE not set";
    // A home folder of its own: no last file or layout from other tests to load.
    const auto home = std::filesystem::temp_directory_path() / "vorn_gui_main_window_home";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    auto child = platform::ChildProcess::spawn({"env", "HOME=" + home.string(), viewer_exe()});
    ASSERT_TRUE(child) << child.error().en;
    const std::string title = "VornViewer \xE2\x80\x94 v0299";
    std::string props;
    // xprop -name cannot match a UTF-8 title; find the window id in the tree.
    // The size limits are set just after the window appears: wait for them.
    test::eventually([&] { return props.find("minimum size") != std::string::npos; }, [&] {
        auto tree = platform::run_capture({"xwininfo", "-root", "-tree"});
        size_t at = tree ? tree->out.find("\"" + title + "\"") : std::string::npos;
        if (at != std::string::npos) {
            size_t line = tree->out.rfind('\n', at);
            std::string id = tree->out.substr(line + 1, at - line - 1);
            id = id.substr(id.find_first_not_of(' '));
            id = id.substr(0, id.find(' '));
            auto r = platform::run_capture({"xprop", "-id", id, "_NET_WM_NAME", "WM_NORMAL_HINTS", "WM_CLASS"});
            if (r && r->exit_code == 0) props = r->out;
        }
    });
    child->kill();
    ASSERT_FALSE(props.empty()) << "no window titled " << title;
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"" + title + "\""), std::string::npos) << props;
    EXPECT_NE(props.find("minimum size: 720 by 480"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"VornViewer\", \"VornViewer\""), std::string::npos) << props;
}

TEST(MainWindow, NoDisplayGivesErrorAndExitCodeOne) {
    if (!*viewer_exe()) GTEST_SKIP() << "VORN_VIEWER_EXE not set";
    auto r = platform::run_capture({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", viewer_exe()});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 1) << r->err;
    EXPECT_EQ(r->err.rfind("Error: ", 0), 0u) << r->err;
}

TEST(MainWindow, VideoSelfTestRunsInsteadOfTheWindow) {
    if (!*viewer_exe()) GTEST_SKIP() << "VORN_VIEWER_EXE not set";
    test::ScratchDir dir("vorn_gui_selftest");
    const auto clip = test::make_h264_clip(dir.path / "clip.mp4", 320, 240, 2);
    if (!clip) GTEST_SKIP() << "ffmpeg cannot make the clip";
    // Without a display a window would fail with exit code 1; the self-test
    // path must return before any window is attempted.
    auto r = platform::run_capture({"env", "-u", "DISPLAY", "VORN_ESSAI_VIDEO=" + clip->string(),
                                    "LOCALAPPDATA=" + (dir.path / "local").string(), VORN_GST_LSAN, viewer_exe(),
                                    "ignored.csv"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
    EXPECT_EQ(r->out.substr(0, r->out.find('\n')), "VornViewer v0299 \u2014 essai GStreamer (x86_64)") << r->out;
    EXPECT_TRUE(std::filesystem::exists(dir.path / "local" / "VornViewer" / "VornViewer-essai-video.txt"));
}

} // namespace
} // namespace vorn
