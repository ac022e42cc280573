#pragma once
// Floating dialogs sized in points, like the rest of the interface: a dialog
// opens at its default size times the interface zoom, and when the zoom
// changes while it exists (open, or closed and opened again) its size, the
// user's own included, follows by the same ratio. Whatever the zoom and the
// size of the main window, a dialog lies wholly on the screen, its title bar
// and close button in reach.
#include <imgui.h>

namespace vorn::ui {

// Call right before ImGui::Begin(name, …) of a movable dialog; `points` is
// its default size in points (0 on an axis: fitted to the content the first
// time, as ImGui does). A dialog opens where ImGui first puts a window when it
// fits there, moved in just enough when it would run past an edge; one that a
// zoom change, a smaller main window or its own growth leaves running past an
// edge is brought back (not while the user drags it).
void next_dialog_size(const char* name, ImVec2 points);

// The position at which a window of `size` lies within the screen area
// [lo, lo + room]: `pos` itself when it fits, else moved in just enough; a
// window larger than the area keeps its top-left corner on it.
ImVec2 fit_on_screen(ImVec2 pos, ImVec2 size, ImVec2 lo, ImVec2 room);

// Call instead of ImGui::End() for a dialog with a close button: Escape
// closes it (clears `open`) as its close button would, unless one of its
// widgets uses the key (escape_closes_window).
void end_dialog(bool& open);

} // namespace vorn::ui
