#pragma once
// Synthetic engine sound for the engine-speed tests: a fundamental following
// a given law, harmonics 1–6 falling as 1/h, and white noise 40 dB below the
// fundamental, as one mono 16-bit clip at 22,050 Hz.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>

#include "core/video/audio_pcm.h"

namespace vorn::test {

inline video::PcmAudio engine_clip(double seconds, const std::function<double(double)>& fundamental_hz,
                                   double start = 0.0) {
    video::PcmAudio clip;
    clip.path = "synthetic.mp4";
    clip.start = start;
    const std::size_t count = static_cast<std::size_t>(seconds * video::kPcmRate);
    clip.samples.resize(count);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.3 * 0.01);
    double phase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / video::kPcmRate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += 0.3 / h * std::sin(h * phase);
        v += noise(rng);
        clip.samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 0.99) * 32767.0));
        phase += 2.0 * std::numbers::pi * fundamental_hz(t) / video::kPcmRate;
    }
    return clip;
}

} // namespace vorn::test
