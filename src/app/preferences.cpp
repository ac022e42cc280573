/*
 * Ties the generic preference load and save functions to the default file paths.
 */
#include "app/preferences.h"

namespace vorn {

PrefsLoad load_preferences_and_layout() { return load_prefs(default_prefs_path(), default_layout_path()); }

Result<void> write_preferences(const Prefs& prefs) { return save_prefs(default_prefs_path(), prefs); }

} // namespace vorn
