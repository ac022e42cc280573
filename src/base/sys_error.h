#pragma once
// The operating system's reason for a failed call, in both languages: the C
// library's text is English only, and a French message must not end in it.
#include <system_error>

#include "base/result.h"

namespace vorn {

// French and English for an errno value. The common reasons a user meets
// (missing file or program, no right, full disk…) are translated; any other
// keeps the system's English text, and its number in French.
Msg sys_error(int err);
// The same for an error code; one of another category keeps its own text.
Msg sys_error(const std::error_code& ec);

} // namespace vorn
