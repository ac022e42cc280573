#pragma once
// Three keyboard layouts as GLFW's key-name function reports them: the
// character each physical key (a GLFW code, named after its US position)
// prints without modifiers; null for keys with none and for dead keys.
#include <GLFW/glfw3.h>

#include <array>
#include <string>

#include "framework/keys.h"

namespace vorn::test {

struct LayoutKey {
    int code;
    const char* name;
};

// The US printable keys, each printing its own lower-case character.
inline const char* us_key_name(int code, int) {
    static const std::array<std::string, 128> names = [] {
        std::array<std::string, 128> n;
        for (int c = GLFW_KEY_APOSTROPHE; c <= GLFW_KEY_GRAVE_ACCENT; ++c)
            n[size_t(c)] = std::string(1, char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        return n;
    }();
    return code >= 0 && code < 128 && !names[size_t(code)].empty() ? names[size_t(code)].c_str() : nullptr;
}

template <size_t N>
const char* layout_key_name(const LayoutKey (&diff)[N], int code) {
    for (const LayoutKey& k : diff)
        if (k.code == code) return k.name;
    return us_key_name(code, 0);
}

// French AZERTY: letters moved, the digit row printing & é " ' ( - è _ ç à.
inline const char* azerty_key_name(int code, int) {
    static const LayoutKey diff[] = {
        {GLFW_KEY_Q, "a"}, {GLFW_KEY_A, "q"}, {GLFW_KEY_W, "z"}, {GLFW_KEY_Z, "w"},
        {GLFW_KEY_SEMICOLON, "m"}, {GLFW_KEY_M, ","}, {GLFW_KEY_COMMA, ";"}, {GLFW_KEY_PERIOD, ":"},
        {GLFW_KEY_SLASH, "!"}, {GLFW_KEY_APOSTROPHE, "\xC3\xB9"}, {GLFW_KEY_LEFT_BRACKET, nullptr},
        {GLFW_KEY_RIGHT_BRACKET, "$"}, {GLFW_KEY_BACKSLASH, "*"}, {GLFW_KEY_GRAVE_ACCENT, "\xC2\xB2"},
        {GLFW_KEY_1, "&"}, {GLFW_KEY_2, "\xC3\xA9"}, {GLFW_KEY_3, "\""}, {GLFW_KEY_4, "'"},
        {GLFW_KEY_5, "("}, {GLFW_KEY_6, "-"}, {GLFW_KEY_7, "\xC3\xA8"}, {GLFW_KEY_8, "_"},
        {GLFW_KEY_9, "\xC3\xA7"}, {GLFW_KEY_0, "\xC3\xA0"}, {GLFW_KEY_MINUS, ")"}, {GLFW_KEY_EQUAL, "="},
    };
    return layout_key_name(diff, code);
}

// German QWERTZ: Y and Z swapped, "+" beside Ü, "-" where US has "/".
inline const char* qwertz_key_name(int code, int) {
    static const LayoutKey diff[] = {
        {GLFW_KEY_Y, "z"}, {GLFW_KEY_Z, "y"}, {GLFW_KEY_LEFT_BRACKET, "\xC3\xBC"}, {GLFW_KEY_RIGHT_BRACKET, "+"},
        {GLFW_KEY_SEMICOLON, "\xC3\xB6"}, {GLFW_KEY_APOSTROPHE, "\xC3\xA4"}, {GLFW_KEY_GRAVE_ACCENT, nullptr},
        {GLFW_KEY_BACKSLASH, "#"}, {GLFW_KEY_MINUS, "\xC3\x9F"}, {GLFW_KEY_EQUAL, nullptr}, {GLFW_KEY_SLASH, "-"},
    };
    return layout_key_name(diff, code);
}

// Installs a layout for the lifetime of the object; none known afterwards.
class KeyLayout {
public:
    explicit KeyLayout(ui::KeyNameFn fn) { ui::set_key_name_function(fn); }
    ~KeyLayout() { ui::set_key_name_function(nullptr); }
    KeyLayout(const KeyLayout&) = delete;
    KeyLayout& operator=(const KeyLayout&) = delete;
};

} // namespace vorn::test
