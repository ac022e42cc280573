#pragma once
// The texts a view paints, gathered for the developer tool that prints them
// (vorn_dev view --dump). Nothing is kept unless a capture was started. UI
// thread only.
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

void start_view_text_capture();
// The lines noted since the start, in painting order; stops the capture.
std::vector<std::string> take_view_text();
// Keeps `line` while a capture runs; nothing otherwise.
void note_view_text(std::string_view line);

} // namespace vorn
