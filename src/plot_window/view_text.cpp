/*
 * Keeps noted lines in one shared optional, whose being set means that a capture is running;
 * starting again drops the lines gathered so far.
 */
#include "plot_window/view_text.h"

#include <optional>
#include <utility>

namespace vorn {
namespace {

std::optional<std::vector<std::string>>& capture() {
    static std::optional<std::vector<std::string>> lines;
    return lines;
}

} // namespace

void start_view_text_capture() { capture().emplace(); }

std::vector<std::string> take_view_text() {
    std::vector<std::string> out = capture() ? std::move(*capture()) : std::vector<std::string>{};
    // Moving the vector out leaves the optional set, so this ends the capture.
    capture().reset();
    return out;
}

void note_view_text(std::string_view line) {
    if (capture()) capture()->emplace_back(line);
}

} // namespace vorn
