/*
 * Computes sound spectra from a clip, finds the harmonic comb that fits them best, and prepares
 * both for a spectrum plot and a rainfall image. For one instant, spectrum_at_instant does the
 * whole chain and sound_spectrum_plot_contents draws the result. For the rainfall,
 * update_rainfall_cache must first fill the cache for the newest column; rainfall_track and
 * sound_rainfall_image then only read it, and should be given that same column. Throughout, index
 * i of a spectrum stands for the frequency (i + 1) × df, so there is no entry for 0 Hz.
 */
#include "plot_window/sound_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/laps/spectra.h"
#include "plot/plot.h"
#include "plot_window/heat_color.h"
#include "plot_window/pixel.h"

namespace vorn {

namespace {

constexpr double kMinBandWidth = 10.0;
// Column indices stay well inside 64 bits, so e − 159 never wraps.
constexpr std::int64_t kColumnLimit = std::int64_t{1} << 52;

// Orders floats as IEEE 754's totalOrder does (−NaN < −inf < … < +inf < +NaN).
std::int32_t total_order_key(float v) {
    // The bits are copied with memcpy because reading a float through an integer pointer would be
    // undefined behaviour.
    std::int32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    // Negative floats have bit patterns that grow with their magnitude, so their lower 31 bits are
    // flipped: -1 gives 0xC07FFFFF and -2 gives 0xBFFFFFFF, which is smaller as a signed number.
    return b < 0 ? b ^ std::numeric_limits<std::int32_t>::max() : b;
}

// floor(v) as a bin index, 0 for NaN or below.
std::size_t bin_floor(double v) { return to_index_clamped(v, 0, std::size_t{1} << 40); }

std::optional<std::vector<float>> hann_spectrum_at(const video::PcmAudio& clip, std::size_t nfft, double t) {
    const std::optional<std::vector<double>> block = video::pcm_s16_to_f64(clip, nfft, t);
    if (!block) return std::nullopt;
    return magnitude_spectrum(*block, PsdWindow::Hann);
}

} // namespace

// The lower bound gives way first and the upper one moves only when the floor of 5 stops it: 100
// and 103 become 93 and 103, while 8 and 10 become 5 and 15. The second step relies on the lower
// bound already corrected by the first.
void keep_band_apart(double& pics_min, double& pics_max) {
    pics_min = std::max(std::min(pics_min, pics_max - kMinBandWidth), 5.0);
    pics_max = std::max(pics_max, pics_min + kMinBandWidth);
}

std::string fft_size_label(std::uint64_t nfft) { return fmt::format("FFT {}", nfft); }

std::string rainfall_depth_label(double seconds) { return fmt::format("{:.0f} s", seconds); }

std::vector<ui::PlotPoint> sound_spectrum_points(std::span<const float> spectrum, double df, std::size_t first,
                                                 std::size_t end) {
    end = std::min(end, spectrum.size());
    std::vector<ui::PlotPoint> out;
    // Also keeps `end - first` from wrapping round in the reserve below.
    if (first >= end) return out;
    out.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) out.push_back({df * double(i + 1), double(spectrum[i])});
    return out;
}

// Takes the nearest bin without interpolating: with df = 10, 52 Hz rounds to 5 and reads index 4,
// the 50 Hz entry. Frequencies under half a bin fall back to the first entry, and those past the
// end give 0.
double comb_level_at(std::span<const float> spectrum, double df, double f) {
    const std::size_t r = bin_floor(std::round(f / df));
    const std::size_t j = r > 0 ? r - 1 : 0;
    return j < spectrum.size() ? double(spectrum[j]) : 0.0;
}

std::vector<ui::PlotPoint> sample_series_points(std::span<const float> spectrum, double df, double fundamental,
                                                int first, int last, double f_max) {
    std::vector<ui::PlotPoint> out;
    for (int k = first; k <= last; ++k) {
        const double f = k * fundamental;
        // Written as a negation so that a NaN frequency is skipped as well.
        if (!(f <= f_max)) continue;
        out.push_back({f, comb_level_at(spectrum, df, f)});
    }
    return out;
}

// Reaches one bin past the band on both sides, so the line runs to the plot's edges. With df = 10
// and a band of 100 to 400 Hz, lo = 8 is the 90 Hz entry; hi = 41 is exclusive, so the last entry
// is 410 Hz.
BinSpan spectrum_bin_span(double pics_min, double pics_max, double df, std::size_t half) {
    const std::size_t below = bin_floor(pics_min / df);
    BinSpan s;
    s.lo = below < 2 ? 0 : below - 2;
    s.hi = std::min(half, bin_floor(std::ceil(pics_max / df)) + 1);
    return s;
}

std::optional<double> best_comb_candidate(std::span<const float> scores, std::span<const double> candidates) {
    const std::size_t n = std::min(scores.size(), candidates.size());
    if (n == 0) return std::nullopt;
    std::size_t best = 0;
    // On equal scores the later candidate wins: 3, 7, 7 picks the third. Comparing the integer
    // keys keeps the order defined even when a score is NaN.
    for (std::size_t i = 1; i < n; ++i)
        if (total_order_key(scores[i]) >= total_order_key(scores[best])) best = i;
    return candidates[best];
}

std::string comb_label(double fundamental, std::uint32_t cylinders, double df) {
    // In a four-stroke engine each cylinder fires once every two turns, hence 120 and not 60: 100
    // Hz with 4 cylinders is 3000 rpm. A cylinder count of 0 is taken as 1 to avoid dividing by
    // zero.
    const double rpm = fundamental * 120.0 / double(std::max<std::uint32_t>(cylinders, 1));
    return localize_number_text(
        fmt::format(fmt::runtime(tr("Peigne harmonique à cet instant : {:.0f} Hz, soit {:.0f} tr/min · résolution {:.1f} Hz",
                                    "Harmonic comb at this instant: {:.0f} Hz, i.e. {:.0f} rpm · resolution {:.1f} Hz")),
                    fundamental, rpm, df));
}

std::optional<SpectrumAtInstant> spectrum_at_instant(const video::PcmAudio& clip, const AnalyseurConfig& cfg,
                                                     double t) {
    const std::size_t nfft = rpm_settings_in_use(cfg).nfft;
    std::optional<std::vector<float>> spectrum = hann_spectrum_at(clip, nfft, t);
    if (!spectrum) return std::nullopt;
    SpectrumAtInstant out;
    // The spacing of the bins: 48000 samples per second over 4096 samples give about 11.7 Hz.
    out.df = double(clip.rate) / double(nfft);
    out.spectrum = std::move(*spectrum);
    // Only the plotted points are cut to the band. The spectrum is kept whole, because the comb
    // scores and the harmonic markers look up levels from it.
    const BinSpan span = spectrum_bin_span(cfg.pics_min, cfg.pics_max, out.df, nfft / 2);
    out.points = sound_spectrum_points(out.spectrum, out.df, span.lo, span.hi);
    const CandidateGrid grid = candidate_grid(cfg.pics_min, cfg.pics_max);
    const std::vector<float> scores = harmonic_comb_scores(out.spectrum, grid.candidates, out.df);
    out.fundamental = best_comb_candidate(scores, grid.candidates);
    return out;
}

void sound_spectrum_plot_contents(std::span<const ui::PlotPoint> points, double x_min, double x_max, double y_min,
                                  std::span<const float> spectrum, double df, std::optional<double> fundamental) {
    ui::set_plot_x_bounds(x_min, x_max);
    ui::set_plot_y_bounds(y_min, 0.0);
    const ui::Palette& pal = ui::palette();
    ui::plot_line("spectre", points, ui::LineStyle{pal.slot(42), 1.5f}, ui::XOrder::Ascending);
    // The bounds and the curve are already set by now, so a missing fundamental only leaves out
    // the markers.
    if (!fundamental) return;
    const std::vector<ui::PlotPoint> f0 =
        sample_series_points(spectrum, df, *fundamental, 1, 1, std::numeric_limits<double>::infinity());
    ui::plot_points("fondamental", f0, ui::PointStyle{pal.slot(47), ui::Marker::Circle, 5.0f, true});
    // Harmonics 2 to 6 stop at the right edge of the plot, whereas the fundamental above is given
    // no upper limit.
    const std::vector<ui::PlotPoint> harmonics = sample_series_points(spectrum, df, *fundamental, 2, 6, x_max);
    ui::plot_points("harmoniques", harmonics,
                    ui::PointStyle{ui::scale_premultiplied(pal.slot(47), 0.6f), ui::Marker::Circle, 3.0f, true});
}

double rainfall_column_s(double duree_s) {
    const double d = duree_s / double(kRainfallColumns);
    // The minimum of one millisecond keeps the result usable as a divisor in
    // rainfall_current_column, for a zero or negative duration too.
    return d > 0.001 ? d : 0.001;  // NaN too
}

// Columns are counted from time 0 of the clip and not from the current instant, so a column keeps
// its number, and its cached spectrum, while t advances. With columns of 0.1 s, t = 1.26 falls in
// column 12.
std::optional<std::int64_t> rainfall_current_column(double t, double column_s) {
    const double k = std::floor(t / column_s);
    if (!std::isfinite(k)) return std::nullopt;
    return to_int_clamped(k, -kColumnLimit, kColumnLimit);
}

// Oldest first, the chronological order in which rainfall_track hands the rows to the tracker.
std::vector<std::int64_t> rainfall_columns(std::int64_t newest) {
    std::vector<std::int64_t> out(kRainfallColumns);
    const std::int64_t oldest = newest - std::int64_t(kRainfallColumns) + 1;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = oldest + std::int64_t(i);
    return out;
}

// Returns how many spectra were computed. When `newest` advances by one over a full cache, one
// column is dropped and one computed; a change of clip, FFT size or column width starts again from
// nothing.
std::size_t update_rainfall_cache(RainfallCache& cache, const video::PcmAudio& clip, std::size_t nfft,
                                  double column_s, std::int64_t newest) {
    if (cache.nfft != nfft || cache.column_s != column_s || cache.clip != clip.path) {
        cache.columns.clear();
        cache.nfft = nfft;
        cache.column_s = column_s;
        cache.clip = clip.path;
    }
    const std::int64_t oldest = newest - std::int64_t(kRainfallColumns) + 1;
    // Columns newer than `newest` go too, which happens when the instant moves backwards; the
    // cache thus never holds more than the visible window.
    std::erase_if(cache.columns, [&](const auto& kv) { return kv.first < oldest || kv.first > newest; });
    std::size_t computed = 0;
    for (std::int64_t k = oldest; k <= newest; ++k) {
        if (cache.columns.contains(k)) continue;
        std::optional<std::vector<float>> s = hann_spectrum_at(clip, nfft, double(k) * column_s);
        // A failed spectrum is stored as an empty one, so the column counts as done and is not
        // tried again on the next call. Readers have to treat an empty vector as no data.
        cache.columns.emplace(k, s ? std::move(*s) : std::vector<float>{});
        ++computed;
    }
    return computed;
}

CombRows sound_spectrum_rows(std::span<const std::int64_t> columns, const RainfallCache& cache,
                             std::span<const double> candidates, double df) {
    CombRows rows;
    rows.n = candidates.size();
    rows.present.assign(columns.size(), 0);
    // One flat array, row after row: the score of candidate c in column f is at f × n + c.
    // `present` tells a column without data from one whose scores are all zero.
    rows.scores.assign(columns.size() * rows.n, 0.0f);
    for (std::size_t f = 0; f < columns.size(); ++f) {
        const auto it = cache.columns.find(columns[f]);
        if (it == cache.columns.end() || it->second.empty()) continue;
        const std::vector<float> s = harmonic_comb_scores(it->second, candidates, df);
        std::copy_n(s.begin(), std::min(s.size(), rows.n), rows.scores.begin() + std::ptrdiff_t(f * rows.n));
        rows.present[f] = 1;
    }
    return rows;
}

// The result starts with the newest column, like the rows of sound_rainfall_image, so entry r
// belongs to image row r. Tracking itself runs forward in time, and the list is reversed
// afterwards.
std::vector<double> rainfall_track(const RainfallCache& cache, std::int64_t newest, double pics_min,
                                   double pics_max, double saut_max_pct, double df) {
    const CandidateGrid grid = candidate_grid(pics_min, pics_max);
    const std::vector<std::int64_t> columns = rainfall_columns(newest);
    const CombRows rows = sound_spectrum_rows(columns, cache, grid.candidates, df);
    std::vector<double> f = track_fundamental(rows, grid.candidates, grid.step, saut_max_pct / 100.0);
    // Fixes the length before the reversal; entries the tracker did not supply read NaN.
    f.resize(kRainfallColumns, std::numeric_limits<double>::quiet_NaN());
    std::reverse(f.begin(), f.end());
    return f;
}

// With df = 10, a band of 100 to 400 Hz and a large `half`, lo = 9 is the 100 Hz entry and count =
// 31 ends at 400 Hz. The edges x0 = 95 and x1 = 405 lie half a bin outside, which centres each
// pixel on its bin's frequency.
RainfallBins rainfall_bins(double pics_min, double pics_max, double df, std::size_t half) {
    RainfallBins b;
    const std::size_t below = bin_floor(pics_min / df);
    // Capped two below `half`, so that the minimum of two bins applied further down still fits in
    // the spectrum.
    b.lo = std::min(half >= 2 ? half - 2 : 0, below > 0 ? below - 1 : 0);
    const std::size_t top = bin_floor(std::ceil(pics_max / df));
    const std::size_t count = top > b.lo ? top - b.lo : 0;
    b.count = std::min(std::max<std::size_t>(count, 2), half > b.lo ? half - b.lo : 0);
    b.x0 = df * (double(b.lo) + 0.5);
    b.x1 = df * (double(b.lo + b.count) + 0.5);
    return b;
}

ui::RgbaImage sound_rainfall_image(const RainfallCache& cache, std::int64_t newest, const RainfallBins& bins,
                                   double plage_db) {
    ui::RgbaImage img;
    img.width = int(bins.count);
    img.height = int(kRainfallColumns);
    img.pixels.resize(bins.count * kRainfallColumns * 4);
    // The background goes in first because the loop below skips absent columns and bins beyond a
    // spectrum's end, and those pixels keep this colour.
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = kRainfallBackground.r;
        img.pixels[i + 1] = kRainfallBackground.g;
        img.pixels[i + 2] = kRainfallBackground.b;
        img.pixels[i + 3] = kRainfallBackground.a;
    }
    // Levels map linearly from -range at 0 to 0 dB at 1: with a range of 60, -15 dB gives 0.75.
    // The lower limit of 1 avoids a division by zero and also catches NaN.
    const double range = plage_db > 1.0 ? plage_db : 1.0;
    for (std::size_t r = 0; r < kRainfallColumns; ++r) {
        const auto it = cache.columns.find(newest - std::int64_t(r));
        if (it == cache.columns.end()) continue;
        const std::vector<float>& m = it->second;
        for (std::size_t x = 0; x < bins.count && bins.lo + x < m.size(); ++x) {
            // Textures are drawn with straight alpha: the premultiplied scale is undone.
            const std::uint32_t c = ui::to_imgui(heat_color((range + double(m[bins.lo + x])) / range));
            std::uint8_t* px = &img.pixels[(r * bins.count + x) * 4];
            // The packed colour is taken apart from its lowest byte up, which in ImGui's default
            // packing is red, green, blue, alpha, the order of the image's bytes.
            px[0] = std::uint8_t(c);
            px[1] = std::uint8_t(c >> 8);
            px[2] = std::uint8_t(c >> 16);
            px[3] = std::uint8_t(c >> 24);
        }
    }
    return img;
}

std::string rainfall_frequency_label(double hz) {
    // Zero, negative and NaN frequencies give an empty label.
    if (!(hz > 0)) return {};
    return hz >= 1.0 ? fmt::format("{:.0f} Hz", hz) : fmt::format("{:.2f} Hz", hz);
}

// `i` counts half durations back from now: with a duration of 30 s, 1 reads "−15 s" and 2 reads
// "−30 s".
std::string rainfall_time_label(int i, double duree_s) {
    if (i == 0) return tr("maint.", "now");
    return fmt::format("\u2212{:.0f} s", i * duree_s / 2.0);
}

} // namespace vorn
