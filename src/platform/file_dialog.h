#pragma once
// The desktop's file chooser. Windows: the common open, save and folder
// dialogs; here zenity, run as a child process so the main window keeps
// drawing while it is open.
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

// The arguments given to zenity: one filter per entry, in order; the chooser
// starts in `start_dir` when given, with `proposed_name` chosen there when
// not empty (an existing file of that name is selected).
std::vector<std::string> open_dialog_args(const std::string& title, const std::vector<FileFilter>& filters,
                                          const std::optional<std::filesystem::path>& start_dir = std::nullopt,
                                          const std::string& proposed_name = {});
// Save: the proposed file name in `start_dir` (else the current folder); the
// chooser asks before replacing an existing file.
std::vector<std::string> save_dialog_args(const std::string& title, const std::vector<FileFilter>& filters,
                                          const std::string& proposed_name,
                                          const std::optional<std::filesystem::path>& start_dir = std::nullopt);
std::vector<std::string> folder_dialog_args(const std::string& title,
                                            const std::optional<std::filesystem::path>& start_dir = std::nullopt);

// One chooser under way, whatever it asks for.
class FileDialog {
public:
    static Result<FileDialog> start(const std::vector<std::string>& args);
    static Result<FileDialog> open(const std::string& title, const std::vector<FileFilter>& filters,
                                   const std::optional<std::filesystem::path>& start_dir = std::nullopt,
                                   const std::string& proposed_name = {}) {
        return start(open_dialog_args(title, filters, start_dir, proposed_name));
    }
    static Result<FileDialog> save(const std::string& title, const std::vector<FileFilter>& filters,
                                   const std::string& proposed_name,
                                   const std::optional<std::filesystem::path>& start_dir = std::nullopt) {
        return start(save_dialog_args(title, filters, proposed_name, start_dir));
    }
    static Result<FileDialog> folder(const std::string& title,
                                     const std::optional<std::filesystem::path>& start_dir = std::nullopt) {
        return start(folder_dialog_args(title, start_dir));
    }

    // None while the chooser is open; then the chosen path, or none when the
    // user cancelled.
    std::optional<std::optional<std::filesystem::path>> poll();

private:
    explicit FileDialog(ChildProcess child) : child_(std::move(child)) {}
    ChildProcess child_;
};

} // namespace vorn::platform
