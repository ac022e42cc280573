// The formula-channel editor and the function reference as the application
// hosts them: the menu rows, the windows each frame, and the windows' curves
// bound again by name after the editor changed the channel table.
#include <imgui.h>

#include "app/app.h"
#include "app/vchan_menu.h"
#include "app/vchan_window.h"
#include "base/i18n.h"
#include "framework/menu.h"

namespace vorn {

void App::draw_vchan_windows() {
    show_vchan_reference_window(vchan_.reference);
    if (!recording_) return;
    const VchanRequest request = vchan_window_ui(vchan_, *recording_);
    if (!request.submit && !request.remove) return;
    // Deleting or renaming moves the channels after it: every curve follows its name.
    bool changed = false;
    rebind_all_window_curves([&](Dataset& rec) { changed = apply_vchan_request(vchan_, rec, request); });
    if (changed) refit_fixed_scales(true);
}

void App::edit_formula_channel(std::size_t channel) {
    if (recording_) vchan_.load_channel(*recording_, channel);
}

bool open_vchan_window_by_name(VchanForm& form, std::string_view name) {
    if (name == "vchan") form.open = true;
    else if (name == "vchan_ref") form.reference.open = true;
    else return false;
    return true;
}

} // namespace vorn
