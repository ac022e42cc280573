#include "core/laps/spectra.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <thread>

#include "base/threads.h"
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

// Butterflies of one stage whose halves are a multiple of V's width long, V
// lanes at a time. Each lane does exactly the scalar arithmetic (no fused
// multiply-add), so the results are the same to the bit whatever the width.
template <class V>
inline void butterfly_stage(double* re, double* im, std::size_t n, std::size_t half, const double* wr,
                            const double* wi) {
    constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
    for (std::size_t g = 0; g < n; g += 2 * half) {
        double* ar = re + g;
        double* ai = im + g;
        double* br = ar + half;
        double* bi = ai + half;
        for (std::size_t j = 0; j < half; j += kLanes) {
            const V w_r = *reinterpret_cast<const V*>(wr + j), w_i = *reinterpret_cast<const V*>(wi + j);
            const V b_r = *reinterpret_cast<const V*>(br + j), b_i = *reinterpret_cast<const V*>(bi + j);
            const V a_r = *reinterpret_cast<const V*>(ar + j), a_i = *reinterpret_cast<const V*>(ai + j);
            const V xr = w_r * b_r - w_i * b_i;
            const V xi = w_r * b_i + w_i * b_r;
            *reinterpret_cast<V*>(br + j) = a_r - xr;
            *reinterpret_cast<V*>(bi + j) = a_i - xi;
            *reinterpret_cast<V*>(ar + j) = a_r + xr;
            *reinterpret_cast<V*>(ai + j) = a_i + xi;
        }
    }
}

using V2 = double __attribute__((vector_size(16), aligned(8), may_alias));
using V4 = double __attribute__((vector_size(32), aligned(8), may_alias));

// Iterative radix-2 decimation in time over input already in bit-reversed
// order: the butterflies, stage by stage. Built twice, the machine picking
// the AVX build where it has AVX: twice the lanes, the same results.
__attribute__((target_clones("avx", "default")))
void fft_in_place(double* re, double* im, std::size_t n, const Twiddles& tw) {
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
        if (half % 4 == 0)
            butterfly_stage<V4>(re, im, n, half, wr, wi);
        else
            butterfly_stage<V2>(re, im, n, half, wr, wi);
    }
}

// What a run of same-length frames shares: the taper and the twiddles. The
// long analyses make it once instead of recomputing the cosines per frame.
struct FrameSetup {
    std::vector<double> taper;
    Twiddles twiddles;
    std::vector<std::uint32_t> reversed;  // the bit-reversed index of each index
};

std::vector<std::uint32_t> bit_reversed_indices(std::size_t n) {
    std::vector<std::uint32_t> out(n, 0);
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        out[i] = static_cast<std::uint32_t>(j);
    }
    return out;
}

FrameSetup make_setup(PsdWindow window, std::size_t n) {
    return {make_taper(window, n), make_twiddles(n), bit_reversed_indices(n)};
}

bool tapered_fft(std::span<const double> frame, const FrameSetup& setup, std::span<double> re,
                 std::span<double> im) {
    const std::size_t n = frame.size();
    double sum = 0.0;
    for (double v : frame) {
        if (!std::isfinite(v)) return false;
        sum += v;
    }
    const double mean = sum / static_cast<double>(n);
    // Tapered straight into the transform's bit-reversed order.
    for (std::size_t i = 0; i < n; ++i) re[setup.reversed[i]] = (frame[i] - mean) * setup.taper[i];
    std::fill(im.begin(), im.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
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

// The powers |X_k|², k = 1 … n/2, of the frames at offsets 0, hop, 2 hop, …
// (while off + n fits the grid), in frame order: `take(powers)` gets each
// frame's n/2 powers, or an empty span for a frame holding a value that is
// not finite.
// `first` and `last` (frame numbers, `last` excluded) restrict the walk to
// part of the frames; the frames it gives are those of the whole walk.
template <class Take>
void for_each_frame_power(const GridPlan& plan, std::size_t n, std::size_t hop, const FrameSetup& setup, Take take,
                          std::size_t first = 0, std::size_t last = std::size_t(-1)) {
    std::vector<double> re(n), im(n), powers(n / 2);
    GridFrames frames(plan, n);
    for (std::size_t f = first, off = first * hop; f < last && off + n <= plan.count; ++f, off += hop) {
        if (!tapered_fft(frames.at(off), setup, re, im)) {
            take(std::span<const double>{});
            continue;
        }
        for (std::size_t k = 1; k <= n / 2; ++k) powers[k - 1] = re[k] * re[k] + im[k] * im[k];
        take(std::span<const double>(powers));
    }
}
// The Welch sums spread over threads: one per kSegmentsPerThread segments at
// most, and none besides the caller's below kParallelSegmentsMin segments.
constexpr std::size_t kSegmentsPerThread = 64;
constexpr std::size_t kParallelSegmentsMin = 256;

std::size_t welch_threads(std::size_t segments, std::size_t max_threads) {
    if (segments < kParallelSegmentsMin) return 1;
    const std::size_t cores = max_threads ? max_threads : std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(segments / kSegmentsPerThread, 1, cores);
}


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
                                           std::size_t requested_size, PsdWindow window, double fs,
                                           std::size_t max_threads) {
    const std::size_t n = fft_size_for(requested_size, kMaxPsdSize);
    const std::optional<GridPlan> plan = plan_grid(times, values, fs);
    if (!plan || plan->count < n) return std::nullopt;
    const FrameSetup setup = make_setup(window, n);
    double u = 0.0;
    for (double w : setup.taper) u += w * w;

    const std::size_t half = n / 2;
    std::vector<double> acc(half, 0.0);
    const double scale = 2.0 / (fs * u);
    std::size_t good = 0;
    const std::size_t segments = (plan->count - n) / half + 1;
    const std::size_t threads = welch_threads(segments, max_threads);
    if (threads == 1) {
        for_each_frame_power(*plan, n, half, setup, [&](std::span<const double> p) {
            if (p.empty()) return;
            for (std::size_t k = 0; k < half; ++k) acc[k] += scale * p[k];
            ++good;
        });
    } else {
        // Each thread transforms a run of segments into its rows of scaled
        // powers; then each bin is summed over the segments in their order,
        // so the sums are those of the single pass to the last bit. The rows
        // hold about one value per grid point: as much as the grid itself.
        // They are left uninitialised: zeroing tens of megabytes of fresh
        // pages on this thread cost as much as half of the transforms, and
        // each row is written by its own thread before it is read (a row of
        // an unusable segment is never read).
        const std::unique_ptr<double[]> rows(new double[segments * half]);
        std::vector<char> usable(segments, 0);
        on_threads(threads, [&](std::size_t t) {
            const std::size_t first = segments * t / threads, last = segments * (t + 1) / threads;
            std::size_t s = first;
            for_each_frame_power(
                *plan, n, half, setup,
                [&](std::span<const double> p) {
                    if (!p.empty()) {
                        double* row = rows.get() + s * half;
                        for (std::size_t k = 0; k < half; ++k) row[k] = scale * p[k];
                        usable[s] = 1;
                    }
                    ++s;
                },
                first, last);
        });
        good = static_cast<std::size_t>(std::count(usable.begin(), usable.end(), char(1)));
        on_threads(threads, [&](std::size_t t) {
            const std::size_t k0 = half * t / threads, k1 = half * (t + 1) / threads;
            for (std::size_t s = 0; s < segments; ++s) {
                if (!usable[s]) continue;
                const double* row = rows.get() + s * half;
                for (std::size_t k = k0; k < k1; ++k) acc[k] += row[k];
            }
        });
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

    Spectrogram out;
    out.fs = fs;
    out.frames.reserve((count - n) / hop + 1);
    for_each_frame_power(*plan, n, hop, setup, [&](std::span<const double> p) {
        // A frame that cannot be transformed stays, silent: the frames remain evenly spaced.
        std::vector<float>& f = out.frames.emplace_back(n / 2, 0.0f);
        for (std::size_t k = 0; k < p.size(); ++k) f[k] = static_cast<float>(p[k]);
        const double centre = plan->first + static_cast<double>((out.frames.size() - 1) * hop + n / 2) / fs;
        if (out.frames.size() == 1) out.first_time = centre;
        out.last_time = centre;
    });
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
