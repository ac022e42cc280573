#pragma once
// The bodies of the submenus opened by icon entries of the main menus:
// instruments (Windows), theme, language and video engine (Display). The
// engine-speed body is rpm_from_sound_menu_ui (app/rpm_menu.h).
#include <span>

#include "core/docs/prefs_doc.h"

namespace vorn {

class App;

// Bargraph, gauges and values: a new empty window of the kind.
void instruments_menu_ui(bool enabled, App& app);
// The six themes in id order; a choice is written to the preferences at once,
// even when it is the current one.
void theme_menu_ui(App& app);
// "Français" and "English"; likewise written at once.
void language_menu_ui(App& app);
// The engines offered (a single one: only the acceleration section), then
// ffmpeg's acceleration. Writes only the process-wide choices; the
// application's update mirrors them into the preferences. `app` only
// receives the rows drawn, for the developer tool's trace.
void video_engine_menu_ui(std::span<const VideoEngine> engines, App& app);

} // namespace vorn
