#pragma once
// The loaded recording: one time axis and channels at their native rates.
// Plain data that every reader fills and every view reads. Nothing here is
// resampled; a channel either shares the dataset's axis or carries its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// displayed value = scale × raw + offset
struct ChannelCal {
    double scale = 1.0;
    double offset = 0.0;
    std::string unit;

    bool operator==(const ChannelCal&) const = default;
};

enum class FilterKind : std::uint8_t { None, LowPass, MovingAverage };

// Display filter of a channel: a tagged choice with one parameter, `value`,
// which is the cut-off in Hz for LowPass and the window in ms for MovingAverage.
struct Filter {
    FilterKind kind = FilterKind::None;
    double value = 0.0;

    static Filter none() { return {}; }
    static Filter low_pass(double cutoff_hz) { return {FilterKind::LowPass, cutoff_hz}; }
    static Filter moving_average(double window_ms) { return {FilterKind::MovingAverage, window_ms}; }
    double cutoff_hz() const { return value; }
    double window_ms() const { return value; }

    bool operator==(const Filter&) const = default;
};

struct Channel {
    std::string name;                  // may carry a "Source:" prefix
    Filter filter;                     // display-side only; None from readers
    std::vector<double> values;        // raw samples, NaN where missing
    std::optional<std::vector<double>> time; // own time base (s); none = dataset axis
    std::optional<ChannelCal> cal;
    std::optional<std::string> formula;
    bool is_virtual = false;           // computed by the program

    // The time base the values are sampled on: own or the dataset's.
    const std::vector<double>& time_base(const std::vector<double>& dataset_time) const {
        return time ? *time : dataset_time;
    }
};

struct Dataset {
    std::optional<double> start_utc;   // UTC of time 0, s since 1970, from trusted stamps
    std::optional<double> utc_hint;    // coarser UTC of time 0 from file metadata
    std::string source;
    std::vector<double> time;          // shared axis, seconds, non-decreasing
    std::vector<Channel> channels;     // file order; lookups return the first match
    std::vector<std::string> warnings; // partial-import messages, user's language

    // First channel named exactly `name`.
    std::optional<std::size_t> find_channel(std::string_view name) const;
    // Exact name first; else the first channel named "<anything>:" + name.
    std::optional<std::size_t> find_channel_suffix(std::string_view name) const;

    // Replaces the data of the computed channel `name`, or appends one.
    // A recorded channel of the same name is never touched.
    void upsert_virtual_channel(std::string_view name, std::vector<double> values,
                                std::optional<std::vector<double>> time, std::string_view unit);
    // Replaces the computed "fused_*" channels with `fused` (all marked computed).
    void append_virtual_channels(std::vector<Channel> fused);
    // Merges imported channels by exact name: replace whole, or append.
    void upsert_channels(std::vector<Channel> incoming);
};

struct Lap {
    std::uint64_t number = 0; // 1 for the first lap of the split
    double start = 0.0;       // s on the dataset's timeline
    double end = 0.0;
    bool is_lap_zero = false; // standing-start lap

    bool operator==(const Lap&) const = default;
};

// scale × raw + offset when calibrated; NaN stays NaN. Filters are not applied.
inline double calibrate(const Channel& ch, double raw) {
    return ch.cal ? ch.cal->scale * raw + ch.cal->offset : raw;
}
std::vector<double> calibrated_values(const Channel& ch);

// (times, calibrated values), both copies; lengths returned as they are even
// when they differ. `index` must be a valid channel index.
std::pair<std::vector<double>, std::vector<double>> clone_channel_samples(const Dataset& ds,
                                                                         std::size_t index);

// "0" for lap zero, "OUT" for the first lap, "IN" for the last, else number − 1.
std::string lap_label(const Lap& lap, std::uint64_t count);

// Lenient number entry: trims Unicode blanks, accepts the minus sign U+2212 and
// a decimal comma. "1.234,5" is rejected (two separators).
std::optional<double> parse_decimal_input(std::string_view text);

} // namespace vorn
