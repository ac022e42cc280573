#include "platform/file_dialog.h"

namespace vorn::platform {

std::vector<std::string> open_dialog_args(const std::string& title, const std::vector<FileFilter>& filters) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + title};
    for (const FileFilter& f : filters) {
        std::string patterns;
        for (const std::string& e : f.extensions) {
            // Both cases: Linux file systems tell run.CSV from run.csv.
            std::string upper = e;
            for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            patterns += " *." + e + " *." + upper;
        }
        args.push_back("--file-filter=" + f.name + " |" + patterns);
    }
    return args;
}

Result<OpenFileDialog> OpenFileDialog::start(const std::string& title, const std::vector<FileFilter>& filters) {
    SpawnOptions opts;
    opts.capture_stdout = true;
    opts.capture_stderr = true;
    auto child = ChildProcess::spawn(open_dialog_args(title, filters), opts);
    if (!child)
        return fail("Impossible d'ouvrir le sélecteur de fichiers (zenity) : " + child.error().fr,
                    "Cannot open the file chooser (zenity): " + child.error().en);
    return OpenFileDialog(std::move(child.value()));
}

std::optional<std::optional<std::filesystem::path>> OpenFileDialog::poll() {
    if (!child_.try_wait()) return std::nullopt;
    ChildProcess::Output out = child_.collect();
    std::string path = out.out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (out.exit_code != 0 || path.empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>{std::filesystem::path(path)};
}

} // namespace vorn::platform
