#pragma once
// Menu rows that each open an empty plot window of one kind, the channels
// being dropped on it afterwards (spectra, reports, instruments).
#include <span>

#include "plot_window/plot_window.h"

namespace vorn {

class App;

struct KindEntry {
    const char* icon;
    const char* label_fr;
    const char* label_en;
    WindowKind kind;
    const char* title_fr;  // the new window is titled "{title} — #{n}"
    const char* title_en;
    const char* tip_fr;    // shown while the row is enabled
    const char* tip_en;
};

// One row per entry; a chosen row adds its window and closes the menu.
void kind_rows_ui(App& app, std::span<const KindEntry> rows, bool enabled);

} // namespace vorn
