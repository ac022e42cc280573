/*
 * Turns a clip into one frequency per frame. estimate_rpm_from_sound lays out the frame times and
 * the candidate grid, has each frame's spectrum scored against that grid, and passes the rows to
 * track_fundamental, which finds the best path and refines it. Rows, candidates and step must
 * belong to the same grid, because jumps and refinements are counted in its steps. A set cancel
 * flag stops the scoring and empties the path, which ends as NaN frequencies.
 */
#include "core/analysis/spectre_son.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/laps/spectra.h"

namespace vorn {

namespace {

constexpr int kHarmonics = 6;
constexpr double kGridRatioLog = 0.01;            // about 1 % between neighbouring candidates
constexpr double kLn105 = 0.04879016416943201;    // a 5 % jump costs kJumpCost points
constexpr float kJumpCost = 20.0f;
// Ceiling of one harmonic's contribution before its 1/h weight; six harmonics together stay within
// 1000 × (1 + 1/2 + … + 1/6) = 2450.
constexpr float kSaturation = 1000.0f;

// IEEE total order as a signed integer: negative NaN first, positive NaN last.
std::int32_t total_order_key(float v) {
    const std::int32_t bits = std::bit_cast<std::int32_t>(v);
    // For a negative number this flips every bit but the sign, so a larger magnitude sorts lower;
    // positive numbers pass unchanged. A plain < would give nth_element no valid order once a NaN
    // appears.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

} // namespace

CandidateGrid candidate_grid(double band_lo, double band_hi) {
    const double fmin = std::isnan(band_lo) ? 1.0 : std::max(band_lo, 1.0);
    const double fmax = std::isnan(band_hi) ? 1.01 * fmin : std::max(band_hi, 1.01 * fmin);
    const double span = std::log(fmax / fmin);
    // Clamped as a float first: an infinite band would otherwise overflow the conversion.
    double count = std::ceil(span / kGridRatioLog) + 1.0;
    if (!(count >= 3.0)) count = 3.0;
    if (count > static_cast<double>(kMaxCandidates)) count = static_cast<double>(kMaxCandidates);
    const std::size_t n = static_cast<std::size_t>(count);
    CandidateGrid g;
    // Recomputed from the rounded count so that the last candidate lands on fmax: 30 to 300 Hz
    // gives ln 10 / 0.01 = 230.3, hence 232 candidates and a step of 2.3026 / 231 = 0.00997.
    g.step = span / static_cast<double>(n - 1);
    g.candidates.resize(n);
    for (std::size_t i = 0; i < n; ++i) g.candidates[i] = fmin * std::exp(static_cast<double>(i) * g.step);
    return g;
}

std::vector<float> harmonic_comb_scores(std::span<const float> m, std::span<const double> candidates, double df) {
    std::vector<float> scores(candidates.size(), 0.0f);
    if (m.empty() || candidates.empty()) return scores;
    const std::size_t bins = m.size();

    // The noise floor is the median of the spectrum up to the sixth harmonic
    // of the highest candidate.
    const double top = std::trunc(static_cast<double>(kHarmonics) * candidates.back() / df);
    const std::size_t k_max = top >= static_cast<double>(bins) ? bins : (top >= 1.0 ? static_cast<std::size_t>(top) : 0);
    const std::size_t k = k_max == 0 ? 1 : k_max;
    std::vector<float> floor_window(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(k));
    const auto mid = floor_window.begin() + static_cast<std::ptrdiff_t>(k / 2);
    std::nth_element(floor_window.begin(), mid, floor_window.end(),
                     [](float a, float b) { return total_order_key(a) < total_order_key(b); });
    const float noise_floor = *mid;

    for (std::size_t ci = 0; ci < candidates.size(); ++ci) {
        float score = 0.0f;
        for (int h = 1; h <= kHarmonics; ++h) {
            // Fractional index of harmonic h, less one because value 0 sits at df, not at 0 Hz.
            // With df = 23.4375, candidate 100 Hz gives 3.27, so values 3 and 4 (93.75 and 117.19
            // Hz) are compared.
            const double p = static_cast<double>(h) * candidates[ci] / df - 1.0;
            if (!(p >= 0.0) || p >= static_cast<double>(bins - 1)) continue;
            const std::size_t i = static_cast<std::size_t>(p);
            const float v = std::max(m[i], m[i + 1]) - noise_floor;
            // A harmonic at or under the floor adds nothing rather than costing points; a NaN
            // difference is skipped too.
            if (!(v > 0.0f)) continue;
            const float r = std::pow(10.0f, v / 20.0f) - 1.0f;
            // 20 dB above the floor gives r = 9, about 8.9 points at h = 1. The 1/h weight
            // counters octave errors: a lone 100 Hz line counts in full for candidate 100 but by
            // half for candidate 50.
            score += r * kSaturation / (r + kSaturation) / static_cast<float>(h);
        }
        scores[ci] = score;
    }
    return scores;
}

CombRows sound_analysis_rows(std::span<const double> frame_times, const video::PcmAudio& clip, std::size_t nfft,
                             double df, std::span<const double> candidates, const std::atomic<bool>* cancel) {
    CombRows rows;
    rows.n = candidates.size();
    rows.present.assign(frame_times.size(), 0);
    rows.scores.assign(frame_times.size() * rows.n, 0.0f);
    for (std::size_t f = 0; f < frame_times.size(); ++f) {
        // The rows keep their full count; those not reached stay absent.
        if (cancelled(cancel)) break;
        const std::optional<std::vector<double>> block = video::pcm_s16_to_f64(clip, nfft, frame_times[f]);
        if (!block) continue;
        const std::optional<std::vector<float>> spectrum = magnitude_spectrum(*block, PsdWindow::Hann);
        if (!spectrum) continue;
        const std::vector<float> s = harmonic_comb_scores(*spectrum, candidates, df);
        std::copy(s.begin(), s.end(), rows.scores.begin() + static_cast<std::ptrdiff_t>(f * rows.n));
        rows.present[f] = 1;
    }
    return rows;
}

std::vector<float> jump_penalty_table(double step, std::size_t k) {
    std::vector<float> p(k + 1);
    for (std::size_t d = 0; d <= k; ++d) {
        const double x = step * static_cast<double>(d) / kLn105;
        // With step 0.01 and d = 5, x = 0.05 / 0.04879 = 1.025, a cost of 21.0.
        p[d] = kJumpCost * static_cast<float>(x * x);
    }
    return p;
}

std::size_t jump_limit_steps(double step, double jump_fraction) {
    const double frac = std::isnan(jump_fraction) ? 0.0 : std::max(jump_fraction, 0.0);
    // A fraction of 0.2 with step 0.00997 gives 0.1823 / 0.00997 = 18.3, so 18 steps per frame.
    const double k = std::floor(std::log1p(frac) / step);
    if (!(k >= 1.0)) return 1;
    // More than the grid holds is as good as no limit.
    return k >= static_cast<double>(kMaxCandidates) ? kMaxCandidates : static_cast<std::size_t>(k);
}

// Dynamic programming: prev[j] is the best total of a path ending on candidate j, and back records
// the predecessor chosen for each cell, so whole paths need not be stored.
std::vector<std::uint16_t> best_candidate_path(const CombRows& rows, std::size_t n, double step,
                                               double jump_fraction, const std::atomic<bool>* cancel) {
    const std::size_t frames = rows.frames();
    if (frames == 0 || n == 0 || rows.n != n) return {};
    const std::size_t k = jump_limit_steps(step, jump_fraction);
    const std::vector<float> penalty = jump_penalty_table(step, k);
    std::vector<float> prev(n, 0.0f), cur(n, 0.0f);
    std::vector<std::uint16_t> back(frames * n);
    for (std::size_t f = 0; f < frames; ++f) {
        if (cancelled(cancel)) return {};
        const std::optional<std::span<const float>> r = rows.row(f);
        std::uint16_t* bf = back.data() + f * n;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t lo = i >= k ? i - k : 0, hi = std::min(i + k, n - 1);
            float best = -std::numeric_limits<float>::infinity();
            std::size_t arg = i;
            for (std::size_t j = lo; j <= hi; ++j) {
                const float val = prev[j] - penalty[j > i ? j - i : i - j];
                if (val > best) {
                    best = val;
                    arg = j;
                }
            }
            // An absent row adds nothing, so the path crosses a gap while jump costs still apply.
            cur[i] = best + (r ? (*r)[i] : 0.0f);
            bf[i] = static_cast<std::uint16_t>(arg);
        }
        std::swap(prev, cur);
    }
    std::size_t end = 0;
    // After the last swap prev holds the final frame's totals. Ties go to the higher index, so
    // all-zero totals end on the last candidate.
    for (std::size_t i = 1; i < n; ++i)
        if (total_order_key(prev[i]) >= total_order_key(prev[end])) end = i;
    std::vector<std::uint16_t> path(frames);
    std::size_t g = end;
    // Each entry names the candidate of the frame before; what frame 0's entry yields is not used.
    for (std::size_t f = frames; f-- > 0;) {
        path[f] = static_cast<std::uint16_t>(g);
        g = back[f * n + g];
    }
    return path;
}

std::vector<double> refine_peak_frequencies(std::span<const std::uint16_t> path, const CombRows& rows,
                                            std::span<const double> c, double step) {
    std::vector<double> out(path.size(), std::numeric_limits<double>::quiet_NaN());
    const std::size_t n = c.size();
    for (std::size_t f = 0; f < path.size() && f < rows.frames(); ++f) {
        const std::optional<std::span<const float>> r = rows.row(f);
        const std::size_t i = path[f];
        if (!r || i >= n) continue;
        double d = 0.0;
        if (i > 0 && i + 1 < n) {
            const double a = (*r)[i - 1], b = (*r)[i], cc = (*r)[i + 1];
            const double l = a - 2.0 * b + cc;
            // Scores 4, 10, 8 give l = −8 and d = (4 − 8) × 0.5 / −8 = 0.25 step up. The clamp is
            // needed because jump costs can make the path pick a candidate that is no local peak.
            if (std::abs(l) > 1e-9) d = std::clamp((a - cc) * 0.5 / l, -0.5, 0.5);
        }
        out[f] = std::clamp(c[i] * std::exp(d * step), c.front(), c.back());
    }
    return out;
}

std::vector<double> track_fundamental(const CombRows& rows, std::span<const double> candidates, double step,
                                      double jump_fraction, const std::atomic<bool>* cancel) {
    if (rows.frames() == 0) return {};
    if (candidates.empty()) return std::vector<double>(rows.frames(), std::numeric_limits<double>::quiet_NaN());
    const std::vector<std::uint16_t> path = best_candidate_path(rows, candidates.size(), step, jump_fraction, cancel);
    return refine_peak_frequencies(path, rows, candidates, step);
}

RpmTrack estimate_rpm_from_sound(const video::PcmAudio& clip, std::size_t nfft, double band_lo, double band_hi,
                                 double jump_fraction, const std::atomic<bool>* cancel) {
    RpmTrack out;
    if (clip.rate == 0) return out;
    const double seconds = static_cast<double>(clip.samples.size()) / static_cast<double>(clip.rate);
    // 1.02 s of sound holds 20.4 steps, hence 20 frames; less than one step returns an empty
    // track.
    const double frames = std::trunc(seconds / kRpmFrameStep);
    if (!(frames >= 1.0)) return out;
    out.times.resize(static_cast<std::size_t>(frames));
    // Multiplied rather than accumulated, so rounding errors do not build up along the clip.
    for (std::size_t j = 0; j < out.times.size(); ++j) out.times[j] = clip.start + kRpmFrameStep * static_cast<double>(j);
    const CandidateGrid grid = candidate_grid(band_lo, band_hi);
    const double df = static_cast<double>(clip.rate) / static_cast<double>(nfft == 0 ? 1 : nfft);
    const CombRows rows = sound_analysis_rows(out.times, clip, nfft, df, grid.candidates, cancel);
    out.frequencies = track_fundamental(rows, grid.candidates, grid.step, jump_fraction, cancel);
    // A cancelled search leaves no frequencies; NaN padding restores one per time, as RpmTrack
    // requires.
    if (out.frequencies.size() != out.times.size()) out.frequencies.assign(out.times.size(), std::numeric_limits<double>::quiet_NaN());
    return out;
}

} // namespace vorn
