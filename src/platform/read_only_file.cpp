/*
 * Opens a file for reading by absolute offset and owns its descriptor until destruction or a move.
 * read_at uses pread and changes no member, so concurrent calls on one object do not disturb each
 * other.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::platform {

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path, int& err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno ? errno : ENOENT;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // st starts zeroed, so after a failed fstat it does not look like a folder and errno is
        // reported.
        err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return std::nullopt;
    }
    // Pipes and devices have no meaningful st_size and report 0.
    return ReadOnlyFile(fd, S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : 0);
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        // Without this both objects would close the same descriptor.
        o.fd_ = -1;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t ReadOnlyFile::read_at(std::uint64_t offset, void* dst, std::size_t n, int& err) const {
    auto* out = static_cast<char*>(dst);
    std::size_t have = 0;
    while (have < n) {
        const ssize_t got = ::pread(fd_, out + have, n - have, off_t(offset + have));
        if (got > 0) {
            have += std::size_t(got);
            continue;
        }
        // An interrupted read is retried; a return of 0 is the end of the file and leaves err
        // alone.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) err = errno ? errno : EIO;
        break;
    }
    return have;
}

} // namespace vorn::platform
