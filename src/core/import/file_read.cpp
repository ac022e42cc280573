/*
 * Opens files for unbuffered binary reading and turns system error numbers into two-language
 * messages. InputFile::open yields the handle and a size hint, InputFile::read fills a caller's
 * block, and read_file_bytes loops over it until a read comes back short. The size is just a
 * starting guess for the buffer; the reads decide where the file ends.
 */
#include "core/import/file_read.h"
#include "base/sys_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace vorn {

Msg open_failure(int err) {
    const Msg why = sys_error(err);
    return fail(fmt::format("Ouverture impossible : {}", why.fr), fmt::format("Cannot open file: {}", why.en));
}

Msg read_failure(int err) {
    const Msg why = sys_error(err);
    return fail(fmt::format("Lecture impossible : {}", why.fr), fmt::format("Cannot read file: {}", why.en));
}

Result<InputFile> InputFile::open(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return open_failure(EISDIR);
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // errno is cleared before fopen, so a zero here means the library gave no reason, and ENOENT
    // stands in.
    if (!f) return open_failure(errno ? errno : ENOENT);
    InputFile in;
    in.f_.reset(f);
    // Must come before the first read on the stream.
    std::setvbuf(f, nullptr, _IONBF, 0);
    const auto size = std::filesystem::file_size(path, ec);
    in.size_ = ec ? 0 : std::uint64_t(size);
    return in;
}

// The error is written only on failure, so callers set it to 0 first. An interrupted read is
// retried from where it stopped.
std::size_t InputFile::read(void* dst, std::size_t n, int& err) {
    std::size_t have = 0;
    auto* out = static_cast<char*>(dst);
    while (have < n) {
        errno = 0;
        const std::size_t got = std::fread(out + have, 1, n - have, f_.get());
        have += got;
        if (got > 0) continue;
        if (std::ferror(f_.get())) {
            if (errno == EINTR) {
                std::clearerr(f_.get());
                continue;
            }
            err = errno ? errno : EIO;
        }
        break;
    }
    return have;
}

Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path) {
    auto in = InputFile::open(path);
    if (!in) return in.error();
    // Read straight into the result; a file that grows meanwhile still reads whole.
    std::vector<std::uint8_t> bytes(std::size_t(in->size_hint()));
    std::size_t have = 0;
    int err = 0;
    for (;;) {
        // A 100,000-byte file fills the buffer at once, which then grows to 165,536; the next read
        // gives 0 bytes and ends the loop.
        if (have == bytes.size()) bytes.resize(have + std::max<std::size_t>(have / 2, 1 << 16));
        const std::size_t want = bytes.size() - have;
        const std::size_t got = in->read(bytes.data() + have, want, err);
        have += got;
        if (err) return read_failure(err);
        if (got < want) break;
    }
    bytes.resize(have);
    return bytes;
}

} // namespace vorn
