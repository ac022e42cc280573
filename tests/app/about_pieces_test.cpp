// The about box's pieces: the technical lines for any machine's architecture
// report, the identity header and the user-guide button.
#include "app/about_pieces.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app_fixture.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

video::ArchReport report(std::optional<std::string> host, bool has_ffmpeg, std::optional<std::string> ffmpeg_arch,
                         std::string program = "ARM64") {
    video::ArchReport r;
    r.host = std::move(host);
    if (has_ffmpeg) r.ffmpeg_path = "/opt/ffmpeg/ffmpeg";
    r.program = std::move(program);
    r.ffmpeg_arch = std::move(ffmpeg_arch);
    return r;
}

TEST(AboutInfoLines, ArchitecturesFlagsAndWarning) {
    struct Case {
        const char* what;
        video::ArchReport r;
        std::uint8_t lang;
        const char* app;
        bool app_flag;
        const char* ffmpeg;
        bool ffmpeg_flag;
        bool warning;
    };
    const Case cases[] = {
        {"native ARM64 with an ARM64 ffmpeg", report({}, true, "ARM64"), 0, "ARM64", false, "ARM64 — natif", false,
         false},
        {"same, English", report({}, true, "ARM64"), 1, "ARM64", false, "ARM64 — native", false, false},
        {"native program, x64 ffmpeg", report({}, true, "x64"), 0, "ARM64", false, "x64 — émulé", true, true},
        {"same, English", report({}, true, "x64"), 1, "ARM64", false, "x64 — emulated", true, true},
        {"no ffmpeg", report({}, false, {}), 0, "ARM64", false, "introuvable — pas de vidéo", true, false},
        {"no ffmpeg, English", report({}, false, {}), 1, "ARM64", false, "not found — no video", true, false},
        {"unreadable ffmpeg header", report({}, true, {}), 0, "ARM64", false, "architecture inconnue", false, true},
        {"another machine type", report({}, true, "?"), 1, "ARM64", false, "? — emulated", true, true},
        {"program emulated: ffmpeg of its own kind is not native either", report("ARM64", true, "x64", "x64"), 0,
         "x64 — émulée sur une machine ARM64", true, "x64 — émulé", true, true},
        {"program emulated, English, no ffmpeg", report("ARM64", false, {}, "x64"), 1,
         "x64 — emulated on a ARM64 machine", true, "not found — no video", true, true},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        const AboutInfoText t = about_info_lines(c.r);
        ASSERT_EQ(t.lines.size(), 2u) << c.what;
        EXPECT_STREQ(tr(t.lines[0].caption_fr, t.lines[0].caption_en), c.lang ? "Application:" : "Application :");
        EXPECT_STREQ(tr(t.lines[1].caption_fr, t.lines[1].caption_en), c.lang ? "ffmpeg:" : "ffmpeg :");
        EXPECT_EQ(t.lines[0].value, c.app) << c.what;
        EXPECT_EQ(t.lines[0].flagged, c.app_flag) << c.what;
        EXPECT_EQ(t.lines[1].value, c.ffmpeg) << c.what;
        EXPECT_EQ(t.lines[1].flagged, c.ffmpeg_flag) << c.what;
        EXPECT_EQ(t.translation_warning, c.warning) << c.what;
    }
    set_language(0);
}

class AboutPieces : public test::AppTest {};

TEST_F(AboutPieces, HeaderEndsWithTheFrameworkLineUnlessANoteFollows) {
    for (const std::string note : {"", "Édition d'essai"}) {
        ImRect group;
        ImDrawData* d = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(460, 300));
            ImGui::Begin("about");
            about_header({"1234", "VornViewer", note});
            group = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            ImGui::End();
        });
        ASSERT_TRUE(test::drew_text(d, "VornViewer")) << note;
        EXPECT_TRUE(test::drew_text(d, "v1234")) << note;
        const auto fw = test::find_text(d, "VornFramework 0.5.0");
        ASSERT_TRUE(fw) << "whatever the application's version";
        if (note.empty()) {
            EXPECT_LE(group.Max.y - fw->max.y, ImGui::GetStyle().ItemSpacing.y + 4) << "nothing under the framework line";
        } else {
            const auto n = test::find_text(d, note);
            ASSERT_TRUE(n);
            EXPECT_GT(n->min.y, fw->max.y + 4) << "4 px of space, then the note";
        }
    }
}

TEST_F(AboutPieces, TechnicalBlockDrawsTheLinesAndReturnsTheGuideClick) {
    const AboutInfoText info = about_info_lines(report({}, true, "x64"));
    bool clicked = false;
    auto frame = [&] {
        return gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(460, 400));
            ImGui::Begin("about");
            clicked |= about_technical_block([&] { draw_about_info(info); });
            ImGui::End();
        });
    };
    ImDrawData* d = frame();
    EXPECT_TRUE(test::drew_text(d, "Application :"));
    EXPECT_TRUE(test::drew_text(d, "x64 — émulé"));
    const auto value = test::find_text(d, "x64 — émulé");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->col, ui::to_imgui(ui::palette().slot(47))) << "a flagged value in the palette's last colour";
    EXPECT_TRUE(test::drew_text(d, "Un binaire d'une autre architecture tourne en traduction"));
    const auto guide = test::find_text(d, "Guide d'utilisation");
    ASSERT_TRUE(guide);
    EXPECT_FALSE(clicked);
    gui.click(guide->centre().x, guide->centre().y, [&] { frame(); });
    EXPECT_TRUE(clicked);
}

TEST_F(AboutPieces, AboutWindowShowsThePiecesAndTheGuideSaysItIsNotThereYet) {
    App app(PrefsLoad{}, std::nullopt);
    ASSERT_TRUE(app.about_open());
    gui.frame([&] { app.update(); });  // an auto-sized window shows from its second frame
    ImDrawData* d = gui.frame([&] { app.update(); });
    EXPECT_TRUE(test::drew_text(d, "VornFramework 0.5.0"));
    EXPECT_TRUE(test::drew_text(d, "v0299"));
    EXPECT_TRUE(test::drew_text(d, "Application :"));
    EXPECT_TRUE(test::drew_text(d, "ffmpeg :"));
    const auto guide = test::find_text(d, "Guide d'utilisation");
    ASSERT_TRUE(guide);
    gui.click(guide->centre().x, guide->centre().y, [&] { gui.frame([&] { app.update(); }); });
    ASSERT_TRUE(app.status().message);
    EXPECT_EQ(*app.status().message, "Pas encore disponible dans cette version.");
}

} // namespace
} // namespace vorn
