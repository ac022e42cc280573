#pragma once
// A track's sample table (stbl) flattened into one entry per sample.
#include <cstdint>
#include <limits>
#include <vector>

#include "tesk-mp4/error.h"
#include "tesk-mp4/fourcc.h"

namespace tesk::mp4 {

struct Sample {
    std::uint64_t offset = 0;       // file offset of the first byte
    std::uint64_t decode_time = 0;  // sum of earlier durations, track units
    std::uint32_t index = 0;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;     // track units
    bool sync = true;
};

// `data_limit` bounds a uniform-size table: its declared count is not backed by
// table bytes, so N × size may not exceed the bytes the file can hold
// (pass the file size; the default leaves it unbounded).
Mp4Result<std::vector<Sample>> parse_sample_table(Bytes stbl,
                                                  std::uint64_t data_limit = std::numeric_limits<std::uint64_t>::max());
Mp4Result<std::vector<bool>> parse_stss(Bytes stbl, std::uint32_t sample_count);

} // namespace tesk::mp4
