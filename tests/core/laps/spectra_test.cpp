/*
 * Checks the spectrum code from the bottom up: transform size, windowed transform, resampling,
 * then the Welch density and the spectrogram built on them. Irregular samples first go onto a
 * uniform time grid, which is cut into segments of a power-of-two length; each has its mean
 * removed, is windowed and transformed, and its power is averaged or stored as a frame. Results
 * leave out the zero-frequency bin, so bin k sits at index k - 1. Streamed and threaded results
 * are compared exactly, so a change in the order of floating-point operations can fail these
 * tests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "core/interp.h"
#include "core/laps/spectra.h"
#include "base/numbers.h"

namespace vorn {
namespace {

constexpr double kPi = std::numbers::pi;

// Dividing the index by fs gives each time its own rounding, with no error carried from one sample
// to the next.
std::vector<double> times_at(double fs, std::size_t n) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) / fs;
    return t;
}

TEST(Spectra, TransformSize) {
    struct Case {
        std::size_t requested, cap, n;
    };
    // The request is rounded up to a power of two, with 64 as the floor and the cap as the
    // ceiling: 65 gives 128, and 8193 would give 16384 but is held at 8192 by that cap.
    for (const Case& c : std::vector<Case>{{0, 65536, 64}, {1, 65536, 64}, {64, 65536, 64}, {65, 65536, 128},
                                           {100, 65536, 128}, {8193, 8192, 8192}, {8193, 65536, 16384},
                                           {70000, 65536, 65536}, {70000, 8192, 8192}})
        EXPECT_EQ(fft_size_for(c.requested, c.cap), c.n) << c.requested;
}

TEST(Spectra, FftMatchesDirectSum) {
    const std::size_t n = 16;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(0.7 * i) + 0.3 * std::cos(2.1 * i * i);
    std::vector<double> re(n), im(n);
    ASSERT_TRUE(windowed_fft(x, PsdWindow::Hamming, re, im));
    // The reference is the plain sum over all points, with the steps in the order the transform
    // must follow: subtract the mean, then apply the window. Swapping them would leave a different
    // offset and change the bins near zero. The window divides by n - 1, so both its ends have the
    // same weight, 0.54 - 0.46 = 0.08.
    double mean = 0;
    for (double v : x) mean += v / n;
    for (std::size_t k = 0; k < n; ++k) {
        double sr = 0, si = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double w = 0.54 - 0.46 * std::cos(2 * kPi * i / (n - 1));
            const double v = (x[i] - mean) * w;
            sr += v * std::cos(-2 * kPi * k * i / n);
            si += v * std::sin(-2 * kPi * k * i / n);
        }
        EXPECT_NEAR(re[k], sr, 1e-9) << k;
        EXPECT_NEAR(im[k], si, 1e-9) << k;
    }
    // A non-finite point leaves the buffers as they were; so does a wrong length.
    std::vector<double> bad = x;
    bad[3] = kNaN;
    // Filled with 7 so that a partial write would show: a rejected call must leave the output
    // alone even though the bad point is not the first.
    std::vector<double> keep_re(n, 7.0), keep_im(n, 7.0);
    EXPECT_FALSE(windowed_fft(bad, PsdWindow::Hann, keep_re, keep_im));
    EXPECT_EQ(keep_re, std::vector<double>(n, 7.0));
    std::vector<double> short_re(8), short_im(8);
    EXPECT_FALSE(windowed_fft(x, PsdWindow::Hann, short_re, short_im));
    std::vector<double> re12(12), im12(12);
    EXPECT_FALSE(windowed_fft(std::vector<double>(12, 1.0), PsdWindow::Hann, re12, im12)); // not a power of two
}

TEST(Spectra, MagnitudeSpectrumOfBinCentredSine) {
    const std::size_t n = 256;
    const double amp = 0.5;
    std::vector<double> block(n);
    // Exactly 16 cycles fit in the 256 points, so with the rectangular window all the power falls
    // in one bin and its level is the sine's amplitude: 20 · log10(0.5) ≈ -6.02 dB. A fraction of
    // a cycle would spread power over the neighbouring bins and break both checks.
    for (std::size_t i = 0; i < n; ++i) block[i] = amp * std::sin(2 * kPi * 16 * i / n);
    const auto db = magnitude_spectrum(block, PsdWindow::Rect);
    ASSERT_TRUE(db);
    ASSERT_EQ(db->size(), n / 2);
    EXPECT_NEAR((*db)[15], 20 * std::log10(amp), 1e-3); // bin k = 16
    EXPECT_LT((*db)[40], -100);

    // Removing the mean leaves nothing of a constant, and the level is then held at -180 dB
    // instead of going to minus infinity.
    const auto flat = magnitude_spectrum(std::vector<double>(n, 1.0), PsdWindow::Hann);
    ASSERT_TRUE(flat);
    for (float v : *flat) ASSERT_FLOAT_EQ(v, -180.0f);

    // 48 is not a power of two; 2 is one, but too short.
    EXPECT_FALSE(magnitude_spectrum(std::vector<double>(48, 0.0), PsdWindow::Hann));
    EXPECT_FALSE(magnitude_spectrum(std::vector<double>(2, 0.0), PsdWindow::Hann));
    block[9] = INFINITY;
    EXPECT_FALSE(magnitude_spectrum(block, PsdWindow::Hann));
}

TEST(Spectra, ResampleUniformLimits) {
    // 0.65 s at 10 Hz gives floor(6.5) + 1 = 7 grid points, one too few. The 0.7 s span below
    // gives 8, which is accepted.
    const std::vector<double> t7{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.65};
    const std::vector<double> v7(7, 1.0);
    EXPECT_FALSE(resample_uniform(t7, v7, 10)); // 7 grid points
    const std::vector<double> t8{0, 0.7};
    const auto ok = resample_uniform(t8, std::vector<double>{0, 7}, 10);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->values.size(), 8u);
    EXPECT_NEAR(ok->values[3], 3, 1e-12);
    // A span of zero, a span running backwards, a rate of 0 or NaN and an empty series define no
    // grid, so the result is absent.
    EXPECT_FALSE(resample_uniform(std::vector<double>{5, 5}, std::vector<double>{1, 1}, 10));
    EXPECT_FALSE(resample_uniform(std::vector<double>{5, 1}, std::vector<double>{1, 1}, 10));
    EXPECT_FALSE(resample_uniform(t8, std::vector<double>{0, 7}, 0));
    EXPECT_FALSE(resample_uniform(t8, std::vector<double>{0, 7}, kNaN));
    EXPECT_FALSE(resample_uniform({}, {}, 10));
    // A million seconds at 100 Hz would make 100 million points. The cap keeps the memory bounded
    // when one time stamp lies far from the rest.
    const auto capped = resample_uniform(std::vector<double>{0, 1e6}, std::vector<double>{0, 1}, 100);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->values.size(), 4'000'000u);
}

TEST(Spectra, ResampleUniformMatchesWholeSeriesInterpolation) {
    // Irregular times with a repeated stamp, a gap of NaN and a grid of
    // several blocks: the values are those of one interpolation of the whole series.
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> step(0.0005, 0.0025);
    std::vector<double> t{0.0}, v{0.0};
    // Steps average 1.5 ms against a grid of 1 ms, so some intervals hold several grid points and
    // others none. Each repeated stamp makes an interval of zero length, which the interpolation
    // must not divide by.
    while (t.back() < 200) {
        t.push_back(t.back() + (t.size() % 1000 == 0 ? 0.0 : step(gen)));
        v.push_back(std::sin(t.back()) + static_cast<double>(t.size() % 7));
    }
    for (std::size_t i = 5000; i < 5010; ++i) v[i] = kNaN;
    const double fs = 1000;
    const auto got = resample_uniform(t, v, fs);
    ASSERT_TRUE(got);
    // The count and the i / fs have to match the resampler's own grid; the series starts at 0, so
    // no offset is added. Grid times formed another way could differ in the last bits and fail the
    // exact comparison.
    std::vector<double> grid(static_cast<std::size_t>(std::floor(fs * (t.back() - t.front()))) + 1);
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<double>(i) / fs;
    const auto want = resample_linear(t, v, grid);
    ASSERT_EQ(got->values.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // NaN does not compare equal to itself, so gaps are matched by kind and all other values
        // exactly.
        if (std::isnan(want[i]))
            ASSERT_TRUE(std::isnan(got->values[i])) << i;
        else
            ASSERT_EQ(got->values[i], want[i]) << i;
    }
}

TEST(Spectra, WelchDensityOfWhiteNoiseAndConstant) {
    const double fs = 100, sigma = 2;
    const std::size_t count = 64 * 200;
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0, sigma);
    std::vector<double> v(count);
    for (double& x : v) x = noise(gen);
    const auto t = times_at(fs, count);
    const auto psd = compute_psd_welch(t, v, 64, PsdWindow::Hann, fs);
    ASSERT_TRUE(psd);
    ASSERT_EQ(psd->density.size(), 32u);
    EXPECT_DOUBLE_EQ(psd->frequencies.front(), fs / 64);
    EXPECT_DOUBLE_EQ(psd->frequencies.back(), fs / 2);
    double mean = 0;
    // White noise spreads its variance evenly up to fs / 2, so the one-sided density is 4 / 50 =
    // 0.08. Leaving out the first and last of the 32 bins gives the 30 in the divisor. About 400
    // half-overlapping segments are averaged, which brings the estimate within the 10 % allowed.
    for (std::size_t k = 1; k + 1 < psd->density.size(); ++k) mean += psd->density[k] / 30;
    EXPECT_NEAR(mean, 2 * sigma * sigma / fs, 0.1 * 2 * sigma * sigma / fs);

    const auto flat = compute_psd_welch(t, std::vector<double>(count, 1.0), 64, PsdWindow::Rect, fs);
    ASSERT_TRUE(flat);
    for (double d : flat->density) ASSERT_EQ(d, 0.0);
}

TEST(Spectra, WelchSkipsSegmentsWithNaN) {
    const double fs = 64;
    const std::size_t count = 64 * 8;
    const auto t = times_at(fs, count);
    std::vector<double> v(count);
    // 8 Hz at 64 samples a second has a period of 8 samples, so each segment of 64 holds 8 whole
    // cycles and, with a hop of 32, starts at the same phase. The power peaks in bin 8, index 7.
    for (std::size_t i = 0; i < count; ++i) v[i] = std::sin(2 * kPi * 8 * t[i]);
    const auto clean = compute_psd_welch(t, v, 64, PsdWindow::Hann, fs);
    // Segments that hold the NaN are skipped and the average is taken over those used, so the
    // density hardly changes. Dividing by the full count would lower it.
    v[count / 2] = kNaN;
    const auto holed = compute_psd_welch(t, v, 64, PsdWindow::Hann, fs);
    ASSERT_TRUE(clean && holed);
    EXPECT_NEAR(holed->density[7], clean->density[7], 1e-6 * clean->density[7]);
    std::vector<double> all_nan(count, kNaN);
    EXPECT_FALSE(compute_psd_welch(t, all_nan, 64, PsdWindow::Hann, fs));
    // 63 points do not fill a segment of 64, while 64 points fill exactly one.
    EXPECT_FALSE(compute_psd_welch(times_at(fs, 63), std::vector<double>(63, 0.0), 64, PsdWindow::Hann, fs));
    EXPECT_TRUE(compute_psd_welch(times_at(fs, 64), std::vector<double>(64, 0.0), 64, PsdWindow::Hann, fs));
}

// The threaded Welch sums equal the single pass to the bit. Twenty minutes at
// 1 kHz: enough segments at N = 8192 (over 256) for the split to happen,
// with a NaN-holed segment and a segment count no thread count divides.
TEST(Spectra, WelchOnThreadsEqualsOneThread) {
    const double fs = 1000;
    // At N = 8192 with a hop of 4096 this makes 292 segments, which neither 3 nor 8 divides.
    const std::size_t count = 20 * 60 * 1000 + 777;
    std::mt19937 gen(11);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> v(count);
    for (double& x : v) x = noise(gen);
    v[count / 3] = kNaN;
    const auto t = times_at(fs, count);
    for (const std::size_t n : {std::size_t(1024), std::size_t(8192)}) {
        // The last argument is the number of threads. Floating-point addition is not associative,
        // so subtotals that depended on how the work was shared out would differ in the last bits;
        // the additions have to come in the same order for each thread count.
        const auto one = compute_psd_welch(t, v, n, PsdWindow::Hann, fs, 1);
        ASSERT_TRUE(one) << n;
        for (const std::size_t threads : {std::size_t(3), std::size_t(8)}) {
            const auto many = compute_psd_welch(t, v, n, PsdWindow::Hann, fs, threads);
            ASSERT_TRUE(many) << n;
            ASSERT_EQ(many->frequencies, one->frequencies) << n;
            ASSERT_EQ(many->density.size(), one->density.size()) << n;
            // Comparing the bits also tells 0.0 from -0.0, which == does not.
            for (std::size_t k = 0; k < one->density.size(); ++k)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(many->density[k]), std::bit_cast<std::uint64_t>(one->density[k]))
                    << "N " << n << ", threads " << threads << ", bin " << k;
        }
    }
}

TEST(Spectra, SpectrogramFramesAndHop) {
    const double fs = 100;
    const std::size_t count = 1000;
    const auto t = times_at(fs, count);
    std::vector<double> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i] = std::sin(2 * kPi * 25 * t[i]);
    v[500] = kNaN;
    const auto sg = compute_spectrogram(t, v, 64, 4096, PsdWindow::Hann, fs);
    ASSERT_TRUE(sg);
    // Hop 32: frames at 0, 32, … while offset + 64 ≤ 1000.
    ASSERT_EQ(sg->frames.size(), 30u);
    // A frame's time is its middle: 32 samples into the first frame is 0.32 s, and the last, at
    // offset 928, has its middle at 9.6 s.
    EXPECT_DOUBLE_EQ(sg->first_time, 0.32);
    EXPECT_DOUBLE_EQ(sg->last_time, (29 * 32 + 32) / fs);
    EXPECT_EQ(sg->frames[0].size(), 32u);
    // Bins are 100 / 64 = 1.5625 Hz apart, and 25 / 1.5625 = 16.
    EXPECT_GT(sg->frames[0][15], 100.0f); // 25 Hz is bin 16
    // A frame that holds a NaN is kept as zeros instead of being left out, so the frames stay
    // evenly spaced between first_time and last_time.
    EXPECT_EQ(sg->frames[14], std::vector<float>(32, 0.0f)); // offset 448 holds index 500
    // A frame cap grows the hop.
    const auto capped = compute_spectrogram(t, v, 64, 5, PsdWindow::Hann, fs);
    // 936 / 5 + 1 = 188 samples of hop put frames at 0, 188, 376, 564 and 752; the next offset,
    // 940, would run past the end.
    ASSERT_TRUE(capped);
    EXPECT_LE(capped->frames.size(), 5u);
    const auto one = compute_spectrogram(times_at(fs, 64), std::vector<double>(64, 1.0), 64, 4096, PsdWindow::Hann, fs);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->frames.size(), 1u);
    EXPECT_FALSE(compute_spectrogram(t, v, 2048, 4096, PsdWindow::Hann, fs));
}

// The Welch estimate and the spectrogram as they were made from the whole
// uniform grid in one array: the reference the streamed walk must equal.
double hann_power(std::size_t n) {
    // Sums the squared window weights. The density is divided by this so that the window does not
    // lower the level, and the n - 1 has to match the window used inside windowed_fft.
    double u = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1);
        const double w = 0.5 - 0.5 * std::cos(phase);
        u += w * w;
    }
    return u;
}

std::optional<std::vector<double>> whole_grid_welch(std::span<const double> t, std::span<const double> v,
                                                    std::size_t n, double fs) {
    const auto grid = resample_uniform(t, v, fs);
    if (!grid || grid->values.size() < n) return std::nullopt;
    const std::span<const double> all = grid->values;
    // The 2 adds the power of the negative frequencies to the positive ones.
    const double scale = 2.0 / (fs * hann_power(n));
    std::vector<double> re(n), im(n), acc(n / 2, 0.0);
    std::size_t good = 0;
    for (std::size_t off = 0; off + n <= all.size(); off += n / 2) {
        // A segment with a NaN fails here and leaves re and im holding the previous segment, so it
        // must neither be added nor counted in good.
        if (!windowed_fft(all.subspan(off, n), PsdWindow::Hann, re, im)) continue;
        // The scale is applied per segment and the count divided out only at the end. Factoring
        // the scale out would be equal on paper but could change the last bits, and the result is
        // compared with ==.
        for (std::size_t k = 1; k <= n / 2; ++k) acc[k - 1] += scale * (re[k] * re[k] + im[k] * im[k]);
        ++good;
    }
    if (good == 0) return std::nullopt;
    for (double& a : acc) a /= static_cast<double>(good);
    return acc;
}

std::vector<std::vector<float>> whole_grid_frames(std::span<const double> t, std::span<const double> v,
                                                  std::size_t n, std::size_t max_frames, double fs) {
    const auto grid = resample_uniform(t, v, fs);
    std::vector<std::vector<float>> out;
    if (!grid || grid->values.size() < n) return out;
    const std::span<const double> all = grid->values;
    // Half a segment, unless that makes too many frames. The + 1 after the integer division rounds
    // the hop up, which keeps the number of frames within max_frames.
    const std::size_t hop = std::max(n / 2, (all.size() - n) / max_frames + 1);
    std::vector<double> re(n), im(n);
    for (std::size_t off = 0; off + n <= all.size(); off += hop)
        out.push_back(windowed_fft(all.subspan(off, n), PsdWindow::Hann, re, im) ? collect_power_spectrum(re, im)
                                                                                   : std::vector<float>(n / 2, 0.0f));
    return out;
}

TEST(Spectra, StreamedSegmentsEqualTheWholeGrid) {
    // Irregular times over several grid blocks, a repeated stamp and a NaN
    // gap: segment lengths from a few per block to one across two blocks,
    // and frame hops that skip whole blocks.
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> step(0.0005, 0.0025);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> t{0.0}, v{0.0};
    while (t.back() < 300) {
        t.push_back(t.back() + (t.size() % 5000 == 0 ? 0.0 : step(gen)));
        v.push_back(std::sin(40 * t.back()) + noise(gen));
    }
    for (std::size_t i = 90000; i < 90020; ++i) v[i] = kNaN;
    const double fs = 1000;
    // The grid has about 300,000 points: over 2,300 segments of 256, but only 8 of 65536.
    for (const std::size_t n : {256u, 1024u, 65536u}) {
        const auto want = whole_grid_welch(t, v, n, fs);
        const auto got = compute_psd_welch(t, v, n, PsdWindow::Hann, fs);
        ASSERT_TRUE(want && got) << n;
        ASSERT_EQ(got->density, *want) << n;
    }
    // For 256 the hop stays at 128, since the cap of 4096 frames is not reached. 1024 with 100
    // frames moves on by about 3,000 points and 512 with 3 frames by almost 100,000, so most of
    // the grid lies between frames and is not transformed.
    for (const auto& [n, frames] : {std::pair<std::size_t, std::size_t>{256, 4096}, {1024, 100}, {512, 3}}) {
        const auto got = compute_spectrogram(t, v, n, frames, PsdWindow::Hann, fs);
        ASSERT_TRUE(got) << n;
        ASSERT_EQ(got->frames, whole_grid_frames(t, v, n, frames, fs)) << n << " " << frames;
    }
}

} // namespace
} // namespace vorn
