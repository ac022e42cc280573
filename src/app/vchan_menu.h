#pragma once
// The Channels menu's rows of the formula-channel editor and of the function
// reference, and the names the developer tool opens them by.
#include <string_view>

#include "core/formula/vchan_form.h"

namespace vorn {

class App;

// "Canaux virtuels…" and "Référence des fonctions…", enabled with a recording.
void vchan_menu_rows_ui(App& app);

// Opens "vchan" (the editor) or "vchan_ref" (the reference); false for any other name.
bool open_vchan_window_by_name(VchanForm& form, std::string_view name);

} // namespace vorn
