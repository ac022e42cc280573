// The close-session dialog.
#include "app/session_dialogs.h"

namespace vorn {

void close_session_body(const CloseSessionInput&, bool&, CloseSessionResult&) { not_in_this_build_body(); }

} // namespace vorn
