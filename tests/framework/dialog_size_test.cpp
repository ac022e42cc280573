// Dialogs sized in points: they open at their size times the zoom, follow a
// zoom change (with the size the user gave them), and stay on the screen.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "framework/dialog_size.h"
#include "framework/fonts.h"
#include "framework/framework_harness.h"

namespace vorn::ui {
namespace {

class DialogSize : public ::testing::Test {
protected:
    test::FrameworkImGui gui;  // 1200 × 800
    ~DialogSize() override { set_zoom(1.0f); }
    // One frame with the dialog `name` shown when `shown`.
    void frame(bool shown, ImVec2 points = ImVec2(300, 200), const char* name = "d") {
        gui.frame([&] {
            if (!shown) return;
            next_dialog_size(name, points);
            ImGui::Begin(name);
            ImGui::End();
        });
    }
    static const ImGuiWindow& d(const char* name = "d") { return *ImGui::FindWindowByName(name); }
};

TEST_F(DialogSize, OpensInPointsAndFollowsTheZoomWithTheUsersSize) {
    set_zoom(1.5f);
    frame(true);
    frame(true);
    EXPECT_FLOAT_EQ(d().Size.x, 450);
    EXPECT_FLOAT_EQ(d().Size.y, 300);
    ImGui::SetWindowSize("d", ImVec2(600, 240));  // the user widened it
    frame(true);
    struct Case {
        float zoom;
        bool shown;  // a closed dialog follows when it opens again
        ImVec2 size;
    };
    const Case cases[] = {
        {2.0f, true, ImVec2(800, 320)},
        {1.0f, true, ImVec2(400, 160)},
        {1.5f, false, ImVec2(600, 240)},
        {1.0f, true, ImVec2(400, 160)},
    };
    for (const Case& c : cases) {
        set_zoom(c.zoom);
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
    const Case cases[] = {
        {"grown past the right and bottom edges", ImVec2(500, 300), ImVec2(600, 400), ImVec2(1000, 600)},
        {"larger than the screen", ImVec2(700, 500), ImVec2(20, 20), ImVec2(1200, 800)},
    };
    for (const Case& c : cases) {
        const char* name = c.what;  // each a dialog of its own, created at 100 %
        set_zoom(1.0f);
        frame(true, c.points, name);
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
    EXPECT_NEAR(d("studio").Size.x, 1200, 0.01f);
    EXPECT_NEAR(d("studio").Size.y, 800, 0.01f);
    EXPECT_LE(d("studio").Pos.x + d("studio").Size.x, 1200.01f);
}

} // namespace
} // namespace vorn::ui
