#pragma once
// ISO base media (MP4/MOV) boxes walked over bytes already in memory.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tesk-mp4/error.h"
#include "tesk-mp4/fourcc.h"
#include "tesk-mp4/sample_table.h"

namespace tesk::mp4 {

struct Mp4Box {
    FourCc type;
    std::uint64_t offset = 0;  // within the walked range
    std::uint64_t size = 0;    // including the header
    Bytes payload;
};

struct BoxCursor {
    Bytes range;
    std::uint64_t pos = 0;
};

// The box at the cursor; nothing (cursor unmoved) at the end or at an unusable header.
std::optional<Mp4Box> next_box(BoxCursor& cur);
std::optional<Bytes> find_box(Bytes range, FourCc type);
std::optional<Bytes> find_box_path(Bytes range, std::initializer_list<FourCc> types);

struct MovieHeader {
    std::uint64_t creation_time = 0;  // seconds since 1904
    std::uint32_t timescale = 600;
    std::uint64_t duration = 0;
};
Mp4Result<MovieHeader> parse_mvhd(Bytes moov);
// The fields of an "mvhd" box's own payload; those it is too short for keep
// their defaults.
MovieHeader mvhd_fields(Bytes mvhd);

struct TrackKind {
    enum Tag { Video, Audio, Timecode, Metadata, Other };
    Tag tag = Other;
    FourCc handler;  // meaningful for Other

    static TrackKind from_handler(FourCc handler);
    bool operator==(const TrackKind& o) const { return tag == o.tag && (tag != Other || handler == o.handler); }
};

struct Track {
    std::uint32_t id = 0;
    TrackKind kind;
    std::string handler_name;
    FourCc codec;  // four blanks without a usable sample description
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::vector<std::uint8_t>> codec_config;
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;  // track units
    std::int64_t media_time = 0; // first edit, track units
    std::vector<Sample> samples;

    std::optional<std::uint8_t> bit_depth() const;
};

std::optional<Track> parse_trak(Bytes trak, std::uint64_t data_limit = std::numeric_limits<std::uint64_t>::max());

struct SampleDescription {
    FourCc codec;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::vector<std::uint8_t>> config;
};
std::optional<SampleDescription> parse_stsd(Bytes stbl);

struct UdtaInfo {
    std::optional<std::string> firmware;  // FIRM
    std::optional<std::string> lens;      // LENS
    std::optional<std::string> location;  // "\xa9xyz"
    std::optional<std::vector<std::uint8_t>> gpmf;
    std::vector<std::pair<FourCc, std::vector<std::uint8_t>>> other;
};
UdtaInfo parse_udta(Bytes udta);

// A handler name: a counted QuickTime string when it is one, else zero-terminated.
std::string decode_handler_name(Bytes b);

} // namespace tesk::mp4
