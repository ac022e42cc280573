#pragma once
// The merge window's "Fusionner" button: enabled while the window has at
// least one source; a click only raises the window's request flag, the
// window merges after drawing its body.

namespace vorn {

// Palette slot of the button's icon tint, the same as the window's "plus".
inline constexpr int kMergeIconSlot = 20;

// Greyed and silent (no hover text) without sources; a click sets
// `merge_requested`, and clicks while it is set change nothing.
void merge_button_ui(bool can_merge, bool& merge_requested);

} // namespace vorn
