#include "platform/file_rename.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vorn::platform {

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int err = errno;
    // Some file systems (and old kernels) lack the flag: a hard link fails on
    // an existing target just as well, and the old name then goes.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return {err, std::generic_category()};
    if (::link(from.c_str(), to.c_str()) != 0) {
        const int link_err = errno;
        if (link_err != EPERM && link_err != ENOTSUP && link_err != EMLINK) return {link_err, std::generic_category()};
        // No hard links either (FAT cards through some drivers): look, then
        // rename; only a file appearing between the two is replaced.
        if (::access(to.c_str(), F_OK) == 0) return std::make_error_code(std::errc::file_exists);
        if (errno != ENOENT) return {errno, std::generic_category()};
        if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
        return {};
    }
    if (::unlink(from.c_str()) != 0) {
        const int unlink_err = errno;
        ::unlink(to.c_str());  // leave the file under its old name only
        return {unlink_err, std::generic_category()};
    }
    return {};
}

} // namespace vorn::platform
