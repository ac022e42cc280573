#pragma once
// Text entry: the search-style field with its magnifier and clear button, the
// labelled number field of settings panels, and an ImGui text edit bound to a
// std::string.
#include <imgui.h>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "framework/widgets.h"

namespace vorn::ui {

// ImGui's single-line edit (with a hint when `hint` is not null) on a
// std::string that grows as the user types. True when the text changed.
bool input_text(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0);
// The multi-line edit on a std::string, `size` as ImGui takes it.
bool input_text_multiline(const char* id, std::string& text, ImVec2 size);

// The search field: icon "search", the edit, and an "x" that empties the text
// while it holds any. Returns the edit's response (the clearing itself is not
// reported as a change: compare the text to notice it).
Response input_field(std::string& text, const char* hint);

// What a number field shows when it is not being edited: six decimals with a
// point in both languages, trailing zeros and point dropped; "0" for a value
// that is not finite.
std::string format_number_for_input(double value);

// The typed text of a number setting read as the number fields read it
// (parse_decimal_input: comma or point, U+2212), then held at the nearest
// bound. None for unreadable or non-finite text: the setting stays as it was.
std::optional<double> read_number_text(std::string_view text, std::optional<double> min, std::optional<double> max);

// What a drag value shows: the number as a number field formats it (or with
// `decimals` fixed decimals when not negative), with the French comma and
// minus sign, then the suffix.
std::string drag_value_text(double value, std::string_view suffix, int decimals = -1);

// Drag speed, bounds and suffix of a drag value. Without a bound, any value.
struct DragSpec {
    double speed = 1.0;  // change per pixel of pointer travel
    std::optional<double> min, max;
    std::string_view suffix;
    int decimals = -1;  // fixed decimals shown; negative: as a number field
};

// A number setting edited by dragging sideways, shown as drag_value_text. A
// click without a drag turns it into a text edit; Enter or leaving the edit
// commits through read_number_text, Escape or unreadable text leaves the
// setting. True on the frame the value changed.
bool drag_value(const char* id, double& value, const DragSpec& spec);
// The same field reporting a change once it is settled: on the frame a drag
// that moved the value ends, or when a typed value is accepted.
bool drag_value_committed(const char* id, double& value, const DragSpec& spec);

// A colour swatch opening ImGui's picker with its alpha bar. The colour is
// premultiplied, as the palette's. True on the frames it changed.
bool colour_button(const char* id, Rgba& colour);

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

// A label and a 76-point number field editing `value`, shown as
// format_number_for_input writes it (a decimal point in both languages; a
// comma typed in French reads too). The typed text is kept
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
