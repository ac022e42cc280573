#pragma once
// The names the developer tool opens the formula-channel editor and the
// function reference by.
#include <string_view>

#include "core/formula/vchan_form.h"

namespace vorn {

class App;

// Opens "vchan" (the editor) or "vchan_ref" (the reference); false for any other name.
bool open_vchan_window_by_name(VchanForm& form, std::string_view name);

} // namespace vorn
