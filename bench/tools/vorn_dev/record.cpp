// vorn_dev record OUT.mp4 N [W H] [--colour RRGGBB]: N test frames (W × H,
// 640 × 360 by default: a flat colour, grey 808080 by default, and a 64 × 64
// white square moving 4 px a frame along the top edge) through the 3D view's
// MP4 recorder at 30 frames/s. Prints "OK frames=<n> bytes=<b>", or
// "ERR <message>" with exit status 1.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/i18n.h"
#include "common.h"
#include "core/video/mp4_recorder.h"

namespace vorn::dev {

namespace {

// Takes a whole number from lo to hi and answers nullopt for anything else. The range test comes
// before the cast, so with the bounds record_main passes, the value fits 32 bits when it is
// converted. The round trip through the integer then refuses fractions: 2.5 becomes 2, which
// differs.
std::optional<std::uint32_t> read_count(std::string_view text, double lo, double hi) {
    const auto v = read_number(text);
    if (!v || *v < lo || *v > hi || *v != double(std::uint32_t(*v))) return std::nullopt;
    return std::uint32_t(*v);
}

std::optional<std::array<std::uint8_t, 3>> read_colour(std::string_view text) {
    if (text.size() != 6) return std::nullopt;
    std::array<std::uint8_t, 3> c{};
    for (std::size_t i = 0; i < 6; ++i) {
        const char ch = text[i];
        int d = -1;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        if (d < 0) return std::nullopt;
        // Two digits make one channel, the high one first: for "80" the byte is 8 after the first
        // digit, then 8 * 16 + 0 = 128.
        c[i / 2] = std::uint8_t(c[i / 2] * 16 + d);
    }
    return c;
}

// Builds frame i as tightly packed RGB, 3 bytes a pixel with no row padding, so pixel (x, y)
// starts at byte (y * w + x) * 3.
video::RecorderFrame test_frame(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> colour, std::uint32_t i) {
    video::RecorderFrame f{std::vector<std::uint8_t>(std::size_t(w) * h * 3), w, h};
    for (std::size_t p = 0; p < f.rgb.size(); p += 3) std::copy(colour.begin(), colour.end(), f.rgb.begin() + std::ptrdiff_t(p));
    // The square shrinks to the frame when either side is under 64, which keeps the fill below
    // inside the buffer.
    const std::uint32_t side = std::min({64u, w, h});
    // The left edge wraps before the square would cross the right border: at w = 640 it runs over
    // 576 positions, so frame 143 is at 572 and frame 144 is back at 0. When the square fills the
    // width, the modulus would be zero, hence the fixed 0.
    const std::uint32_t x0 = w > side ? std::uint32_t((std::uint64_t(i) * 4) % (w - side)) : 0;
    for (std::uint32_t y = 0; y < side; ++y)
        std::fill_n(f.rgb.begin() + std::ptrdiff_t((std::size_t(y) * w + x0) * 3), std::size_t(side) * 3, 255);
    return f;
}

} // namespace

int record_main(Args args) {
    std::vector<std::string_view> pos;
    std::array<std::uint8_t, 3> colour{0x80, 0x80, 0x80};
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--colour") {
            const auto v = args.value();
            const auto c = v ? read_colour(*v) : std::nullopt;
            if (!c) return usage("record --colour needs RRGGBB");
            colour = *c;
        } else if (a.starts_with("--")) {
            return usage("record: unexpected argument " + std::string(a));
        } else {
            pos.push_back(a);
        }
    }
    // W and H come as a pair, so a lone W is refused.
    if (pos.size() != 2 && pos.size() != 4) return usage("record needs OUT.mp4 N [W H]");
    const auto n = read_count(pos[1], 0, 1e6);
    if (!n) return usage("record: N must be a whole number of frames");
    std::uint32_t w = 640, h = 360;
    if (pos.size() == 4) {
        const auto pw = read_count(pos[2], 1, 8192), ph = read_count(pos[3], 1, 8192);
        if (!pw || !ph) return usage("record: W and H must be whole numbers from 1 to 8192");
        w = *pw;
        h = *ph;
    }
    set_language(1);
    const std::filesystem::path out(pos[0]);

    auto rec = video::Mp4Recorder::start(out, 30);
    if (!rec) {
        std::printf("ERR %s\n", rec.error().en.c_str());
        return 1;
    }
    for (std::uint32_t i = 0; i < *n; ++i) {
        // Each frame is built afresh because send takes it over by move.
        video::RecorderFrame f = test_frame(w, h, colour, i);
        // The queue has no bound: every frame is taken at once.
        if (rec->send(std::move(f)) == TrySendStatus::Disconnected) break;
    }
    // Runs after an early break too, so a recorder that stopped taking frames still has its
    // outcome reported here, and the printed count is the recorder's own, not N.
    auto written = rec->stop();
    if (!written) {
        std::printf("ERR %s\n", written.error().en.c_str());
        return 1;
    }
    std::error_code ec;
    // Measured only after stop. A size that can't be read prints as bytes=0 and leaves the exit
    // status at 0.
    const auto bytes = std::filesystem::file_size(out, ec);
    std::printf("OK frames=%llu bytes=%llu\n", static_cast<unsigned long long>(*written),
                static_cast<unsigned long long>(ec ? 0 : bytes));
    return 0;
}

} // namespace vorn::dev
