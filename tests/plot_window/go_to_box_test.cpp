// The Go to box of a time window under a scripted pointer and keyboard: OK
// and Enter move the cursor to the typed time and close it; its close button
// and Escape close it and leave the cursor where it was.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>

#include "framework/framework_harness.h"
#include "framework/key_script.h"
#include "framework/keys.h"
#include "plot_window/time_trace.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

class GoToBox : public ::testing::Test {
public:
    test::FrameworkImGui gui;
    test::Keyboard keys;
    PlotWindow w = PlotWindow::make(3, "w", {}, y_layout::Overlay{});
    double cursor = 40.0;
    ImDrawData* d = nullptr;

    void SetUp() override {
        test::enable_keyboard_navigation();
        ui::install_keyboard_rules();
        // As Insert opens it, with a time typed over the cursor's.
        w.goto_open = true;
        w.goto_text = "12,5";
        frames(3);
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) d = gui.frame([&] { go_to_window(w, cursor, Range{0.0, 100.0}); });
    }
    const ImGuiWindow& box() const {
        const ImGuiWindow* b = ImGui::FindWindowByName("###moveto_wnd3");
        EXPECT_NE(b, nullptr);
        return *b;
    }
    void click(ImVec2 at) {
        gui.click(at.x, at.y, [&] { frames(1); });
        gui.mouse(-10, -10);
        frames();
    }
    void tap(int key) {
        keys.tap(key, U"", [&] { frames(1); });
        frames();
    }
    // The centre of the title bar's close button.
    ImVec2 close_button() const {
        const ImGuiWindow& b = box();
        const ImRect bar = b.TitleBarRect();
        const float pad = ImGui::GetStyle().FramePadding.x, size = GImGui->FontSize;
        return ImVec2(bar.Max.x - pad - size / 2, bar.GetCenter().y);
    }
};

TEST_F(GoToBox, TheFieldHasTheKeyboardAsItOpens) {
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(test::drew_text(d, "12,5"));
}

TEST_F(GoToBox, OkAndEnterJumpAndClose) {
    const struct {
        const char* what;
        std::function<void(GoToBox&)> act;
    } cases[] = {
        {"OK", [](GoToBox& t) { t.click(test::find_text(t.d, "OK")->centre()); }},
        {"Enter", [](GoToBox& t) { t.tap(GLFW_KEY_ENTER); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cursor = 40.0;
        w.goto_open = true;
        frames(3);
        ASSERT_TRUE(test::find_text(d, "OK"));
        c.act(*this);
        EXPECT_DOUBLE_EQ(cursor, 12.5);
        EXPECT_FALSE(w.goto_open);
        frames();
    }
}

TEST_F(GoToBox, CloseButtonAndEscapeCloseWithoutMoving) {
    const struct {
        const char* what;
        std::function<void(GoToBox&)> act;
    } cases[] = {
        {"close button", [](GoToBox& t) { t.click(t.close_button()); }},
        {"Escape while typing", [](GoToBox& t) { t.tap(GLFW_KEY_ESCAPE); }},
        {"Escape after a click on the title",
         [](GoToBox& t) {
             const ImRect bar = t.box().TitleBarRect();
             t.click(ImVec2(bar.Min.x + bar.GetWidth() * 0.4f, bar.GetCenter().y));  // past the collapse arrow
             ASSERT_TRUE(t.w.goto_open) << "a click on the title closes nothing";
             t.tap(GLFW_KEY_ESCAPE);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.goto_open = true;
        frames(3);
        c.act(*this);
        EXPECT_FALSE(w.goto_open);
        EXPECT_DOUBLE_EQ(cursor, 40.0);
        frames();
    }
}

// A text that is no number closes the box and leaves the cursor alone.
TEST_F(GoToBox, NoNumberOnlyCloses) {
    w.goto_open = false;
    frames();
    w.goto_text = "abc";
    w.goto_open = true;
    frames(3);
    click(test::find_text(d, "OK")->centre());
    EXPECT_FALSE(w.goto_open);
    EXPECT_DOUBLE_EQ(cursor, 40.0);
}

} // namespace
} // namespace vorn
