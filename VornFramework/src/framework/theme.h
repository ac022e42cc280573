#pragma once
#include "core/appearance.h"

namespace vorn::ui {

// Applies the appearance record to the current GUI context: colours of the
// theme, font size and scale.
void install_theme(const Settings& settings);

// True for the themes drawn light on dark.
bool theme_is_dark(Theme theme);

} // namespace vorn::ui
