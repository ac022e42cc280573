#pragma once
// Where a MoTeC data area lost step. A log a few bytes shorter or longer than
// its channel records say had bytes lost or added somewhere: every channel
// whose samples lie after that point reads out of step, mixing the bytes of
// neighbouring samples or of the next channel. The records still hold the
// offsets the logger wrote, so each channel can be read both where its record
// places it and where it would lie had the damage come before it; whichever
// reading looks like a signal tells on which side of the damage it lies.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn {

// A channel's samples where its record places them.
struct MotecSpan {
    std::uint64_t offset = 0;  // data offset from the record
    std::uint64_t count = 0;   // samples the record declares
    std::uint16_t width = 2;   // bytes per sample: 2 or 4
    bool is_float = false;
};

enum class MotecStep {
    Unknown,      // both readings look alike
    InStep,       // reads as a signal where its record places it
    Shifted,      // reads as a signal only `shift` bytes away
    Broken,       // in step at its start, shifted from some sample on
    HeadInStep,   // its start is in step; of the rest nothing is known
    TailShifted,  // its end is shifted; of the rest nothing is known
};

struct MotecDamage {
    std::vector<MotecStep> steps;  // one per span, in the order given
    std::vector<bool> trusted;     // the spans that lie wholly before the damage and read in step
    // The damage lies after every span (a log cut short at its end, or bytes
    // after the last sample); a span the file ends inside then holds its
    // samples up to the end of the file in step.
    bool after_all = false;
    std::optional<std::size_t> last_before;  // the last span known to lie before the damage
    std::optional<std::size_t> first_after;  // the first span known to lie after it
};

// `spans` sorted by offset; `shift` = the file's length minus where the last
// span ends (negative: bytes lost; positive: bytes added), a few bytes either
// way.
MotecDamage motec_locate_damage(std::span<const std::uint8_t> file, std::span<const MotecSpan> spans,
                                std::int64_t shift);

} // namespace vorn
