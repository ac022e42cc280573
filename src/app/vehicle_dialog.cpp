// The vehicle profile dialog.
#include "app/session_dialogs.h"

namespace vorn {

void vehicle_dialog_body(VehicleConfig&, VehicleDialogResult&) { not_in_this_build_body(); }

} // namespace vorn
