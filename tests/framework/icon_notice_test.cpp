// The one-line icon notice, drawn in a headless frame.
#include <gtest/gtest.h>

#include "framework/framework_harness.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"

namespace vorn::ui {
namespace {

using test::FrameworkImGui;
using test::in_window;

// Draws one notice in a headless frame and compares its rectangle with the width and line height
// of its text, measured in the same window and font.
TEST(Labels, IconNoticeLineKeepsIconAndTextOnOneLine) {
    FrameworkImGui gui;
    Response notice;
    float line = 0, text_w = 0;
    gui.frame([&] {
        in_window([&] {
            line = ImGui::GetTextLineHeightWithSpacing();
            text_w = ImGui::CalcTextSize("Le curseur tombe hors de la vidéo").x;
            notice = icon_notice_line("triangle-alert", palette().alert, "Le curseur tombe hors de la vidéo");
        });
    });
    // Text wrapped onto a second line would make the notice narrower than the full text plus 14
    // points.
    EXPECT_GE(notice.max.x - notice.min.x, text_w + pt(14));
    EXPECT_LT(notice.max.y - notice.min.y, 2 * line);
}

} // namespace
} // namespace vorn::ui
