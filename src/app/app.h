#pragma once
// The application state: owns everything the windows show, and the per-frame update.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/window.h"

namespace vorn {

struct Tab {
    std::string name_fr;
    std::string name_en;
};

class App : public ui::AppObject {
public:
    explicit App(std::optional<std::filesystem::path> startup_file);
    void update() override;

    const std::vector<Tab>& tabs() const { return tabs_; }
    const std::optional<std::filesystem::path>& startup_file() const { return startup_file_; }

private:
    std::vector<Tab> tabs_;
    std::optional<std::filesystem::path> startup_file_;
    std::uint8_t language_ = 0;
};

} // namespace vorn
