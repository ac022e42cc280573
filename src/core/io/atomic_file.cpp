/*
 * Writes and reads whole files, turning system errors into bilingual messages. A write goes
 * through a temporary file that is filled, synced and closed before the rename puts it in place,
 * and a failure after its creation removes it again. write_file_atomic only adds a message to the
 * error code from write_file_atomic_ec. Because later system calls can overwrite errno, it is
 * saved before any cleanup.
 */
#include "core/io/atomic_file.h"
#include "base/sys_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace vorn {

namespace fs = std::filesystem;

namespace {

Msg io_error(std::string_view what_fr, std::string_view what_en, const fs::path& path, int err) {
    const Msg reason = sys_error(err);
    return fail(std::string(what_fr) + " « " + path.string() + " » : " + reason.fr,
                std::string(what_en) + " \"" + path.string() + "\": " + reason.en);
}

// Writes everything, retrying short writes and interrupted calls.
bool write_all(int fd, std::string_view text) {
    // When write takes 6 of 10 bytes, p moves on by 6 and the loop sends the other 4. On failure
    // errno is left for the caller to read.
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::error_code write_file_atomic_ec(const fs::path& path, std::string_view text) {
    // The temporary file must share the target's folder, since rename cannot cross file systems. A
    // bare "a.json" uses "." and gives "./.a.json.tmp-XXXXXX", whose last six characters mkstemp
    // replaces in place.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const auto sys = [](int err) { return std::error_code(err, std::generic_category()); };
    // mkstemp gives a fresh name, so two writers never share a temporary file.
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp-XXXXXX";
    std::string tmpl = (dir / name).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return sys(errno);
    // mkstemp creates 0600; a document gets the usual permissions.
    (void)::fchmod(fd, 0644);
    // Syncing before the rename keeps a crash from leaving the new name on a file whose data never
    // reached the disk.
    const bool written = write_all(fd, text) && ::fsync(fd) == 0;
    const int write_err = errno;
    // close stands first in the test so that it runs even after a failed write. If both fail, the
    // earlier write error is the one returned.
    if (::close(fd) != 0 || !written) {
        const int err = written ? errno : write_err;
        ::unlink(tmpl.c_str());
        return sys(err);
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        return sys(err);
    }
    return {};
}

Result<void> write_file_atomic(const fs::path& path, std::string_view text) {
    if (const std::error_code ec = write_file_atomic_ec(path, text))
        return io_error("Impossible d'écrire", "Cannot write", path, ec.value());
    return {};
}

Result<std::string> read_file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream is not bound to set errno when opening fails, so ENOENT stands in for zero.
    if (!in) return io_error("Impossible de lire", "Cannot read", path, errno ? errno : ENOENT);
    // The stream opens a folder but its first read throws (EISDIR).
    try {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return io_error("Impossible de lire", "Cannot read", path, EIO);
        return text;
    } catch (const std::ios_base::failure&) {
        return io_error("Impossible de lire", "Cannot read", path, errno ? errno : EIO);
    }
}

Result<fs::path> keep_aside_as_bad(const fs::path& path) {
    fs::path bad = path;
    // += appends to the full name, so "a.json" becomes "a.json.bad" and keeps its own extension.
    bad += ".bad";
    std::error_code ec;
    fs::rename(path, bad, ec);
    if (ec) {
        const Msg reason = sys_error(ec);
        return fail("Impossible de mettre de côté « " + path.string() + " » : " + reason.fr,
                    "Cannot set \"" + path.string() + "\" aside: " + reason.en);
    }
    return bad;
}

} // namespace vorn
