#pragma once
// A file read at given offsets, by several threads at once: no shared file
// position (Linux: pread; Windows: ReadFile with an OVERLAPPED offset).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorn::platform {

class ReadOnlyFile {
public:
    // Fails with the system's error number in `err`; a folder gives EISDIR,
    // as reading it would.
    static std::optional<ReadOnlyFile> open(const std::string& path, int& err);

    ReadOnlyFile(ReadOnlyFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
    ReadOnlyFile& operator=(ReadOnlyFile&& o) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // The size the file had when opened.
    std::uint64_t size() const { return size_; }
    // Up to `n` bytes at `offset` into `dst`; fewer only at the end of the
    // file. On a failure returns what was read and sets `err` (else leaves it).
    std::size_t read_at(std::uint64_t offset, void* dst, std::size_t n, int& err) const;

private:
    ReadOnlyFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace vorn::platform
