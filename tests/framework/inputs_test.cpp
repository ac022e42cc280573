// The search field and the number field, driven with a scripted pointer and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "base/i18n.h"
#include "framework/context.h"
#include "framework/framework_harness.h"
#include "framework/inputs.h"
#include "framework/item_script.h"
#include "framework/key_layouts.h"
#include "framework/key_script.h"

namespace vorn::ui {
namespace {

using test::FrameworkImGui;
using test::in_window;
using test::press;
using test::release_all;

TEST(NumberText, FormatsWithAPointAndNoTrailingZeros) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{1.5, "1.5"}, {2, "2"}, {0.1234567, "0.123457"}, {-0.0000001, "-0"}, {-3, "-3"},
                 {std::numeric_limits<double>::quiet_NaN(), "0"}, {INFINITY, "0"}, {0, "0"}};
    for (const auto& c : cases) EXPECT_EQ(format_number_for_input(c.value), c.text) << c.value;
}

// A number field in a window, with the pointer and keys under the test's control.
struct NumField {
    FrameworkImGui gui;
    double value = 1.5;
    bool changed = false;
    ImVec2 centre;
    ImGuiID id = 0;

    NumField() {
        test::map_glfw_keys();
        frame();
    }
    void frame() {
        changed = false;
        gui.frame([&] {
            in_window([&] {
                changed = show_num_input("min", "min", value);
                centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
                ImGui::PushID("num_input");
                ImGui::PushID("min");
                id = ImGui::GetID("##num");
                ImGui::PopID();
                ImGui::PopID();
            });
        });
    }
    void focus_and_select_all() {
        gui.mouse(centre.x, centre.y, true);
        frame();
        gui.mouse(centre.x, centre.y, false);
        frame();
        press({GLFW_KEY_A}, kModCtrl);
        frame();
        release_all();
        frame();
    }
    void type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }
    // Returns whether the frame with the Enter press reported a change.
    bool enter() {
        press({GLFW_KEY_ENTER});
        frame();
        const bool c = changed;
        release_all();
        frame();
        return c;
    }
    const std::string* editing() { return temp_get<std::string>(id); }
};

TEST(NumInput, CommitsOnEnterRevertsWhatDoesNotParse) {
    const struct {
        const char* typed;
        double expected;
        bool changed;
    } cases[] = {
        {"2,25", 2.25, true},
        {"\xE2\x88\x92" "3", -3, true},  // the minus sign U+2212
        {"abc", 1.5, false},
        {"1.50", 1.5, false},  // the same number again
    };
    for (const auto& c : cases) {
        NumField f;
        f.focus_and_select_all();
        f.type(c.typed);
        ASSERT_NE(f.editing(), nullptr) << c.typed;
        EXPECT_EQ(*f.editing(), c.typed) << "kept as typed while focused";
        EXPECT_EQ(f.enter(), c.changed) << c.typed;
        EXPECT_EQ(f.value, c.expected) << c.typed;
        EXPECT_EQ(f.editing(), nullptr) << "the field shows the formatted value again";
    }
}

// The value shows with a decimal point in both languages, and reads back
// unchanged.
TEST(NumInput, ShowsADecimalPointInBothLanguagesAndReadsItBack) {
    const struct {
        std::uint8_t language;
        double value;
        const char* shown;
    } cases[] = {{0, 252.407, "252.407"}, {1, 252.407, "252.407"}, {0, -3.5, "-3.5"}};
    for (const auto& c : cases) {
        set_language(c.language);
        NumField f;
        f.value = c.value;
        f.frame();
        f.focus_and_select_all();
        ASSERT_NE(f.editing(), nullptr) << c.shown;
        EXPECT_EQ(*f.editing(), c.shown);
        EXPECT_FALSE(f.enter()) << c.shown << ": leaving without typing changes nothing";
        EXPECT_EQ(f.value, c.value) << c.shown;
    }
    set_language(0);
}

TEST(NumInput, PartialTextStaysWhileFocusedAndOutsideChangesShowWhenNot) {
    NumField f;
    f.focus_and_select_all();
    f.type("1,");
    for (int i = 0; i < 3; ++i) f.frame();
    ASSERT_NE(f.editing(), nullptr);
    EXPECT_EQ(*f.editing(), "1,");
    EXPECT_EQ(f.value, 1.5);
    // Leaving by a click elsewhere commits "1," as 1.
    f.gui.mouse(590, 490, true);
    f.frame();
    EXPECT_TRUE(f.changed);
    EXPECT_EQ(f.value, 1.0);
    f.gui.mouse(590, 490, false);
    f.frame();
    f.value = 7;
    f.frame();
    EXPECT_EQ(f.editing(), nullptr);
    EXPECT_FALSE(f.changed);
}

TEST(NumInput, NonFiniteValueCommitsZeroOnLeaving) {
    NumField f;
    f.value = std::numeric_limits<double>::quiet_NaN();
    f.frame();
    f.focus_and_select_all();
    EXPECT_TRUE(f.enter());
    EXPECT_EQ(f.value, 0.0);
}

// A drag value in a window under a scripted pointer and keyboard.
struct DragField {
    double value = 100;
    DragSpec spec;
    bool changed = false;  // on some frame since the last look
    test::LastItemScript script{[this] { changed |= drag_value("r", value, spec); }};

    explicit DragField(DragSpec s) : spec(s) {}
    void type(const char* text) { script.type(text); }
    void frame() { script.frame(); }
    bool drag(float dx) {
        changed = false;
        script.drag(dx);
        return changed;
    }
};

TEST(DragValue, TypedTextIsReadHeldAtTheBoundsOrLeft) {
    set_language(0);
    const struct {
        const char* typed;
        std::optional<double> min, max;
        double expected;
    } cases[] = {
        {"2,5", {}, {}, 2.5},
        {"\xE2\x88\x92" "3", {}, {}, -3},  // the minus sign U+2212
        {"abc", {}, {}, 100},
        {"inf", {}, {}, 100},
        {"nan", {}, {}, 100},
        {"5000", 20, 1000, 1000},
        {"0", 0.1, 60000, 0.1},
        {"0", 0, 200, 0},
    };
    for (const auto& c : cases) {
        DragField f(DragSpec{1.0, c.min, c.max, " m"});
        f.type(c.typed);
        EXPECT_EQ(f.value, c.expected) << c.typed;
        f.frame();
        EXPECT_EQ(f.value, c.expected) << c.typed << ": back to dragging, the value stays";
    }
}

// Escape ends an edit. A text field keeps what was typed (ImGui would put
// back the text it held before); a number typed into a drag value is
// dropped and the setting stays as it was.
TEST(EscapeInFields, ATextFieldKeepsTheTextADragValueItsSetting) {
    const auto escape = [](test::LastItemScript& script) {
        press({GLFW_KEY_ESCAPE});
        script.frame();
        release_all();
        script.frame();
        script.frame();
    };
    {
        std::string text = "Kart";
        test::LastItemScript field{[&] { input_text("##name", nullptr, text); }};
        install_keyboard_rules();
        field.click();
        field.frame();
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        ImGui::GetIO().AddInputCharactersUTF8("ing");
        field.frame();
        escape(field);
        EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "the edit ended";
        EXPECT_EQ(text, "Karting");
    }
    {
        DragField f(DragSpec{1.0, {}, {}, " m"});
        install_keyboard_rules();
        f.script.click();
        for (int i = 0; i < 3; ++i) f.frame();
        press({GLFW_KEY_A}, kModCtrl);
        f.frame();
        release_all();
        ImGui::GetIO().AddInputCharactersUTF8("5");
        f.frame();
        escape(f.script);
        EXPECT_EQ(f.value, 100.0);
        EXPECT_FALSE(f.changed);
    }
}

TEST(DragValue, DraggingMovesByTheSpeedAndStopsAtTheBounds) {
    DragField f(DragSpec{5.0, 20.0, 1000.0, " m"});
    EXPECT_TRUE(f.drag(-400));
    EXPECT_EQ(f.value, 20);
    DragField g(DragSpec{0.5, {}, {}, ""});
    g.drag(40);
    EXPECT_GT(g.value, 100);
    EXPECT_LE(g.value, 120);
    g.frame();
    g.frame();
    EXPECT_EQ(g.value, std::round(g.value * 1e6) / 1e6) << "no float noise kept";
}

// The committed report: one per drag, on the frame the drag ends; a typed
// value on the frame it is accepted.
TEST(DragValueCommitted, ADragCountsOnceAtItsEndATypedValueAtOnce) {
    double value = 100;
    std::vector<bool> reports;  // one per frame
    test::LastItemScript script{[&] { reports.push_back(drag_value_committed("r", value, DragSpec{0.5, {}, {}, "", -1})); }};
    reports.clear();
    script.drag(40);
    ASSERT_GT(value, 100);
    // Press, four moves, release, one frame after: only the release reports.
    ASSERT_EQ(reports.size(), 7u);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), true), 1);
    EXPECT_TRUE(reports[5]);

    reports.clear();
    script.type("7");
    EXPECT_EQ(value, 7);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), true), 1);

    reports.clear();
    script.drag(0);  // a click without a drag opens the text edit: nothing changed
    script.frame();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), true), 0);
}

TEST(DragValue, ShownTextFollowsTheLanguage) {
    set_language(0);
    EXPECT_EQ(drag_value_text(-2.5, " m"), "\xE2\x88\x92" "2,5 m");
    EXPECT_EQ(drag_value_text(5, " Hz"), "5 Hz");
    EXPECT_EQ(drag_value_text(0.01, "\xC2\xB0"), "0,01\xC2\xB0");
    EXPECT_EQ(drag_value_text(0, " s", 3), "0,000 s") << "fixed decimals, French comma";
    EXPECT_EQ(drag_value_text(-1.25, " s", 3), "\xE2\x88\x92" "1,250 s");
    set_language(1);
    EXPECT_EQ(drag_value_text(-2.5, " m"), "-2.5 m");
    EXPECT_EQ(drag_value_text(0, " s", 3), "0.000 s");
    set_language(0);
}

TEST(ColourButton, PickerEditsAlphaAndKeepsThePremultipliedColour) {
    FrameworkImGui gui;
    Rgba colour{100, 50, 0, 200};
    bool changed = false;
    ImVec2 swatch;
    auto frame = [&] {
        gui.frame([&] {
            in_window([&] {
                changed |= colour_button("c", colour);
                swatch = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
            });
        });
    };
    frame();
    frame();
    EXPECT_FALSE(changed) << "showing it changes nothing";
    EXPECT_EQ(colour, (Rgba{100, 50, 0, 200}));
    gui.mouse(swatch.x, swatch.y, true);
    frame();
    gui.mouse(swatch.x, swatch.y, false);
    frame();
    frame();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty()) << "the picker opened";
    ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    // The picker's alpha bar is its second bar, right of the hue bar; aim low on it.
    const float sq = ImGui::GetFrameHeight(), gap = ImGui::GetStyle().ItemInnerSpacing.x;
    const float width = sq * 12;
    const float sv = std::max(sq, width - 2 * (sq + gap));
    const ImVec2 at(popup->DC.CursorStartPos.x + sv + sq + 2 * gap + sq / 2, popup->DC.CursorStartPos.y + sv * 0.9f);
    gui.mouse(at.x, at.y, true);
    frame();
    gui.mouse(at.x, at.y, false);
    frame();
    EXPECT_TRUE(changed);
    EXPECT_LT(colour.a, 200) << "a point down the alpha bar";
    EXPECT_GT(colour.a, 50);
    // Straight red stays 100/200 of full: premultiplied it follows the alpha.
    EXPECT_NEAR(colour.r, colour.a / 2.0, 1.5);
    EXPECT_EQ(colour.b, 0);
}

TEST(InputField, ClearButtonAppearsWithTextAndEmptiesIt) {
    FrameworkImGui gui;
    test::map_glfw_keys();
    std::string text;
    Response edit;
    float edit_width = 0;
    auto frame = [&] {
        gui.frame([&] {
            in_window([&] {
                edit = input_field(text, "Rechercher…");
                edit_width = edit.max.x - edit.min.x;
            });
        });
    };
    frame();
    frame();
    const float wide = edit_width;
    text = "v";
    frame();
    EXPECT_NEAR(wide - edit_width, 24.0f, 0.5f) << "room for the clear button";
    // The clear button sits right of the edit, centred in the 24-point row.
    const float bx = edit.max.x + 6 + 10, by = (edit.min.y + edit.max.y) / 2;
    gui.mouse(bx, by, true);
    frame();
    gui.mouse(bx, by, false);
    frame();
    EXPECT_TRUE(text.empty());
    frame();
    frame();
    EXPECT_TRUE(edit.has_focus) << "the field takes the focus back";
    ImGui::GetIO().AddInputCharactersUTF8("w");
    frame();
    EXPECT_EQ(text, "w");
}


// A key-name function that names no key: every key is taken as it is.
const char* no_key_name(int, int) { return nullptr; }

TEST(TextShortcuts, FollowTheKeyTheLayoutPrints) {
    // The physical key (by its US name) that each layout prints A, C, V, X, Y, Z on.
    const struct {
        const char* layout;
        KeyNameFn names;
        int a, c, v, x, y, z;
    } cases[] = {
        {"US", test::us_key_name, GLFW_KEY_A, GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_X, GLFW_KEY_Y, GLFW_KEY_Z},
        {"AZERTY", test::azerty_key_name, GLFW_KEY_Q, GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_X, GLFW_KEY_Y, GLFW_KEY_W},
        {"QWERTZ", test::qwertz_key_name, GLFW_KEY_A, GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_X, GLFW_KEY_Z, GLFW_KEY_Y},
        {"no key names", no_key_name, GLFW_KEY_A, GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_X, GLFW_KEY_Y, GLFW_KEY_Z},
    };
    for (const auto& c : cases) {
        FrameworkImGui gui;
        test::KeyLayout layout(c.names);
        test::press({GLFW_KEY_LEFT_CONTROL});  // the map is looked up when keys arrive
        map_text_shortcuts();
        const ImGuiIO& io = ImGui::GetIO();
        EXPECT_EQ(io.KeyMap[ImGuiKey_A], c.a) << c.layout;
        EXPECT_EQ(io.KeyMap[ImGuiKey_C], c.c) << c.layout;
        EXPECT_EQ(io.KeyMap[ImGuiKey_V], c.v) << c.layout;
        EXPECT_EQ(io.KeyMap[ImGuiKey_X], c.x) << c.layout;
        EXPECT_EQ(io.KeyMap[ImGuiKey_Y], c.y) << c.layout;
        EXPECT_EQ(io.KeyMap[ImGuiKey_Z], c.z) << c.layout;
        release_all();
    }
}

// A text field holding "abc" with the focus, under the framework's keyboard rules.
struct EditedField {
    FrameworkImGui gui;
    std::string text = "abc";
    EditedField() {
        test::map_glfw_keys();
        install_keyboard_rules();
        gui.click(200, 18, [&] { frame(); });  // the focus, the text cursor at the end
    }
    void frame() {
        gui.frame([&] {
            in_window([&] {
                ImGui::SetNextItemWidth(300);
                input_text("##edited", nullptr, text);
            });
        });
    }
    void chord(int key, int mods) {
        press({key}, mods);
        frame();
        release_all();
        frame();
    }
    void type(const char* s) {
        ImGui::GetIO().AddInputCharactersUTF8(s);
        frame();
    }
};

TEST(TextShortcuts, SelectAllAndUndoInAFieldByThePrintedKey) {
    const struct {
        const char* what;
        KeyNameFn names;
        int key;  // pressed with Ctrl, by its US name
        const char* want;
    } cases[] = {
        {"AZERTY: the key printed A selects all", test::azerty_key_name, GLFW_KEY_Q, "x"},
        {"AZERTY: the key printed Q does not", test::azerty_key_name, GLFW_KEY_A, "abcx"},
        {"QWERTZ: the key printed Z undoes", test::qwertz_key_name, GLFW_KEY_Y, "abc"},
        {"QWERTZ: the key printed Y does not undo", test::qwertz_key_name, GLFW_KEY_Z, "abcx"},
    };
    for (const auto& c : cases) {
        test::KeyLayout layout(c.names);
        EditedField f;
        const bool undo = c.key == GLFW_KEY_Y || c.key == GLFW_KEY_Z;
        if (undo) {
            f.type("x");
            f.chord(c.key, kModCtrl);
        } else {
            f.chord(c.key, kModCtrl);
            f.type("x");
        }
        EXPECT_EQ(f.text, c.want) << c.what;
    }
}

} // namespace
} // namespace vorn::ui
