/*
 * Finds folders from environment variables and creates folders for the program's files. Each
 * variable is read through env_path, where unset and empty both count as missing, and a missing
 * base is passed up as none. The lookups create nothing on disk; the two make_ functions do.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace vorn::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::filesystem::path(v);
}

} // namespace

std::optional<std::filesystem::path> home_dir() {
    // An empty HOME is no home: joined to "" the files would land in the
    // working directory.
    return env_path("HOME");
}

std::optional<std::filesystem::path> local_app_data() {
    if (auto p = env_path("LOCALAPPDATA")) return p;
    if (auto p = env_path("XDG_DATA_HOME")) return p;
    if (auto h = env_path("HOME")) return *h / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> program_data_dir() {
    auto base = local_app_data();
    if (!base) return std::nullopt;
    return *base / "VornViewer";
}

bool make_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    // An error in ec needs no check: if the parent is still missing, mkdir fails next and the
    // result is false.
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // EEXIST also covers a file or a link of that name, so lstat, which does not follow links,
    // decides.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::optional<std::filesystem::path> make_unique_dir(const std::filesystem::path& parent, const std::string& prefix) {
    // mkdtemp overwrites the six X in place, so the buffer must be writable and afterwards holds
    // the real name.
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return std::filesystem::path(pattern);
}

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

} // namespace vorn::platform
