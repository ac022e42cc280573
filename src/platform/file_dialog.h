#pragma once
// The desktop's file chooser. Windows: the common open dialog; here zenity,
// run as a child process so the main window keeps drawing while it is open.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/process.h"

namespace vorn::platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot: "csv"
};

// The arguments given to zenity: one filter per entry, in order.
std::vector<std::string> open_dialog_args(const std::string& title, const std::vector<FileFilter>& filters);

class OpenFileDialog {
public:
    static Result<OpenFileDialog> start(const std::string& title, const std::vector<FileFilter>& filters);

    // None while the chooser is open; then the chosen file, or none when the
    // user cancelled.
    std::optional<std::optional<std::filesystem::path>> poll();

private:
    explicit OpenFileDialog(ChildProcess child) : child_(std::move(child)) {}
    ChildProcess child_;
};

} // namespace vorn::platform
