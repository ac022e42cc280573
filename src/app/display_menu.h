#pragma once
// The main menu's "Affichage" / "Display" menu: appearance, video engine,
// the lap bar, the arrangement of the central area and layout files.

namespace vorn {

class App;

void display_menu_ui(App& app, bool has_recording);

} // namespace vorn
