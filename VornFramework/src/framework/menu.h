#pragma once
// Menu rows (an icon, a label and a shortcut text or check mark at the right
// edge) and the icon entry that opens a submenu. Rows only report: the caller
// acts on a click. Colours come from the palette in force on every call.
#include <imgui.h>

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "framework/palette.h"
#include "framework/widgets.h"

namespace vorn::ui {

// An action row; `shortcut` is only shown (binding the key is the caller's).
Response menu_item(std::string_view icon_name, std::string_view label,
                   std::optional<std::string_view> shortcut = std::nullopt);
// With a tint, the icon and the label take it; the shortcut stays weak.
Response menu_item_tinted(std::string_view icon_name, std::string_view label,
                          std::optional<std::string_view> shortcut, std::optional<Rgba> tint);
// A check row. The flag is only shown: the caller flips its option on a click.
Response menu_check(std::string_view icon_name, std::string_view label, bool checked);

// The width a row asks of its menu, in pixels (margins included): icon,
// label, a 24-point gap and the right-hand part. Same for a check row on or off.
float menu_row_width(std::string_view label, bool check_row, std::optional<std::string_view> shortcut);

// The entry that opens a submenu. `begin_icon_submenu` is true while the
// submenu is open; then call `end_icon_submenu` after filling it.
bool begin_icon_submenu(std::string_view icon_name, const char* label, Response* response = nullptr);
void end_icon_submenu();

// `add_contents` runs only on frames in which the submenu is open; its value
// comes back then.
template <class F>
auto icon_submenu(std::string_view icon_name, const char* label, F&& add_contents) {
    using R = std::invoke_result_t<F>;
    Response response;
    if constexpr (std::is_void_v<R>) {
        bool open = begin_icon_submenu(icon_name, label, &response);
        if (open) {
            add_contents();
            end_icon_submenu();
        }
        return std::pair<Response, bool>(response, open);
    } else {
        std::optional<R> value;
        if (begin_icon_submenu(icon_name, label, &response)) {
            value = add_contents();
            end_icon_submenu();
        }
        return std::pair<Response, std::optional<R>>(response, std::move(value));
    }
}

} // namespace vorn::ui
