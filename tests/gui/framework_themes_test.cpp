// A demo frame of the framework's pieces in each of the five themes, drawn in
// a real window. With VORN_SCREENSHOT_DIR set, each frame is written there as
// framework_<theme>.png for a person to look at.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/i18n.h"
#include "framework/icons.h"
#include "framework/menu.h"
#include "framework/theme.h"
#include "framework/widgets.h"
#include "framework/window.h"

namespace vorn::ui {
namespace {

// Draws one fixed page of widgets, an open menu, sample curves and icons, and checks that its
// panel takes the background of the theme in use. For each theme the test starts a separate window
// run, installs that theme, builds a demo from the same settings and lets `update` redraw the
// whole page every frame. The captured image comes back once the run is over, and its width and
// one pixel near the bottom right corner are compared with the palette table. That pixel has to
// stay free of content, so anything added to the page must keep clear of the corner.
class ThemesDemo : public AppObject {
public:
    explicit ThemesDemo(Settings s) : settings_(s) {}

    void update() override {
        // Comes before `palette()` is read, so that the colours below are taken after any change
        // of theme.
        apply_theme_if_changed(settings_);
        const Palette& p = palette();
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->WorkPos);
        ImGui::SetNextWindowSize(vp->WorkSize);
        // A pane, as the program's panels are: filled with `background`.
        ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(p.background));
        ImGui::Begin("demo", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoBringToFrontOnFocus);
        // `Begin` has already taken the colour for the window's fill, so it can be restored at
        // once.
        ImGui::PopStyleColor();
        if (ImGui::BeginMenuBar()) {
            // `EndMenu` may only be called when `BeginMenu` returned true, that is, for a menu
            // that is open.
            for (const char* m : {"Fichier", "Session", "Canaux", "Fenêtres", "Outils", "Affichage", "Aide"})
                if (ImGui::BeginMenu(m)) ImGui::EndMenu();
            ImGui::EndMenuBar();
        }

        ImGui::PushFont(font(text_style(TextStyle::Heading)));
        ImGui::TextUnformatted(theme_label(settings_.theme));
        ImGui::PopFont();
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(to_imgui(p.text_secondary)),
                           "Texte secondaire — “guillemets” «français» … · → ↑↓ −3,5");
        ImGui::TextDisabled("Légende faible : Ctrl K ouvre la palette");
        ImGui::Button("Appliquer");
        ImGui::SameLine();
        // ImGui keeps a pointer to the caller's value rather than a state of its own, so these
        // values are static to outlast the frame.
        static bool check = true;
        ImGui::Checkbox("Lien des axes", &check);
        static float value = 0.4f;
        ImGui::SetNextItemWidth(pt(120));
        ImGui::SliderFloat("Échelle", &value, 0, 1);
        static char text[64] = "Recherche";
        ImGui::SetNextItemWidth(pt(200));
        ImGui::InputText("##search", text, sizeof text);

        // An open menu made of framework rows.
        ImGui::Dummy(ImVec2(0, pt(4)));
        const ImVec2 menu_pos = ImGui::GetCursorScreenPos();
        // Asked for in the first frames only: ImGui then keeps the popup open by itself, and
        // `BeginPopup` must still be called each frame to fill it.
        if (ImGui::GetFrameCount() <= 2) ImGui::OpenPopup("menu");
        ImGui::SetNextWindowPos(menu_pos);
        if (ImGui::BeginPopup("menu")) {
            menu_item("folder-open", "Ouvrir fichier…", "Ctrl O");
            menu_item("save", "Enregistrer");
            {
                // The inner braces end this scope after one row, so the rows below are outside it.
                EnableScope off(false);
                menu_item("file-down", "Exporter (désactivé)");
            }
            ImGui::Separator();
            menu_check("flag", "Barre de tours", true);
            menu_check("app-window", "Fenêtres flottantes", false);
            menu_check("layout-grid", "Tuiles (grille)", true);
            ImGui::Separator();
            menu_item("zoom-in", "Agrandir", "Ctrl +");
            menu_item("zoom-out", "Réduire", "Ctrl \xE2\x88\x92");
            menu_item("undo-2", "Taille réelle", "Ctrl 0");
            icon_submenu("sun-moon", "Thème", [] {});
            icon_submenu("languages", "Langue", [] {});
            ImGui::EndPopup();
        }

        // A plot area over the theme's decoration, with the series colours.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 a(vp->WorkPos.x + pt(430), vp->WorkPos.y + pt(60));
        const ImVec2 b(a.x + pt(500), a.y + pt(280));
        // Painted first, since later calls on the same draw list cover earlier ones.
        paint_theme_background(dl, a, b);
        dl->AddRect(a, b, to_imgui(p.plot_frame));
        for (int s = 0; s < 8; ++s) {
            ImVec2 prev;
            for (int i = 0; i <= 100; ++i) {
                const float t = float(i) / 100;
                // One and a half periods across the width, each curve shifted by 0.4 radian. The
                // amplitude is 4% of the height times s + 1: 11.2 pt for the first curve and 89.6
                // pt for the eighth, inside the 140 pt half height.
                const ImVec2 q(a.x + t * (b.x - a.x),
                               (a.y + b.y) / 2 - std::sin(t * 6.283f * 1.5f + float(s) * 0.4f) * (b.y - a.y) * 0.08f * float(s + 1) * 0.5f);
                // Point 0 has no predecessor and only sets `prev`, so 101 points give 100
                // segments.
                if (i) dl->AddLine(prev, q, to_imgui(p.series[s]), pt(1.5f));
                prev = q;
            }
        }
        paint_localised_str(dl, {Align::End, Align::End}, "-12.5 m/s²", medium_font(13), p.plot_label,
                            ImVec2(b.x - pt(6), b.y - pt(4)));
        paint_localised_str(dl, {Align::Start, Align::Start}, "1.25 g", mono_font(11), p.highlight,
                            ImVec2(a.x + pt(6), a.y + pt(4)));

        // Every icon, tinted as most callers tint them.
        ImVec2 at(a.x, b.y + pt(16));
        for (int i = 0; i < kIconNameCount; ++i) {
            // Rows of 21 icons: number 22 lands in column 1 of row 1. As 21 is a multiple of 7,
            // the accented icons line up in columns 0, 7 and 14.
            const ImVec2 pos(at.x + float(i % 21) * pt(24), at.y + float(i / 21) * pt(24));
            draw_icon(dl, pos, icon(icon_name(i), i % 7 == 0 ? p.accent : p.text_secondary, 14));
        }
        ImGui::End();
    }

private:
    Settings settings_;
};

TEST(FrameworkThemes, DemoFrameInEachTheme) {
    const struct {
        Theme theme;
        const char* file;
    } themes[] = {{Theme::Paper, "paper"},
                  {Theme::Night, "night"},
                  {Theme::Oscilloscope, "oscilloscope"},
                  {Theme::Lab, "lab"},
                  {Theme::Draft, "draft"}};
    AppInfo info;
    info.name = "VornFramework";
    info.version = "demo";
    info.inner_w = 1200;
    info.inner_h = 800;
    for (const auto& t : themes) {
        Settings s;
        s.theme = t.theme;
        auto img = run_and_capture(native_options(info), 0,
                                   [&] {
                                       install_theme(s);
                                       return std::make_unique<ThemesDemo>(s);
                                   },
                                   8);
        ASSERT_TRUE(img) << img.error().en;
        ASSERT_EQ(img->width, 1200);
        // The window's fill is the palette's panel background.
        const Rgba bg = kPalettes[theme_palette_index(t.theme)].background;
        // Four bytes a pixel, rows from the top: x = 1190, y = 790 gives byte 3,796,760. The width
        // asserted above is what makes 1200 the right row length.
        const std::uint8_t* px = &img->pixels[(size_t(790) * 1200 + 1190) * 4];
        // Alpha is set to 255 here, so only red, green and blue of the image count.
        EXPECT_EQ((Rgba{px[0], px[1], px[2], 255}), bg) << t.file;
        if (const char* out = std::getenv("VORN_SCREENSHOT_DIR"))
            write_png(std::string(out) + "/framework_" + t.file + ".png", *img);
    }
}

} // namespace
} // namespace vorn::ui
