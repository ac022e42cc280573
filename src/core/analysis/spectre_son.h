#pragma once
// The engine's firing frequency from a video's sound track: every 0.05 s a
// harmonic comb scores a grid of candidate fundamentals (does the spectrum
// around that instant carry the candidate and its multiples above the noise
// floor?), a best-path search under a jump limit picks the most plausible
// sequence over the whole track, and each pick is refined between grid points.
// Pure computation; the worker thread and the analyser window both use it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/video/audio_pcm.h"

namespace vorn {

inline constexpr double kRpmFrameStep = 0.05;  // s between frames, whatever the FFT size
inline constexpr std::size_t kMaxCandidates = 800;

// Frame times (the video's own time base, s) and tracked fundamentals (Hz;
// NaN for a frame without spectrum), of equal length.
struct RpmTrack {
    std::vector<double> times;
    std::vector<double> frequencies;
};

// Candidates c[0] < … < c[n−1], neighbours exp(step) apart (natural log).
struct CandidateGrid {
    std::vector<double> candidates;
    double step = 0;
};

// One comb row per frame, `n` scores each, stored flat; a frame without a
// spectrum has no row.
struct CombRows {
    std::size_t n = 0;
    std::vector<float> scores;         // frames × n; zeros for absent rows
    std::vector<std::uint8_t> present;  // one flag per frame

    std::size_t frames() const { return present.size(); }
    std::optional<std::span<const float>> row(std::size_t f) const {
        if (!present[f]) return std::nullopt;
        return std::span<const float>(scores.data() + f * n, n);
    }
};

// [fmin, fmax] on a logarithmic grid about 1 % apart, 3 to 800 candidates;
// the band is at least 1 % wide, a NaN bound taking its fallback.
CandidateGrid candidate_grid(double band_lo, double band_hi);

// Comb scores of one dB spectrum (value i at (i + 1) × df), one per candidate,
// each at most 2450; all zero for an empty spectrum.
std::vector<float> harmonic_comb_scores(std::span<const float> spectrum_db, std::span<const double> candidates,
                                        double df);

// Rows for frames at `frame_times`: the Hann spectrum of the N samples
// centred on each time, then its comb. A block leaving the sound, or an N
// that is not a power of two, leaves the row absent. `cancel` is read once
// per frame; when it is set the rows stop short.
CombRows sound_analysis_rows(std::span<const double> frame_times, const video::PcmAudio& clip, std::size_t nfft,
                             double df, std::span<const double> candidates,
                             const std::atomic<bool>* cancel = nullptr);

// P[d] for jumps of d = 0 … K grid steps: 20 points for a 5 % jump, growing
// with the square of the logarithmic jump.
std::vector<float> jump_penalty_table(double step, std::size_t k);

// Jumps are limited to K grid steps: floor(ln(1 + jump_fraction) / step), 1 at least.
std::size_t jump_limit_steps(double step, double jump_fraction);

// The best-scoring candidate index per frame under the jump limit (empty
// without rows or candidates, or when cancelled).
std::vector<std::uint16_t> best_candidate_path(const CombRows& rows, std::size_t n, double step,
                                               double jump_fraction, const std::atomic<bool>* cancel = nullptr);

// Each frame's pick moved to the vertex of the parabola through its row's
// three scores around it (±0.5 step at most); NaN for an absent row.
std::vector<double> refine_peak_frequencies(std::span<const std::uint16_t> path, const CombRows& rows,
                                            std::span<const double> candidates, double step);

// One frequency per row: the best path, then refined. NaN everywhere
// without candidates.
std::vector<double> track_fundamental(const CombRows& rows, std::span<const double> candidates, double step,
                                      double jump_fraction, const std::atomic<bool>* cancel = nullptr);

// The whole computation over the clip. A cancelled run returns what it has
// (possibly nothing); its result is not meant to be used.
RpmTrack estimate_rpm_from_sound(const video::PcmAudio& clip, std::size_t nfft, double band_lo, double band_hi,
                                 double jump_fraction, const std::atomic<bool>* cancel = nullptr);

} // namespace vorn
