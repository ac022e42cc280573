#pragma once
// The preference and layout files of the home directory, as start-up and the
// application state use them.
#include "core/docs/prefs_doc.h"

namespace vorn {

// The preferences, with the layout file's language and theme as fallback and
// the defaults last. Read once at start-up: an unreadable file is set aside
// as "<file>.bad" and reported in `notice`, so a second read would no longer
// see it.
PrefsLoad load_preferences_and_layout();

// Writes the preferences file; a failure is returned for the status bar.
Result<void> write_preferences(const Prefs& prefs);

} // namespace vorn
