// Interface zoom: steps, commands, shortcuts and the percentage text; dialogs
// sized in points following it.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "base/i18n.h"
#include "framework/dialog_size.h"
#include "framework/fonts.h"
#include "framework/framework_harness.h"
#include "framework/key_layouts.h"
#include "framework/key_script.h"
#include "framework/zoom.h"

namespace vorn::ui {
namespace {

// The scales are compared exactly, so a step has to store the table's own value; multiplying by a
// factor would drift away from it. The walk starts from the default scale of a fresh Settings.
TEST(Zoom, StepsWalkTheTableAndStopAtTheEnds) {
    Settings s;
    const float up[] = {1.1f, 1.25f, 1.5f, 1.75f, 2.0f};
    for (float v : up) {
        EXPECT_TRUE(zoom_in(s));
        EXPECT_EQ(s.scale, v);
    }
    // The result tells whether the scale changed, so a step at the end of the table returns false
    // and leaves the value as it was.
    EXPECT_FALSE(zoom_in(s));
    EXPECT_EQ(s.scale, 2.0f);
    s.scale = 1.0f;
    const float down[] = {0.9f, 0.8f, 0.75f, 0.67f, 0.5f};
    for (float v : down) {
        EXPECT_TRUE(zoom_out(s));
        EXPECT_EQ(s.scale, v);
    }
    EXPECT_FALSE(zoom_out(s));
    EXPECT_EQ(s.scale, 0.5f);
}

TEST(Zoom, OffStepValuesAndTolerance) {
    // A value between two steps goes to its neighbour on either side: 1.2 gives 1.25 or 1.1. A
    // value outside the table goes to the nearest end in both directions, so stepping up from 3.0
    // lowers it to 2.0.
    const struct {
        float from, up, down;
    } cases[] = {{1.2f, 1.25f, 1.1f}, {0.6667f, 0.67f, 0.5f}, {3.0f, 2.0f, 2.0f}, {0.2f, 0.5f, 0.5f}};
    for (const auto& c : cases) {
        EXPECT_EQ(zoom_step_up(c.from), c.up) << c.from;
        EXPECT_EQ(zoom_step_down(c.from), c.down) << c.from;
    }
    Settings s;
    s.scale = 0.6667f;
    EXPECT_TRUE(zoom_in(s)) << "0.0033 is more than the tolerance";
    // 1.0005 is close enough to 1.0 that the reset reports no change, yet the scale is still set
    // to exactly 1.0.
    s.scale = 1.0005f;
    EXPECT_FALSE(zoom_reset(s));
    EXPECT_EQ(s.scale, 1.0f);
}

TEST(Zoom, CommandsAnswerOnlyToTheirExactIds) {
    Settings s;
    // At the upper end zooming in cannot change anything, so the true below means that the id was
    // recognised, unlike the result of zoom_in.
    s.scale = 2.0f;
    EXPECT_TRUE(run_zoom_command("vorn.zoom.in", s));
    EXPECT_EQ(s.scale, 2.0f);
    // Another case, a longer id and an empty one are each refused and leave the scale alone.
    for (const char* id : {"VORN.ZOOM.IN", "vorn.zoom.inx", ""}) {
        EXPECT_FALSE(run_zoom_command(id, s)) << id;
        EXPECT_EQ(s.scale, 2.0f);
    }
    EXPECT_TRUE(run_zoom_command("vorn.zoom.reset", s));
    EXPECT_EQ(s.scale, 1.0f);
    // The language is global state. The labels below are the English ones, and the test goes back
    // to language 0 when it ends.
    set_language(1);
    const auto cmds = zoom_commands("Actions");
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[1].id, "vorn.zoom.out");
    EXPECT_EQ(cmds[1].label, "Zoom out");
    EXPECT_EQ(cmds[1].shortcut, "Ctrl \xE2\x88\x92");
    EXPECT_EQ(cmds[2].group, "Actions");
    EXPECT_FALSE(cmds[0].prefix);
    set_language(0);
}

TEST(Zoom, PercentTextFollowsTheLanguage) {
    set_language(0);
    EXPECT_EQ(zoom_percent_text(1.25f), "125\xC2\xA0%");
    // 66.67 is rounded to 67, not cut off to 66.
    EXPECT_EQ(zoom_percent_text(0.6667f), "67\xC2\xA0%");
    set_language(1);
    EXPECT_EQ(zoom_percent_text(1.0f), "100%");
    set_language(0);
}

TEST(ZoomShortcuts, ResetWinsAndLeavesTheOtherPress) {
    test::FrameworkImGui gui;
    Settings s;
    s.scale = 1.5f;
    // Both shortcuts arrive in the same frame. Were they both handled, the scale would end at 1.1
    // instead of 1.0.
    test::press({GLFW_KEY_0, GLFW_KEY_EQUAL}, kModCtrl);
    bool changed = false;
    gui.frame([&] { changed = handle_zoom_shortcuts(s); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(s.scale, 1.0f);
    EXPECT_TRUE(consume_key(kModCtrl, GLFW_KEY_EQUAL)) << "the + press stays in the input";

    const struct {
        int key, mods;
        float expected;
    } cases[] = {
        {GLFW_KEY_EQUAL, kModCtrl, 1.1f},
        {GLFW_KEY_EQUAL, kModCtrl | kModShift, 1.1f},
        {GLFW_KEY_KP_ADD, kModCtrl, 1.1f},
        {GLFW_KEY_MINUS, kModCtrl, 0.9f},
        {GLFW_KEY_EQUAL, 0, 1.0f},  // without Ctrl it is typing
    };
    for (const auto& c : cases) {
        // Starting each case from 1.0 keeps the outcomes apart: 1.1 for in, 0.9 for out, 1.0 for a
        // key that was ignored.
        s.scale = 1.0f;
        test::press({c.key}, c.mods);
        gui.frame([&] { handle_zoom_shortcuts(s); });
        EXPECT_EQ(s.scale, c.expected) << c.key << " mods " << c.mods;
    }
    s.scale = 2.0f;
    test::press({GLFW_KEY_EQUAL}, kModCtrl);
    gui.frame([&] { changed = handle_zoom_shortcuts(s); });
    EXPECT_FALSE(changed) << "2.0 stays 2.0";
    EXPECT_EQ(s.scale, 2.0f);
    // Presses are made without reference to gui, so they are released here rather than left for
    // the next test.
    test::release_all();
}

// Ctrl with the keys the menus print, on each layout: the physical key that
// prints "0", "+", "=" or "-" there.
TEST(ZoomShortcuts, KeysFollowTheLayout) {
    using test::azerty_key_name, test::qwertz_key_name, test::us_key_name;
    // The GLFW key codes name positions on a US keyboard, and the name function tells what the
    // layout prints there. On QWERTZ the plus sits on the US right bracket, so that position zooms
    // in, while the US equals position does nothing.
    const struct {
        const char* layout;
        KeyNameFn names;
        int code;
        float expected;
    } cases[] = {
        {"US 0", us_key_name, GLFW_KEY_0, 1.0f},
        {"US =", us_key_name, GLFW_KEY_EQUAL, 1.75f},
        {"US -", us_key_name, GLFW_KEY_MINUS, 1.25f},
        {"AZERTY 0 (à)", azerty_key_name, GLFW_KEY_0, 1.0f},
        {"AZERTY =", azerty_key_name, GLFW_KEY_EQUAL, 1.75f},
        {"AZERTY - (US 6)", azerty_key_name, GLFW_KEY_6, 1.25f},
        {"AZERTY ) is nothing", azerty_key_name, GLFW_KEY_MINUS, 1.5f},
        {"QWERTZ +", qwertz_key_name, GLFW_KEY_RIGHT_BRACKET, 1.75f},
        {"QWERTZ - (US /)", qwertz_key_name, GLFW_KEY_SLASH, 1.25f},
        {"QWERTZ ß is nothing", qwertz_key_name, GLFW_KEY_MINUS, 1.5f},
        {"QWERTZ dead acute (US =) is nothing", qwertz_key_name, GLFW_KEY_EQUAL, 1.5f},
        {"keypad +", azerty_key_name, GLFW_KEY_KP_ADD, 1.75f},
        {"keypad -", qwertz_key_name, GLFW_KEY_KP_SUBTRACT, 1.25f},
    };
    test::FrameworkImGui gui;
    for (const auto& c : cases) {
        // The layout object lives for one pass of the loop, so each case runs its frame under its
        // own key names.
        test::KeyLayout layout(c.names);
        Settings s;
        // 1.5 gives every outcome its own value: 1.75 for in, 1.25 for out, 1.0 for reset and 1.5
        // for no effect. From 1.0 a reset could not be told from an ignored key.
        s.scale = 1.5f;
        test::press({c.code}, kModCtrl);
        gui.frame([&] { handle_zoom_shortcuts(s); });
        EXPECT_EQ(s.scale, c.expected) << c.layout;
    }
    test::release_all();
}

} // namespace
} // namespace vorn::ui

namespace vorn::ui {
namespace {

// The status-bar control drawn every frame, clicked at the centre of each part.
TEST(ZoomControl, ButtonsAreDisabledAtTheEndsAndThePercentageResets) {
    test::FrameworkImGui gui;
    Settings s;
    bool changed = false;
    ImVec2 out_c, pct_c, in_c;
    // Draws one frame and records the centres of the three parts as it goes, so a frame has to run
    // before the first click has a position to aim at.
    auto frame = [&](float x, float y, bool down) {
        gui.mouse(x, y, down);
        changed = false;
        gui.frame([&] {
            test::in_window([&] {
                const ImVec2 start = ImGui::GetCursorScreenPos();
                changed = zoom_control(s);
                // Items: zoom out (20 pt), percentage (44 pt), zoom in (20 pt), no spacing.
                out_c = ImVec2(start.x + pt(10), start.y + pt(10));
                // The percentage starts after the 20 pt button and is 44 pt wide, so its centre is
                // at 20 + 22 = 42 pt. The second button starts at 20 + 44 = 64 pt and has its
                // centre at 74 pt.
                pct_c = ImVec2(start.x + pt(20) + pt(22), start.y + pt(10));
                in_c = ImVec2(start.x + pt(64) + pt(10), start.y + pt(10));
            });
        });
    };
    // Hover, press and release take a frame each, because an ImGui button fires on release. The
    // result is therefore that of the last frame; changed is cleared before each one. The point is
    // taken by value and stays put while the frames rewrite the centres.
    auto click = [&](ImVec2 at) {
        frame(at.x, at.y, false);
        frame(at.x, at.y, true);
        frame(at.x, at.y, false);
        return changed;
    };
    frame(-10, -10, false);
    s.scale = 2.0f;
    EXPECT_FALSE(click(in_c)) << "zoom in is disabled at 200 %";
    EXPECT_EQ(s.scale, 2.0f);
    EXPECT_TRUE(click(out_c));
    EXPECT_EQ(s.scale, 1.75f);
    EXPECT_TRUE(click(pct_c));
    EXPECT_EQ(s.scale, 1.0f);
    s.scale = 0.5f;
    EXPECT_FALSE(click(out_c)) << "zoom out is disabled at 50 %";
    EXPECT_TRUE(click(in_c));
    EXPECT_EQ(s.scale, 0.67f);
}

// Dialogs open at their size in points times the zoom, follow a zoom change
// (with the size the user gave them), and stay on the screen.
class DialogSize : public ::testing::Test {
protected:
    test::FrameworkImGui gui;  // 1200 × 800
    // The zoom is global, so it is put back even when a test stops early. This body runs before
    // gui is destroyed.
    ~DialogSize() override { set_zoom(1.0f); }
    // One frame with the dialog `name` shown when `shown`.
    void frame(bool shown, ImVec2 points = ImVec2(300, 200), const char* name = "d") {
        // The size is requested right before Begin and under the same name. With shown false the
        // frame still runs, only without the dialog, as if it had been closed.
        gui.frame([&] {
            if (!shown) return;
            next_dialog_size(name, points);
            ImGui::Begin(name);
            ImGui::End();
        });
    }
    // ImGui knows a window by name only after its first Begin, so a frame showing the dialog must
    // come before this call.
    static const ImGuiWindow& d(const char* name = "d") { return *ImGui::FindWindowByName(name); }
};

TEST_F(DialogSize, OpensInPointsAndFollowsTheZoomWithTheUsersSize) {
    set_zoom(1.5f);
    frame(true);
    frame(true);
    EXPECT_FLOAT_EQ(d().Size.x, 450);
    EXPECT_FLOAT_EQ(d().Size.y, 300);
    // 600 x 240 at a zoom of 1.5 is 400 x 160 in points. The sizes expected below follow from that
    // and no longer from the 300 x 200 passed to each frame.
    ImGui::SetWindowSize("d", ImVec2(600, 240));  // the user widened it
    frame(true);
    struct Case {
        float zoom;
        bool shown;  // a closed dialog follows when it opens again
        ImVec2 size;
    };
    // The cases run in this order on one dialog, each starting from the size the previous one
    // left. At 2.0 it measures 800 x 320, at 1.0 it is back to 400 x 160.
    const Case cases[] = {
        {2.0f, true, ImVec2(800, 320)},
        {1.0f, true, ImVec2(400, 160)},
        {1.5f, false, ImVec2(600, 240)},
        {1.0f, true, ImVec2(400, 160)},
    };
    for (const Case& c : cases) {
        set_zoom(c.zoom);
        // For the closed case the zoom changes while the dialog is absent, and the next frame has
        // to open it at the new size at once.
        frame(c.shown);
        frame(true);
        EXPECT_NEAR(d().Size.x, c.size.x, 0.01f) << c.zoom;
        EXPECT_NEAR(d().Size.y, c.size.y, 0.01f) << c.zoom;
    }
}

TEST_F(DialogSize, StaysOnTheScreenAndNeverOutgrowsIt) {
    struct Case {
        const char* what;
        ImVec2 points, moved_to;  // its size at 100 %, where the user left it
        ImVec2 size_at_2;         // and its size at 200 %
    };
    // The first dialog doubles to 1000 x 600. Left at (600, 400) it would reach 1600 x 1000 on a
    // screen of 1200 x 800, so it has to move back to at most (200, 200). The second would be 1400
    // x 1000 and is cut to the screen, which leaves only the origin as its place.
    const Case cases[] = {
        {"grown past the right and bottom edges", ImVec2(500, 300), ImVec2(600, 400), ImVec2(1000, 600)},
        {"larger than the screen", ImVec2(700, 500), ImVec2(20, 20), ImVec2(1200, 800)},
    };
    for (const Case& c : cases) {
        const char* name = c.what;  // each a dialog of its own, created at 100 %
        set_zoom(1.0f);
        frame(true, c.points, name);
        // Moving a window by name needs one that exists, hence the frame before it.
        ImGui::SetWindowPos(name, c.moved_to);
        frame(true, c.points, name);
        set_zoom(2.0f);
        frame(true, c.points, name);
        frame(true, c.points, name);
        const ImGuiWindow& w = d(name);
        EXPECT_NEAR(w.Size.x, c.size_at_2.x, 0.01f) << c.what;
        EXPECT_NEAR(w.Size.y, c.size_at_2.y, 0.01f) << c.what;
        EXPECT_GE(w.Pos.x, 0) << c.what;
        EXPECT_GE(w.Pos.y, 0) << c.what;
        EXPECT_LE(w.Pos.x + w.Size.x, 1200.01f) << c.what;
        EXPECT_LE(w.Pos.y + w.Size.y, 800.01f) << c.what;
    }
    // Opened first at 200 %, a dialog larger than the screen is held within it.
    frame(true, ImVec2(1180, 700), "studio");
    frame(true, ImVec2(1180, 700), "studio");
    // The zoom is still 2.0 from the last case, so 1180 x 700 points would ask for 2360 x 1400.
    EXPECT_NEAR(d("studio").Size.x, 1200, 0.01f);
    EXPECT_NEAR(d("studio").Size.y, 800, 0.01f);
}

} // namespace
} // namespace vorn::ui
