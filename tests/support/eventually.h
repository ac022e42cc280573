#pragma once
// Waits for what another thread brings about (a job's answer, a window's
// picture, a server's request). The wait ends as soon as the condition holds;
// its limit is generous, since a loaded machine may be slow, and only a test
// that fails ever reaches it. How soon a thing happened is never what a test
// checks: promptness shows in the result itself, and a hang is caught by
// ctest's limit on the suite.
#include <chrono>
#include <thread>

namespace vorn::test {

inline constexpr std::chrono::seconds kEventuallyLimit{120};

// True once `done()` holds; `step()` runs before each look but the first (a
// frame drawn, a job polled). False when the limit passes first.
template <class Done, class Step>
bool eventually(Done&& done, Step&& step) {
    const auto end = std::chrono::steady_clock::now() + kEventuallyLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        step();
    }
    return true;
}

template <class Done>
bool eventually(Done&& done) {
    return eventually(done, [] {});
}

} // namespace vorn::test
