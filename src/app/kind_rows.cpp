/*
 * Draws menu rows from a table of entries and turns a click into a new plot window in the
 * application's workspace.
 */
#include "app/kind_rows.h"

#include <imgui.h>

#include "app/app.h"
#include "base/i18n.h"
#include "framework/menu.h"
#include "plot_window/new_windows.h"

namespace vorn {

void kind_rows_ui(App& app, std::span<const KindEntry> rows, bool enabled) {
    ui::EnableScope scope(enabled);
    for (const KindEntry& r : rows) {
        const char* label = tr(r.label_fr, r.label_en);
        app.note_menu_item(label, enabled);
        const ui::Response row = ui::menu_item(r.icon, label);
        // The tip needs its own test of enabled, since hovering is reported separately; a greyed
        // row thus explains nothing.
        if (enabled && row.hovered) ImGui::SetTooltip("%s", tr(r.tip_fr, r.tip_en));
        if (row.clicked) {
            Workspace& ws = app.workspace();
            add_plot_window(ws.windows, ws.window_counter, app.displayed_recording(), r.kind, tr(r.title_fr, r.title_en));
            ImGui::CloseCurrentPopup();
        }
    }
}

} // namespace vorn
