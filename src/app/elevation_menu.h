#pragma once
// The Channels menu's terrain-elevation rows: the service choice that starts
// the job, or one disabled row while a job runs.
#include <span>

#include "core/net/elevation.h"

namespace vorn {

class App;

struct ElevationMenuEntry {
    const char* fr;
    const char* en;
    ElevationSource source;
};

// The three services, top to bottom.
std::span<const ElevationMenuEntry> elevation_source_entries();

// The submenu's rows; a chosen row starts the job with its service and the
// whole menu closes.
void elevation_source_menu_ui(App& app);

// "Altitude (terrain)" with the rows above (greyed without a GPS pair), or
// "Altitude…  (en cours)" disabled while a job runs, so that a second one
// cannot be started.
void elevation_menu_row_ui(App& app, bool has_gps);

} // namespace vorn
