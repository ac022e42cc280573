#pragma once
// Splitting one job over a few threads for the length of a call.
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace vorn {

// Runs work(0) … work(n − 1), work(0) on the calling thread, the others on
// threads of their own, all joined on return. Where the system refuses a
// thread the calling thread does that share itself, so the result never
// depends on how many threads could be had.
template <class Work>
void on_threads(std::size_t n, const Work& work) {
    if (n == 0) return;
    {
        std::vector<std::jthread> pool;
        pool.reserve(n - 1);
        for (std::size_t t = 1; t < n; ++t) {
            try {
                pool.emplace_back(work, t);
            } catch (const std::system_error&) {
                work(t);
            }
        }
        work(std::size_t(0));
    }
}

} // namespace vorn
