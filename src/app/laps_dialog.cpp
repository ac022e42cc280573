// The laps dialog and the split confirmation.
#include "app/session_dialogs.h"

namespace vorn {

void laps_dialog_body(App&, LapsDialogResult&) { not_in_this_build_body(); }
void split_confirm_body(const std::vector<double>&, SplitConfirmResult&) { not_in_this_build_body(); }

} // namespace vorn
