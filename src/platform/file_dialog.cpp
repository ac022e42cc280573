/*
 * Offers file choosing through zenity: free functions turn a title, filters and a starting place
 * into an argument list, and FileDialog runs that list as a child process. The caller then polls
 * until an answer comes. poll() answers with two nested optionals: the outer is empty while the
 * chooser is open, the inner when it closed without a path.
 */
#include "platform/file_dialog.h"

#include <algorithm>

namespace vorn::platform {
namespace {

// Each filter becomes one argument: the name "Data" with the extension "csv" gives
// "--file-filter=Data | *.csv *.CSV". The space before the first pattern comes from the pattern
// text itself.
void add_filters(std::vector<std::string>& args, const std::vector<FileFilter>& filters) {
    for (const FileFilter& f : filters) {
        std::string patterns;
        std::vector<std::string> seen;
        const auto add = [&](const std::string& ext) {
            // A linear search is enough for a few extensions and keeps the patterns in the order
            // they were listed.
            if (std::find(seen.begin(), seen.end(), ext) != seen.end()) return;
            seen.push_back(ext);
            patterns += " *." + ext;
        };
        for (const std::string& e : f.extensions) {
            // Both cases: Linux file systems tell run.CSV from run.csv. An
            // extension without letters ("360") or listed twice shows once.
            std::string upper = e;
            // Only ASCII letters change, whatever the locale; other bytes pass through.
            for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            // The extension is added as written, not lowered: "Csv" gives *.Csv and *.CSV but no
            // *.csv.
            add(e);
            add(upper);
        }
        args.push_back("--file-filter=" + f.name + " |" + patterns);
    }
}

// zenity starts in the folder of --filename; a trailing slash names the
// folder itself rather than a file in its parent.
std::string start_in(const std::filesystem::path& dir) {
    std::string s = dir.string();
    if (s.empty() || s.back() != '/') s += '/';
    return "--filename=" + s;
}

// The folder to start in and the name proposed in it, each when given. Only
// the name's last component: a proposed name never moves the chooser elsewhere.
void add_start(std::vector<std::string>& args, const std::optional<std::filesystem::path>& start_dir,
               const std::string& proposed_name) {
    // "runs/a.csv" is cut to "a.csv", and a name ending in a slash becomes empty, which counts as
    // no name.
    const std::string name = std::filesystem::path(proposed_name).filename().string();
    // start_in ends in a slash, so the name can be appended directly: /data and a.csv give
    // --filename=/data/a.csv. An empty name leaves just the folder.
    if (start_dir) args.push_back(start_in(*start_dir) + name);
    else if (!name.empty()) args.push_back("--filename=" + name);
}

} // namespace

std::vector<std::string> open_dialog_args(const std::string& title, const std::vector<FileFilter>& filters,
                                          const std::optional<std::filesystem::path>& start_dir,
                                          const std::string& proposed_name) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + title};
    add_start(args, start_dir, proposed_name);
    add_filters(args, filters);
    return args;
}

std::vector<std::string> save_dialog_args(const std::string& title, const std::vector<FileFilter>& filters,
                                          const std::string& proposed_name,
                                          const std::optional<std::filesystem::path>& start_dir) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                     "--title=" + title};
    add_start(args, start_dir, proposed_name);
    add_filters(args, filters);
    return args;
}

std::vector<std::string> folder_dialog_args(const std::string& title,
                                            const std::optional<std::filesystem::path>& start_dir) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory", "--title=" + title};
    if (start_dir) args.push_back(start_in(*start_dir));
    return args;
}

Result<FileDialog> FileDialog::start(const std::vector<std::string>& args) {
    SpawnOptions opts;
    opts.capture_stdout = true;
    // Captured to keep zenity's own messages out of this program's error output; poll() reads only
    // stdout.
    opts.capture_stderr = true;
    auto child = ChildProcess::spawn(args, opts);
    // The cause is appended in the language of each text, so neither message mixes the two.
    if (!child)
        return fail("Impossible d'ouvrir le sélecteur de fichiers (zenity) : " + child.error().fr,
                    "Cannot open the file chooser (zenity): " + child.error().en);
    return FileDialog(std::move(child.value()));
}

std::optional<std::optional<std::filesystem::path>> FileDialog::poll() {
    if (!child_.try_wait()) return std::nullopt;
    ChildProcess::Output out = child_.collect();
    std::string path = out.out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    // A failed exit and an empty answer both count as no choice. The empty inner optional is
    // spelled out because a plain std::nullopt would mean that the chooser is still open.
    if (out.exit_code != 0 || path.empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>{std::filesystem::path(path)};
}

} // namespace vorn::platform
