// The studio's preview drawn headless: the layout over its picture, clicks
// and drags reaching the layout, and Delete only over the picture.
#include "studio/studio_preview.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "framework/framework_harness.h"
#include "framework/keys.h"
#include "support/drawn_text.h"
#include "support/language.h"

namespace vorn::studio {
namespace {

struct Preview {
    test::FrameworkImGui gui;
    StudioState s;
    ImDrawData* last = nullptr;

    Preview() { s.current = default_studio_layout(nullptr); }
    void frame() {
        last = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("studio", nullptr, ImGuiWindowFlags_NoDecoration);
            studio_preview_ui(s, nullptr, nullptr, false, 0.0);
            ImGui::End();
        });
        ui::clear_key_events();
    }
    // A point of element `i`'s frame, as fractions of it.
    ImVec2 inside(std::size_t i, float fx = 0.5f, float fy = 0.5f) const {
        const auto& p = *s.preview_rect;
        const Frame& f = s.current.elements[i].cadre;
        return ImVec2(p[0] + p[2] * (f[0] + fx * f[2]), p[1] + p[3] * (f[1] + fy * f[3]));
    }
};

TEST(StudioPreview, ClickSelectsDragMovesAndDeleteWorksOnlyOverThePicture) {
    test::LangGuard en(1);
    Preview p;
    p.frame();
    ASSERT_TRUE(p.s.preview_rect);
    EXPECT_NEAR((*p.s.preview_rect)[2] / (*p.s.preview_rect)[3], 16.0f / 9.0f, 1e-3f);
    EXPECT_TRUE(test::drew_text(p.last, "video")) << "no video: its frame is grey and says so";
    EXPECT_TRUE(test::drew_text(p.last, "Speed"));

    // A click on the speed dial selects it.
    const ImVec2 dial = p.inside(1);
    p.gui.mouse(dial.x, dial.y);
    p.frame();
    p.gui.mouse(dial.x, dial.y, true);
    p.frame();
    p.gui.mouse(dial.x, dial.y, false);
    p.frame();
    EXPECT_EQ(p.s.selection, 1u);

    // A drag moves it.
    const Frame before = p.s.current.elements[1].cadre;
    p.gui.mouse(dial.x, dial.y, true);
    p.frame();
    p.gui.mouse(dial.x + 50, dial.y - 40, true);
    p.frame();
    p.gui.mouse(dial.x + 50, dial.y - 40, false);
    p.frame();
    EXPECT_FALSE(p.s.drag);
    EXPECT_GT(p.s.current.elements[1].cadre[0], before[0]);
    EXPECT_LT(p.s.current.elements[1].cadre[1], before[1]);

    // Delete with the pointer off the picture does nothing; over it, the dial goes.
    const std::size_t n = p.s.current.elements.size();
    p.gui.mouse(2, 2);
    ui::push_key_event(GLFW_KEY_DELETE, 0, true);
    p.frame();
    EXPECT_EQ(p.s.current.elements.size(), n);
    const ImVec2 over = p.inside(1);
    p.gui.mouse(over.x, over.y);
    ui::push_key_event(GLFW_KEY_DELETE, 0, true);
    p.frame();
    EXPECT_EQ(p.s.current.elements.size(), n - 1);
    EXPECT_FALSE(p.s.selection);
}

} // namespace
} // namespace vorn::studio
