// Jobs split over threads: every index once, whoever runs them, from one
// caller or several at once, nested, and with a failing index.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/threads.h"

namespace vorn {
namespace {

// How often each index of an n-index job ran.
std::vector<int> index_counts(std::size_t n) {
    std::vector<std::atomic<int>> hits(n);
    on_threads(n, [&](std::size_t t) { hits[t].fetch_add(1); });
    std::vector<int> out;
    for (auto& h : hits) out.push_back(h.load());
    return out;
}

TEST(OnThreads, EveryIndexRunsOnceWhateverTheCountOrTheRound) {
    for (int round = 0; round < 50; ++round)
        for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(8), std::size_t(40)})
            EXPECT_EQ(index_counts(n), std::vector<int>(n, 1)) << "n " << n << ", round " << round;
}

TEST(OnThreads, CallersAtTheSameTimeAndNestedJobsEachGetTheirIndices) {
    std::atomic<int> wrong{0};
    std::vector<std::jthread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (int round = 0; round < 100; ++round)
                if (index_counts(8) != std::vector<int>(8, 1)) ++wrong;
        });
    // A job whose indices split their work again.
    std::vector<std::atomic<int>> inner(6 * 5);
    on_threads(6, [&](std::size_t t) { on_threads(5, [&](std::size_t u) { inner[t * 5 + u].fetch_add(1); }); });
    callers.clear();
    EXPECT_EQ(wrong.load(), 0);
    for (auto& h : inner) EXPECT_EQ(h.load(), 1);
}

TEST(OnThreads, AFailingIndexReachesTheCallerAfterTheOthersRan) {
    std::atomic<int> ran{0};
    EXPECT_THROW(on_threads(8,
                            [&](std::size_t t) {
                                ran.fetch_add(1);
                                if (t == 5) throw std::runtime_error("index 5");
                            }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 8);
    // The workers are still there for the next job.
    EXPECT_EQ(index_counts(8), std::vector<int>(8, 1));
}

} // namespace
} // namespace vorn
