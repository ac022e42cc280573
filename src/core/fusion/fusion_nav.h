#pragma once
// The navigation run: a strapdown inertial navigator on the WGS-84 ellipsoid
// corrected by GNSS fixes through a 21-state error-state Kalman filter, one
// forward pass over the recording. Nine "fused_" channels: position,
// north-east-down velocity and attitude.
#include "core/fusion/fusion_mono.h"
#include "core/fusion/fusion_progress.h"

namespace vorn {

// Reads the recording and the settings, changes neither. Runs on the
// caller's thread; `progress` (may be null) follows it and can stop it.
FusionOutput run_fusion_navigation(const Dataset& recording, const FusionConfig& config,
                                   FusionProgress* progress = nullptr);

extern const char* const kNavChannelNames[9];

} // namespace vorn
