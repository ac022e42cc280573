// vorn_dev rpm RAW [--nfft N] [--band LO HI] [--jump PCT] [--cyl C] [--at T]:
// the engine-speed estimate over a raw sound file (mono signed 16-bit little
// endian at 22,050 Hz), timed, with the medians of its finite frames; with
// --at, the analyser window's comb label (English) for the instant T (s).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common.h"
#include "core/analysis/sound_analyser.h"
#include "core/analysis/spectre_son.h"
#include "base/i18n.h"
#include "plot_window/sound_spectrum.h"

namespace vorn::dev {

namespace {

// Takes its own copy because nth_element reorders it. With an even count, mid is the upper middle
// value and everything before it is no larger, so the maximum of that part is the lower middle:
// {4, 1, 3, 2} gives 3 and 2, hence 2.5. An empty list gives NaN.
double median(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2 == 1) return *mid;
    return 0.5 * (*mid + *std::max_element(v.begin(), mid));
}

} // namespace

int rpm_main(Args args) {
    std::optional<std::string> file;
    double nfft = 2048, lo = 30, hi = 300, jump = 20, cyl = 4;
    std::optional<double> at;
    while (!args.done()) {
        const std::string_view a = args.next();
        // Reads the option's next value and leaves the default untouched when it is absent or not
        // a number.
        auto number = [&](double& out) {
            const auto v = args.value();
            const auto n = v ? read_number(*v) : std::nullopt;
            if (!n) return false;
            out = *n;
            return true;
        };
        if (a == "--nfft") {
            if (!number(nfft)) return usage("rpm --nfft needs a number");
        } else if (a == "--band") {
            // The short circuit reads LO first and HI only if LO was valid.
            if (!number(lo) || !number(hi)) return usage("rpm --band needs LO HI");
        } else if (a == "--jump") {
            if (!number(jump)) return usage("rpm --jump needs a percentage");
        } else if (a == "--at") {
            double t = 0;
            if (!number(t) || !std::isfinite(t)) return usage("rpm --at needs a time in seconds");
            at = t;
        } else if (a == "--cyl") {
            if (!number(cyl)) return usage("rpm --cyl needs a count");
        } else if (!a.starts_with("--") && !file) {
            file = std::string(a);
        } else {
            return usage("rpm: unexpected argument " + std::string(a));
        }
    }
    if (!file) return usage("rpm needs a RAW file");
    const auto n = static_cast<std::size_t>(nfft);
    // The first test refuses fractions. The last one keeps powers of two, which have a single bit
    // set: 2048 & 2047 is 0, while 3072 & 3071 is 2048.
    if (nfft != static_cast<double>(n) || n < 1024 || n > 8192 || (n & (n - 1)) != 0)
        return usage("rpm --nfft must be 1024, 2048, 4096 or 8192");
    // Written as negated comparisons so that a NaN is refused too.
    if (!(lo > 0) || !(hi > lo) || !(jump > 0) || !(cyl >= 1) || cyl != std::floor(cyl))
        return usage("rpm: the band must rise, the jump and the cylinder count be positive");

    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        std::printf("ERR cannot read %s\n", file->c_str());
        return 1;
    }
    // Stream buffer iterators keep every byte, whitespace included. The extra parentheses stop the
    // line from being parsed as a function declaration.
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    video::PcmAudio clip;
    clip.path = *file;
    clip.samples.reserve(bytes.size() / 2);
    // An odd last byte is dropped, so 5 bytes give 2 samples. The bytes are unsigned so that the
    // low one can't spread a sign into the high one: FF FF joins to 65535 and becomes -1.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        clip.samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));

    if (at) {
        set_language(1);
        AnalyseurConfig cfg;
        cfg.nfft = n;
        cfg.pics_min = lo;
        cfg.pics_max = hi;
        // Here the jump stays a percentage, while the estimate below takes it as a fraction: 20
        // here, 0.2 there.
        cfg.saut_max_pct = jump;
        cfg.cylindres = static_cast<std::uint32_t>(cyl);
        const std::optional<SpectrumAtInstant> s = spectrum_at_instant(clip, cfg, *at);
        if (!s) {
            std::printf("ERR Outside the sound track.\n");
            return 1;
        }
        // An instant inside the track with no fundamental found is a normal answer, with exit
        // status 0.
        if (s->fundamental) std::printf("%s\n", comb_label(*s->fundamental, cfg.cylindres, s->df).c_str());
        else std::printf("no comb\n");
        return 0;
    }

    // The clock covers the estimate alone, not the reading of the file.
    const auto t0 = std::chrono::steady_clock::now();
    const RpmTrack track = estimate_rpm_from_sound(clip, n, lo, hi, jump / 100.0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);

    // Frames without a finite frequency stay out of the median but still count in the printed
    // frames=.
    std::vector<double> finite;
    for (double f : track.frequencies)
        if (std::isfinite(f)) finite.push_back(f);
    const double hz = median(finite);
    // The speed is converted from the median frequency, not taken as a median of converted speeds.
    // With no finite frame, hz is NaN here.
    const double rpm = engine_speed_values({hz}, static_cast<std::uint32_t>(cyl))[0];
    std::printf("frames=%zu median_hz=%.3f median_rpm=%.1f ms=%lld\n", track.times.size(), hz, rpm,
                static_cast<long long>(ms.count()));
    return 0;
}

} // namespace vorn::dev
