#pragma once
// Text entry: the search-style field with its magnifier and clear button, the
// labelled number field of settings panels, and an ImGui text edit bound to a
// std::string.
#include <imgui.h>

#include <concepts>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "framework/widgets.h"

namespace vorn::ui {

// ImGui's single-line edit (with a hint when `hint` is not null) on a
// std::string that grows as the user types. True when the text changed.
bool input_text(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0);

// The search field: icon "search", the edit, and an "x" that empties the text
// while it holds any. Returns the edit's response (the clearing itself is not
// reported as a change: compare the text to notice it).
Response input_field(std::string& text, const char* hint);

// What a number field shows when it is not being edited: six decimals with a
// point in both languages, trailing zeros and point dropped; "0" for a value
// that is not finite.
std::string format_number_for_input(double value);

namespace detail {

// Pushes the parts of a field key onto ImGui's identifier stack; returns how
// many were pushed.
inline int push_key_part(std::string_view s) {
    ImGui::PushID(s.data(), s.data() + s.size());
    return 1;
}
inline int push_key_part(const char* s) { return push_key_part(std::string_view(s)); }
inline int push_key_part(const std::string& s) { return push_key_part(std::string_view(s)); }
template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
int push_key_part(T v) {
    const char* bytes = reinterpret_cast<const char*>(&v);
    ImGui::PushID(bytes, bytes + sizeof v);
    return 1;
}
template <class... T>
int push_key_part(const std::tuple<T...>& t) {
    return std::apply([](const auto&... part) { return (0 + ... + push_key_part(part)); }, t);
}
template <class A, class B>
int push_key_part(const std::pair<A, B>& p) {
    return push_key_part(p.first) + push_key_part(p.second);
}

// The field under the identifier already pushed by show_num_input.
bool num_input_row(std::string_view label, double& value);

} // namespace detail

// A label and a 76-point number field editing `value`. The typed text is kept
// as typed while the field has the focus; leaving the field commits it
// through parse_decimal_input, or reverts when it is not a number. True on the
// frame the value changed. `key` tells fields of one area apart: a text, a
// number, or a tuple or pair of those.
template <class Key>
bool show_num_input(const Key& key, std::string_view label, double& value) {
    ImGui::PushID("num_input");
    const int pushed = detail::push_key_part(key);
    const bool changed = detail::num_input_row(label, value);
    for (int i = 0; i < pushed + 1; ++i) ImGui::PopID();
    return changed;
}

} // namespace vorn::ui
