#pragma once
// The spectral views of a plot window: the power spectral density of each
// curve (Welch), the rainfall (one spectrogram lane per curve), and their
// right-click menus. Each view keeps one cached row per curve and recomputes
// a row only when what it was computed from changes; the rules and the
// computations are the free functions below, which need no frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/laps/spectra.h"
#include "framework/window.h"
#include "plot/decimate.h"
#include "plot_window/plot_window.h"

namespace vorn {

// --- Lengths and ranges ------------------------------------------------------

// The PSD's segment length: the next power of two at or above the setting,
// within 256 … 16384 (256 for a setting below 2).
std::size_t psd_segment_length(std::uint64_t psd_nfft);
// The rainfall's FFT length: the same within 64 … 4096.
std::size_t rain_fft_length(std::uint64_t rain_nfft);
// The rainfall's level range in dB, held in 20 … 140 (NaN counts as 20).
float rain_level_range(float rain_db);

// The lengths the menus offer.
inline constexpr std::uint64_t kPsdLengths[] = {256, 512, 1024, 2048, 4096, 8192};
inline constexpr std::uint64_t kRainLengths[] = {128, 256, 512, 1024, 2048};

// --- PSD ---------------------------------------------------------------------

// The range the PSD follows: the window's followed range while psd_follow is on.
std::optional<Range> psd_followed_range(const PlotWindow& w);

// Grows the cache with new rows (matching no key) or drops the rows past `count`.
void resize_spectrum_rows(std::vector<SpectrumRow>& rows, std::size_t count);

// Samples [first, end) of a sorted time base whose time t lies in
// [lo − shift, hi − shift]: the curve's shift moves its samples on X.
std::pair<std::size_t, std::size_t> followed_samples(std::span<const double> times, Range range, double shift);

// Brings every row up to date with its curve (hidden curves included): a row
// whose key (channel, segment length, window, followed range, number of
// values, data version) is unchanged stays; the others are computed again.
// Also notes the period in psd_period. Returns the number of rows computed.
std::size_t refresh_spectrum_rows(PlotWindow& w, const Dataset& ds);

// (frequency, level) for the shorter list's length; the level is
// 10 log10(max(density, 1e-30)) in decibels, else the density itself.
std::vector<ui::PlotPoint> spectrum_points(std::span<const double> frequencies, std::span<const double> densities,
                                           bool db);

// The text by the pointer: "12.50 Hz\n+3.5 dB", or the linear value in plain
// exponent form ("12.50 Hz\n1.234e-5"); localised.
std::string psd_hover_label(bool db, double frequency, double value);

// One legend line: the curve's name, with " — série trop courte / cadence
// inconnue" when its row holds no spectrum.
std::string psd_legend_text(const Dataset& ds, const PlotCurve& curve, const SpectrumRow& row);

// "Période : 12,0 s – 15,5 s", or "Période : toute la série" without a period.
std::string psd_period_text(std::optional<Range> period);

// The view, drawn in the current ImGui region.
void show_psd_view(PlotWindow& w, const Dataset& ds);

// --- Rainfall ----------------------------------------------------------------

// The recording's first and last times (0 … 1 when it has no increasing
// axis), or the followed range while rain_follow is on and it is not empty.
Range rainfall_time_span(const PlotWindow& w, const Dataset& ds);

// The image of a spectrogram: one column per frame, `bins` rows with bin 1 at
// the bottom, each power p at the heat colour of
// (10 log10(max(p, 1e-30)) − (10 log10(P) − range_db)) / range_db, clamped to
// 0 … 1 (NaN: 0), P being the greatest power (at least 1e-30). Pixels a short
// frame lacks stay opaque black. Pixels are in straight alpha, as textures
// are drawn.
ui::RgbaImage rainfall_image(const Spectrogram& sg, std::size_t bins, float range_db);

// Brings every lane's image up to date (hidden curves included): a row whose
// key (channel, FFT length, level range, number of values, data version) is
// unchanged stays; an empty row is tried again. Returns the rows computed.
std::size_t refresh_rainfall_rows(PlotWindow& w, const Dataset& ds);

// "{} Hz" of fs / 2: no decimals from 1 Hz up, two below, empty when fs / 2
// is not above 0; localised.
std::string rainfall_top_label(double fs);

// The time under screen x in a view [left, left + width] showing `span`,
// held within the span.
double rainfall_click_time(Range span, float left, float width, float x);

// The view, drawn in the current ImGui region; a click moves `cursor`.
void show_rainfall_view(PlotWindow& w, const Dataset& ds, double& cursor);

// --- Menus -------------------------------------------------------------------

// "Longueur FFT : 1024", the setting as it is (offered or not).
std::string fft_length_title(std::uint64_t length);
// "Hann", "Hamming", "Rectangulaire" (the same in English).
const char* psd_window_name(PsdWindow window);

// The menu bodies, drawn inside the views' open popups. They edit the
// window's settings and curves; a removed curve empties the view's rows.
void psd_menu_ui(PlotWindow& w, const Dataset& ds);
void rainfall_menu_ui(PlotWindow& w, const Dataset& ds);

} // namespace vorn
