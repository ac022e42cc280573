#pragma once
// What start-up needs of the saved preferences: the appearance and the language.
#include <cstdint>

#include "core/appearance.h"

namespace vorn {

struct StartupPrefs {
    Settings appearance;
    std::uint8_t language = 0;  // 0 French, 1 English
};

// Reads the preferences file of the home directory. Until the preference
// documents are read, every start uses the defaults.
StartupPrefs load_preferences_and_layout();

} // namespace vorn
