// The command palette and the about box drawn in a real window. With
// VORN_SCREENSHOT_DIR set, the frames are written there as
// framework_palette.png and framework_about.png for a person to look at.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/i18n.h"
#include "framework/about.h"
#include "framework/chips.h"
#include "framework/command_palette.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/theme.h"
#include "framework/window.h"
#include "framework/zoom.h"
#include "support/drawn_text.h"

namespace vorn::ui {
namespace {

class Demo : public AppObject {
public:
    explicit Demo(bool about) : about_(about) {}

    void update() override {
        set_language(0);
        handle_zoom_shortcuts(settings_);
        apply_theme_if_changed(settings_);
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->WorkPos);
        ImGui::SetNextWindowSize(vp->WorkSize);
        // A pane, as the program's panels are: filled with `background`.
        ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(palette().background));
        ImGui::Begin("demo", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::PopStyleColor();
        section_title("Canaux");
        caption_label("réglages");
        input_field(search_, "Rechercher…");
        show_num_input("max", "max", value_);
        toggle_chip(chip_, "A→Z");
        ImGui::SameLine();
        tone_button(Tone::Accent, "star", "théorique 1:32,4");
        ImGui::SameLine();
        outlined_chip("straße");
        ImGui::SameLine();
        filled_chip("Échap", "annuler");
        ImGui::SameLine();
        status_dot(palette().accent);
        horizontal_separator();
        zoom_control(settings_);
        ImGui::End();

        if (about_) {
            ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + 300, vp->WorkPos.y + 120));
            ImGui::SetNextWindowSize(ImVec2(520, 0));
            ImGui::Begin("À propos", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
            AboutInfo info;
            info.owner_text = "VornViewer";
            info.link_text = "vornviewer.example";
            info.licence_rows = core_licences();
            show_about_content(logo_, info);
            ImGui::End();
        } else {
            palette_.open = true;
            std::vector<Command> list = zoom_commands("Actions");
            Command lap = Command::make("", "flag", "Tour 3");
            lap.prefix = U'#';
            lap.search_only = true;
            lap.group = "Tours";
            lap.shortcut = "1:32,418";
            list.push_back(lap);
            palette_.show(list);
        }
    }

private:
    bool about_;
    Settings settings_;
    CommandPalette palette_;
    std::optional<Texture> logo_;
    std::string search_ = "vit";
    double value_ = 1.5;
    bool chip_ = true;
};

// Runs the demo in a real window and checks its last frame: the texts named
// were drawn (their glyphs are in the frame's draw lists) and the window's
// fill is the palette's background.
void capture(bool about, const char* name, const std::vector<std::string_view>& texts) {
    NativeOptions opts;
    opts.title = "framework";
    opts.inner_w = 1100;
    opts.inner_h = 760;
    set_language(0);
    auto win = MainWindow::open(opts);
    ASSERT_TRUE(win.ok()) << win.error().en;
    install_theme(Settings{});
    Demo demo(about);
    win.value()->set_capture(true);
    for (int i = 0; i < 20; ++i) {
        win.value()->begin_frame(false);
        demo.update();
        win.value()->end_frame();
    }
    const ImDrawData* drawn = ImGui::GetDrawData();
    for (std::string_view t : texts) EXPECT_TRUE(test::drew_text(drawn, t)) << name << ": " << t;
    EXPECT_FALSE(test::drew_text(drawn, "Texte jamais dessin\u00e9")) << "the check can fail";

    const RgbaImage& img = win.value()->last_frame();
    ASSERT_EQ(img.width, 1100);
    // Fonts and icons asked for during the frames re-fill the atlas texture
    // without losing it: the window's fill is still the palette's background.
    const Rgba bg = kPalettes[theme_palette_index(Theme::Paper)].background;
    const std::uint8_t* px = &img.pixels[(size_t(740) * 1100 + 1080) * 4];
    EXPECT_EQ((Rgba{px[0], px[1], px[2], 255}), bg);
    if (const char* dir = std::getenv("VORN_SCREENSHOT_DIR")) {
        EXPECT_TRUE(write_png(std::string(dir) + "/" + name, img));
    }
}

TEST(FrameworkGui, PaletteAndAboutBoxDraw) {
    // The palette opens on the actions: its first row is the first zoom command.
    capture(false, "framework_palette.png", {"Agrandir l'interface", "Ctrl +", "Taille r\u00e9elle"});
    capture(true, "framework_about.png", {"VornViewer", "Tous droits r\u00e9serv\u00e9s.", "vornviewer.example"});
}

} // namespace
} // namespace vorn::ui
