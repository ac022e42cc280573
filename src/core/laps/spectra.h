#pragma once
// Frequency-domain views of one channel: a Welch power spectral density, a
// spectrogram (one power spectrum per time frame) and the decibel spectrum of
// a block of sound. Channels have irregular native times, so the PSD and the
// spectrogram first resample onto a uniform grid at a rate the caller picks.
// Pure computation: every failure is an empty result.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn {

// The taper of each frame; the saved `psd_window` setting uses the same values.
// Anything other than Hann or Hamming is treated as Rect.
enum class PsdWindow : std::uint8_t { Hann = 0, Hamming = 1, Rect = 2 };

// Grid point i is at t0 + i / fs.
struct UniformSeries {
    double t0 = 0.0;
    std::vector<double> values;
};

// Bins k = 1 … N/2 (k × fs / N Hz); the zero-frequency bin is never reported.
struct PsdResult {
    std::vector<double> frequencies;
    std::vector<double> density; // squared channel units per Hz, one-sided
};

// Each frame holds N/2 unnormalised powers |X_k|², k = 1 … N/2; frames are
// evenly spaced from first_time to last_time (frame centres).
struct Spectrogram {
    std::vector<std::vector<float>> frames;
    double fs = 0.0;
    double first_time = 0.0;
    double last_time = 0.0;
};

// Transform length for a requested size: the next power of two, 64 at least,
// `cap` at most.
std::size_t fft_size_for(std::size_t requested, std::size_t cap);

// Linear resampling at rate fs from the first sample time; at most 4 000 000
// points, none below 8 points or for a rate that is not positive and finite.
std::optional<UniformSeries> resample_uniform(std::span<const double> times, std::span<const double> values,
                                              double fs);

// Mean-removed, tapered forward transform (unnormalised, radix 2) of `frame`
// into re and im, both of the frame's length, a power of two. False, with the
// buffers untouched, when a value is not finite or the lengths do not fit.
bool windowed_fft(std::span<const double> frame, PsdWindow window, std::span<double> re, std::span<double> im);

// Welch density: segments of N points with half overlap. Long series spread
// their segments over up to `max_threads` threads (0: the machine's cores,
// 1: the calling thread alone); the densities are the same to the bit
// whatever the number of threads.
std::optional<PsdResult> compute_psd_welch(std::span<const double> times, std::span<const double> values,
                                           std::size_t requested_size, PsdWindow window, double fs,
                                           std::size_t max_threads = 0);

std::optional<Spectrogram> compute_spectrogram(std::span<const double> times, std::span<const double> values,
                                               std::size_t requested_size, std::size_t max_frames, PsdWindow window,
                                               double fs);

// Levels in dB of bins 1 … N/2 of a uniform block of length N (a power of two,
// at least 4), relative to the taper's coherent gain: a sine of amplitude A
// reads about 20 log10(A) dB; the floor is −180 dB.
std::optional<std::vector<float>> magnitude_spectrum(std::span<const double> block, PsdWindow window);

// Over bins 1 … N/2 of an N-point transform (N = re.size()).
std::vector<double> collect_bin_frequencies(std::size_t n, double fs);
std::vector<float> collect_power_spectrum(std::span<const double> re, std::span<const double> im);
std::vector<float> collect_magnitude_db(std::span<const double> re, std::span<const double> im, double reference);

} // namespace vorn
