#pragma once
// The file-level walk: top-level boxes of an MP4/MOV file, the movie box read
// whole into memory, and the open file kept for later sample reads.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tesk-mp4/boxes.h"
#include "tesk-mp4/error.h"

namespace tesk::mp4 {

// A read-only file behind an 8192-byte buffer; a seek discards the buffer.
class FileReader {
public:
    static Mp4Result<FileReader> open(const std::filesystem::path& path);

    Mp4Result<std::uint64_t> size();
    Mp4Result<bool> seek(std::uint64_t offset);
    // Reads up to `n` bytes; fewer only at the end of the file.
    Mp4Result<std::size_t> read_some(std::uint8_t* out, std::size_t n);
    // Reads exactly `n` bytes; the end of the file first is an I/O error.
    Mp4Result<bool> read_exact(std::uint8_t* out, std::size_t n);

private:
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> f_;
};

struct Mp4Info {
    FourCc major_brand;                        // four blanks without ftyp
    std::optional<std::int64_t> creation_time; // Unix seconds
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;                // movie units
    std::vector<Track> tracks;
    UdtaInfo udta;
    std::uint64_t file_size = 0;
    FileReader reader;                         // kept for sample reads; dropping closes the file
};

Mp4Result<Mp4Info> read_mp4_info(FileReader reader);
Mp4Result<Mp4Info> open_mp4_file(const std::filesystem::path& path);

// When a file was shot and for how long, from its movie header alone: the
// box headers on the way to "moov" and inside it, and the "mvhd" box, never
// the rest of "moov" (a camera's sample tables run to megabytes). Fails as
// open_mp4_file would on the same walk.
struct MovieTimes {
    std::optional<std::int64_t> creation_time;  // Unix seconds
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;                 // movie units
};
Mp4Result<MovieTimes> read_movie_times(const std::filesystem::path& path);

} // namespace tesk::mp4
