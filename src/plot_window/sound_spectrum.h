#pragma once
// What the engine-speed analyser window shows, computed without a frame: the
// spectrum at one instant with the harmonic comb's best fundamental, the
// rainfall of the last seconds (one cached spectrum per column, 160 columns)
// with the tracked frequency, and the texts of both views. The window itself
// (src/app/rpm_estimator_window.cpp) only reads these and draws.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/sound_analyser.h"
#include "core/analysis/spectre_son.h"
#include "core/docs/prefs_doc.h"
#include "framework/palette.h"
#include "framework/window.h"
#include "plot/decimate.h"

namespace vorn {

inline constexpr std::size_t kRainfallColumns = 160;
inline constexpr ui::Rgba kRainfallBackground{16, 19, 25, 255};
inline constexpr std::uint64_t kAnalyserFftSizes[] = {1024, 2048, 4096, 8192};
inline constexpr double kRainfallDepths[] = {5, 10, 20, 30, 60};

// --- Settings ----------------------------------------------------------------

// Keeps the studied band at least 10 Hz wide, the low end moving first:
// pics_min = max(min(pics_min, pics_max − 10), 5), then
// pics_max = max(pics_max, pics_min + 10).
void keep_band_apart(double& pics_min, double& pics_max);
// "FFT 2048".
std::string fft_size_label(std::uint64_t nfft);
// "10 s" (no decimals).
std::string rainfall_depth_label(double seconds);

// --- Spectrum at one instant -------------------------------------------------

// (df × (i + 1), m[i]) for i in [first, end), end limited to the spectrum.
std::vector<ui::PlotPoint> sound_spectrum_points(std::span<const float> spectrum, double df, std::size_t first,
                                                 std::size_t end);
// The level the comb marks at frequency f: bin round(f / df) − 1 (0 when the
// rounding gives 0); 0 when that bin lies past the spectrum.
double comb_level_at(std::span<const float> spectrum, double df, double f);
// (k × f0, level) for k = first … last with k × f0 ≤ f_max.
std::vector<ui::PlotPoint> sample_series_points(std::span<const float> spectrum, double df, double fundamental,
                                                int first, int last, double f_max);

// The bins [lo, hi) the spectrum line covers: two below pics_min and one
// above pics_max, within the B = N / 2 bins.
struct BinSpan {
    std::size_t lo = 0, hi = 0;
};
BinSpan spectrum_bin_span(double pics_min, double pics_max, double df, std::size_t half);

// The candidate of the greatest score in IEEE total order, the highest index
// winning ties; none without scores.
std::optional<double> best_comb_candidate(std::span<const float> scores, std::span<const double> candidates);

// "Peigne harmonique à cet instant : {} Hz, soit {} tr/min · résolution {} Hz"
// with its numbers localised.
std::string comb_label(double fundamental, std::uint32_t cylinders, double df);

struct SpectrumAtInstant {
    std::vector<float> spectrum;  // dB; value i at (i + 1) × df
    double df = 0;
    std::vector<ui::PlotPoint> points;
    std::optional<double> fundamental;  // the comb's best candidate, not refined
};
// The Hann dB spectrum of the N samples centred on t and its comb; none when
// the block leaves the sound (a non-finite t included).
std::optional<SpectrumAtInstant> spectrum_at_instant(const video::PcmAudio& clip, const AnalyseurConfig& cfg,
                                                     double t);

// The plot's contents, inside begin_plot/end_plot: the bounds x_min…x_max and
// y_min…0 whatever the user zoomed, the line "spectre", and when a
// fundamental is known its point "fondamental" and the points "harmoniques"
// (2 … 6, up to x_max).
void sound_spectrum_plot_contents(std::span<const ui::PlotPoint> points, double x_min, double x_max, double y_min,
                                  std::span<const float> spectrum, double df, std::optional<double> fundamental);

// --- Rainfall ----------------------------------------------------------------

// Seconds between columns: duree_s / 160, 1 ms at least.
double rainfall_column_s(double duree_s);
// floor(t / d): the newest column; none for a time that has no column (NaN,
// an infinity: the cursor has no place in the video).
std::optional<std::int64_t> rainfall_current_column(double t, double column_s);
// e − 159 … e, oldest first.
std::vector<std::int64_t> rainfall_columns(std::int64_t newest);

// Brings the cache to (N, d, clip) and to the columns e − 159 … e: a new key
// empties it, columns out of the span go, missing ones get the Hann dB
// spectrum of the block centred on k × d (empty without one). Returns how
// many spectra it computed.
std::size_t update_rainfall_cache(RainfallCache& cache, const video::PcmAudio& clip, std::size_t nfft,
                                  double column_s, std::int64_t newest);

// One comb row per column, in the order given; a column not cached or without
// spectrum has no row.
CombRows sound_spectrum_rows(std::span<const std::int64_t> columns, const RainfallCache& cache,
                             std::span<const double> candidates, double df);

// The tracked frequency of the 160 columns, newest first (NaN where none).
std::vector<double> rainfall_track(const RainfallCache& cache, std::int64_t newest, double pics_min,
                                   double pics_max, double saut_max_pct, double df);

// The bins the image shows, lo … lo + count − 1, spanning x0 … x1 Hz.
struct RainfallBins {
    std::size_t lo = 0, count = 0;
    double x0 = 0, x1 = 0;
};
RainfallBins rainfall_bins(double pics_min, double pics_max, double df, std::size_t half);

// count × 160 pixels, newest column on top; a level m takes the heat colour
// of (R + m) / R with R = max(plage_db, 1); the rest stays background.
ui::RgbaImage sound_rainfall_image(const RainfallCache& cache, std::int64_t newest, const RainfallBins& bins,
                                   double plage_db);

// "{} Hz": no decimals from 1 Hz up, two below; empty unless above 0.
std::string rainfall_frequency_label(double hz);
// i = 0: "maint." / "now"; else "−{} s" with i × duree_s / 2.
std::string rainfall_time_label(int i, double duree_s);

} // namespace vorn
