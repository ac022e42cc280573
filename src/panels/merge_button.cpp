/*
 * Draws one button inside a scope that disables it when merging is not possible, and passes a
 * click on through a flag the caller owns.
 */
#include "panels/merge_button.h"

#include <imgui.h>

#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/palette.h"
#include "framework/widgets.h"

namespace vorn {

void merge_button_ui(bool can_merge, bool& merge_requested) {
    ui::EnableScope scope(can_merge);
    const ui::Response r =
        ui::icon_button("merge", tr("Fusionner", "Merge"), ui::palette().slot(kMergeIconSlot));
    if (can_merge && r.hovered)
        ImGui::SetTooltip("%s", tr("Remplace le fichier courant par la fusion (\u00e0 enregistrer ensuite en QVR)",
                                   "Replaces the current file with the merge (save it as QVR afterwards)"));
    // Raised here and never lowered; clearing it is left to the caller.
    if (r.clicked) merge_requested = true;
}

} // namespace vorn
