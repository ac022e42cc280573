#pragma once
// The engine-speed analyser window: the settings of the estimate, and the
// sound around the cursor as a spectrum with its harmonic comb or as a
// rainfall with the tracked frequency.
#include <optional>

#include "core/analysis/sound_analyser.h"
#include "core/docs/prefs_doc.h"
#include "framework/texture.h"

namespace vorn {

class App;

// The body: the two settings rows, then the state of the sound or the view
// of `cfg.mode` at `t` (seconds in the video's own time; NaN when the cursor
// has no place in the video). The rainfall's image goes to `rainfall_texture`,
// updated in place while its size stays.
void rpm_estimator_window_ui(SoundAnalyser& sound, AnalyseurConfig& cfg, bool has_video, double t,
                             std::optional<ui::Texture>& rainfall_texture);

// The settings rows alone. True on the frame a setting changed.
bool rpm_estimator_settings_ui(AnalyseurConfig& cfg);

// The shared cursor in the video's own time: the recording's time at the
// cursor plus the video's offset, less the video's UTC start minus the
// recording's when both are known. NaN without a video.
double analyser_instant(const App& app);

} // namespace vorn
