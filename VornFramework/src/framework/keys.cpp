#include "framework/keys.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <utility>

#include "framework/context_data.h"

namespace vorn::ui {
namespace {

std::atomic<KeyNameFn> g_key_name{nullptr};

// The one code point of a UTF-8 text, or 0 when the text is empty, holds more
// than one character or is not UTF-8.
char32_t single_char(const char* s) {
    if (!s || !*s) return 0;
    unsigned int cp = 0;
    const size_t n = std::strlen(s);
    const int len = ImTextCharFromUtf8(&cp, s, s + n);
    if (len <= 0 || size_t(len) != n || cp == IM_UNICODE_CODEPOINT_INVALID || cp == 0) return 0;
    return char32_t(cp);
}

// Keypad keys print the same characters on every layout.
int keypad_key(int code) {
    if (code >= GLFW_KEY_KP_0 && code <= GLFW_KEY_KP_9) return GLFW_KEY_0 + (code - GLFW_KEY_KP_0);
    switch (code) {
    case GLFW_KEY_KP_DECIMAL: return GLFW_KEY_PERIOD;
    case GLFW_KEY_KP_DIVIDE: return GLFW_KEY_SLASH;
    case GLFW_KEY_KP_MULTIPLY: return kKeyChar + '*';
    case GLFW_KEY_KP_SUBTRACT: return GLFW_KEY_MINUS;
    case GLFW_KEY_KP_ADD: return kKeyPlus;
    case GLFW_KEY_KP_EQUAL: return GLFW_KEY_EQUAL;
    default: return 0;
    }
}

// The characters whose GLFW code is their ASCII value (the printable keys of
// a US keyboard, unshifted).
bool has_glfw_code(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || std::strchr("',-./;=[\\]`", int(c));
}

// The logical key of a printed character: a letter its GLFW letter code, the
// US unshifted characters their own code, any other kKeyChar + its code point.
int key_of_char(char32_t c) {
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    if (has_glfw_code(c)) return int(c);
    return kKeyChar + int(c);
}

// Whether the layout names its keys at all: some letter key prints a letter.
// Without that (no keyboard extension on the display) a key that names no
// character tells nothing about the key.
bool layout_names_letters(KeyNameFn name) {
    for (int code = GLFW_KEY_A; code <= GLFW_KEY_Z; ++code)
        if (single_char(name(code, 0))) return true;
    return false;
}

// A character the press typed answers for it too: the layout's key name is
// its unshifted character, and a shortcut printed "=" is typed with Shift+0
// on a German keyboard.
bool answers_to(const KeyEvent& e, int key) {
    if (e.key == key) return true;
    return std::any_of(e.typed.begin(), e.typed.end(), [&](char32_t c) { return key_of_char(c) == key; });
}

// Characters the press typed leave this frame's input queue with it, so that
// a text field drawn later in the frame does not type them.
void drop_typed(const std::u32string& typed) {
    ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
    for (char32_t c : typed) {
        // As ImGui stores it: code points it cannot hold are the invalid one.
        const ImWchar w = c <= IM_UNICODE_CODEPOINT_MAX ? ImWchar(c) : ImWchar(IM_UNICODE_CODEPOINT_INVALID);
        for (int i = 0; i < queue.Size; ++i) {
            if (queue[i] != w) continue;
            queue.erase(queue.Data + i);
            break;
        }
    }
}

// Before NewFrame this alone keeps the press from ImGui, navigation included.
void hide_key_state(const KeyEvent& e) {
    drop_typed(e.typed);
    ImGuiIO& io = ImGui::GetIO();
    if (e.code >= 0 && e.code < IM_ARRAYSIZE(io.KeysDown)) {
        // ImGui reads presses from these two; the key stays hidden until
        // it is released, since GLFW sends no new press before that.
        io.KeysDown[e.code] = false;
        io.KeysDownDuration[e.code] = -1.0f;
    }
}

void hide_from_imgui(const KeyEvent& e) {
    const int code = e.code;
    hide_key_state(e);
    // Keyboard navigation read the press when the frame began: a key a
    // shortcut owns must not also move the focus or press the focused widget,
    // and the Alt of a chord must not put the focus on the menu bar when it
    // is released.
    ImGuiContext& g = *GImGui;
    g.NavWindowingToggleLayer = false;
    switch (code) {
    case GLFW_KEY_LEFT:
    case GLFW_KEY_RIGHT:
    case GLFW_KEY_UP:
    case GLFW_KEY_DOWN:
    case GLFW_KEY_TAB:
    case GLFW_KEY_PAGE_UP:
    case GLFW_KEY_PAGE_DOWN:
    case GLFW_KEY_HOME:
    case GLFW_KEY_END: ImGui::NavMoveRequestCancel(); break;
    case GLFW_KEY_SPACE:
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
        g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavActivateInputId = 0;
        break;
    default: break;
    }
}

constexpr int kChordMods = kModCtrl | kModShift | kModAlt;

// A press no handler has taken and none is barred from.
bool open_press(const KeyEvent& e) { return e.pressed && !e.consumed && !e.kept_for_window; }

bool chord_matches(const KeyEvent& e, int mods) {
    return open_press(e) && (e.mods & kChordMods) == (mods & kChordMods);
}

bool fits(const KeyEvent& e, const KeyChord& c) {
    return open_press(e) && answers_to(e, c.key) && (e.mods & c.held) == c.held && (e.mods & c.not_held) == 0;
}

bool is_plain_escape(const KeyEvent& e) {
    return e.pressed && !e.consumed && answers_to(e, GLFW_KEY_ESCAPE) && (e.mods & kChordMods) == 0;
}

// A text field (or a number typed into a slider) is being edited: it takes
// every key, and no plot claims one, whatever the pointer rests on. Before
// NewFrame this is what the last frame's fields asked for; during a frame,
// also what a field drawn earlier in it asks for.
bool text_being_edited() {
    const ImGuiContext& g = *GImGui;
    return g.WantTextInputNextFrame == 1 || g.IO.WantTextInput;
}

// A window kept the keyboard (keep_keyboard_in_window) in this frame or the
// last; before NewFrame, FrameCount is still the last frame's.
bool window_keeps_keyboard() {
    const ImGuiContext& g = *GImGui;
    return context_data().typing_frame >= (g.WithinFrameScope ? g.FrameCount - 1 : g.FrameCount);
}

// A widget reads the keys itself: a field being edited, an open menu or
// other popup, or the menu bar focused (after Alt, or Tab onto a title-bar
// button), whose arrows walk the menus.
bool widget_has_keyboard() {
    const ImGuiContext& g = *GImGui;
    if (text_being_edited() || g.OpenPopupStack.Size > 0) return true;
    return g.NavWindow && g.NavLayer == ImGuiNavLayer_Menu && !g.NavDisableHighlight;
}

// The keyboard focus is on the title bar of `root`'s window (Alt puts it on
// its close button), now or when the frame began. The title bar's only
// control answers to Enter and Space; Escape is the window's.
bool title_bar_has_keyboard(ImGuiID root) {
    const ImGuiContext& g = *GImGui;
    const ContextData& d = context_data();
    if (g.OpenPopupStack.Size > 0 || text_being_edited()) return false;
    if (g.WithinFrameScope && d.title_bar_frame == g.FrameCount && d.title_bar_window == root) return true;
    return g.NavWindow && g.NavWindow->RootWindow->ID == root && g.NavLayer == ImGuiNavLayer_Menu &&
           !(g.NavWindow->Flags & ImGuiWindowFlags_MenuBar);
}

// During a frame: a widget had the keyboard when the frame began.
bool widget_had_keyboard_at_start() {
    const ImGuiContext& g = *GImGui;
    return g.WithinFrameScope && context_data().widget_keys_frame == g.FrameCount;
}

} // namespace

void set_key_name_function(KeyNameFn fn) { g_key_name.store(fn); }

int logical_key(int code, int scancode) {
    if (const int k = keypad_key(code)) return k;
    const bool printable = code >= GLFW_KEY_APOSTROPHE && code <= GLFW_KEY_WORLD_2;
    const KeyNameFn name = g_key_name.load();
    if (!printable || !name) return code;
    const char32_t c = single_char(name(code, scancode));
    // A dead key (German "´" where US has "=") prints nothing of its own: it
    // must not act as the US key at its place.
    if (c == 0) return layout_names_letters(name) ? kKeyNone : code;
    // AZERTY and its kin print letters on the digit row and the digits with
    // Shift: the key still answers to its digit ("Ctrl 0" is Ctrl with "à").
    if (code >= GLFW_KEY_0 && code <= GLFW_KEY_9 && c >= 0x80) return code;
    return key_of_char(c);
}

void push_key_event(int code, int mods, bool pressed, int scancode) {
    KeyEvent e;
    e.key = logical_key(code, scancode);
    e.mods = mods;
    e.pressed = pressed;
    e.code = code;
    context_data().key_events.push_back(std::move(e));
}

void push_key_repeat(int code, int mods, int scancode) {
    push_key_event(code, mods, true, scancode);
    context_data().key_events.back().repeat = true;
}

void push_typed_char(unsigned int codepoint) {
    std::vector<KeyEvent>& events = context_data().key_events;
    // A character without a press before it (an input method) belongs to no key.
    if (codepoint == 0 || events.empty() || !events.back().pressed) return;
    events.back().typed.push_back(char32_t(codepoint));
}

void clear_key_events() { context_data().key_events.clear(); }

const std::vector<KeyEvent>& key_events() { return context_data().key_events; }

namespace {
// The first unconsumed press that `is` the wanted key, with exactly `mods`
// among Ctrl, Shift and Alt.
template <class Is>
bool consume_first(int mods, Is is) {
    for (KeyEvent& e : context_data().key_events) {
        if (!is(e) || !chord_matches(e, mods)) continue;
        e.consumed = true;
        hide_from_imgui(e);
        return true;
    }
    return false;
}
} // namespace

bool consume_key(int mods, int key) {
    return consume_first(mods, [key](const KeyEvent& e) { return answers_to(e, key); });
}

bool consume_physical_key(int mods, int code) {
    return consume_first(mods, [code](const KeyEvent& e) { return e.code == code; });
}

bool consume_chord(const KeyChord& chord) {
    bool found = false;
    for (KeyEvent& e : context_data().key_events) {
        if (!fits(e, chord)) continue;
        e.consumed = true;
        found = true;
        hide_from_imgui(e);
    }
    return found;
}

bool consume_presses(int key, bool ctrl) {
    return consume_chord({key, ctrl ? kModCtrl : 0, ctrl ? 0 : kModCtrl});
}

bool claim_keys_under_pointer(ImVec2 min, ImVec2 max, std::span<const KeyChord> chords) {
    ContextData& d = context_data();
    const ImGuiContext& g = *GImGui;
    if (keyboard_taken()) return false;
    d.claim_window = g.CurrentWindow ? g.CurrentWindow->ID : 0;
    d.claim_min = min;
    d.claim_max = max;
    d.claim_chords.assign(chords.begin(), chords.end());
    d.claim_frame = g.FrameCount;
    return true;
}

void keep_keyboard_in_window() { context_data().typing_frame = GImGui->FrameCount; }

bool keyboard_taken() {
    return widget_has_keyboard() || window_keeps_keyboard() || widget_had_keyboard_at_start();
}

namespace {

bool take_window_escape(bool even_while_typing) {
    ImGuiContext& g = *GImGui;
    if (!g.CurrentWindow || !ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) return false;
    ContextData& d = context_data();
    d.escape_window = g.CurrentWindow->RootWindow->ID;
    d.escape_frame = g.FrameCount;
    // The window's own title-bar buttons (its close button reached by Tab or
    // Alt) sit on the menu layer too, but leave Escape to the window. ImGui
    // has already taken the focus back from the title bar on that Escape
    // when the window is drawn: where it was as the frame began counts.
    const bool own_title_bar = title_bar_has_keyboard(g.CurrentWindow->RootWindow->ID);
    if (even_while_typing) {
        if (g.OpenPopupStack.Size > 0) return false;
    } else if (!own_title_bar && (widget_has_keyboard() || widget_had_keyboard_at_start())) {
        return false;
    }
    for (KeyEvent& e : d.key_events) {
        if (!is_plain_escape(e)) continue;
        e.consumed = true;
        hide_from_imgui(e);
        return true;
    }
    return false;
}

} // namespace

bool escape_closes_window() { return take_window_escape(false); }

bool escape_closes_prompt() { return take_window_escape(true); }

void revert_field_on_escape(ImGuiID field) {
    ContextData& d = context_data();
    d.reverting_field = field;
    d.reverting_frame = GImGui->FrameCount;
}

void continue_tabbing_from_focus() {
    ImGuiContext& g = *GImGui;
    if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) && g.NavTabbingDir == 0 && g.NavId != 0 &&
        !g.NavDisableHighlight)
        g.NavTabbingDir = +1;
}

void map_text_shortcuts() {
    if (context_data().key_events.empty()) return;
    static constexpr struct {
        ImGuiKey imgui;
        int letter;
    } kShortcuts[] = {{ImGuiKey_A, GLFW_KEY_A}, {ImGuiKey_C, GLFW_KEY_C}, {ImGuiKey_V, GLFW_KEY_V},
                      {ImGuiKey_X, GLFW_KEY_X}, {ImGuiKey_Y, GLFW_KEY_Y}, {ImGuiKey_Z, GLFW_KEY_Z}};
    int found[std::size(kShortcuts)] = {};
    // The printable keys of every keyboard (GLFW reports an error for a
    // code the keyboard lacks): letters print on these, whatever the layout.
    auto look = [&](int code) {
        const int k = logical_key(code, 0);
        for (std::size_t i = 0; i < std::size(kShortcuts); ++i)
            if (!found[i] && k == kShortcuts[i].letter) found[i] = code;
    };
    for (int code : {GLFW_KEY_APOSTROPHE, GLFW_KEY_SEMICOLON, GLFW_KEY_EQUAL, GLFW_KEY_GRAVE_ACCENT}) look(code);
    for (int code = GLFW_KEY_COMMA; code <= GLFW_KEY_9; ++code) look(code);
    for (int code = GLFW_KEY_A; code <= GLFW_KEY_RIGHT_BRACKET; ++code) look(code);
    ImGuiIO& io = ImGui::GetIO();
    for (std::size_t i = 0; i < std::size(kShortcuts); ++i)
        io.KeyMap[kShortcuts[i].imgui] = found[i] ? found[i] : kShortcuts[i].letter;
}

namespace {

// Before NewFrame: presses fitting last frame's claim are hidden from ImGui
// while the pointer is still over the claimed area of the window it hovered;
// the plot consumes them when it draws.
void hold_claimed_keys() {
    ContextData& d = context_data();
    const ImGuiContext& g = *GImGui;  // FrameCount and HoveredWindow still of the last frame
    const bool fresh = d.claim_frame == g.FrameCount;
    d.claim_frame = -1;
    if (!fresh || keyboard_taken()) return;
    if (!g.HoveredWindow || g.HoveredWindow->ID != d.claim_window) return;
    if (!ImRect(d.claim_min, d.claim_max).Contains(g.IO.MousePos)) return;
    for (const KeyEvent& e : d.key_events)
        if (std::any_of(d.claim_chords.begin(), d.claim_chords.end(), [&](const KeyChord& c) { return fits(e, c); }))
            hide_key_state(e);
}

// ImGui presses the focused button, check box or menu entry with Space only;
// Enter does the same here, while the focus frame is shown and no item is
// being edited (a text field takes its own Enter).
void enter_presses_focused_item() {
    ImGuiContext& g = *GImGui;
    const ImGuiIO& io = g.IO;
    if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) || io.KeyCtrl || io.KeyAlt) return;
    const bool enter = ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter], false) ||
                       ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter], false);
    if (!enter || g.NavId == 0 || !g.NavWindow || g.NavDisableHighlight || g.ActiveId != 0 || g.NavActivateId != 0)
        return;
    if (g.NavWindow->Flags & ImGuiWindowFlags_NoNavInputs) return;
    g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavId;
}

// ImGui moves the focus to the menu bar when Alt is pressed and released
// alone, and takes it from the item being edited. It lets typed characters
// cancel that, but AltGr with a dead key types none, and neither does a lone
// Alt or AltGr tap: the edit ended and the next letters went elsewhere. While
// a text field is being edited, Alt stays with it.
void keep_alt_with_the_field() {
    if (text_being_edited()) GImGui->NavWindowingToggleLayer = false;
}

// Shortcuts that change the text or the clipboard: once per press, however
// long the keys are held (a second cut empties the clipboard).
bool acts_once_per_press(const KeyEvent& e) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = e.mods & kModCtrl, shift = e.mods & kModShift;
    const auto is = [&](ImGuiKey k) { return e.code == io.KeyMap[k]; };
    return (ctrl && (is(ImGuiKey_X) || is(ImGuiKey_C) || is(ImGuiKey_V) || is(ImGuiKey_A))) ||
           (shift && is(ImGuiKey_Delete)) || ((shift || ctrl) && is(ImGuiKey_Insert));
}

// ImGui repeats a held key on its own timer (a quarter of a second here),
// sooner than the desktop. A held key waits at the end of ImGui's delay, and
// is pushed just past it in a frame where the desktop sent a repeat: ImGui's
// widgets then see exactly the desktop's repeats.
void repeat_keys_as_the_desktop_does() {
    ImGuiIO& io = ImGui::GetIO();
    for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k)
        if (io.KeysDown[k] && io.KeysDownDuration[k] > io.KeyRepeatDelay) io.KeysDownDuration[k] = io.KeyRepeatDelay;
    for (const KeyEvent& e : context_data().key_events) {
        if (!e.repeat || e.consumed || e.code < 0 || e.code >= IM_ARRAYSIZE(io.KeysDown)) continue;
        if (!io.KeysDown[e.code] || io.KeysDownDuration[e.code] <= 0.0f || acts_once_per_press(e)) continue;
        // Past the delay within this frame's step: one repeat for IsKeyPressed().
        io.KeysDownDuration[e.code] = io.KeyRepeatDelay + io.DeltaTime * 0.5f;
    }
}

// A click in a list that holds no control (the about box's licences) gives
// the keyboard focus to the list itself, and this ImGui's Tab then searches
// only inside it: it stayed there. Before the frame reads a Tab, the focus
// goes back to the list's place among its window's controls, from which Tab
// moves on to the next one.
void tab_out_of_lists_without_controls() {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* list = g.NavWindow;
    if (!list || !list->ParentWindow || !(list->Flags & ImGuiWindowFlags_ChildWindow) ||
        (list->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu | ImGuiWindowFlags_NavFlattened)) ||
        list->DC.NavLayersActiveMask != 0 || g.IO.KeyCtrl)
        return;
    const int tab = g.IO.KeyMap[ImGuiKey_Tab];
    if (tab < 0 || tab >= IM_ARRAYSIZE(g.IO.KeysDown) || !g.IO.KeysDown[tab] || g.IO.KeysDownDuration[tab] >= 0.0f)
        return;
    ImGuiWindow* parent = list->ParentWindow;
    ImGui::FocusWindow(parent);
    ImGui::SetNavID(list->ChildId, ImGuiNavLayer_Main, 0, ImGui::WindowRectAbsToRel(parent, list->Rect()));
    // As if reached by Tab: the next Tab moves on from the list, not from
    // the window's first control as after a click.
    g.NavDisableHighlight = false;
}

// Who owns this frame's presses is decided as it begins: a widget that has
// the keyboard now keeps them even if it lets go of it during the frame.
void note_widget_keyboard() {
    const ImGuiContext& g = *GImGui;  // FrameCount still the last frame's
    ContextData& d = context_data();
    // Menus and popups only: a field whose edit ends gives the keys back at once.
    const bool menu_layer = g.NavWindow && g.NavLayer == ImGuiNavLayer_Menu && !g.NavDisableHighlight;
    const bool menu = g.OpenPopupStack.Size > 0 || menu_layer;
    d.widget_keys_frame = menu ? g.FrameCount + 1 : -1;
    const bool title_bar = menu_layer && !(g.NavWindow->Flags & ImGuiWindowFlags_MenuBar);
    d.title_bar_window = title_bar ? g.NavWindow->RootWindow->ID : 0;
    d.title_bar_frame = title_bar ? g.FrameCount + 1 : -2;
}

// ImGui's Escape in a field being edited puts back the text the field held
// when the edit began: what was typed is lost. Here Escape ends the edit and
// the text stays, as leaving the field would: ImGui's copy of the old text
// becomes the text as it stands, unless the field asked for the old one.
void keep_typed_text_on_escape() {
    ImGuiContext& g = *GImGui;  // FrameCount still the last frame's
    ImGuiInputTextState& st = g.InputTextState;
    if (g.ActiveId == 0 || st.ID != g.ActiveId || st.TextW.Size == 0) return;
    const ContextData& d = context_data();
    if (d.reverting_field == st.ID && d.reverting_frame == g.FrameCount) return;
    if (std::none_of(d.key_events.begin(), d.key_events.end(), is_plain_escape)) return;
    const ImWchar* text = st.TextW.Data;
    const int bytes = ImTextCountUtf8BytesFromStr(text, text + st.CurLenW);
    st.InitialTextA.resize(bytes + 1);
    ImTextStrToUtf8(st.InitialTextA.Data, st.InitialTextA.Size, text, text + st.CurLenW);
}

// ImGui moves the focus with the up and down arrows (and the page keys) out
// of a one-line text field, which ends the edit: the letters typed next went
// to the program's shortcuts. The field being edited keeps them; one that
// filters a list reads them itself to move in the list.
void keep_arrows_with_the_field() {
    ImGuiContext& g = *GImGui;
    if (g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId) return;
    g.ActiveIdUsingNavDirMask |= (1u << ImGuiDir_Up) | (1u << ImGuiDir_Down);
    g.ActiveIdUsingKeyInputMask |= (ImU64(1) << ImGuiKey_PageUp) | (ImU64(1) << ImGuiKey_PageDown);
}

// A window that closes on Escape and had the focus in the last frame still
// has it: its Escape is kept from the other handlers (a plot under the
// pointer, drawn before it, would take it), unless a widget uses the key.
void keep_escape_for_its_window() {
    const ContextData& d = context_data();
    const ImGuiContext& g = *GImGui;
    if (d.escape_frame != g.FrameCount || !g.NavWindow || g.NavWindow->RootWindow->ID != d.escape_window) return;
    if (widget_has_keyboard() && !title_bar_has_keyboard(d.escape_window)) return;
    for (KeyEvent& e : context_data().key_events)
        if (is_plain_escape(e)) e.kept_for_window = true;
}

void before_new_frame(ImGuiContext*, ImGuiContextHook*) {
    map_text_shortcuts();
    note_widget_keyboard();
    keep_typed_text_on_escape();
    keep_escape_for_its_window();
    keep_arrows_with_the_field();
    hold_claimed_keys();
    keep_alt_with_the_field();
    tab_out_of_lists_without_controls();
}

void after_new_frame(ImGuiContext*, ImGuiContextHook*) {
    repeat_keys_as_the_desktop_does();
    continue_tabbing_from_focus();
    enter_presses_focused_item();
    // This ImGui stops Tab only on items marked as taking input: so marked,
    // its own buttons, check boxes, submenu entries and title-bar buttons
    // are reached too. Such an item reached by Tab is asked for text input,
    // which all but text fields ignore.
    ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
    context_data().inputable_pushed = true;
}

// ImGui draws no focus frame on a window's close button: it gets the one
// every other item shows, round the place the navigation keeps for it.
void frame_focused_close_button() {
    const ImGuiContext& g = *GImGui;
    ImGuiWindow* w = g.NavWindow;
    if (!w || g.NavId == 0 || g.NavDisableHighlight || !w->Active || w->Hidden) return;
    // The identifier ImGui gives the button: "#CLOSE" under the window's own.
    if (g.NavId != ImHashStr("#CLOSE", 0, w->ID)) return;
    if (w->NavRectRel[g.NavLayer].IsInverted()) return;
    const ImRect bb = ImGui::WindowRectRelToAbs(w, w->NavRectRel[g.NavLayer]);
    // A 2-pixel line as ImGui frames a focused item, but inside the button:
    // it sits in the window's corner, where a frame outside would be cut.
    constexpr float kThickness = 2.0f, kInset = 1.0f + kThickness / 2;
    const ImVec2 min(bb.Min.x + kInset, bb.Min.y + kInset), max(bb.Max.x - kInset, bb.Max.y - kInset);
    ImDrawList* dl = w->DrawList;
    dl->PushClipRect(w->OuterRectClipped.Min, w->OuterRectClipped.Max, false);
    dl->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_NavHighlight), g.Style.FrameRounding, 0, kThickness);
    dl->PopClipRect();
}

void before_end_frame(ImGuiContext*, ImGuiContextHook*) {
    ImGuiContext& g = *GImGui;
    if (std::exchange(context_data().inputable_pushed, false)) ImGui::PopItemFlag();
    frame_focused_close_button();
    // Tab landed on an item that took no text input: show the focus frame,
    // which Space and Enter need, although the pointer was used last.
    if (g.NavActivateInputId != 0 && g.NavActivateInputId == g.NavId && g.ActiveId != g.NavId)
        g.NavDisableHighlight = false;
}

} // namespace

void install_keyboard_rules() {
    ContextData& d = context_data();
    if (d.keyboard_rules) return;
    d.keyboard_rules = true;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePre;
    hook.Callback = before_new_frame;
    ImGui::AddContextHook(GImGui, &hook);
    hook.Type = ImGuiContextHookType_NewFramePost;
    hook.Callback = after_new_frame;
    ImGui::AddContextHook(GImGui, &hook);
    hook.Type = ImGuiContextHookType_EndFramePre;
    hook.Callback = before_end_frame;
    ImGui::AddContextHook(GImGui, &hook);
}

} // namespace vorn::ui
