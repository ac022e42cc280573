#include "app/preferences.h"

namespace vorn {

StartupPrefs load_preferences_and_layout() { return {}; }

} // namespace vorn
