#pragma once
// A status-bar text cut to the room left before the right-hand group.
#include <functional>
#include <string>
#include <string_view>

namespace vorn {

// `text` whole when `width(text)` fits in `room`, else its longest prefix
// (whole UTF-8 characters) followed by "…" that does; "…" alone when even one
// character does not fit.
std::string fit_status_text(std::string_view text, float room, const std::function<float(std::string_view)>& width);

} // namespace vorn
