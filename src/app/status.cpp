#include "app/status.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "base/i18n.h"

namespace vorn {

void StatusTexts::push(const std::string& text, bool is_error) {
    if (!message) {
        message = text;
        message_is_error = is_error;
        return;
    }
    *message = fmt::format("{} \u00b7 {}", *message, text);
    message_is_error = message_is_error || is_error;
}

void StatusTexts::replace(std::optional<std::string> text, bool is_error) {
    message = std::move(text);
    message_is_error = is_error;
}

std::string recording_display_name(const std::string& source) {
    const std::string name = std::filesystem::path(source).filename().string();
    if (name.empty()) return source;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string recording_summary(const Dataset& ds) {
    size_t samples = ds.time.size();
    if (!ds.channels.empty()) {
        samples = 0;
        for (const Channel& ch : ds.channels) samples = std::max(samples, ch.values.size());
    }
    return fmt::format(fmt::runtime(tr("\u00b7 {} échantillons \u00b7 {} canaux", "\u00b7 {} samples \u00b7 {} channels")),
                       samples, ds.channels.size());
}

std::string cursor_time_text(double t) {
    if (!std::isfinite(t)) return "t = \u2014 s";
    // The true minus sign in both languages; only the decimal mark follows the language.
    std::string num = fmt::format("{:.3f}", std::fabs(t));
    if (!is_english()) std::replace(num.begin(), num.end(), '.', ',');
    return fmt::format("t = {}{} s", std::signbit(t) && t != 0 ? "\u2212" : "", num);
}

} // namespace vorn
