/*
 * Turns recorded channels into GPMF telemetry for an exported video, and finds or shifts the
 * timestamps in existing GPMF bytes. Channels are moved onto the export's clock and cut to its
 * length; build_gpmf_samples then asks encode_gpmf_devc for one "DEVC" block per second, with one
 * or more "STRM" streams for each track that has values in that second. The counters carry each
 * track's running total between calls, so seconds must be encoded in order, with the same counters
 * and the same track order. Items are big-endian and padded to 4 bytes, which both the writer and
 * the walker rely on.
 */
#include "core/video/gpmf_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorn::video {

namespace {

// A container's payload is at most this long: its 16-bit repeat count of 4-byte elements.
constexpr std::size_t kMaxContainerPayload = 65535 * 4;
// The length of a text goes into the one-byte element size of its header, so it cannot exceed 255.
constexpr std::size_t kMaxTextChars = 255;
// Camera telemetry nests two levels (device, stream); deeper nesting in a
// damaged file is not walked, so hostile input cannot exhaust the stack.
constexpr int kMaxWalkDepth = 16;

// Rounds up to a multiple of 4: 5 gives 8, while 8 stays 8.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// The 8-byte header: four key characters, type, element size and big-endian repeat count. Size
// times repeat gives the payload length before padding.
void put_header(std::vector<std::uint8_t>& b, const char* key, std::uint8_t type, std::uint8_t size,
                std::uint16_t repeat) {
    b.insert(b.end(), key, key + 4);
    b.push_back(type);
    b.push_back(size);
    b.push_back(std::uint8_t(repeat >> 8));
    b.push_back(std::uint8_t(repeat));
}

void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}

void put_u64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}

// Pads from the item's own start, so the result does not depend on what precedes it in the buffer.
void pad(std::vector<std::uint8_t>& b, std::size_t item_start) {
    b.resize(item_start + padded(b.size() - item_start), 0);
}

// A text item ("STNM", "SIUN"): one element of as many bytes as characters,
// an empty text as one zero byte (what GPMF readers take for no text).
void put_text_item(std::vector<std::uint8_t>& b, const char* key, const std::vector<std::uint8_t>& text) {
    const std::size_t at = b.size();
    // The caller must have cut the text to kMaxTextChars, or this one-byte size would wrap.
    put_header(b, key, 'c', std::uint8_t(std::max<std::size_t>(text.size(), 1)), 1);
    if (text.empty()) b.push_back(0);
    else b.insert(b.end(), text.begin(), text.end());
    pad(b, at);
}

// Must give exactly what put_text_item writes, because encode_gpmf_devc sizes its streams with it
// before writing them.
std::size_t text_item_size(const std::vector<std::uint8_t>& text) {
    return 8 + padded(std::max<std::size_t>(text.size(), 1));
}

// Opens a container; close_container fills in its repeat count once its items are written.
std::size_t open_container(std::vector<std::uint8_t>& b, const char* key) {
    // The position is returned as an index, not a pointer, so it stays valid when the vector
    // grows.
    const std::size_t at = b.size();
    // Type 0 marks a container. The element size of 4 lets the repeat count measure the payload in
    // 4-byte units.
    put_header(b, key, 0, 4, 0);
    return at;
}

void close_container(std::vector<std::uint8_t>& b, std::size_t at) {
    // The division is exact because the items inside are padded. The count has 16 bits, so the
    // payload must stay within kMaxContainerPayload.
    const std::size_t repeat = (b.size() - at - 8) / 4;
    b[at + 6] = std::uint8_t(repeat >> 8);
    b[at + 7] = std::uint8_t(repeat);
}

void put_device_items(std::vector<std::uint8_t>& b) {
    const std::size_t dvid = b.size();
    put_header(b, "DVID", 'L', 4, 1);
    b.insert(b.end(), {'Q', 'V', 'R', 0});
    pad(b, dvid);
    const std::size_t dvnm = b.size();
    put_header(b, "DVNM", 'c', 6, 1);
    b.insert(b.end(), {'V', 'o', 'r', 'n', '3', 'D'});
    pad(b, dvnm);
}
// "DVID" takes 8 + 4 bytes; "DVNM" takes 8 + 6, padded to 16. Keep this in step with
// put_device_items.
constexpr std::size_t kDeviceItemsSize = 12 + 16;

// base + round(t × 10⁶) (halves away from zero), held within [0, 2⁶⁴ − 1].
std::uint64_t stamp_us(std::int64_t base, double t) {
    const double us = std::round(t * 1e6);
    // The range test comes before the cast to a 64-bit integer, which is undefined for a value
    // that does not fit. Written as a negation, it also catches NaN, which gives 0.
    if (!(us > -9.2e18 && us < 9.2e18)) return us > 0 ? std::numeric_limits<std::uint64_t>::max() : 0;
    std::int64_t sum = 0;
    // An addition can overflow only when both terms have the same sign, so the sign of base tells
    // which end was passed.
    if (__builtin_add_overflow(base, std::int64_t(us), &sum)) return base > 0 ? std::numeric_limits<std::uint64_t>::max() : 0;
    return sum < 0 ? 0 : std::uint64_t(sum);
}

// One window's share of one track, to be written as one stream.
struct StreamPart {
    std::size_t track;
    std::size_t first;
    std::size_t count;
    // The track's running count of values, with this part included.
    std::uint32_t tsmp;
    std::size_t bytes;  // the whole "STRM" item
};

std::uint64_t read_be64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

bool is_stmp(const std::uint8_t* p) { return std::memcmp(p, "STMP", 4) == 0; }

// The walk shared by the shift and the search: `visit` sees every item's
// header and its payload (cut at the buffer's end); returning true stops it.
template <class Visit>
bool walk_klv(std::uint8_t* data, std::size_t len, int depth, Visit& visit) {
    std::size_t pos = 0;
    // end is capped at len, so pos never passes it and the unsigned subtraction cannot wrap. Fewer
    // than 8 bytes left cannot hold a header.
    while (len - pos >= 8) {
        const std::uint8_t* h = data + pos;
        // A zero key is filler: it ends this level, and the containing level carries on with its
        // next item.
        if (h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] == 0) return false;
        // Size times repeat, padded: an element size of 6 and a repeat of 1 occupy 8 bytes. The
        // padding must be stepped over to land on the next header.
        const std::size_t plen = padded(std::size_t(h[5]) * ((std::size_t(h[6]) << 8) | h[7]));
        const std::size_t start = pos + 8;
        const std::size_t end = std::min(len, start + plen);
        // A container's payload is itself a list of items. Past the depth limit it is stepped over
        // whole, and the walk goes on after it.
        if (h[4] == 0) {
            if (depth < kMaxWalkDepth && walk_klv(data + start, end - start, depth + 1, visit)) return true;
        } else if (visit(h, data + start, end - start)) {
            return true;
        }
        pos = end;
    }
    return false;
}

} // namespace

std::optional<GpmfChannelTrack> collect_gpmf_channel_samples(const GpmfExportContext& ctx, std::string_view name) {
    if (!ctx.recording) return std::nullopt;
    const Dataset& ds = *ctx.recording;
    const auto index = ds.find_channel_suffix(name);
    if (!index) return std::nullopt;
    const Channel& ch = ds.channels[*index];
    const std::vector<double>& times = ch.time_base(ds.time);
    // Values and times may differ in number; entries without a partner are ignored.
    const std::size_t n = std::min(ch.values.size(), times.size());

    // Stays 0 unless both start times are known; the two are then taken as starting together,
    // apart from the user's offset.
    double utc_shift = 0;
    if (ctx.recording_utc_start && ctx.video_utc_start) utc_shift = *ctx.recording_utc_start - *ctx.video_utc_start;
    // Moves a recording time onto the export's clock. If the recording starts 10 s after the
    // video, with an offset of 0.5 and an export starting at 5, the shift is 5.5 and a sample at 2
    // s lands at 7.5 s.
    const double shift = utc_shift + ctx.video_offset_s - ctx.start_s;

    GpmfChannelTrack track;
    for (std::size_t i = 0; i < n; ++i) {
        const double u = times[i] + shift;
        // The start is included and the end is not. The negated form also drops a NaN time.
        if (!(u >= 0 && u < ctx.length_s)) continue;
        track.times.push_back(u);
        track.values.push_back(float(calibrate(ch, ch.values[i])));
    }
    if (track.times.empty()) return std::nullopt;
    track.name = ch.name;
    if (ch.cal) track.unit = ch.cal->unit;
    return track;
}

// Channels that are not found or have no sample in the export are left out, so a track's index,
// and with it the stream key, counts the tracks kept and not the names asked for.
std::vector<GpmfChannelTrack> build_export_tracks(const std::vector<std::string>& names, const GpmfExportContext& ctx) {
    std::vector<GpmfChannelTrack> out;
    for (const std::string& name : names)
        if (auto t = collect_gpmf_channel_samples(ctx, name)) out.push_back(std::move(*t));
    return out;
}

// The header is written as given, so struct_size × repeat must equal the payload's length before
// padding.
std::vector<std::uint8_t> gpmf_klv(const char (&key)[5], std::uint8_t type, std::uint8_t struct_size,
                                   std::uint16_t repeat, tesk::Bytes payload) {
    std::vector<std::uint8_t> b;
    b.reserve(8 + padded(payload.size()));
    put_header(b, key, type, struct_size, repeat);
    b.insert(b.end(), payload.begin(), payload.end());
    pad(b, 0);
    return b;
}

std::vector<std::uint8_t> encode_klv_u32_be(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> b;
    b.reserve(words.size() * 4);
    for (std::uint32_t w : words) put_u32(b, w);
    return b;
}

// Reduces text to printable ASCII, one underscore for each character replaced: "°C" takes three
// bytes in UTF-8 and becomes "_C". The limit counts characters written, not bytes read.
std::vector<std::uint8_t> gpmf_ascii_field(std::string_view text, std::size_t max_chars) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < max_chars) {
        const auto c = std::uint8_t(text[i++]);
        if (c < 0x80) {
            out.push_back(c >= 32 && c <= 126 ? c : '_');
            continue;
        }
        // One character however many bytes it takes (a stray byte counts alone).
        out.push_back('_');
        // After a lead byte, up to three continuation bytes are swallowed, the most a UTF-8
        // character can have.
        if (c >= 0xC0)
            for (int k = 0; k < 3 && i < text.size() && (std::uint8_t(text[i]) & 0xC0) == 0x80; ++k) ++i;
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> encode_gpmf_devc(const std::vector<GpmfChannelTrack>& tracks,
                                                          std::int64_t stamp_base_us,
                                                          std::vector<std::uint32_t>& counters, double t0, double t1) {
    // New tracks start at zero; existing totals are kept, as they continue from the previous
    // window.
    if (counters.size() < tracks.size()) counters.resize(tracks.size(), 0);
    std::vector<std::vector<std::uint8_t>> names(tracks.size()), units(tracks.size());

    std::vector<StreamPart> parts;
    for (std::size_t p = 0; p < tracks.size(); ++p) {
        const GpmfChannelTrack& t = tracks[p];
        if (t.times.empty()) continue;
        const std::size_t n = std::min(t.times.size(), t.values.size());
        const auto first = t.times.begin(), last = t.times.begin() + std::ptrdiff_t(n);
        // Finds the samples in [t0, t1) by binary search, so a track's times must be ascending. A
        // sample exactly at t1 falls into the next window, and none is written twice.
        const std::size_t a = std::size_t(std::lower_bound(first, last, t0) - first);
        const std::size_t b = std::size_t(std::lower_bound(first, last, t1) - first);
        if (b <= a) continue;
        names[p] = gpmf_ascii_field(t.name, kMaxTextChars);
        if (!t.unit.empty()) units[p] = gpmf_ascii_field(t.unit, kMaxTextChars);
        // "STMP" takes 8 + 8 bytes, "TSMP" 8 + 4, then come the texts. With the name "Speed" and
        // the unit "km/h" this is 16 + 12 + 16 + 12 = 56.
        const std::size_t head = 16 + 12 + text_item_size(names[p]) + (t.unit.empty() ? 0 : text_item_size(units[p]));
        for (std::size_t at = a; at < b; at += kGpmfMaxStreamValues) {
            const std::size_t count = std::min(b - at, kGpmfMaxStreamValues);
            // Added before the part is stored, so "TSMP" includes the part's own values. A track
            // split over several streams gets a growing total.
            counters[p] += std::uint32_t(count);
            // The last figure adds the stream's header, the items above, the data header and 4
            // bytes per value: 100 values after a head of 56 make 8 + 56 + 8 + 400 = 472. The
            // container split below relies on it, so it must match what is written.
            parts.push_back({p, at, count, counters[p], 8 + head + 8 + 4 * count});
        }
    }
    if (parts.empty()) return std::nullopt;

    std::size_t total = 0;
    for (const StreamPart& s : parts) total += s.bytes;
    std::vector<std::uint8_t> out;
    out.reserve(8 + kDeviceItemsSize + total);

    std::optional<std::size_t> devc;
    for (const StreamPart& s : parts) {
        // The streams that do not fit one container's payload go on in a new one.
        if (devc && out.size() - *devc - 8 + s.bytes > kMaxContainerPayload) {
            close_container(out, *devc);
            devc.reset();
        }
        if (!devc) {
            devc = open_container(out, "DEVC");
            // Each container repeats the device items, so a block that continues the streams can
            // be read by itself.
            put_device_items(out);
        }
        const GpmfChannelTrack& t = tracks[s.track];
        const std::size_t strm = open_container(out, "STRM");
        put_header(out, "STMP", 'J', 8, 1);
        // Stamps the stream with the time of its first value; a later part of the same track has
        // its own.
        put_u64(out, stamp_us(stamp_base_us, t.times[s.first]));
        put_header(out, "TSMP", 'L', 4, 1);
        put_u32(out, s.tsmp);
        put_text_item(out, "STNM", names[s.track]);
        if (!t.unit.empty()) put_text_item(out, "SIUN", units[s.track]);
        // The track's index modulo 100 in two digits: 7 gives "QV07" and 123 gives "QV23".
        const char key[5] = {'Q', 'V', char('0' + s.track % 100 / 10), char('0' + s.track % 10), 0};
        put_header(out, key, 'f', 4, std::uint16_t(s.count));
        const std::size_t at = out.size();
        out.resize(at + 4 * s.count);
        // Taken after the resize, which may move the buffer; nothing grows it again until the loop
        // is done.
        std::uint8_t* v = out.data() + at;
        for (std::size_t i = 0; i < s.count; ++i, v += 4) {
            std::uint32_t bits;
            // Copies the float's bit pattern, which is then written high byte first whatever the
            // machine's own order. Four bytes per value need no padding.
            std::memcpy(&bits, &t.values[s.first + i], 4);
            v[0] = std::uint8_t(bits >> 24);
            v[1] = std::uint8_t(bits >> 16);
            v[2] = std::uint8_t(bits >> 8);
            v[3] = std::uint8_t(bits);
        }
        close_container(out, strm);
    }
    // devc is set here: parts is not empty, and each pass of the loop leaves a container open.
    close_container(out, *devc);
    return out;
}

std::vector<GpmfSample> build_gpmf_samples(const std::vector<GpmfChannelTrack>& tracks,
                                           std::vector<std::uint32_t>& counters, std::uint64_t first_second,
                                           std::uint64_t end_second) {
    std::vector<GpmfSample> out;
    if (end_second > first_second) out.reserve(std::size_t(end_second - first_second));
    for (std::uint64_t k = first_second; k < end_second; ++k) {
        // Covers the second from k to k + 1. With a base of 0, the stamps count from the start of
        // the tracks' clock.
        auto devc = encode_gpmf_devc(tracks, 0, counters, double(k), double(k + 1));
        // A second without values still gets an empty "DEVC", so the following samples keep their
        // place in time. The duration of 1000 is one second in a timescale of 1000.
        out.push_back({devc ? std::move(*devc) : gpmf_klv("DEVC", 0, 4, 0, {}), 1000});
    }
    return out;
}

// Rewrites the stamps in place, so the length and layout of the bytes do not change, and returns
// how many were rewritten.
std::size_t shift_gpmf_timestamps(std::vector<std::uint8_t>& bytes, std::uint64_t offset_us) {
    std::size_t changed = 0;
    auto shift = [&](const std::uint8_t* h, std::uint8_t* payload, std::size_t len) {
        if (is_stmp(h) && h[5] == 8 && h[6] == 0 && h[7] == 1 && len >= 8) {
            const std::uint64_t v = read_be64(payload);
            // Stops at zero instead of wrapping: with an offset of 1,000,000, a stamp of 1,500,000
            // becomes 500,000 and one of 300,000 becomes 0.
            const std::uint64_t w = v < offset_us ? 0 : v - offset_us;
            for (int i = 0; i < 8; ++i) payload[i] = std::uint8_t(w >> (56 - 8 * i));
            ++changed;
        }
        // Never stops the walk, so that every stream's stamp is reached.
        return false;
    };
    walk_klv(bytes.data(), bytes.size(), 0, shift);
    return changed;
}

// Gives the first stamp in the order of the bytes, which need not be the earliest one; none when
// there is no complete 8-byte stamp.
std::optional<std::uint64_t> first_gpmf_timestamp(tesk::Bytes bytes) {
    std::optional<std::uint64_t> found;
    auto find = [&](const std::uint8_t* h, std::uint8_t* payload, std::size_t len) {
        if (is_stmp(h) && h[5] == 8 && len >= 8) found = read_be64(payload);
        // Ends the walk at the first hit, so a later stamp cannot replace it.
        return found.has_value();
    };
    // The walk only reads here.
    walk_klv(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), 0, find);
    return found;
}

} // namespace vorn::video
