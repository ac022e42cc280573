#pragma once
// The single-antenna fusion run: one GNSS antenna (position, speed, course)
// and a six-axis IMU give fourteen "fused_" channels on the recording's
// time axis, smoothed over the whole recording by a forward Kalman pass and
// a backward Rauch-Tung-Striebel pass.
#include <cstddef>
#include <optional>
#include <vector>

#include "base/result.h"
#include "core/docs/fusion_doc.h"
#include "core/fusion/fusion_progress.h"

namespace vorn {

// The channels of a run, or none and the reason for the host to show.
struct FusionOutput {
    std::vector<Channel> channels;  // computed, on the recording's axis, in a fixed order
    std::optional<Msg> empty_reason;
    std::optional<Msg> note{};  // channels made without an aid the mode uses, gaps met: which, where
    // Why the channels are not to be trusted: the filter stopped (its
    // channels are empty from there), or inputs look mis-scaled.
    std::optional<Msg> fault{};
};

// A run that made nothing, for the reason given.
inline FusionOutput empty_fusion(const char* fr, const char* en) { return FusionOutput{{}, Msg{fr, en}}; }

// How the forward pass keeps what the smoother needs. Compact keeps each
// updated state and the upper triangle of its covariance and recomputes the
// prediction backwards with the same code; Plain keeps every matrix (five
// times the memory) and is there to check that both give the same numbers.
enum class MonoRecords { Compact, Plain };

// Reads the recording and the settings, changes neither. Runs on the
// caller's thread; `progress` (may be null) follows it and can stop it.
FusionOutput run_fusion_mono(const Dataset& recording, const FusionConfig& config,
                             MonoRecords records = MonoRecords::Compact, FusionProgress* progress = nullptr);

// The refusal of a run whose records for `records` samples would take more
// than half of a machine of `machine_bytes` (0: unknown, never refused).
std::optional<Msg> mono_memory_refusal(std::size_t records, MonoRecords form, std::size_t machine_bytes);

// The names of the channels of a run, in their order.
extern const char* const kMonoChannelNames[14];

} // namespace vorn
