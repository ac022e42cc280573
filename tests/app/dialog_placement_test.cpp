// Dialogs and the keyboard: every dialog opens wholly on the screen at every
// interface scale and comes back onto it when the main window shrinks;
// Escape closes it, ends an edit without losing what was typed, closes a
// dialog after Alt put the focus on its title bar, and while the gate is
// being drawn on the map cancels the drawing only.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <memory>
#include <string>

#include "app/app_fixture.h"
#include "framework/key_script.h"
#include "framework/keys.h"
#include "map/map_state.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

using test::prefs_hiding_about;

// The open flag of one dialog, as the menus and the palette raise it.
using DialogFlag = bool& (*)(App&);

struct PlacedDialog {
    const char* what;
    const char* window;  // the name ImGui finds the window by
    DialogFlag flag;
};

const PlacedDialog kPlacedDialogs[] = {
    {"laps", "###laps_dialog", [](App& a) -> bool& { return a.menu_state().laps_dialog_open; }},
    {"vehicle profile", "###vehicle_profile", [](App& a) -> bool& { return a.menu_state().vehicle_dialog_open; }},
    {"split confirmation", "###split_confirm", [](App& a) -> bool& { return a.menu_state().split_confirm_open; }},
    {"aliases", "###aliases", [](App& a) -> bool& { return a.menu_state().aliases_window_open; }},
    {"glossary", "###glossary", [](App& a) -> bool& { return a.menu_state().glossary_window_open; }},
    {"close session", "###close_session", [](App& a) -> bool& { return a.menu_state().close_session_open; }},
    {"merge", "###merge_files", [](App& a) -> bool& { return a.menu_state().merge_window_open; }},
    {"QVR metadata", "###meta_qvr", [](App& a) -> bool& { return a.meta_viewer().open; }},
    {"formula editor", "###vchan_window", [](App& a) -> bool& { return a.vchan_form().open; }},
    {"function reference", "###vchan_reference", [](App& a) -> bool& { return a.vchan_form().reference.open; }},
    {"F1", "###f1_dialog", [](App& a) -> bool& { return a.menu_state().f1_dialog_open; }},
    {"georeference", "Recaler la position sur la carte",
     [](App& a) -> bool& { return a.menu_state().track_georef_open; }},
    {"map key", "###maptiler_key", [](App& a) -> bool& { return a.menu_state().maptiler_dialog_open; }},
    {"circuits", "###circuits", [](App& a) -> bool& { return a.menu_state().circuits_window_open; }},
    {"RTK", "###rtk_window", [](App& a) -> bool& { return a.menu_state().rtk_window_open; }},
    {"folder browser", "Parcourir un dossier", [](App& a) -> bool& { return a.menu_state().browse_pane_open; }},
    {"folder analysis", "###analyse_dossier", [](App& a) -> bool& { return a.menu_state().folder_analysis_open; }},
};

class DialogPlacement : public test::AppTest {
protected:
    std::unique_ptr<App> app;
    ImDrawData* d = nullptr;
    test::Keyboard keys;

    void start(float scale = 1.0f) {
        PrefsLoad load = prefs_hiding_about();
        load.prefs.appearance.scale = scale;
        app = std::make_unique<App>(std::move(load), std::nullopt);
        app->install_recording(test::seconds_of_data(std::nullopt, 120));
        app->menu_state().split_marks = {10, 20};  // what the split confirmation lists
        test::enable_keyboard_navigation();
        ImGui::GetIO().KeyMap[ImGuiKey_End] = GLFW_KEY_END;
        ui::install_keyboard_rules();
        frames();
    }
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) d = gui.frame([&] { app->update(); });
    }
    void frame() { frames(1); }
    void click_at(ImVec2 at) {
        gui.click(at.x, at.y, [&] { frame(); });
        gui.mouse(-10, -10);
        frames();
    }
    bool click_text(std::string_view text) {
        frames(1);
        const std::optional<test::TextBox> box = test::find_text_topmost(d, text);
        if (!box) return false;
        click_at(box->centre());
        return true;
    }
    void tap(int key, std::u32string_view typed = U"") {
        keys.tap(key, typed, [&] { frame(); });
        frames();
    }
    void type(std::u32string_view text) {
        for (char32_t c : text) tap(c >= U'a' && c <= U'z' ? GLFW_KEY_A + int(c - U'a') : int(c), std::u32string(1, c));
    }
    // Where a click gives a dialog the focus without pressing anything: its title, left of the middle.
    static ImVec2 title_of(const ImGuiWindow& w) {
        const ImRect bar = w.TitleBarRect();
        return ImVec2(bar.Min.x + bar.GetWidth() * 0.3f, bar.GetCenter().y);
    }
    static const ImGuiWindow* shown(const char* name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active ? w : nullptr;
    }

    // Every dialog of the table at `scale` in a 1200 × 800 window: it opens
    // with its frame, title bar and close button on the screen, and Escape
    // (after a click on its title) closes it; at 100 % a dialog that fits
    // opens where ImGui first puts a window.
    void check_every_dialog(float scale) {
        start(scale);
        const ImVec2 screen = ImGui::GetIO().DisplaySize;
        for (const PlacedDialog& c : kPlacedDialogs) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(int(scale * 100)) + " %");
            c.flag(*app) = true;
            frames(4);
            const ImGuiWindow* w = shown(c.window);
            ASSERT_NE(w, nullptr);
            const ImRect frame = w->Rect(), bar = w->TitleBarRect();
            EXPECT_GE(frame.Min.x, 0.0f);
            EXPECT_GE(frame.Min.y, 0.0f);
            EXPECT_LE(frame.Max.x, screen.x);
            EXPECT_LE(frame.Max.y, screen.y);
            // The close button ends the title bar, at its right.
            EXPECT_LE(bar.Max.x, screen.x);
            EXPECT_GE(bar.Min.y, 0.0f);
            EXPECT_TRUE(w->HasCloseButton);
            if (scale == 1.0f && w->Size.x + 60 <= screen.x && w->Size.y + 60 <= screen.y) {
                EXPECT_EQ(w->Pos.x, 60.0f) << "where ImGui first puts a window";
                EXPECT_EQ(w->Pos.y, 60.0f);
            }
            click_at(title_of(*w));
            ASSERT_TRUE(c.flag(*app)) << "a click on the title closes nothing";
            tap(GLFW_KEY_ESCAPE);
            EXPECT_FALSE(c.flag(*app)) << "Escape closes it";
            c.flag(*app) = false;
            frames();
        }
    }
};

TEST_F(DialogPlacement, EveryDialogOpensOnTheScreenAndEscapeClosesItAt100) { check_every_dialog(1.0f); }
TEST_F(DialogPlacement, EveryDialogOpensOnTheScreenAndEscapeClosesItAt150) { check_every_dialog(1.5f); }
TEST_F(DialogPlacement, EveryDialogOpensOnTheScreenAndEscapeClosesItAt200) { check_every_dialog(2.0f); }

// A dialog left near the bottom right comes back onto the screen when the
// main window shrinks, and stays where the user put it while it fits.
TEST_F(DialogPlacement, DialogsComeBackWhenTheMainWindowShrinks) {
    start(1.5f);
    for (const PlacedDialog& c : kPlacedDialogs) c.flag(*app) = true;
    frames(4);
    gui.frame([&] {
        ImGui::SetWindowPos("###laps_dialog", ImVec2(500, 200));
        app->update();
    });
    frames();
    ASSERT_EQ(shown("###laps_dialog")->Pos.x, 500.0f) << "where the user put it, while it fits";
    ImGui::GetIO().DisplaySize = ImVec2(800, 520);
    frames(4);
    for (const PlacedDialog& c : kPlacedDialogs) {
        const ImGuiWindow* w = shown(c.window);
        ASSERT_NE(w, nullptr) << c.what;
        EXPECT_GE(w->Pos.x, 0.0f) << c.what;
        EXPECT_GE(w->Pos.y, 0.0f) << c.what;
        EXPECT_LE(w->Pos.x + w->Size.x, 800.0f) << c.what;
        EXPECT_LE(w->Pos.y + w->Size.y, 520.0f) << c.what;
    }
}

// Escape in a text field ends the edit and keeps what was typed; the next
// Escape closes the dialog.
TEST_F(DialogPlacement, EscapeInAFieldKeepsTheTypedText) {
    start();
    // The vehicle's name.
    app->vehicle().name = "Kart";
    app->menu_state().vehicle_dialog_open = true;
    frames();
    ASSERT_TRUE(click_text("Kart"));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    tap(GLFW_KEY_END);
    type(U"ing");
    tap(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "the edit ended";
    EXPECT_TRUE(app->menu_state().vehicle_dialog_open) << "the first Escape is the field's";
    EXPECT_EQ(app->vehicle().name, "Karting");
    tap(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(app->menu_state().vehicle_dialog_open);
    EXPECT_EQ(app->vehicle().name, "Karting");

    // A formula in the formula editor.
    app->vchan_form().open = true;
    frames();
    const std::optional<test::TextBox> label = test::find_text(d, "Formule");
    ASSERT_TRUE(label);
    click_at(ImVec2(label->max.x + 60, label->centre().y));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    type(U"v*2");
    tap(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(app->vchan_form().formula, "v*2");
    EXPECT_TRUE(app->vchan_form().open);
    frames();
    EXPECT_TRUE(test::drew_text(d, "v*2")) << "shown as typed";
}

// Alt puts the focus on the title bar's close button; Escape then closes the
// dialog at once, as it does without Alt.
TEST_F(DialogPlacement, EscapeAfterAltCloses) {
    start();
    const struct {
        const char* what;
        const char* window;
        bool (*open)(App&);
        void (*show)(App&);
    } dialogs[] = {
        {"laps", "###laps_dialog", [](App& a) { return a.menu_state().laps_dialog_open; },
         [](App& a) { a.menu_state().laps_dialog_open = true; }},
        {"vehicle profile", "###vehicle_profile", [](App& a) { return a.menu_state().vehicle_dialog_open; },
         [](App& a) { a.menu_state().vehicle_dialog_open = true; }},
        {"about", "###vorn_about", [](App& a) { return a.about_open(); }, [](App& a) { a.open_about(); }},
    };
    for (const auto& c : dialogs) {
        c.show(*app);
        frames(4);
        const ImGuiWindow* w = shown(c.window);
        ASSERT_NE(w, nullptr) << c.what;
        click_at(title_of(*w));
        tap(GLFW_KEY_LEFT_ALT);
        ASSERT_EQ(GImGui->NavLayer, ImGuiNavLayer_Menu) << c.what << ": Alt went to the title bar";
        ASSERT_EQ(GImGui->NavWindow, w) << c.what;
        tap(GLFW_KEY_ESCAPE);
        EXPECT_FALSE(c.open(*app)) << c.what << ": the first Escape closes";
    }
}

// After "Tracer la porte sur la carte" the map waits for the gate's points;
// the first Escape cancels the drawing, as the map's banner says, and the
// laps dialog stays; the next one closes it.
TEST_F(DialogPlacement, EscapeWhileTheGateIsDrawnCancelsTheGateOnly) {
    start();
    app->set_map_tile_host("http://127.0.0.1:1");
    app->menu_state().laps_dialog_open = true;
    frames();
    ASSERT_TRUE(click_text("Tracer la porte sur la carte"));
    const auto map = app->workspace().tabs[app->workspace().active].map;
    ASSERT_TRUE(map);
    map->background = MapBackground::Aucun;
    ASSERT_TRUE(map->placing_gate);
    click_at(title_of(*shown("###laps_dialog")));
    ASSERT_TRUE(map->placing_gate);
    tap(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(map->placing_gate) << "the drawing was cancelled";
    EXPECT_TRUE(app->menu_state().laps_dialog_open) << "the dialog stays";
    EXPECT_FALSE(app->lap_state().settings.gate) << "no gate was set";
    tap(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(app->menu_state().laps_dialog_open);
}

} // namespace
} // namespace vorn
