// The about box shown at start-up, driven by the keyboard in the real main
// window: Tab moves a visible focus frame from control to control, Escape
// closes the box. With VORN_SCREENSHOT_DIR set, each step is written there as
// about_tab_<n>.png for a person to look at.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/startup.h"
#include "framework/keys.h"
#include "framework/window.h"
#include "support/scratch_home.h"
#include "support/testdata.h"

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

// Where the keyboard focus is after each Tab: the window that has it and
// whether its item is the box's close button.
struct FocusStep {
    std::string window;
    bool close_button = false;
};

// Starts the program (the about box opens); with `click_list`, clicks inside
// the licences list first; then presses Tab `presses` times.
std::vector<FocusStep> tab_walk(int presses, bool click_list) {
    constexpr int kSettle = 8, kApart = 3;
    std::vector<FocusStep> steps;
    const auto script = [&](int frame, ImGuiIO& io) {
        const ImGuiContext& g = *GImGui;
        if (click_list && frame >= kSettle - 4 && frame < kSettle - 1) {
            for (const ImGuiWindow* w : g.Windows)
                if (std::string_view(w->Name).find("vorn_about_licences") != std::string_view::npos)
                    io.MousePos = ImVec2(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2);
            io.MouseDown[0] = frame == kSettle - 3;
        }
        const int since = frame - kSettle;
        // The focus where the last press left it, read before the next.
        if (since > 0 && since % kApart == 0 && since / kApart <= presses) {
            FocusStep s;
            if (g.NavWindow) {
                s.window = g.NavWindow->Name;
                s.close_button = g.NavId == ImHashStr("#CLOSE", 0, g.NavWindow->RootWindow->ID);
            }
            steps.push_back(s);
        }
        const bool down = since >= 0 && since % kApart == 0 && since / kApart < presses;
        io.KeysDown[GLFW_KEY_TAB] = down;
        if (down) ui::push_key_event(GLFW_KEY_TAB, 0, true);
    };
    auto img = ui::run_and_capture(window_options(main_window_spec()), 0,
                                   [] { return create_app(PrefsLoad{}, std::nullopt); },
                                   kSettle + kApart * presses + 4, script);
    EXPECT_TRUE(img) << img.error().en;
    return steps;
}

TEST(AboutBoxKeyboard, TabFromTheLicencesListGoesOnToTheCheckBoxAndTheCloseButton) {
    for (const bool click_list : {false, true}) {
        const std::vector<FocusStep> steps = tab_walk(8, click_list);
        ASSERT_EQ(steps.size(), 8u);
        // The box has four Tab stops, × among them: four Tabs from anywhere reach it.
        bool closed_reached = false;
        for (std::size_t i = 0; i < 4; ++i) closed_reached |= steps[i].close_button;
        EXPECT_TRUE(closed_reached) << (click_list ? "from the list, " : "") << "four Tabs reach the close button";
        if (click_list) {
            std::string walk;
            for (const FocusStep& st : steps) walk += st.window + (st.close_button ? " (close)\n" : "\n");
            EXPECT_TRUE(steps[1].close_button) << "from the list: the check box, then the close button; Tabs went to\n"
                                               << walk;
        }
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].window.find("vorn_about_licences"), std::string::npos)
                << "Tab " << i + 1 << (click_list ? " after a click in the list" : "") << " stayed in the list";
            EXPECT_NE(steps[i].window.find("vorn_about"), std::string::npos) << "Tab " << i + 1 << " left the box";
        }
    }
}

// A time graph under the pointer: with the about box open at start, six Tabs
// walk the box and leave the graph's curves alone; without the box the graph
// takes them (so the pointer is on it).
std::optional<std::size_t> selected_curve_after_tabs(bool about) {
    constexpr int kSettle = 8, kApart = 3, kPresses = 6;
    std::optional<std::size_t> selected{99};
    bool about_open = false;
    std::uint64_t graph = 0;
    const test::ScratchHome home("vorn_about_plot_");  // no layout or preference of an earlier run
    const auto script = [&](int frame, ImGuiIO& io) {
        // Right of the middle of the central area: on the graph, clear of the box.
        if (const ImGuiWindow* central = ImGui::FindWindowByName("##central"))
            io.MousePos = ImVec2(central->Pos.x + central->Size.x * 0.75f, central->Pos.y + central->Size.y * 0.5f);
        const int since = frame - kSettle;
        const bool down = since >= 0 && since % kApart == 0 && since / kApart < kPresses;
        io.KeysDown[GLFW_KEY_TAB] = down;
        if (down) ui::push_key_event(GLFW_KEY_TAB, 0, true);
    };
    const auto create = [&] {
        PrefsLoad prefs;
        prefs.prefs.hide_about_on_startup = !about;
        auto app = create_app(prefs, test::fixture("csv/logger_sample.csv"));
        if (const PlotWindow* w = static_cast<App&>(*app).open_channel_window(0)) graph = w->id;
        return app;
    };
    auto img = ui::run_and_capture(window_options(main_window_spec()), 0, create, kSettle + kApart * kPresses + 4,
                                   script, [&](ui::AppObject& a) {
                                       App& app = static_cast<App&>(a);
                                       about_open = app.about_open();
                                       for (const PlotWindow& w : app.workspace().windows)
                                           if (w.id == graph) selected = w.selected_curve;
                                   });
    EXPECT_TRUE(img) << img.error().en;
    EXPECT_EQ(about_open, about);
    return selected;
}

TEST(AboutBoxKeyboard, TabGoesToTheBoxNotToThePlotUnderThePointer) {
    EXPECT_EQ(selected_curve_after_tabs(false), std::optional<std::size_t>(0)) << "without the box the graph takes Tab";
    EXPECT_EQ(selected_curve_after_tabs(true), std::nullopt) << "the box is open: Tab is the box's";
}

} // namespace
} // namespace vorn
