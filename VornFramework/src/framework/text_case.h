#pragma once
// The widgets' text case is the core's one Unicode case mapping.
#include "core/text_case.h"

namespace vorn::ui {

using vorn::to_lower;
using vorn::to_upper;
using vorn::trim_unicode;

} // namespace vorn::ui
