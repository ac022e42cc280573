#pragma once
// Writing ISO base media (MP4) files: boxes built in memory, and a writer
// that streams one H.264 video track's samples to the file and puts the
// movie box after them when the file is finished.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "tesk-mp4/error.h"
#include "tesk-mp4/fourcc.h"

namespace tesk::mp4 {

using ByteBuf = std::vector<std::uint8_t>;

// Big-endian appends.
inline void put_u8(ByteBuf& b, std::uint32_t v) { b.push_back(std::uint8_t(v)); }
inline void put_u16(ByteBuf& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void put_u32(ByteBuf& b, std::uint32_t v) {
    put_u16(b, v >> 16);
    put_u16(b, v);
}
inline void put_u64(ByteBuf& b, std::uint64_t v) {
    put_u32(b, std::uint32_t(v >> 32));
    put_u32(b, std::uint32_t(v));
}
inline void put_fourcc(ByteBuf& b, FourCc c) { b.insert(b.end(), c.b, c.b + 4); }
inline void put_bytes(ByteBuf& b, Bytes more) { b.insert(b.end(), more.begin(), more.end()); }
inline void put_zeros(ByteBuf& b, std::size_t n) { b.insert(b.end(), n, 0); }
// The identity transformation of "mvhd" and "tkhd" (nine 32-bit fixed-point numbers).
void put_unity_matrix(ByteBuf& b);
// The "stts" payload after version and flags: runs of equal durations.
ByteBuf time_to_sample_runs(const std::vector<std::uint32_t>& durations);

// The 8-byte header (size = payload + 8, 32-bit form) and the payload.
ByteBuf make_box(FourCc type, Bytes payload);
// A box whose payload starts with version 0 and three flag bytes 0, 0, `flags`.
ByteBuf make_full_box(FourCc type, std::uint8_t flags, Bytes payload);

// A write-only file behind an 8192-byte buffer.
class FileWriter {
public:
    // Creates the file or truncates it.
    static Mp4Result<FileWriter> create(const std::filesystem::path& path);

    Mp4Result<bool> write(Bytes b);
    // Overwrites bytes already written, then goes back to the end.
    Mp4Result<bool> write_at(std::uint64_t offset, Bytes b);
    std::uint64_t position() const { return pos_; }
    // Flushes and closes; a failure to write the last bytes shows here.
    Mp4Result<bool> close();

private:
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> f_;
    std::uint64_t pos_ = 0;
};

struct FileType {
    FourCc major_brand;
    std::uint32_t minor_version = 0;
    std::vector<FourCc> compatible;
};

// The "avcC" payload for one SPS and one PPS (NAL units without start codes),
// with 4-byte sample lengths.
ByteBuf avc_decoder_config(Bytes sps, Bytes pps);

struct AvcTrackSpec {
    std::uint32_t id = 1;
    std::uint32_t timescale = 30;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    FourCc language{"und "};  // three letters of ISO 639-2; the fourth byte is ignored
    ByteBuf sps;
    ByteBuf pps;
};

// One file: "ftyp", then the samples in one "mdat" as they come, then "moov".
// Each sample is its own chunk. The media data box is sized when the file is
// finished: in 32 bits when it fits, else in the 64-bit form over the "free"
// box kept in front of it for that purpose; offsets past 4 GiB go to "co64".
class Mp4Writer {
public:
    static Mp4Result<Mp4Writer> start(FileWriter file, const FileType& type, std::uint32_t movie_timescale);

    Mp4Result<bool> add_video_track(const AvcTrackSpec& spec);
    // `data` holds the AVC sample (length-prefixed NAL units). Decode times
    // must follow on: each is the sum of the track's earlier durations.
    // Samples carry no composition offset (decode order is display order).
    Mp4Result<bool> write_sample(std::uint32_t track_id, std::uint64_t decode_time, std::uint32_t duration,
                                 bool sync, Bytes data);
    // Writes the movie box, sizes the media data and closes the file.
    Mp4Result<bool> finish();

    std::uint64_t sample_count() const;

private:
    struct Entry {
        std::uint64_t offset;
        std::uint32_t size;
        std::uint32_t duration;
        bool sync;
    };
    struct TrackState {
        AvcTrackSpec spec;
        std::vector<Entry> samples;
        std::uint64_t end_time = 0;  // track units
    };

    ByteBuf movie_box() const;
    ByteBuf track_box(const TrackState& t) const;

    FileWriter file_;
    std::uint32_t movie_timescale_ = 1000;
    std::uint64_t mdat_start_ = 0;  // the reserved 16 bytes: "free" then the "mdat" header
    std::vector<TrackState> tracks_;
    bool finished_ = false;
};

} // namespace tesk::mp4
