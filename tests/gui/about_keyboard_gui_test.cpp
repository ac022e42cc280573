// The about box shown at start-up, driven by the keyboard in the real main
// window: Tab moves a visible focus frame from control to control, Escape
// closes the box. With VORN_SCREENSHOT_DIR set, each step is written there as
// about_tab_<n>.png for a person to look at.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/startup.h"
#include "framework/keys.h"
#include "framework/window.h"

namespace vorn {
namespace {

struct AboutRun {
    ui::RgbaImage image;
    bool open = true;
    ImU32 frame_colour = 0;  // the focus frame's colour in the theme of the run
};

// Starts the program (the about box opens), presses `key` `presses` times,
// a few frames apart, and keeps the last frame.
AboutRun run_pressing(int key, int presses) {
    constexpr int kSettle = 8, kApart = 3;
    AboutRun run;
    const auto script = [&](int frame, ImGuiIO& io) {
        const int since = frame - kSettle;
        const bool down = since >= 0 && since % kApart == 0 && since / kApart < presses;
        io.KeysDown[key] = down;
        if (down) ui::push_key_event(key, 0, true);
    };
    auto img = ui::run_and_capture(
        window_options(main_window_spec()), 0, [] { return create_app(PrefsLoad{}, std::nullopt); },
        kSettle + kApart * presses + 4, script, [&](ui::AppObject& app) {
            run.open = static_cast<App&>(app).about_open();
            run.frame_colour = ImGui::GetColorU32(ImGuiCol_NavHighlight);
        });
    EXPECT_TRUE(img) << img.error().en;
    if (img) run.image = std::move(*img);
    return run;
}

int pixels_of(const ui::RgbaImage& img, ImU32 colour) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
        const ImU32 c = IM_COL32(img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], 255);
        n += c == (colour | IM_COL32_A_MASK);
    }
    return n;
}

TEST(AboutBoxKeyboard, TabShowsAFocusFrameOnEachControlAndEscapeCloses) {
    const char* out = std::getenv("VORN_SCREENSHOT_DIR");
    int before_keys = 0;  // the frame's colour is also the accent drawn elsewhere
    for (int tabs = 0; tabs <= 4; ++tabs) {
        const AboutRun run = run_pressing(GLFW_KEY_TAB, tabs);
        ASSERT_FALSE(run.image.pixels.empty());
        EXPECT_TRUE(run.open) << tabs;
        // A frame round a control: some tens of pixels more in its colour.
        const int inked = pixels_of(run.image, run.frame_colour);
        if (tabs == 0) before_keys = inked;
        else EXPECT_GT(inked, before_keys + 40) << tabs << " Tab";
        if (out) ui::write_png(std::string(out) + "/about_tab_" + std::to_string(tabs) + ".png", run.image);
    }
    EXPECT_FALSE(run_pressing(GLFW_KEY_ESCAPE, 1).open) << "Escape closes the box at once";
}

} // namespace
} // namespace vorn
