#pragma once
// Splitting one job over a few threads for the length of a call.
#include <cstddef>

namespace vorn {

namespace detail {
using ThreadWork = void (*)(const void* work, std::size_t t);
void run_on_threads(std::size_t n, ThreadWork run, const void* work);
} // namespace detail

// Runs work(0) … work(n − 1) at the same time on the calling thread and on
// workers kept from one call to the next, all finished on return. Starting
// threads for every call cost more than a short job gains on some machines
// (each new stack is mapped and unmapped again). A call made while the
// workers are busy (from another thread, or from inside a job) starts
// threads of its own; where the system refuses one, the calling thread does
// that share itself, so the result never depends on how many threads could
// be had. Each index runs exactly once; the jobs must not wait for each other.
template <class Work>
void on_threads(std::size_t n, const Work& work) {
    if (n == 0) return;
    if (n == 1) {
        work(std::size_t(0));
        return;
    }
    detail::run_on_threads(
        n, [](const void* w, std::size_t t) { (*static_cast<const Work*>(w))(t); }, &work);
}

} // namespace vorn
