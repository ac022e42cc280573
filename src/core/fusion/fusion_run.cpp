/*
 * Picks the filter for the settings' mode, runs it, and adds to its note which aids the recording
 * lacked. The same run can go to a worker thread: fusion_inputs_of copies out what the filter
 * reads, FusionJob hands that copy to the thread, and the answer returns through a channel. Job
 * and thread share only the progress object, which carries the fraction out and the cancel flag
 * in.
 */
#include "core/fusion/fusion_run.h"

#include "core/fusion/fusion_inputs.h"
#include "core/fusion/fusion_nav.h"
#include "core/fusion/fusion_orientation.h"

namespace vorn {

FusionOutput run_fusion(const Dataset& ds, const FusionConfig& cfg, FusionProgress* progress) {
    FusionOutput out;
    switch (cfg.mode) {
    case FusionMode::MonoAntenna: out = run_fusion_mono(ds, cfg, MonoRecords::Compact, progress); break;
    case FusionMode::Navigation: out = run_fusion_navigation(ds, cfg, progress); break;
    default: out = run_fusion_orientation(ds, cfg, progress); break;
    }
    // A run that did without an aid it normally has must say so: its
    // channels would otherwise pass for the full answer. What the filter
    // itself had to say (where it stopped) comes first.
    if (out.channels.empty()) return out;
    if (auto aids = fusion_missing_aids(ds, cfg)) {
        if (!out.note) {
            out.note = std::move(aids);
        } else {
            out.note->fr += " ; " + aids->fr;
            out.note->en += "; " + aids->en;
        }
    }
    return out;
}

Dataset fusion_inputs_of(const Dataset& ds, const FusionConfig& cfg) {
    Dataset out;
    out.source = ds.source;
    out.time = ds.time;
    auto take = [&](const std::string& name) {
        // Several settings may name the same channel; it is copied once, and a name the recording
        // lacks is skipped.
        if (out.find_channel(name)) return;
        if (const auto i = ds.find_channel(name)) out.channels.push_back(ds.channels[*i]);
    };
    for (InputRef FusionConfig::*field : kFusionInputs)
        if (const InputRef& in = cfg.*field; in.channel) take(*in.channel);
    take("gps_valid");
    return out;
}

FusionJob::FusionJob(Dataset inputs, FusionConfig config)
    : config_(config), progress_(std::make_shared<FusionProgress>()) {
    auto [tx, rx] = make_channel<FusionOutput>();
    rx_.emplace(std::move(rx));
    thread_ = std::thread([tx = std::move(tx), ds = std::move(inputs), cfg = std::move(config),
                           progress = progress_]() mutable {
        FusionOutput out = run_fusion(ds, cfg, progress.get());
        // A cancelled run sends nothing, so its partial output never reaches poll or wait.
        if (!progress->cancel) tx.send(std::move(out));
    });
}

FusionJob::~FusionJob() {
    // The flag must be set before the join, which would otherwise last for the whole run.
    progress_->cancel = true;
    if (thread_.joinable()) thread_.join();
}

std::optional<FusionOutput> FusionJob::poll() { return rx_->try_recv(); }

std::optional<FusionOutput> FusionJob::wait() {
    if (thread_.joinable()) thread_.join();
    return rx_->try_recv();
}

} // namespace vorn
