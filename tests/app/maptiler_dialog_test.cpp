// The map key dialog: it shows the stored key each time it opens, sends every
// change of its field to the secret store at once, and a cleared field
// removes the key, which sends the relief back to Open-Meteo.
#include "app/maptiler_dialog.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "core/net/maptiler.h"
#include "support/drawn_text.h"
#include "support/imgui_headless.h"
#include "support/secret_stores.h"

namespace vorn {
namespace {

struct DialogHarness {
    test::HeadlessImGui gui;
    std::unique_ptr<SecretStore> store = make_memory_secret_store();
    MapKeyDialog dialog;
    bool open = true;

    void frame() {
        gui.frame([&] { show_maptiler_dialog(open, dialog, *store); });
    }
    void click(ImVec2 p) {
        gui.mouse(p.x, p.y, true);
        frame();
        gui.mouse(p.x, p.y, false);
        frame();
    }
    // The field, found by the text cursor it shows under the mouse.
    std::optional<ImVec2> field() {
        for (float y = 0; y < 500; y += 2) {
            gui.mouse(200, y);
            frame();
            if (ImGui::GetMouseCursor() == ImGuiMouseCursor_TextInput) return ImVec2(200, y);
        }
        return std::nullopt;
    }
    void backspace() {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Backspace] = 8;
        io.KeysDown[8] = true;
        frame();
        io.KeysDown[8] = false;
        frame();
    }
    std::string stored() { return store->lookup(kMapTileKeyName).value_or("<none>"); }
};

TEST(MapKeyDialogUi, EditsGoToTheStoreAtOnce) {
    DialogHarness h;
    ASSERT_TRUE(h.store->save(kMapTileKeyName, "ab"));
    h.frame();
    EXPECT_EQ(h.dialog.key, "ab");
    EXPECT_FALSE(h.dialog.show_clear);  // masked at first
    const std::optional<ImVec2> field = h.field();
    ASSERT_TRUE(field);
    h.click(*field);
    ImGui::GetIO().AddInputCharactersUTF8("cd");
    h.frame();
    EXPECT_EQ(h.stored(), "abcd");
    EXPECT_TRUE(net::relief_uses_terrain(h.stored()));
    for (int i = 0; i < 4; ++i) h.backspace();
    EXPECT_EQ(h.stored(), "<none>");
    EXPECT_FALSE(net::relief_uses_terrain(h.store->lookup(kMapTileKeyName).value_or("")));
}

TEST(MapKeyDialogUi, ReopeningShowsTheCurrentKey) {
    DialogHarness h;
    h.frame();
    EXPECT_EQ(h.dialog.key, "");
    h.open = false;
    h.frame();
    ASSERT_TRUE(h.store->save(kMapTileKeyName, "new-key"));
    h.open = true;
    h.frame();
    EXPECT_EQ(h.dialog.key, "new-key");
    h.open = false;
    h.frame();
    EXPECT_TRUE(h.dialog.key.empty());  // the closed dialog keeps no copy
}

// Without a keyring the dialog says the key lasts this session only.
TEST(MapKeyDialogUi, SaysWhenTheKeyLastsThisSessionOnly) {
    for (const bool keyring : {false, true}) {
        SCOPED_TRACE(keyring);
        DialogHarness h;
        if (keyring) h.store = std::make_unique<test::KeyringStore>();
        ImDrawData* d = nullptr;
        h.gui.frame([&] { show_maptiler_dialog(h.open, h.dialog, *h.store); });
        d = h.gui.frame([&] { show_maptiler_dialog(h.open, h.dialog, *h.store); });
        EXPECT_EQ(test::drew_text(d, map_key_session_only_text()), !keyring);
    }
}

} // namespace
} // namespace vorn
