// The engine-speed analyser window.
#include "app/session_dialogs.h"

namespace vorn {

void rpm_estimator_body(App&) { not_in_this_build_body(); }

} // namespace vorn
