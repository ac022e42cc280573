#pragma once
// The orientation run: roll, pitch and yaw from the IMU alone, gravity
// holding roll and pitch and the GNSS course holding yaw, through a six-state
// error-state filter (attitude, gyro bias) stepped forward once.
#include "core/fusion/fusion_mono.h"
#include "core/fusion/fusion_progress.h"

namespace vorn {

// "fused_roll", "fused_pitch", "fused_yaw" in degrees; reads the recording
// and the settings, changes neither. Nothing, and the inputs it lacks named,
// without the three accelerometer axes and without a gyro axis: angles held
// by nothing would read 0 throughout.
FusionOutput run_fusion_orientation(const Dataset& recording, const FusionConfig& config,
                                    FusionProgress* progress = nullptr);

} // namespace vorn
