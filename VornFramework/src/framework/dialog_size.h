#pragma once
// Floating dialogs sized in points, like the rest of the interface: a dialog
// opens at its default size times the interface zoom, and when the zoom
// changes while it exists (open, or closed and opened again) its size, the
// user's own included, follows by the same ratio and it stays on the screen.
#include <imgui.h>

namespace vorn::ui {

// Call right before ImGui::Begin(name, …) of a movable dialog; `points` is
// its default size in points (0 on an axis: fitted to the content the first
// time, as ImGui does).
void next_dialog_size(const char* name, ImVec2 points);

} // namespace vorn::ui
