#include "core/laps/spectra.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/interp.h"

namespace vorn {

namespace {

constexpr std::size_t kMaxGridPoints = 4'000'000;
constexpr std::size_t kMaxPsdSize = 65536;
constexpr std::size_t kMaxSpectrogramSize = 8192;
constexpr std::size_t kGridBlock = 65536;

bool is_pow2(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

double taper_at(PsdWindow window, std::size_t i, std::size_t n) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
    switch (window) {
    case PsdWindow::Hann: return 0.5 - 0.5 * std::cos(phase);
    case PsdWindow::Hamming: return 0.54 - 0.46 * std::cos(phase);
    default: return 1.0;
    }
}

std::vector<double> make_taper(PsdWindow window, std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = taper_at(window, i, n);
    return w;
}

// Twiddles of every butterfly stage, generated exactly as the transform walks
// them: within a group of length L the twiddle starts at 1 and advances by one
// multiplication by the stage root. The sequence is the same for every group
// and every frame, so it is made once per call; stage L occupies entries
// [L/2 − 1, L − 1).
struct Twiddles {
    std::vector<double> re, im;
};

Twiddles make_twiddles(std::size_t n) {
    Twiddles tw;
    tw.re.reserve(n);
    tw.im.reserve(n);
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * std::numbers::pi / static_cast<double>(len);
        const double wr = std::cos(ang), wi = std::sin(ang);
        double tr = 1.0, ti = 0.0;
        for (std::size_t j = 0; j < len / 2; ++j) {
            tw.re.push_back(tr);
            tw.im.push_back(ti);
            const double nr = tr * wr - ti * wi;
            ti = tr * wi + ti * wr;
            tr = nr;
        }
    }
    return tw;
}

// In-place iterative radix-2 decimation in time: bit-reversed reorder, then
// the butterflies, stage by stage.
void fft_in_place(double* re, double* im, std::size_t n, const Twiddles& tw) {
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // The first stage's only twiddle is exactly 1: plain sums and differences.
    for (std::size_t g = 0; g + 1 < n; g += 2) {
        const double xr = re[g + 1], xi = im[g + 1];
        re[g + 1] = re[g] - xr;
        im[g + 1] = im[g] - xi;
        re[g] += xr;
        im[g] += xi;
    }
    for (std::size_t len = 4; len <= n; len <<= 1) {
        const std::size_t half = len / 2;
        const double* wr = tw.re.data() + (half - 1);
        const double* wi = tw.im.data() + (half - 1);
        for (std::size_t g = 0; g < n; g += len) {
            // The four halves never overlap; saying so lets the compiler vectorise.
            double* __restrict ar = re + g;
            double* __restrict ai = im + g;
            double* __restrict br = ar + half;
            double* __restrict bi = ai + half;
            for (std::size_t j = 0; j < half; ++j) {
                const double xr = wr[j] * br[j] - wi[j] * bi[j];
                const double xi = wr[j] * bi[j] + wi[j] * br[j];
                br[j] = ar[j] - xr;
                bi[j] = ai[j] - xi;
                ar[j] += xr;
                ai[j] += xi;
            }
        }
    }
}

// What a run of same-length frames shares: the taper and the twiddles. The
// long analyses make it once instead of recomputing the cosines per frame.
struct FrameSetup {
    std::vector<double> taper;
    Twiddles twiddles;
};

FrameSetup make_setup(PsdWindow window, std::size_t n) { return {make_taper(window, n), make_twiddles(n)}; }

bool tapered_fft(std::span<const double> frame, const FrameSetup& setup, std::span<double> re,
                 std::span<double> im) {
    const std::size_t n = frame.size();
    double sum = 0.0;
    for (double v : frame) {
        if (!std::isfinite(v)) return false;
        sum += v;
    }
    const double mean = sum / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        re[i] = (frame[i] - mean) * setup.taper[i];
        im[i] = 0.0;
    }
    fft_in_place(re.data(), im.data(), n, setup.twiddles);
    return true;
}

// The uniform grid of a channel: which samples it reads, where it starts and
// how many points it has. Points are made a block of kGridBlock at a time,
// and each block only from the samples that bracket it, so that a long
// analysis can walk the grid without ever holding all of it.
struct GridPlan {
    std::span<const double> ts, vs;
    double first = 0.0, fs = 0.0;
    std::size_t count = 0;
};

std::optional<GridPlan> plan_grid(std::span<const double> times, std::span<const double> values, double fs) {
    const std::size_t m = std::min(times.size(), values.size());
    if (m == 0 || !(fs > 0) || !std::isfinite(fs)) return std::nullopt;
    const double first = times[0], last = times[m - 1];
    if (!(last > first)) return std::nullopt;
    const double span_points = std::floor(fs * (last - first)) + 1.0;
    if (!(span_points >= 8.0)) return std::nullopt;
    const std::size_t count =
        span_points >= static_cast<double>(kMaxGridPoints) ? kMaxGridPoints : static_cast<std::size_t>(span_points);
    return GridPlan{times.first(m), values.first(m), first, fs, count};
}

// Appends grid points [b, b + kGridBlock) (cut at the grid's end) to `out`;
// `b` is a multiple of kGridBlock and `grid` a scratch list for the times.
void append_grid_block(const GridPlan& g, std::size_t b, std::vector<double>& grid, std::vector<double>& out) {
    const std::span<const double> ts = g.ts, vs = g.vs;
    const std::size_t m = ts.size();
    const std::size_t e = std::min(g.count, b + kGridBlock);
    grid.clear();
    for (std::size_t i = b; i < e; ++i) grid.push_back(g.first + static_cast<double>(i) / g.fs);
    // Samples from the last one at or before the block's first time to the
    // one after the last at or before its last time: the brackets the
    // whole-series interpolation would pick for every time of the block.
    const auto lo_it = std::upper_bound(ts.begin(), ts.end(), grid.front());
    const auto hi_it = std::upper_bound(ts.begin(), ts.end(), grid.back());
    const std::size_t lo = lo_it == ts.begin() ? 0 : static_cast<std::size_t>(lo_it - ts.begin()) - 1;
    std::size_t hi = std::min(m, static_cast<std::size_t>(hi_it - ts.begin()) + 1);
    if (hi < lo) hi = lo; // only on times out of order
    const std::vector<double> part = resample_linear(ts.subspan(lo, hi - lo), vs.subspan(lo, hi - lo), grid);
    out.insert(out.end(), part.begin(), part.end());
}

// The frames [off, off + n) of a grid for rising offsets, resampled block by
// block as resample_uniform does (so each frame holds exactly the values of
// the whole grid there) while keeping at most one block and one frame.
// Blocks that no frame touches are never made.
class GridFrames {
public:
    GridFrames(const GridPlan& plan, std::size_t n) : plan_(plan), n_(n) {}

    // `off + n` must not pass the grid's end; offsets never go back.
    std::span<const double> at(std::size_t off) {
        if (off >= end()) { // nothing kept is of use: restart at the frame's block
            buf_.clear();
            start_ = next_ = off / kGridBlock * kGridBlock;
        }
        if (end() < off + n_) {
            // Keep only what this and later frames can still read, then grow.
            const std::size_t drop = std::min(off - start_, buf_.size());
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
            start_ += drop;
            while (end() < off + n_) {
                append_grid_block(plan_, next_, grid_, buf_);
                next_ += kGridBlock;
            }
        }
        return std::span<const double>(buf_).subspan(off - start_, n_);
    }

private:
    std::size_t end() const { return start_ + buf_.size(); }

    const GridPlan& plan_;
    std::size_t n_;
    std::vector<double> buf_, grid_;
    std::size_t start_ = 0, next_ = 0; // grid index of buf_[0]; first block not yet made
};
} // namespace

std::size_t fft_size_for(std::size_t requested, std::size_t cap) {
    std::size_t n = 64;
    while (n < requested && n < cap) n <<= 1;
    return std::min(n, cap);
}

std::optional<UniformSeries> resample_uniform(std::span<const double> times, std::span<const double> values,
                                              double fs) {
    const std::optional<GridPlan> plan = plan_grid(times, values, fs);
    if (!plan) return std::nullopt;
    std::vector<double> out;
    out.reserve(plan->count);
    std::vector<double> grid;
    for (std::size_t b = 0; b < plan->count; b += kGridBlock) append_grid_block(*plan, b, grid, out);
    return UniformSeries{plan->first, std::move(out)};
}

bool windowed_fft(std::span<const double> frame, PsdWindow window, std::span<double> re, std::span<double> im) {
    const std::size_t n = frame.size();
    if (!is_pow2(n) || re.size() != n || im.size() != n) return false;
    if (n == 1) { // a lone point centred on itself
        if (!std::isfinite(frame[0])) return false;
        re[0] = im[0] = 0.0;
        return true;
    }
    return tapered_fft(frame, make_setup(window, n), re, im);
}

std::optional<PsdResult> compute_psd_welch(std::span<const double> times, std::span<const double> values,
                                           std::size_t requested_size, PsdWindow window, double fs) {
    const std::size_t n = fft_size_for(requested_size, kMaxPsdSize);
    const std::optional<GridPlan> plan = plan_grid(times, values, fs);
    if (!plan || plan->count < n) return std::nullopt;
    const FrameSetup setup = make_setup(window, n);
    double u = 0.0;
    for (double w : setup.taper) u += w * w;

    const std::size_t half = n / 2;
    std::vector<double> re(n), im(n), acc(half, 0.0);
    const double scale = 2.0 / (fs * u);
    std::size_t good = 0;
    GridFrames frames(*plan, n);
    for (std::size_t off = 0; off + n <= plan->count; off += half) {
        if (!tapered_fft(frames.at(off), setup, re, im)) continue;
        for (std::size_t k = 1; k <= half; ++k) acc[k - 1] += scale * (re[k] * re[k] + im[k] * im[k]);
        ++good;
    }
    if (good == 0) return std::nullopt;
    for (double& a : acc) a /= static_cast<double>(good);
    return PsdResult{collect_bin_frequencies(n, fs), std::move(acc)};
}

std::optional<Spectrogram> compute_spectrogram(std::span<const double> times, std::span<const double> values,
                                               std::size_t requested_size, std::size_t max_frames, PsdWindow window,
                                               double fs) {
    const std::size_t n = fft_size_for(requested_size, kMaxSpectrogramSize);
    const std::optional<GridPlan> plan = plan_grid(times, values, fs);
    if (!plan || plan->count < n) return std::nullopt;
    const std::size_t count = plan->count;
    const std::size_t hop = std::max(n / 2, (count - n) / std::max<std::size_t>(max_frames, 1) + 1);
    const FrameSetup setup = make_setup(window, n);
    std::vector<double> re(n), im(n);
    GridFrames frames(*plan, n);

    Spectrogram out;
    out.fs = fs;
    out.frames.reserve((count - n) / hop + 1);
    for (std::size_t off = 0; off + n <= count; off += hop) {
        if (tapered_fft(frames.at(off), setup, re, im))
            out.frames.push_back(collect_power_spectrum(re, im));
        else
            out.frames.emplace_back(n / 2, 0.0f); // keeps the frames evenly spaced
        const double centre = plan->first + static_cast<double>(off + n / 2) / fs;
        if (out.frames.size() == 1) out.first_time = centre;
        out.last_time = centre;
    }
    if (out.frames.empty()) return std::nullopt;
    return out;
}

std::optional<std::vector<float>> magnitude_spectrum(std::span<const double> block, PsdWindow window) {
    const std::size_t n = block.size();
    if (n < 4 || !is_pow2(n)) return std::nullopt;
    const FrameSetup setup = make_setup(window, n);
    std::vector<double> re(n), im(n);
    if (!tapered_fft(block, setup, re, im)) return std::nullopt;
    double sum = 0.0;
    for (double w : setup.taper) sum += w;
    return collect_magnitude_db(re, im, sum / 2.0);
}

std::vector<double> collect_bin_frequencies(std::size_t n, double fs) {
    std::vector<double> out;
    if (n < 2) return out;
    out.reserve(n / 2);
    for (std::size_t k = 1; k <= n / 2; ++k) out.push_back(static_cast<double>(k) * fs / static_cast<double>(n));
    return out;
}

std::vector<float> collect_power_spectrum(std::span<const double> re, std::span<const double> im) {
    const std::size_t n = std::min(re.size(), im.size());
    std::vector<float> out;
    if (n < 2) return out;
    out.reserve(n / 2);
    for (std::size_t k = 1; k <= n / 2; ++k) out.push_back(static_cast<float>(re[k] * re[k] + im[k] * im[k]));
    return out;
}

std::vector<float> collect_magnitude_db(std::span<const double> re, std::span<const double> im, double reference) {
    const std::size_t n = std::min(re.size(), im.size());
    std::vector<float> out;
    if (n < 2) return out;
    out.reserve(n / 2);
    for (std::size_t k = 1; k <= n / 2; ++k) {
        const double ratio = std::sqrt(re[k] * re[k] + im[k] * im[k]) / reference;
        // A NaN ratio fails the comparison inside max and lands on the floor.
        const double level = ratio > 1e-9 ? ratio : 1e-9;
        out.push_back(static_cast<float>(20.0 * std::log10(level)));
    }
    return out;
}

} // namespace vorn
