#pragma once
// How far a fusion run has gone, read by the thread that waits for it, and
// the flag that stops a run nobody wants any more.
#include <atomic>
#include <cstddef>

namespace vorn {

struct FusionProgress {
    std::atomic<double> fraction{0.0};  // 0 … 1
    std::atomic<bool> cancel{false};
};

// Reports sample k of n as the share `from` + `span`·k/n of the whole run,
// every 4096 samples; false once the run is cancelled.
inline bool fusion_tick(FusionProgress* p, std::size_t k, std::size_t n, double from = 0.0, double span = 1.0) {
    if (!p || (k & 4095) != 0) return true;
    p->fraction.store(from + span * (n ? double(k) / double(n) : 1.0), std::memory_order_relaxed);
    return !p->cancel.load(std::memory_order_relaxed);
}

} // namespace vorn
