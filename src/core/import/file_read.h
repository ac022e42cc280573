#pragma once
// File input for the readers: whole-file reads (MAT, zip) and a block reader
// for the streamed ones (CSV). Standard C streams only, unbuffered, so large
// blocks go straight from the system into the caller's memory.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace vorn {

// "Ouverture impossible : {}" / "Cannot open file: {}" and "Lecture
// impossible : {}" / "Cannot read file: {}" with the system's description.
Msg open_failure(int err);
Msg read_failure(int err);

class InputFile {
public:
    // A directory is refused here, as the system would refuse to read it.
    static Result<InputFile> open(const std::string& path);

    // Up to `n` bytes into `dst`; fewer only at the end of the file. On a
    // failure returns what was read and sets `err` (else leaves it at 0).
    std::size_t read(void* dst, std::size_t n, int& err);
    // The size the file had when opened (0 when unknown).
    std::uint64_t size_hint() const { return size_; }

private:
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> f_;
    std::uint64_t size_ = 0;
};

// The file's bytes, or the open or read failure.
Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path);

} // namespace vorn
