#pragma once
// Start-up: the main window's description and the program's entry.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/build_number.h"
#include "core/appearance.h"
#include "core/docs/prefs_doc.h"
#include "base/result.h"
#include "framework/window.h"

namespace vorn {

struct MainWindowSpec {
    std::string name;
    std::string version;
    std::vector<std::uint8_t> icon;  // PNG, 512 x 512 RGBA
    float initial_w = 0, initial_h = 0;
    float min_w = 0, min_h = 0;
};

// The build number written with at least four digits: 299 -> "0299".
std::string version_text(std::uint32_t build);

MainWindowSpec main_window_spec();
ui::NativeOptions window_options(const MainWindowSpec& spec);

// The application creator: installs the theme, then builds the state.
std::unique_ptr<ui::AppObject> create_app(PrefsLoad prefs, std::optional<std::filesystem::path> file);

// Runs the main window's event loop until it is closed.
Result<void> start_app(const MainWindowSpec& spec, PrefsLoad prefs, std::optional<std::filesystem::path> startup_file);

// The whole start-up sequence; returns the process exit code.
int app_main(int argc, char** argv);

} // namespace vorn
