// Bodies of the session's dialogs that are not part of this build yet: the
// window opens with its title and says so.
#include <imgui.h>

#include "app/session_dialogs.h"
#include "base/i18n.h"

namespace vorn {

namespace {
void not_in_this_build() {
    ImGui::TextWrapped("%s", tr("Pas encore disponible dans cette version.", "Not available in this version yet."));
}
} // namespace

void laps_dialog_body(App&, LapsDialogResult&) { not_in_this_build(); }
void aliases_dialog_body(const Dataset*, std::vector<AliasConfig>&, AliasesDialogResult&) { not_in_this_build(); }
void glossary_dialog_body(const Dataset*, std::map<std::string, std::string>&) { not_in_this_build(); }
void split_confirm_body(const std::vector<double>&, SplitConfirmResult&) { not_in_this_build(); }
void vehicle_dialog_body(VehicleConfig&, VehicleDialogResult&) { not_in_this_build(); }
void close_session_body(const CloseSessionInput&, bool&, CloseSessionResult&) { not_in_this_build(); }
void rpm_estimator_body(App&) { not_in_this_build(); }

} // namespace vorn
