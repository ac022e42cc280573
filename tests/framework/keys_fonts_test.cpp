// The key layer, the font registry and the small shared widgets.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "framework/context.h"
#include "framework/keys.h"
#include "framework/widgets.h"
#include "framework/framework_harness.h"
#include "framework/key_layouts.h"
#include "framework/key_script.h"
#include "framework/inputs.h"
#include "framework/theme.h"
#include "framework/zoom.h"
#include "framework/palette.h"

namespace vorn::ui {
namespace {

using test::FrameworkImGui;

constexpr int kKeyK = 75;  // GLFW_KEY_K

// A press reaches the program twice: as an event in the key queue and as a held key in ImGui's own
// state. The test feeds both by hand, because consuming the event must also hide the key from
// ImGui.
TEST(KeyLayer, ConsumedPressIsHiddenFromImGuiForTheFrame) {
    FrameworkImGui gui;
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_A] = 65;  // any mapping, so the key index is valid
    // Each flag starts at the opposite of what is expected below, so the test also fails if the
    // frame's body never runs.
    bool seen_before = false, seen_after = true, consumed = false, consumed_again = true;
    clear_key_events();
    // The event carries the num lock bit, yet consume_key is asked for kModCtrl alone and must
    // still match: lock keys may not break a shortcut.
    push_key_event(kKeyK, kModCtrl | 0x10 /* num lock */, true);
    io.KeysDown[kKeyK] = true;
    io.KeyCtrl = true;
    gui.frame([&] {
        seen_before = ImGui::IsKeyPressed(kKeyK);
        // The two mismatches come first on purpose. If either wrongly used up the press, the
        // matching call after them would return false.
        EXPECT_FALSE(consume_key(kModCtrl | kModShift, kKeyK)) << "other modifiers do not match";
        EXPECT_FALSE(consume_key(kModCtrl, kKeyK + 1));
        consumed = consume_key(kModCtrl, kKeyK);
        consumed_again = consume_key(kModCtrl, kKeyK);
        seen_after = ImGui::IsKeyPressed(kKeyK) || ImGui::IsKeyDown(kKeyK);
    });
    EXPECT_TRUE(seen_before);
    EXPECT_TRUE(consumed);
    EXPECT_FALSE(consumed_again) << "a press is consumed once";
    EXPECT_FALSE(seen_after);
    // No release was sent and KeysDown is still true, so hiding the key only in the frame that
    // consumed it would let it reappear here as held.
    gui.frame([&] { EXPECT_FALSE(ImGui::IsKeyDown(kKeyK)) << "still hidden while held"; });
}

// A shortcut acts on the press. If a release matched too, one tap could trigger it twice.
TEST(KeyLayer, ReleasesAreNotConsumable) {
    FrameworkImGui gui;
    clear_key_events();
    push_key_event(kKeyK, 0, false);
    EXPECT_FALSE(consume_key(0, kKeyK));
    // The size is asserted before the element is read, since indexing an empty queue is undefined.
    // The refused release must stay in the queue, unmarked, for other readers.
    ASSERT_EQ(key_events().size(), 1u);
    EXPECT_FALSE(key_events()[0].consumed);
}

// logical_key turns a physical position into the key that the layout prints there. A character
// with its own GLFW code gives that code, plus gives kKeyPlus, another character gives kKeyChar
// plus its code point, and a dead key gives kKeyNone. On AZERTY the position named W in the US
// prints Z, so GLFW_KEY_W gives GLFW_KEY_Z. Number-row keys printing an accented letter stay
// digits, as 0 and 2 show, while 6 and 1 follow their printed signs.
TEST(LogicalKeys, EachLayoutGivesTheKeyItPrints) {
    using test::azerty_key_name, test::qwertz_key_name, test::us_key_name;
    const struct {
        const char* layout;
        KeyNameFn names;
        int code;  // physical key, by its US name
        int want;
    } cases[] = {
        {"US", us_key_name, GLFW_KEY_Z, GLFW_KEY_Z},
        {"US", us_key_name, GLFW_KEY_EQUAL, GLFW_KEY_EQUAL},
        {"US", us_key_name, GLFW_KEY_MINUS, GLFW_KEY_MINUS},
        {"US", us_key_name, GLFW_KEY_0, GLFW_KEY_0},
        {"AZERTY Z", azerty_key_name, GLFW_KEY_W, GLFW_KEY_Z},
        {"AZERTY W", azerty_key_name, GLFW_KEY_Z, GLFW_KEY_W},
        {"AZERTY M", azerty_key_name, GLFW_KEY_SEMICOLON, GLFW_KEY_M},
        {"AZERTY comma", azerty_key_name, GLFW_KEY_M, GLFW_KEY_COMMA},
        {"AZERTY minus", azerty_key_name, GLFW_KEY_6, GLFW_KEY_MINUS},
        {"AZERTY )", azerty_key_name, GLFW_KEY_MINUS, kKeyChar + ')'},
        {"AZERTY = (+ with Shift)", azerty_key_name, GLFW_KEY_EQUAL, GLFW_KEY_EQUAL},
        {"AZERTY à is still 0", azerty_key_name, GLFW_KEY_0, GLFW_KEY_0},
        {"AZERTY é is still 2", azerty_key_name, GLFW_KEY_2, GLFW_KEY_2},
        {"AZERTY &", azerty_key_name, GLFW_KEY_1, kKeyChar + '&'},
        {"AZERTY dead circumflex is no shortcut key", azerty_key_name, GLFW_KEY_LEFT_BRACKET, kKeyNone},
        {"AZERTY ù", azerty_key_name, GLFW_KEY_APOSTROPHE, kKeyChar + 0xF9},
        {"QWERTZ Z", qwertz_key_name, GLFW_KEY_Y, GLFW_KEY_Z},
        {"QWERTZ Y", qwertz_key_name, GLFW_KEY_Z, GLFW_KEY_Y},
        {"QWERTZ plus", qwertz_key_name, GLFW_KEY_RIGHT_BRACKET, kKeyPlus},
        {"QWERTZ minus", qwertz_key_name, GLFW_KEY_SLASH, GLFW_KEY_MINUS},
        {"QWERTZ ß is not minus", qwertz_key_name, GLFW_KEY_MINUS, kKeyChar + 0xDF},
        {"QWERTZ K", qwertz_key_name, GLFW_KEY_K, GLFW_KEY_K},
        {"QWERTZ dead acute is not =", qwertz_key_name, GLFW_KEY_EQUAL, kKeyNone},
        {"QWERTZ 0 (= with Shift)", qwertz_key_name, GLFW_KEY_0, GLFW_KEY_0},
    };
    for (const auto& c : cases) {
        // The layout must be in force before logical_key is called, since the same code gives
        // different answers under different names.
        test::KeyLayout layout(c.names);
        EXPECT_EQ(logical_key(c.code, 0), c.want) << c.layout;
    }
    // Keys without a character, and the keypad, are the same on every layout.
    for (KeyNameFn names : {KeyNameFn(nullptr), KeyNameFn(us_key_name), KeyNameFn(azerty_key_name),
                            KeyNameFn(qwertz_key_name)}) {
        // The null function is one of the cases: these keys must resolve even when no test layout
        // supplies names.
        test::KeyLayout layout(names);
        for (int code : {GLFW_KEY_ESCAPE, GLFW_KEY_LEFT, GLFW_KEY_HOME, GLFW_KEY_F5, GLFW_KEY_TAB, GLFW_KEY_ENTER})
            EXPECT_EQ(logical_key(code, 0), code);
        // The keypad folds onto the main keys, so a shortcut listed once for plus, minus or 0 also
        // works from the keypad.
        EXPECT_EQ(logical_key(GLFW_KEY_KP_ADD, 0), kKeyPlus);
        EXPECT_EQ(logical_key(GLFW_KEY_KP_SUBTRACT, 0), GLFW_KEY_MINUS);
        EXPECT_EQ(logical_key(GLFW_KEY_KP_0, 0), GLFW_KEY_0);
    }
}

// What a key-name function may answer besides one character: the key keeps its code.
const char* odd_key_name(int code, int) {
    // "ab" is two characters, 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence
    // whose second byte is absent. Decoding the last one must stop at the terminator and not read
    // past it.
    switch (code) {
    case GLFW_KEY_A: return "";
    case GLFW_KEY_B: return "ab";
    case GLFW_KEY_C: return "\xFF";
    case GLFW_KEY_D: return "\xC3";  // a character cut short
    default: return nullptr;
    }
}

TEST(LogicalKeys, NamesThatAreNotOneCharacterKeepTheCode) {
    test::KeyLayout layout(odd_key_name);
    // E and WORLD_1 take the default branch and get a null name. Falling back to the physical code
    // keeps such keys usable, unlike a dead key, which becomes kKeyNone.
    for (int code : {GLFW_KEY_A, GLFW_KEY_B, GLFW_KEY_C, GLFW_KEY_D, GLFW_KEY_E, GLFW_KEY_WORLD_1})
        EXPECT_EQ(logical_key(code, 0), code) << code;
}

TEST(LogicalKeys, AShortcutIsConsumedByWhatTheLayoutPrintsAndHiddenByPosition) {
    FrameworkImGui gui;
    test::KeyLayout layout(test::azerty_key_name);
    ImGuiIO& io = ImGui::GetIO();
    clear_key_events();
    // Only this key is also set in KeysDown, because it is the one whose hiding from ImGui is
    // checked. The second press serves only the comparison of logical and physical matching.
    push_key_event(GLFW_KEY_W, kModCtrl, true);  // the key printed Z
    push_key_event(GLFW_KEY_1, kModAlt, true);   // the key printed &
    io.KeysDown[GLFW_KEY_W] = true;
    io.KeyCtrl = true;
    gui.frame([&] {
        // The W position prints Z here, so asking for W must fail and leave the press in place for
        // the next call.
        EXPECT_FALSE(consume_key(kModCtrl, GLFW_KEY_W));
        EXPECT_TRUE(consume_key(kModCtrl, GLFW_KEY_Z));
        EXPECT_FALSE(ImGui::IsKeyDown(GLFW_KEY_W)) << "ImGui knows the key by its position";
        // On AZERTY this key is logically "&", so the logical request for 1 finds nothing. The
        // physical request ignores the layout and takes the same press, which shows that the
        // failed try did not use it up.
        EXPECT_FALSE(consume_key(kModAlt, GLFW_KEY_1));
        EXPECT_TRUE(consume_physical_key(kModAlt, GLFW_KEY_1));
    });
    io.KeysDown[GLFW_KEY_W] = false;
    io.KeyCtrl = false;
    // The key queue is reached through free functions and not through gui, so the presses are
    // cleared here and cannot leak into whatever runs next.
    clear_key_events();
}

TEST(KeyLayer, AConsumedPressTakesTheCharacterItTyped) {
    FrameworkImGui gui;
    // All three presses arrive before a single frame, with the same key on both sides of another.
    // Removing just the first or the last character of the queue would leave the wrong text.
    test::press_typing({{GLFW_KEY_EQUAL, U'+'}, {GLFW_KEY_A, U'a'}, {GLFW_KEY_EQUAL, U'+'}}, kModShift);
    std::u32string left;
    gui.frame([&] {
        EXPECT_TRUE(consume_presses(GLFW_KEY_EQUAL, false));
        // ImGui empties this queue when the frame ends, so what is left has to be copied inside
        // the frame.
        for (ImWchar c : ImGui::GetIO().InputQueueCharacters) left.push_back(c);
    });
    EXPECT_EQ(left, U"a") << "both presses of the key take their character, the other key keeps its own";
    test::release_all();
}

// A search field in a side panel drawn before a stand-in plot that claims
// "+", "=", "-" and H while the pointer is over it, as the time trace does.
struct FieldAndPlot {
    FrameworkImGui gui;
    std::string text;
    // Counts the chords the plot consumed. It is compared with exact numbers, so a key taken twice
    // shows as well as one that leaked.
    int taken = 0;
    bool keep_typing = false;
    static constexpr KeyChord kChords[] = {{kKeyPlus, 0, kModCtrl}, {GLFW_KEY_EQUAL, 0, kModCtrl},
                                           {GLFW_KEY_MINUS, 0, kModCtrl}, {GLFW_KEY_H, 0, kModCtrl}};

    // The key map and the keyboard rules have to be in place before the first frame runs. With
    // editing set, the click at (50, 18) lands in the search field and drives frame() itself, so
    // the rig leaves the constructor with the field focused.
    explicit FieldAndPlot(bool editing) {
        test::map_glfw_keys();
        install_keyboard_rules();
        if (editing) gui.click(50, 18, [&] { frame(); });  // the field takes the focus
    }
    // The field is submitted before the plot, so within a frame it has handled its typing by the
    // time the plot asks for keys. The plot must therefore be refused because a field is being
    // edited, not because it came first.
    void frame() {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 100));
            ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::SetNextItemWidth(280);
            input_text("##search", nullptr, text);
            if (keep_typing) keep_keyboard_in_window();
            ImGui::End();
            // The plot covers x 0 to 400 and y 120 to 420. The tests use (200, 250) as a point on
            // it and (200, 450) as one 30 pixels below it.
            ImGui::SetNextWindowPos(ImVec2(0, 120));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("plot", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::InvisibleButton("area", ImVec2(380, 280));
            // The keys are claimed for the area before any chord is consumed, and a refused claim
            // skips the loop. Each chord is then tried, so several presses in one frame can raise
            // the count by more than one.
            if (item_under_pointer() && claim_keys_under_pointer(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kChords))
                for (const KeyChord& c : kChords) taken += consume_chord(c);
            ImGui::End();
        });
    }
    // Each key gets one frame pressed and one released. Without the released frame, a key repeated
    // in the list would look held and not pressed anew.
    void type(std::initializer_list<test::TypedKey> keys, int mods = 0) {
        for (const test::TypedKey& k : keys) {
            test::press_typing({k}, mods);
            frame();
            test::release_all();
            frame();
        }
    }
};

TEST(PointerKeys, AFieldBeingEditedTypesEveryKeyAndThePlotUnderThePointerTakesThemOtherwise) {
    const std::initializer_list<test::TypedKey> plot_keys = {{GLFW_KEY_KP_ADD, U'+'}, {GLFW_KEY_MINUS, U'-'}, {GLFW_KEY_H, U'h'}};
    // GLFW_KEY_UNKNOWN: a key GLFW has no code for, typing a character all the same.
    const std::initializer_list<test::TypedKey> other_keys = {{GLFW_KEY_UNKNOWN, U'\u00e9'}, {GLFW_KEY_K, U'k'}};
    // Each row sends keys with a certain focus and pointer position, and says who should get them:
    // the plot through want_taken, the field through want_text, or neither. In the last row
    // neither gets them, since no field has the focus but the window still keeps the keyboard from
    // the plot.
    const struct {
        const char* what;
        bool editing;
        ImVec2 pointer;
        bool keep_typing;
        // An initializer_list only refers to its elements. The rows stay valid because the named
        // lists above live until the test ends.
        std::initializer_list<test::TypedKey> keys;
        int want_taken;
        const char* want_text;
    } cases[] = {
        {"field edited, pointer over the plot", true, {200, 250}, false, plot_keys, 0, "+-h"},
        {"field edited, pointer elsewhere", true, {200, 450}, false, plot_keys, 0, "+-h"},
        {"field edited, keys the plot does not take", true, {200, 250}, false, other_keys, 0, "\u00e9k"},
        {"nothing edited, pointer over the plot", false, {200, 250}, false, plot_keys, 3, ""},
        {"nothing edited, pointer elsewhere", false, {200, 450}, false, plot_keys, 0, ""},
        {"a window keeping the typing for its field", false, {200, 250}, true, plot_keys, 0, ""},
    };
    for (const auto& c : cases) {
        FieldAndPlot rig(c.editing);
        rig.keep_typing = c.keep_typing;
        rig.gui.mouse(c.pointer.x, c.pointer.y);
        // Two frames are needed: ImGui finds the hovered window among those that already exist, so
        // a new rig creates the plot in the first frame and can hover it only from the second.
        rig.frame();
        rig.frame();
        rig.type(c.keys);
        EXPECT_EQ(rig.taken, c.want_taken) << c.what;
        EXPECT_EQ(rig.text, c.want_text) << c.what;
        // ImGui sets WantTextInput while a text field is active. It must equal the starting state,
        // so the keys neither end an edit nor begin one.
        EXPECT_EQ(ImGui::GetIO().WantTextInput, c.editing) << c.what << ": the field keeps the focus it had";
    }
}

TEST(PointerKeys, RenamingWithThePointerOnAPlotLosesNoLetterAndThePlotActsOnceEditingEnds) {
    FieldAndPlot rig(true);
    rig.gui.mouse(200, 250);
    rig.frame();
    // The capital is sent on its own with Shift, because the modifiers apply to a whole type()
    // call.
    rig.type({{GLFW_KEY_R, U'R'}}, kModShift);
    rig.type({{GLFW_KEY_U, U'u'}, {GLFW_KEY_N, U'n'}, {GLFW_KEY_D, U'd'}, {GLFW_KEY_A, U'a'}, {GLFW_KEY_S, U's'},
              {GLFW_KEY_H, U'h'}});
    EXPECT_EQ(rig.text, "Rundash");
    EXPECT_EQ(rig.taken, 0);
    // Several keys in one frame, the plot's among them: all typed, in order.
    test::press_typing({{GLFW_KEY_H, U'h'}, {GLFW_KEY_MINUS, U'-'}, {GLFW_KEY_K, U'k'}});
    // H and minus are both plot keys and K is not. Adding "h-k" to "Rundash" gives "Rundashh-k",
    // so a stolen or reordered key would show in the text.
    rig.frame();
    test::release_all();
    rig.frame();
    EXPECT_EQ(rig.text, "Rundashh-k");
    EXPECT_EQ(rig.taken, 0);
    // Enter ends the edit. The extra frame after it lets the field's release settle before the
    // next key is pressed.
    rig.type({{GLFW_KEY_ENTER, 0}});
    rig.frame();
    // This is the same H that was typed as a letter above. With the focus gone it counts as one
    // plot key and leaves the text alone.
    rig.type({{GLFW_KEY_H, U'h'}});
    EXPECT_EQ(rig.taken, 1) << "no field is edited: the plot under the pointer takes H";
    EXPECT_EQ(rig.text, "Rundashh-k");
}

TEST(PointerKeys, EqualsTypedWithShiftOnQwertzIsTheEqualsKeyAndADeadKeyIsNoKey) {
    test::KeyLayout layout(test::qwertz_key_name);
    // The plot lists both plus and equals. The typed character decides for Shift+0, which counts
    // as equals, while the dead key at the US equals position must not match by its place. A press
    // counts once, hence 1 and never 2.
    const struct {
        const char* what;
        test::TypedKey key;
        int mods;
        int want_taken;
    } cases[] = {
        {"Shift+0 typing =", {GLFW_KEY_0, U'='}, kModShift, 1},
        {"0", {GLFW_KEY_0, U'0'}, 0, 0},
        {"the plus key", {GLFW_KEY_RIGHT_BRACKET, U'+'}, 0, 1},
        {"the dead acute where US has =", {GLFW_KEY_EQUAL, 0}, 0, 0},
        {"Shift with the dead acute (dead grave)", {GLFW_KEY_EQUAL, 0}, kModShift, 0},
        {"a key without a code", {GLFW_KEY_UNKNOWN, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        // A new rig for each row starts the count at zero. The layout is declared outside the loop
        // and so stays in force for all of them.
        FieldAndPlot rig(false);
        rig.gui.mouse(200, 250);
        rig.frame();
        rig.frame();
        rig.type({c.key}, c.mods);
        EXPECT_EQ(rig.taken, c.want_taken) << c.what;
    }
}

// A field being edited while the interface scale and the theme change, as the
// program applies them at the start of each frame, and while a dead key
// composes: every character typed once, the field still being edited.
TEST(PointerKeys, ScaleThemeAndDeadKeysMidEditLoseAndRepeatNothing) {
    test::KeyLayout layout(test::qwertz_key_name);
    // The same settings object is given to the harness and read by the calls in each frame, so a
    // change made between taps takes effect in the next frame, while the field is active.
    Settings settings;
    FrameworkImGui gui(settings);
    test::map_glfw_keys();
    install_keyboard_rules();
    std::string text;
    const auto frame = [&] {
        gui.frame([&] {
            // The zoom shortcuts run before the field is drawn, so Ctrl with plus is consumed
            // before the field could see it. The theme is also applied before any widget, so one
            // frame never mixes two looks.
            handle_zoom_shortcuts(settings);
            apply_theme_if_changed(settings);
            test::in_window([&] {
                ImGui::SetNextItemWidth(280);
                input_text("##nom", nullptr, text);
            });
        });
    };
    const auto tap = [&](std::initializer_list<test::TypedKey> keys, int mods = 0) {
        test::press_typing(keys, mods);
        frame();
        test::release_all();
        frame();
    };
    // The field has to exist before the click that focuses it.
    frame();
    gui.click(50, 18, frame);
    tap({{GLFW_KEY_A, U'a'}});
    tap({{GLFW_KEY_RIGHT_BRACKET, 0}}, kModCtrl);  // Ctrl with "+": 110 %
    EXPECT_FLOAT_EQ(settings.scale, 1.1f);
    tap({{GLFW_KEY_B, U'b'}});
    settings.theme = Theme::Night;
    tap({{GLFW_KEY_C, U'c'}});
    // Scale and theme change together, in the very frame that brings two letters. Rebuilding fonts
    // and style must not drop the letters, swap them or end the edit.
    settings.scale = 2.0f;
    settings.theme = Theme::Oscilloscope;
    tap({{GLFW_KEY_D, U'd'}, {GLFW_KEY_E, U'e'}});
    // The dead acute types nothing; the next key types the composed letter.
    tap({{GLFW_KEY_EQUAL, 0}});
    // The composed letter arrives with the press of E, so this one press must add U+00E9 and no
    // plain "e" beside it.
    tap({{GLFW_KEY_E, U'\u00e9'}});
    // A key without a code, and one that types nothing (a lone modifier).
    tap({{GLFW_KEY_UNKNOWN, U'\u00df'}});
    tap({{GLFW_KEY_LEFT_SHIFT, 0}}, kModShift);
    // Seven characters for seven typed ones. Ctrl with plus, the dead key and the lone Shift add
    // nothing.
    EXPECT_EQ(text, "abcde\u00e9\u00df");
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "still being edited";
    EXPECT_EQ(palette_index(), 2) << "the theme did change";
    // Puts the default theme back, so the one chosen here does not outlast the test.
    install_theme(Settings{});
}

// A text field being edited keeps the keyboard through AltGr, Alt and dead
// keys, and held keys repeat as the desktop repeats them: the keys as GLFW on
// X sends them (test::Keyboard), into a window with a menu bar, a field and a
// plot under the pointer that claims its keys.
// A field edited as a tab is renamed: focused when asked, its text committed
// when it stops being edited; beside it a plot that takes plain letters, the
// minus key, Tab and its curve keys while the pointer rests on it.
struct EditRig {
    FrameworkImGui gui;
    test::Keyboard keys;
    std::string text;
    // Empty means the field has not stopped being edited. That differs from a committed empty
    // string, which an edit started with no text could produce.
    std::optional<std::string> committed;
    // A one-shot request: the next frame that draws the field uses it up.
    bool focus_field = false;
    bool show_field = true;
    int taken = 0;
    // Several of these are letters typed in the tests below, such as o, i and s in "ois", so a key
    // leaking from the field to the plot raises the count.
    static constexpr KeyChord kChords[] = {{GLFW_KEY_C, 0, kModCtrl},     {GLFW_KEY_D, 0, kModCtrl},
                                           {GLFW_KEY_O, 0, kModCtrl},     {GLFW_KEY_I, 0, kModCtrl},
                                           {GLFW_KEY_S, 0, kModCtrl},     {GLFW_KEY_E, 0, kModCtrl},
                                           {GLFW_KEY_MINUS, 0, kModCtrl}, {GLFW_KEY_TAB, 0, kModCtrl}};

    EditRig() {
        test::enable_keyboard_navigation();
        // ImGui's text field moves its caret on End only if that key is mapped. The held-key test
        // relies on it to reach the end of the text.
        ImGui::GetIO().KeyMap[ImGuiKey_End] = GLFW_KEY_END;
        install_keyboard_rules();
        gui.mouse(200, 250);  // over the plot
        frame();
        frame();
    }
    // The old commit is cleared first, so a value seen later belongs to this edit. The first frame
    // asks for the focus and the second lets the field become active, so keys sent afterwards
    // reach it.
    void start_editing(std::string initial) {
        text = std::move(initial);
        committed.reset();
        show_field = focus_field = true;
        frame();
        frame();
    }
    void frame() {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 100));
            ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_MenuBar);
            if (ImGui::BeginMenuBar()) {
                if (ImGui::BeginMenu("File")) {
                    ImGui::MenuItem("Open");
                    ImGui::MenuItem("Quit");
                    ImGui::EndMenu();
                }
                ImGui::EndMenuBar();
            }
            if (show_field) {
                // The request is made once and cleared. Asking in every frame would keep pulling
                // the focus back to the field and hide an edit that ended too soon.
                if (std::exchange(focus_field, false)) ImGui::SetKeyboardFocusHere();
                char buf[256];
                // At most 255 bytes are copied, leaving room for the terminator, which
                // std::string::copy does not write. Longer text would be cut at the first edit.
                const std::size_t n = std::min(text.size(), sizeof buf - 1);
                text.copy(buf, n);
                buf[n] = '\0';
                ImGui::SetNextItemWidth(200);
                if (ImGui::InputText("##name", buf, sizeof buf)) text = buf;
                // This asks about the last item, so it must directly follow the field, and after
                // the line that updates the text so that the final value is committed. It is true
                // however the edit ends, which is how the tests notice one that ended early.
                if (ImGui::IsItemDeactivated()) {
                    committed = text;
                    show_field = false;
                }
            }
            ImGui::End();
            ImGui::SetNextWindowPos(ImVec2(0, 120));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("plot", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::InvisibleButton("area", ImVec2(380, 280));
            if (ImGui::IsItemHovered() &&
                claim_keys_under_pointer(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kChords))
                for (const KeyChord& c : kChords) taken += consume_chord(c);
            ImGui::End();
        });
    }
    void tap(int code, std::u32string_view typed = {}) { keys.tap(code, typed, [&] { frame(); }); }
    // The keyboard moves on to its next frame before the event is added, and frame() then lets
    // ImGui see it. Separate down and up calls allow a modifier to stay held across several taps.
    void down(int code) {
        keys.next_frame();
        keys.down(code);
        frame();
    }
    void up(int code) {
        keys.next_frame();
        keys.up(code);
        frame();
    }
    // Letters and digits as a US key types them (the layouts below keep these).
    void type(std::u32string_view s) {
        for (char32_t c : s) {
            // GLFW's letter and digit codes equal the ASCII capitals and digits. So "c" becomes
            // GLFW_KEY_A + 2, which is GLFW_KEY_C, while "F" passes through unchanged and is sent
            // without a Shift press.
            const int code = c >= U'a' && c <= U'z' ? GLFW_KEY_A + int(c - U'a') : int(c);
            tap(code, std::u32string(1, c));
        }
    }
};

// One step of a sequence: a tap (typing `typed`), or a key going down or up.
struct Step {
    // Type reads only the text, Tap reads the code and the text, and Down and Up read only the
    // code.
    enum Kind { Type, Tap, Down, Up } kind;
    int code = 0;
    std::u32string_view typed = {};
};

TEST(EditKeys, AltGrAltAndDeadKeysNeverEndAnEditNorReachThePlot) {
    using S = Step;
    // A tap without text stands for a press that types nothing, such as a dead key; the composed
    // character comes with a later tap. In the first row C types U+00E7 although C is also a plot
    // key, so both the text and the count are at stake.
    const struct {
        const char* what;
        ui::KeyNameFn layout;
        std::vector<Step> steps;
        const char* want;
    } cases[] = {
        {"QWERTZ: AltGr with the dead cedilla, then c",
         test::qwertz_key_name,
         {{S::Type, 0, U"Fran"}, {S::Down, GLFW_KEY_RIGHT_ALT}, {S::Tap, GLFW_KEY_EQUAL}, {S::Up, GLFW_KEY_RIGHT_ALT},
          {S::Tap, GLFW_KEY_C, U"\u00e7"}, {S::Type, 0, U"ois"}},
         "Fran\u00e7ois"},
        {"a lone AltGr tap", test::qwertz_key_name,
         {{S::Type, 0, U"ab"}, {S::Tap, GLFW_KEY_RIGHT_ALT}, {S::Type, 0, U"cd"}}, "abcd"},
        {"a lone Alt tap", test::us_key_name, {{S::Type, 0, U"ab"}, {S::Tap, GLFW_KEY_LEFT_ALT}, {S::Type, 0, U"cd"}},
         "abcd"},
        {"AZERTY: AltGr+\u00f9 (the dead acute), then e",
         test::azerty_key_name,
         {{S::Type, 0, U"caf"}, {S::Down, GLFW_KEY_RIGHT_ALT}, {S::Tap, GLFW_KEY_APOSTROPHE},
          {S::Up, GLFW_KEY_RIGHT_ALT}, {S::Tap, GLFW_KEY_E, U"\u00e9"}, {S::Type, 0, U"s"}},
         "caf\u00e9s"},
        {"AltGr characters: @ and ~",
         test::qwertz_key_name,
         {{S::Type, 0, U"a"}, {S::Down, GLFW_KEY_RIGHT_ALT}, {S::Tap, GLFW_KEY_Q, U"@"},
          {S::Tap, GLFW_KEY_RIGHT_BRACKET, U"~"}, {S::Up, GLFW_KEY_RIGHT_ALT}, {S::Type, 0, U"b"}},
         "a@~b"},
        {"the dead circumflex, then a space", test::qwertz_key_name,
         {{S::Type, 0, U"a"}, {S::Tap, GLFW_KEY_GRAVE_ACCENT}, {S::Tap, GLFW_KEY_SPACE, U"^"}, {S::Type, 0, U"c"}},
         "a^c"},
        {"a dead key, then a key it does not combine with", test::qwertz_key_name,
         {{S::Type, 0, U"a"}, {S::Tap, GLFW_KEY_EQUAL}, {S::Tap, GLFW_KEY_X, U"\u00b4x"}, {S::Type, 0, U"d"}},
         "a\u00b4xd"},
        {"keys with no printed letter", test::qwertz_key_name,
         {{S::Type, 0, U"a"}, {S::Tap, GLFW_KEY_UNKNOWN}, {S::Tap, GLFW_KEY_F13}, {S::Tap, GLFW_KEY_MENU},
          {S::Type, 0, U"s"}},
         "as"},
    };
    for (const auto& c : cases) {
        test::KeyLayout layout(c.layout);
        EditRig rig;
        rig.start_editing("");
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case S::Type: rig.type(s.typed); break;
            case S::Tap: rig.tap(s.code, s.typed); break;
            case S::Down: rig.down(s.code); break;
            case S::Up: rig.up(s.code); break;
            }
        }
        // This is checked before Enter is sent, since any commit up to this point means that a
        // modifier or dead key ended the edit.
        EXPECT_FALSE(rig.committed) << c.what << ": the edit ended early with \"" << rig.committed.value_or("") << "\"";
        EXPECT_EQ(rig.text, c.want) << c.what;
        EXPECT_EQ(rig.taken, 0) << c.what << ": the plot took keys typed into the field";
        rig.tap(GLFW_KEY_ENTER);
        // The fallback text equals no expected value, so an edit that Enter failed to end cannot
        // pass.
        EXPECT_EQ(rig.committed.value_or("(still editing)"), c.want) << c.what;
        // D is a plot key. Taking it now proves that the zero above came from the edit and not
        // from a plot that never takes anything.
        rig.tap(GLFW_KEY_D, U"d");
        EXPECT_EQ(rig.taken, 1) << c.what << ": once the edit ends, the plot under the pointer takes its keys";
    }
}

TEST(EditKeys, AloneAltStillReachesTheMenuBarWhenNothingIsEdited) {
    EditRig rig;
    rig.show_field = false;
    // The click falls inside the main window, which reaches to (300, 100), and gives it the focus
    // that the Alt key acts on. The pointer then goes back to the plot, so that the plot could
    // take the later Tab.
    rig.gui.click(250, 80, [&] { rig.frame(); });  // the main window has the focus
    rig.gui.mouse(200, 250);
    rig.frame();
    EXPECT_FALSE(keyboard_taken());
    rig.tap(GLFW_KEY_LEFT_ALT);
    EXPECT_EQ(GImGui->NavLayer, ImGuiNavLayer_Menu);
    EXPECT_TRUE(keyboard_taken()) << "the menu bar has the keyboard";
    // Tab is among the plot's chords and the pointer rests on the plot, so only the menu bar's
    // hold on the keyboard keeps the count at zero.
    rig.tap(GLFW_KEY_TAB);
    EXPECT_EQ(rig.taken, 0) << "the plot under the pointer leaves the menu bar its keys";
}

// The desktop's repeat as the X server's defaults pace it: the first repeat
// 0.66 s after the press, then one every 0.04 s. ImGui's own timer would
// repeat after 0.275 s, every 0.05 s.
constexpr double kDelay = 0.66, kInterval = 0.04;

// Holds `code` for `seconds` at 60 frames a second, the desktop's repeats
// arriving in the frames they fall in; `typed` is what each press types.
void hold(EditRig& rig, int code, double seconds, std::u32string_view typed = {}) {
    const double dt = ImGui::GetIO().DeltaTime;
    rig.keys.next_frame();
    rig.keys.down(code, typed);
    rig.frame();
    double next = kDelay;
    // Time advances by ImGui's own frame step, so both clocks agree. Holding for 0.8 s gives
    // repeats at 0.66, 0.70, 0.74 and 0.78 s; with the press that is five actions, and
    // "abcdefghij" shrinks to "abcde".
    for (double t = dt; t < seconds; t += dt) {
        rig.keys.next_frame();
        // The inner loop sends each repeat that has fallen due, so none is lost if a frame lasts
        // longer than the interval.
        for (; next <= t; next += kInterval) rig.keys.repeat(code, typed);
        rig.frame();
    }
    rig.up(code);
}

TEST(EditKeys, HeldKeysRepeatAsTheDesktopDoesAndClipboardShortcutsActOnce) {
    // The 0.3 s and 0.35 s rows lie between ImGui's 0.275 s delay and the desktop's 0.66 s, so
    // they catch ImGui's own timer still running. The 1.5 s rows pass both delays and check that
    // real repeats do not cut or paste again.
    const struct {
        const char* what;
        const char* text;
        const char* clipboard;
        bool select_all;
        int key;
        double seconds;
        const char* want_text;
        const char* want_clipboard;
    } cases[] = {
        {"Backspace held 0.3 s: no repeat yet", "abcdefghij", "", false, GLFW_KEY_BACKSPACE, 0.3, "abcdefghi", ""},
        {"Backspace held 0.8 s: the press and four repeats", "abcdefghij", "", false, GLFW_KEY_BACKSPACE, 0.8,
         "abcde", ""},
        {"Ctrl+X held 0.35 s", "abcdef", "", true, GLFW_KEY_X, 0.35, "", "abcdef"},
        {"Ctrl+X held 1.5 s: cut once, the clipboard kept", "abcdef", "", true, GLFW_KEY_X, 1.5, "", "abcdef"},
        {"Ctrl+V held 1.5 s: pasted once", "ab", "xy", false, GLFW_KEY_V, 1.5, "abxy", "xy"},
        {"Ctrl+C held 1.5 s", "abc", "", true, GLFW_KEY_C, 1.5, "abc", "abc"},
    };
    for (const auto& c : cases) {
        EditRig rig;
        // The clipboard is reached through the ImGui context, so the rig has to exist first.
        ImGui::SetClipboardText(c.clipboard);
        rig.start_editing(c.text);
        // End drops any selection and puts the caret after the text, so Backspace removes the last
        // letter and a paste is appended.
        rig.tap(GLFW_KEY_END);
        const bool ctrl = c.key != GLFW_KEY_BACKSPACE;
        if (ctrl) rig.down(GLFW_KEY_LEFT_CONTROL);
        // Rows with select_all also hold Ctrl, so this tap is Ctrl+A and types no letter.
        if (c.select_all) rig.tap(GLFW_KEY_A);
        hold(rig, c.key, c.seconds);
        if (ctrl) rig.up(GLFW_KEY_LEFT_CONTROL);
        EXPECT_EQ(rig.text, c.want_text) << c.what;
        // The clipboard is compared as well as the text, because a second cut on the emptied field
        // would leave the text right and could still lose what was copied.
        EXPECT_STREQ(ImGui::GetClipboardText(), c.want_clipboard) << c.what;
        EXPECT_FALSE(rig.committed) << c.what << ": still being edited";
    }
}

TEST(EditKeys, AHeldLetterTypesWhatTheDesktopSendsAndNothingMore) {
    EditRig rig;
    rig.start_editing("");
    // 1 s: the press and nine repeats (0.66 … 0.98 s), each typing its letter.
    hold(rig, GLFW_KEY_A, 1.0, U"a");
    EXPECT_EQ(rig.text, std::string(10, 'a'));
    // A key held without the desktop repeating it (repeat switched off) acts once.
    rig.keys.next_frame();
    rig.keys.down(GLFW_KEY_BACKSPACE);
    // 120 frames are two seconds at 60 frames a second, well past both delays. With no repeat
    // events sent, only the press counts and ten letters become nine.
    for (int i = 0; i < 120; ++i) {
        rig.frame();
        rig.keys.next_frame();
    }
    rig.up(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(rig.text, std::string(9, 'a'));
}

TEST(Fonts, ShortcutsNameTheFamilyAtTheExactSize) {
    // The id keeps the fractional size as asked. Rounding to whole pixels belongs to baking, so
    // 10.5 must not turn into 10 or 11 here.
    EXPECT_EQ(mono_font(10.5f), (FontId{10.5f, FontFamily::MonoMedium}));
    EXPECT_EQ(medium_font(12), (FontId{12, FontFamily::Medium}));
    EXPECT_EQ(semibold_font(16), (FontId{16, FontFamily::SemiBold}));
    EXPECT_STREQ(family_name(FontFamily::Proportional), "Geist");
    EXPECT_STREQ(family_name(FontFamily::Monospace), "GeistMono");
    EXPECT_STREQ(family_name(FontFamily::Medium), "Geist-Medium");
    EXPECT_STREQ(family_name(FontFamily::SemiBold), "Geist-SemiBold");
    EXPECT_STREQ(family_name(FontFamily::MonoMedium), "GeistMono-Medium");
}

TEST(Fonts, SizeAskedForIsBakedBeforeTheNextFrameAndAgainAfterAZoom) {
    FrameworkImGui gui;
    const FontId id = mono_font(17.5f);
    EXPECT_FALSE(font_is_baked(id));
    // A size not baked yet must still give a usable font, since a widget may draw with it in the
    // same frame.
    ImFont* meanwhile = font(id);
    EXPECT_NE(meanwhile, nullptr) << "the nearest baked size stands in";
    gui.frame([] {});
    ASSERT_TRUE(font_is_baked(id));
    EXPECT_EQ(font(id)->FontSize, 18.0f);  // 17.5 points, whole pixels
    // font(id) is not called again before the next frame, so the size asked for earlier has to be
    // remembered and baked anew for the new zoom.
    set_zoom(2.0f);
    EXPECT_FALSE(font_is_baked(id));
    gui.frame([] {});
    ASSERT_TRUE(font_is_baked(id));
    // 17.5 times 2 is exactly 35. Doubling the already rounded 18 would give 36, so rounding has
    // to come after scaling.
    EXPECT_EQ(font(id)->FontSize, 35.0f);
    EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, 26.0f) << "the body font follows the zoom";
}

TEST(Fonts, TypographicGlyphsAreThereInEveryFamily) {
    FrameworkImGui gui;
    if (!have_embedded_fonts()) GTEST_SKIP() << "built without the Geist fonts";
    const ImWchar glyphs[] = {0x2014, 0x201C, 0x201D, 0x00AB, 0x00BB, 0x2026, 0x00B7, 0x2192, 0x2191, 0x2193, 0x2212};
    for (FontFamily f : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Medium, FontFamily::SemiBold,
                         FontFamily::MonoMedium}) {
        ImFont* font_ptr = font(FontId{13, f});
        // The lookup without fallback returns null for an absent glyph. The ordinary lookup would
        // return the substitute glyph and hide the gap.
        for (ImWchar c : glyphs) EXPECT_NE(font_ptr->FindGlyphNoFallback(c), nullptr) << family_name(f) << " U+" << std::hex << c;
        EXPECT_NE(font_ptr->FindGlyphNoFallback(kIconSlotGlyph), nullptr);
    }
}

TEST(TempMemory, TypedValuesPerIdentifier) {
    FrameworkImGui gui;
    EXPECT_EQ(temp_get<int>(42), nullptr);
    temp_set(42, 7);
    ASSERT_NE(temp_get<int>(42), nullptr);
    EXPECT_EQ(*temp_get<int>(42), 7);
    // The value is stored with its type, so the same identifier read as a float gives null and not
    // the int's bits reinterpreted.
    EXPECT_EQ(temp_get<float>(42), nullptr) << "another type reads as absent";
    temp_remove(42);
    EXPECT_EQ(temp_get<int>(42), nullptr);
}

TEST(TempMemory, EachContextHasItsOwn) {
    {
        // The inner scope destroys the first context before the second one is made, so a value
        // kept outside the context would still be found under identifier 5.
        FrameworkImGui a;
        temp_set(5, 1);
    }
    FrameworkImGui b;
    EXPECT_EQ(temp_get<int>(5), nullptr);
}

TEST(PaintLocalised, FrenchNumbersAndAnchors) {
    FrameworkImGui gui;
    const Rgba ink{1, 2, 3, 255};
    gui.frame([&] {
        test::in_window([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // Language 0 writes the French form, with a true minus sign and a decimal comma.
            // Language 1 leaves "-12.5" as it is.
            set_language(0);
            const FontId f{13, FontFamily::Proportional};
            Response fr = paint_localised_str(dl, {}, "-12.5", f, ink, ImVec2(100, 100));
            const float fr_w = fr.max.x - fr.min.x;
            ImFont* fnt = font(f);
            // The literal is split in two because a hex escape takes in every hex digit that
            // follows, so "\x92" written together with "12" would be read as one escape.
            const std::string expected = "\xE2\x88\x92" "12,5";
            EXPECT_FLOAT_EQ(fr_w, fnt->CalcTextSizeA(font_px(f), FLT_MAX, 0, expected.c_str()).x);
            EXPECT_EQ(fr.min.x, 100);
            set_language(1);
            // With End across and Center down, the point (100, 100) is the right edge and the
            // vertical middle of the text. The default anchors above put the left edge at 100.
            Response en = paint_localised_text(dl, {Align::End, Align::Center}, "-12.5", f, ink, ImVec2(100, 100));
            EXPECT_FLOAT_EQ(en.max.x, 100);
            EXPECT_FLOAT_EQ((en.min.y + en.max.y) / 2, 100);
            EXPECT_FLOAT_EQ(en.max.x - en.min.x, fnt->CalcTextSizeA(font_px(f), FLT_MAX, 0, "-12.5").x);
            // Sets the language back to 0, so the change made here does not carry over to other
            // tests.
            set_language(0);
        });
    });
}

TEST(Frame, FillIsDrawnBehindTheContentsAndCoversTheMargins) {
    FrameworkImGui gui;
    const Rgba fill{200, 10, 10, 255};
    Response r;
    ImVec2 text_min;
    gui.frame([&] {
        test::in_window([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // Marks where the frame's own indices will begin. Triangles are drawn in index order,
            // so the first one added after this point lies at the back and must have the fill
            // colour.
            const int first_idx = dl->IdxBuffer.Size;
            Frame frame(FrameStyle{6, 6, 3, 3, 4, fill, {}, 0});
            ImGui::TextUnformatted("contenu");
            // This has to be read right after the text, while it is still the last item; ending
            // the frame may replace it.
            text_min = ImGui::GetItemRectMin();
            // The fill can only be sized once the contents are known, yet it must be drawn beneath
            // them, so its place in the draw order is what the check below follows through the
            // index buffer.
            r = frame.end();
            // The fill's vertices come first in the merged list.
            EXPECT_EQ(dl->VtxBuffer[dl->IdxBuffer[first_idx]].col, to_imgui(fill));
        });
    });
    // The returned rectangle includes the margins given in the style: the text starts 6 pixels in
    // from its left edge and 3 down from its top.
    EXPECT_FLOAT_EQ(text_min.x - r.min.x, 6);
    EXPECT_FLOAT_EQ(text_min.y - r.min.y, 3);
}

} // namespace
} // namespace vorn::ui
