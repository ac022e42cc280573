#pragma once
// One fusion run whatever the mode, and the same run on a thread of its own
// for the application: the recording's inputs are copied out, the filter
// runs away from the UI thread, and the channels come back to be installed.
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "core/channel.h"
#include "core/fusion/fusion_mono.h"
#include "core/fusion/fusion_progress.h"

namespace vorn {

// The filter of the settings' mode: single antenna for MonoAntenna,
// navigation for Navigation, orientation otherwise.
FusionOutput run_fusion(const Dataset& recording, const FusionConfig& config, FusionProgress* progress = nullptr);

// What a run reads of a recording: its time axis and the channels the
// settings name (with "gps_valid"), nothing else.
Dataset fusion_inputs_of(const Dataset& recording, const FusionConfig& config);

// One run on its own thread. Dropping the job cancels the run and joins.
class FusionJob {
public:
    FusionJob(Dataset inputs, FusionConfig config);
    FusionJob(const FusionJob&) = delete;
    FusionJob& operator=(const FusionJob&) = delete;
    ~FusionJob();

    // The run's answer once it is there.
    std::optional<FusionOutput> poll();
    // Blocks until the run ends, then its answer (tests and tools only).
    std::optional<FusionOutput> wait();
    double fraction() const { return progress_->fraction.load(std::memory_order_relaxed); }
    const FusionConfig& config() const { return config_; }

private:
    FusionConfig config_;
    std::shared_ptr<FusionProgress> progress_;
    std::optional<Receiver<FusionOutput>> rx_;
    std::thread thread_;
};

} // namespace vorn
