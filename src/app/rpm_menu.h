#pragma once
// The Channels menu's "Estimation du régime" submenu: the option's check row
// and the cylinder count. Both leave the menu open.
#include <cstdint>

namespace vorn {

class App;

// An indented "Cylindres" label and a value from 1 to 16; true when changed.
bool cylinders_row_ui(std::uint32_t& cylinders);
// The submenu's body.
void rpm_from_sound_menu_ui(App& app);
// The submenu entry with its body.
void engine_speed_menu_row_ui(App& app);

} // namespace vorn
