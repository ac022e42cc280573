/*
 * Computes the numbers, pixel buffers and ffmpeg argument lists of an export, with no state kept
 * between calls. The range comes first: its start and length set what the copy run cuts and how
 * many frames there are, and the same start moves the timecode and creation time that the encode
 * run writes. For each picture, padded RGBA rows are packed, then converted to the planar layout
 * that the encode arguments declare for standard input. The sizes and the order of planes here
 * must therefore stay in step with those arguments.
 */
#include "core/studio/export_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/import/openf1_car.h"
#include "core/text_case.h"

namespace vorn::studio {

namespace {

std::int64_t round_half_away(double v) { return std::int64_t(std::llround(v)); }

// C++'s % keeps the sign of a, so m is added and the remainder taken again: −5 modulo 3 goes −2,
// 1, 1. This lets a timecode moved back past midnight wrap to the day before.
std::int64_t floor_mod(std::int64_t a, std::int64_t m) { return ((a % m) + m) % m; }

// Frame labels skipped each minute by a drop-frame timecode at this nominal
// rate (every minute but each tenth); 0 where drop-frame does not apply.
std::int64_t dropped_per_minute(std::int64_t fr) { return fr == 30 || fr == 60 ? fr / 15 : 0; }

} // namespace

// 64 pixels of 4 bytes fill 256 bytes, so the width is rounded up in blocks of 64: 65 gives 2
// blocks, 512 bytes. Width 0 is handled apart because width − 1 would wrap.
std::uint32_t row_pitch(std::uint32_t width) { return width == 0 ? 256 : ((width - 1) / 64 + 1) * 256; }

void unpad_readback_rows_into(std::span<const std::uint8_t> padded, std::uint32_t width, std::uint32_t height,
                              std::uint32_t pitch, std::vector<std::uint8_t>& out) {
    const std::size_t row = std::size_t(width) * 4;
    out.resize(row * height);
    // The last row may come without its padding, so only its pixels are required: width 65, height
    // 2 and pitch 512 need 512 + 260 = 772 bytes. A pitch smaller than a row would make rows
    // overlap and is refused the same way.
    if (pitch < row || padded.size() < std::size_t(pitch) * (height ? height - 1 : 0) + row) {
        std::fill(out.begin(), out.end(), std::uint8_t(0));
        return;
    }
    for (std::size_t r = 0; r < height; ++r)
        std::copy_n(padded.data() + r * pitch, row, out.data() + r * row);
}

std::vector<std::uint8_t> unpad_readback_rows(std::span<const std::uint8_t> padded, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t pitch) {
    std::vector<std::uint8_t> out;
    unpad_readback_rows_into(padded, width, height, pitch, out);
    return out;
}

std::size_t yuv420p_size(std::uint32_t width, std::uint32_t height) {
    const std::size_t luma = std::size_t(width) * height;
    // Halves are rounded up without computing width + 1, which could overflow. A 5 × 3 picture
    // takes 15 + 2 × (3 × 2) = 27 bytes.
    return luma + 2 * (std::size_t(width / 2 + width % 2) * (height / 2 + height % 2));
}

void yuv420p_black_into(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out) {
    const std::size_t luma = std::size_t(width) * height;
    out.resize(yuv420p_size(width, height));
    std::fill(out.begin(), out.begin() + std::ptrdiff_t(luma), std::uint8_t(16));
    std::fill(out.begin() + std::ptrdiff_t(luma), out.end(), std::uint8_t(128));
}

void rgba_to_yuv420p_into(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                          std::vector<std::uint8_t>& out) {
    const std::size_t w = width, h = height;
    // Too short an input gives a black picture of the full size, so the raw stream keeps its frame
    // length and later frames stay aligned.
    if (rgba.size() < w * h * 4) return yuv420p_black_into(width, height, out);
    out.resize(yuv420p_size(width, height));
    // The matrix on 0–255 components, rounded half up.
    const auto to_byte = [](double v) { return std::uint8_t(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
    for (std::size_t i = 0; i < w * h; ++i) {
        const std::uint8_t* p = rgba.data() + 4 * i;
        // The three weights add up to 219, so black gives 16 and white 235, the ends of the
        // limited luma range.
        out[i] = to_byte(16.0 + (65.481 * p[0] + 128.553 * p[1] + 24.966 * p[2]) / 255.0);
    }
    const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::uint8_t* u_plane = out.data() + w * h;
    std::uint8_t* v_plane = u_plane + cw * ch;
    for (std::size_t cy = 0; cy < ch; ++cy)
        for (std::size_t cx = 0; cx < cw; ++cx) {
            double sum[3] = {0, 0, 0};
            for (std::size_t dy = 0; dy < 2; ++dy)
                for (std::size_t dx = 0; dx < 2; ++dx) {
                    // For an odd size the last column or row is taken twice: with w = 5 and cx = 2
                    // both x are 4. There are thus four samples in every block and the division by
                    // 4 holds.
                    const std::size_t x = std::min(2 * cx + dx, w - 1), y = std::min(2 * cy + dy, h - 1);
                    for (int c = 0; c < 3; ++c) sum[c] += rgba[4 * (y * w + x) + std::size_t(c)];
                }
            const double r = sum[0] / 4, g = sum[1] / 4, b = sum[2] / 4;
            // The weights in each chroma line add up to 0, so any grey gives exactly 128.
            u_plane[cy * cw + cx] = to_byte(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
            v_plane[cy * cw + cx] = to_byte(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
        }
}

bool yuv420p_on_card(std::uint32_t width, std::uint32_t height) {
    // A texel row holds width bytes, that is two chroma rows of width / 2. Width by 8 makes each
    // chroma row a whole number of texels, and height by 4 makes each plane end on a full texel
    // row: at 1920 × 1080, 240 texels and 270 rows.
    return width > 0 && height > 0 && width % 8 == 0 && height % 4 == 0;
}

std::string export_frame_rate_text(double f) {
    static const std::pair<double, const char*> rates[] = {
        {24000.0 / 1001, "24000/1001"}, {24, "24"}, {25, "25"}, {30000.0 / 1001, "30000/1001"},
        {30, "30"}, {50, "50"}, {60000.0 / 1001, "60000/1001"}, {60, "60"}, {100, "100"},
        {120000.0 / 1001, "120000/1001"}, {120, "120"}, {240, "240"}};
    for (const auto& [r, text] : rates)
        if (std::fabs(f / r - 1) < 0.0005) return text;
    return fmt::format("{:.6f}", f);
}

std::optional<std::string> ffmpeg_info_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_ascii(line);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Only the first colon splits the line, so a value with colons stays whole: "timecode :
        // 01:02:03:04" gives "01:02:03:04".
        if (trim_ascii(line.substr(0, colon)) == key) return std::string(trim_ascii(line.substr(colon + 1)));
    }
    return std::nullopt;
}

std::optional<std::vector<std::int64_t>> parse_timecode_fields(std::string_view text) {
    std::vector<std::int64_t> fields;
    while (true) {
        const auto cut = text.find_first_of(":;");
        std::string_view piece = trim_ascii(text.substr(0, cut));
        // from_chars takes a minus but no plus, so one plus is removed here; a second one is
        // refused below.
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        std::int64_t v = 0;
        if (piece.empty() || piece.front() == '+') return std::nullopt;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
        // The whole piece must be used up, so "12a" fails, as does a number too large for 64 bits.
        if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        fields.push_back(v);
        if (cut == std::string_view::npos) return fields;
        text = text.substr(cut + 1);
    }
}

std::optional<std::string> shift_timecode(std::string_view value, double fps, double start) {
    const char sep = value.find(';') != std::string_view::npos ? ';' : ':';
    const auto f = parse_timecode_fields(value);
    if (!f || f->size() != 4 || !std::isfinite(fps) || !std::isfinite(start)) return std::nullopt;
    // The whole rate used for labels, 30 for 29.97; at least 1 because it divides below.
    const std::int64_t fr = std::max<std::int64_t>(round_half_away(fps), 1);
    const std::int64_t h = (*f)[0], m = (*f)[1], s = (*f)[2], ff = (*f)[3];
    // Elapsed frames use the true rate, not the label rate: 100 s at 29.97 is 2997 frames, not
    // 3000.
    const std::int64_t moved = round_half_away(fps * start);
    const std::int64_t drop = sep == ';' ? dropped_per_minute(fr) : 0;
    if (drop == 0) {
        const std::int64_t day = fr * 86400;
        const std::int64_t total = floor_mod((h * 3600 + m * 60 + s) * fr + ff + moved, day);
        const std::int64_t secs = total / fr;
        return fmt::format("{:02}:{:02}:{:02}{}{:02}", secs / 3600, (secs / 60) % 60, secs % 60, sep, total % fr);
    }
    // Drop-frame: the label's frame count leaves out the skipped labels,
    // and the count goes back to a label by putting them in again.
    const std::int64_t minutes = h * 60 + m;
    // Real frames in ten minutes and in a minute that drops labels: 17982 and 1798 at 30. A day is
    // 144 of those ten-minute blocks.
    const std::int64_t per_ten = fr * 600 - drop * 9, per_minute = fr * 60 - drop;
    const std::int64_t count = (h * 3600 + m * 60 + s) * fr + ff - drop * (minutes - minutes / 10);
    std::int64_t n = floor_mod(count + moved, per_ten * 144);
    const std::int64_t tens = n / per_ten, rest = n % per_ten;
    // The first minute of each ten drops nothing and is longer by drop, hence rest − drop. One
    // frame after 00:00:59;29 the count is 1800; 1798 / 1798 = 1 minute dropped, so 2 is added and
    // 1802 reads 00:01:00;02.
    n += drop * 9 * tens + (rest > drop ? drop * ((rest - drop) / per_minute) : 0);
    const std::int64_t secs = n / fr;
    return fmt::format("{:02}:{:02}:{:02};{:02}", secs / 3600, (secs / 60) % 60, secs % 60, n % fr);
}

std::optional<std::string> shift_creation_time(std::string_view value, double start) {
    const auto us = parse_rfc3339_micros(trim_ascii(value));
    if (!us || !std::isfinite(start)) return std::nullopt;
    const std::int64_t t = *us + round_half_away(start * 1'000'000.0);
    // Rounded down, not toward zero, so times before 1970 keep positive fields: t = −1 gives
    // second −1 and 999999 µs, then day −1 at 23:59:59.
    const std::int64_t secs = t >= 0 ? t / 1'000'000 : -((-t + 999'999) / 1'000'000);
    const std::int64_t micros = t - secs * 1'000'000;
    const std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    const std::int64_t of_day = secs - days * 86400;
    const CivilDate d = civil_from_days(days);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", d.year, d.month, d.day, of_day / 3600,
                       (of_day / 60) % 60, of_day % 60, micros);
}

Result<ExportRange> export_range(double range_start, double range_end, double duration, double fps,
                                 std::span<const double> telemetry_times) {
    double start = std::clamp(std::isnan(range_start) ? 0.0 : range_start, 0.0, std::max(duration, 0.0));
    if (!telemetry_times.empty()) {
        std::optional<double> at;
        // Scans every sample for the latest one that qualifies, so the times need not be sorted.
        // With none early enough the start stays where it was.
        for (double t : telemetry_times)
            if (t <= start + 0.000001 && (!at || t > *at)) at = t;
        if (at) start = *at;
    }
    const double end = std::min(range_end, duration);
    // Measured from the moved start, so the part grows by what the start moved back: 1.5 to 10
    // with a sample at 1.001 gives 8.999 s.
    const double length = end - start;
    // Written as negated comparisons so that a NaN rate or length is refused as well.
    if (!(fps > 0) || !(length > 0))
        return fail("Portion vide : rien à exporter.", "Empty range: nothing to export.");
    return ExportRange{start, length};
}

ExportSize export_size(Definition d) {
    switch (d) {
    case Definition::Hd720: return {1280, 720, 10};
    case Definition::Hd: return {1920, 1080, 20};
    case Definition::TroisK: return {2880, 1620, 35};
    case Definition::QuatreK: return {3840, 2160, 50};
    }
    return {1920, 1080, 20};
}

std::string video_encoder_name(Codec codec, VideoEncoder encoder) {
    const bool hevc = codec == Codec::Hevc;
    switch (encoder) {
    case VideoEncoder::Vaapi: return hevc ? "hevc_vaapi" : "h264_vaapi";
    case VideoEncoder::Nvenc: return hevc ? "hevc_nvenc" : "h264_nvenc";
    case VideoEncoder::Processor: break;
    }
    return hevc ? "libx265" : "libx264";
}

std::vector<std::string> copy_run_arguments(const std::string& video, const ExportRange& range, bool has_sound,
                                            std::optional<std::size_t> telemetry_track, const std::string& cut_file) {
    // -ss and -t come after -i, so they apply to the output: ffmpeg reads the source from its
    // beginning and drops what precedes the start.
    std::vector<std::string> a{"-hide_banner", "-loglevel", "error", "-y", "-i", "file:" + video,
                               "-ss", fmt::format("{:.6f}", range.start), "-t", fmt::format("{:.6f}", range.length)};
    if (has_sound) a.insert(a.end(), {"-map", "0:a"});
    if (telemetry_track) a.insert(a.end(), {"-map", fmt::format("0:{}", *telemetry_track)});
    // -copy_unknown lets through a data track whose codec ffmpeg does not recognise.
    a.insert(a.end(), {"-c", "copy", "-copy_unknown", "-f", "mov", "file:" + cut_file});
    return a;
}

std::vector<std::string> encode_run_arguments(const EncodeRun& r) {
    std::vector<std::string> a{"-hide_banner", "-loglevel", "error", "-y"};
    if (r.encoder == VideoEncoder::Vaapi) a.insert(a.end(), {"-vaapi_device", r.vaapi_device});
    a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", fmt::format("{}x{}", r.size.width, r.size.height),
                       "-r", export_frame_rate_text(r.fps), "-i", "pipe:0"});
    // Input numbers follow the order of the -i options: the pipe is 0, the cut file 1, and the
    // data track 2, or 1 without a cut file. The maps below rely on it.
    if (r.cut_file) a.insert(a.end(), {"-i", "file:" + *r.cut_file});
    if (r.gpmf_file) a.insert(a.end(), {"-i", "file:" + *r.gpmf_file});
    a.insert(a.end(), {"-map", "0:v"});
    // The question mark makes the sound optional, since the cut file may hold telemetry alone.
    if (r.cut_file) a.insert(a.end(), {"-map", "1:a?", "-c:a", "copy"});
    if (r.gpmf_file)
        a.insert(a.end(), {"-map", fmt::format("{}:d", r.cut_file ? 2 : 1), "-c:d", "copy", "-tag:d", "gpmd",
                           "-copy_unknown"});
    const bool hevc = r.codec == Codec::Hevc;
    a.insert(a.end(), {"-c:v", video_encoder_name(r.codec, r.encoder)});
    switch (r.encoder) {
    case VideoEncoder::Processor: a.insert(a.end(), {"-preset", "medium", "-pix_fmt", "yuv420p"}); break;
    // The frames arrive in ordinary memory; VA-API encoders take surfaces on the card, so they are
    // converted to nv12 and uploaded.
    case VideoEncoder::Vaapi: a.insert(a.end(), {"-vf", "format=nv12,hwupload"}); break;
    case VideoEncoder::Nvenc: a.insert(a.end(), {"-pix_fmt", "yuv420p"}); break;
    }
    // Apple players expect this tag on HEVC in MP4 and MOV files.
    if (hevc) a.insert(a.end(), {"-tag:v", "hvc1"});
    const std::uint32_t b = r.mbps ? r.mbps : r.size.default_mbps;
    // The peak is one and a half times the rate, in whole numbers, and the buffer twice: 35 gives
    // 52M and 70M.
    a.insert(a.end(), {"-b:v", fmt::format("{}M", b), "-maxrate", fmt::format("{}M", b * 3 / 2), "-bufsize",
                       fmt::format("{}M", 2 * b)});
    if (r.timecode) a.insert(a.end(), {"-timecode", *r.timecode});
    if (r.creation_time) a.insert(a.end(), {"-metadata", "creation_time=" + *r.creation_time});
    a.insert(a.end(), {"-movflags", "+faststart", "file:" + r.output});
    return a;
}

std::vector<std::string> card_encoder_test_arguments(Codec codec, VideoEncoder encoder, const std::string& vaapi_device) {
    std::vector<std::string> a{"-hide_banner", "-loglevel", "error"};
    if (encoder == VideoEncoder::Vaapi) a.insert(a.end(), {"-vaapi_device", vaapi_device});
    // A generated picture needs no input file, and the encoder name and upload filter match the
    // real run's, so a failure here predicts one there.
    a.insert(a.end(), {"-f", "lavfi", "-i", "color=c=black:s=256x144:r=25", "-frames:v", "1"});
    if (encoder == VideoEncoder::Vaapi) a.insert(a.end(), {"-vf", "format=nv12,hwupload"});
    a.insert(a.end(), {"-c:v", video_encoder_name(codec, encoder), "-f", "null", "-"});
    return a;
}

std::uint64_t export_frame_count(double fps, double length) {
    const double n = std::round(fps * length);
    // A NaN or infinite product gives 0 rather than an undefined conversion to an integer.
    return n > 0 && std::isfinite(n) ? std::uint64_t(n) : 0;
}

std::pair<std::uint32_t, std::uint32_t> export_decode_size(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t out_width, bool spherical) {
    if (spherical || width <= out_width || width == 0) return {width, height};
    // The product is taken in 64 bits so it cannot overflow. 3840 × 2026 for a width of 1920 gives
    // 1013, and clearing the lowest bit makes it 1012.
    const std::uint32_t h = std::uint32_t(std::uint64_t(height) * out_width / width);
    return {out_width, h & ~1u};
}

} // namespace vorn::studio
