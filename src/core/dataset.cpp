/*
 * Finds channels by name, merges computed and imported ones into a Dataset, and makes calibrated
 * copies of raw samples. Lookups scan the channel list in order. The two upsert methods replace a
 * channel at its own index and put new ones at the end, so indices found earlier survive them;
 * append_virtual_channels removes channels first, so indices may shift. The lap labels and the
 * number parser at the end use no Dataset.
 */
#include "core/dataset.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/fusion/fusion_install.h"

namespace vorn {

std::optional<std::size_t> Dataset::find_channel(std::string_view name) const {
    for (std::size_t i = 0; i < channels.size(); ++i)
        if (channels[i].name == name) return i;
    return std::nullopt;
}

std::optional<std::size_t> Dataset::find_channel_suffix(std::string_view name) const {
    if (auto exact = find_channel(name)) return exact;
    std::string suffix;
    suffix.reserve(name.size() + 1);
    // The colon is part of the match, so "Speed" finds "GPS:Speed" but not "GroundSpeed".
    suffix += ':';
    suffix += name;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        std::string_view n = channels[i].name;
        if (n.size() >= suffix.size() && n.substr(n.size() - suffix.size()) == suffix) return i;
    }
    return std::nullopt;
}

void Dataset::upsert_virtual_channel(std::string_view name, std::vector<double> values,
                                     std::optional<std::vector<double>> time, std::string_view unit) {
    for (Channel& ch : channels) {
        // A recorded channel of this name is passed over. The computed one then lands behind it,
        // and find_channel still returns the recorded one.
        if (!ch.is_virtual || ch.name != name) continue;
        ch.values = std::move(values);
        ch.time = std::move(time);
        // A calibration already on the channel wins over `unit`. Otherwise scale 1 and offset 0
        // leave the values unchanged and just carry the unit.
        if (!ch.cal && !unit.empty()) ch.cal = ChannelCal{1.0, 0.0, std::string(unit)};
        return;
    }
    Channel ch;
    ch.name = std::string(name);
    ch.values = std::move(values);
    ch.time = std::move(time);
    if (!unit.empty()) ch.cal = ChannelCal{1.0, 0.0, std::string(unit)};
    ch.is_virtual = true;
    channels.push_back(std::move(ch));
}

void Dataset::append_virtual_channels(std::vector<Channel> fused) {
    // Clearing the old set first keeps a repeated fusion from leaving duplicates; an empty `fused`
    // only clears.
    remove_fused_channels(*this);
    channels.reserve(channels.size() + fused.size());
    for (Channel& ch : fused) {
        ch.is_virtual = true;
        channels.push_back(std::move(ch));
    }
}

void Dataset::upsert_channels(std::vector<Channel> incoming) {
    for (Channel& ch : incoming) {
        // Searched afresh for each channel, so of two incoming ones with the same name the later
        // replaces the earlier.
        if (auto i = find_channel(ch.name))
            channels[*i] = std::move(ch);
        else
            channels.push_back(std::move(ch));
    }
}

std::vector<double> calibrated_values(const Channel& ch) {
    // Works on a copy, so the channel keeps its raw samples. With scale 0.1 and offset -40, raw
    // 650 becomes 25.
    std::vector<double> out = ch.values;
    if (ch.cal) {
        const double scale = ch.cal->scale, offset = ch.cal->offset;
        for (double& v : out) v = scale * v + offset;
    }
    return out;
}

std::pair<std::vector<double>, std::vector<double>> clone_channel_samples(const Dataset& ds,
                                                                         std::size_t index) {
    // at() throws std::out_of_range on a bad index.
    const Channel& ch = ds.channels.at(index);
    return {ch.time_base(ds.time), calibrated_values(ch)};
}

std::string lap_label(const Lap& lap, std::uint64_t count) {
    if (lap.is_lap_zero) return "0";
    // Tested before the "IN" case, so a lone lap is "OUT". With a count of 5, lap 2 gives "1" and
    // lap 5 gives "IN".
    if (lap.number <= 1) return "OUT";
    if (lap.number >= count) return "IN";
    return std::to_string(lap.number - 1);
}

namespace {

// Length of the Unicode White_Space character starting at s[i], or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    // Read as unsigned, because a signed char would never equal 0xC2 or the other lead bytes.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const std::size_t left = s.size() - i;
    const unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (left >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (left >= 3 && c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3; // U+1680
    if (left >= 3 && c == 0xE2 && b(1) == 0x80) {
        const unsigned char d = b(2);
        if (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3; // U+2000–200A, 2028, 2029, 202F
    }
    if (left >= 3 && c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3; // U+205F
    if (left >= 3 && c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3; // U+3000
    return 0;
}

std::string_view trim_unicode(std::string_view s) {
    while (!s.empty()) {
        std::size_t n = space_at(s, 0);
        if (n == 0) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        std::size_t n = 0;
        // Going backwards, the start of the last character is unknown, so each length from 1 to 3
        // is tried and accepted only when a blank of exactly that length starts there.
        for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len)
            if (space_at(s, s.size() - len) == len) { n = len; break; }
        if (n == 0) break;
        s.remove_suffix(n);
    }
    return s;
}

} // namespace

std::optional<double> parse_decimal_input(std::string_view text) {
    static constexpr std::string_view kMinus = "\xE2\x88\x92"; // U+2212
    std::string_view trimmed = trim_unicode(text);
    std::string s;
    s.reserve(trimmed.size());
    for (std::size_t i = 0; i < trimmed.size();) {
        if (trimmed.substr(i, kMinus.size()) == kMinus) {
            s += '-';
            i += kMinus.size();
        } else {
            s += trimmed[i] == ',' ? '.' : trimmed[i];
            ++i;
        }
    }
    // A leading '+' is ordinary notation; the parser only takes '-'.
    std::size_t start = 0;
    // A second sign keeps the '+', so "+-5" still fails in the parser.
    if (s.size() >= 2 && s[0] == '+' && s[1] != '-' && s[1] != '+') start = 1;
    if (start >= s.size()) return std::nullopt;
    double value = 0.0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    auto res = fast_float::from_chars(first, last, value);
    // The whole text must be consumed: "1.234,5" has become "1.234.5", where parsing stops at the
    // second point.
    if (res.ec != std::errc() || res.ptr != last) return std::nullopt;
    return value;
}

} // namespace vorn
