// The engine-speed estimate: the candidate grid, the comb, the best path with
// its tie rules and jump limit, the refinement, and whole synthetic clips.
#include "core/analysis/spectre_son.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "support/engine_sound.h"
#include "base/numbers.h"

namespace vorn {
namespace {

TEST(CandidateGrid, SizesAndSteps) {
    struct Case {
        double lo, hi;
        std::size_t n;
        double first, last;
    };
    const Case cases[] = {
        {30, 300, 232, 30, 300},
        {5, 11000, 771, 5, 11000},
        {1, 11000, 800, 1, 11000},
        {100, 100, 3, 100, 101},     // max ≤ min: a 1 % band
        {100, 50, 3, 100, 101},
        {kNaN, kNaN, 3, 1, 1.01},    // NaN bounds take their fallbacks
        {0.2, 300, 572, 1, 300},     // below 1 Hz counts as 1
    };
    for (const Case& c : cases) {
        const CandidateGrid g = candidate_grid(c.lo, c.hi);
        ASSERT_EQ(g.candidates.size(), c.n) << c.lo << ".." << c.hi;
        EXPECT_NEAR(g.candidates.front(), c.first, 1e-9);
        EXPECT_NEAR(g.candidates.back(), c.last, 1e-9 * c.last);
    }
    EXPECT_NEAR(candidate_grid(30, 300).step, 0.0099679, 5e-8);
    // An infinite bound stays a bounded grid instead of an overflowing count.
    EXPECT_EQ(candidate_grid(30, std::numeric_limits<double>::infinity()).candidates.size(), kMaxCandidates);
}

TEST(HarmonicComb, FloorSaturationAndEmptyInputs) {
    const std::vector<double> cands = candidate_grid(30, 300).candidates;
    const double df = 22050.0 / 2048;
    const std::vector<float> flat(1024, -42.0f);
    for (float s : harmonic_comb_scores(flat, cands, df)) EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(harmonic_comb_scores({}, cands, df), std::vector<float>(cands.size(), 0.0f));
    EXPECT_TRUE(harmonic_comb_scores(flat, {}, df).empty());

    // A harmonic series at 100 Hz far above a silent floor: the scores
    // saturate just below 2450, and the best is at 100 Hz, not at its half.
    std::vector<float> series(1024, -180.0f);
    for (int h = 1; h <= 6; ++h) {
        const auto i = static_cast<std::size_t>(h * 100.0 / df - 1.0);
        series[i] = series[i + 1] = 0.0f;
    }
    const std::vector<float> s = harmonic_comb_scores(series, cands, df);
    for (float v : s) EXPECT_LE(v, 2450.0f);
    const std::size_t best = static_cast<std::size_t>(std::max_element(s.begin(), s.end()) - s.begin());
    EXPECT_GT(s[best], 2400.0f);
    EXPECT_NEAR(cands[best], 100.0, 100.0 * 0.03);
    const std::size_t half = static_cast<std::size_t>(
        std::min_element(cands.begin(), cands.end(), [](double a, double b) { return std::abs(a - 50) < std::abs(b - 50); }) -
        cands.begin());
    EXPECT_LT(s[half], 1000.0f);
}

TEST(Tracking, JumpLimitAndPenalties) {
    const CandidateGrid g = candidate_grid(30, 300);
    EXPECT_EQ(jump_limit_steps(g.step, 0.20), 18u);
    EXPECT_EQ(jump_limit_steps(g.step, 0.0), 1u);
    EXPECT_EQ(jump_limit_steps(g.step, kNaN), 1u);
    EXPECT_EQ(jump_limit_steps(g.step, -3.0), 1u);
    const std::vector<float> p = jump_penalty_table(0.04879016416943201, 2);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_FLOAT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(p[1], 20.0f);
    EXPECT_FLOAT_EQ(p[2], 80.0f);
}

CombRows rows_of(std::size_t n, const std::vector<std::vector<float>>& frames) {
    CombRows r;
    r.n = n;
    for (const auto& f : frames) {
        r.present.push_back(f.empty() ? 0 : 1);
        for (std::size_t i = 0; i < n; ++i) r.scores.push_back(f.empty() ? 0.0f : f[i]);
    }
    return r;
}

TEST(Tracking, TieRulesAndRefinement) {
    // Frame 1's best (index 2) has two equal predecessors, 1 and 3: the lower wins.
    const CombRows ties = rows_of(5, {{0, 10, 0, 10, 0}, {0, 0, 50, 0, 0}});
    EXPECT_EQ(best_candidate_path(ties, 5, 0.01, 0.2), (std::vector<std::uint16_t>{1, 2}));
    // Equal end scores: the higher index.
    EXPECT_EQ(best_candidate_path(rows_of(3, {{5, 5, 0}}), 3, 0.01, 0.2), (std::vector<std::uint16_t>{1}));

    const std::vector<double> c{100, 101, 102, 103};
    const double s = std::log(1.01);
    // Ends of the grid are not refined; an inner pick moves toward the larger neighbour.
    const CombRows edge = rows_of(4, {{9, 1, 0, 0}, {0, 0, 1, 9}, {0, 4, 8, 6}, {}});
    const std::vector<double> f = refine_peak_frequencies(std::vector<std::uint16_t>{0, 3, 2, 2}, edge, c, s);
    EXPECT_EQ(f[0], 100.0);
    EXPECT_EQ(f[1], 103.0);
    EXPECT_GT(f[2], 102.0);
    EXPECT_LT(f[2], 102.0 * std::exp(0.5 * s) + 1e-9);
    EXPECT_TRUE(std::isnan(f[3]));
    // No candidates: NaN per frame; no rows: nothing.
    const std::vector<double> none = track_fundamental(edge, {}, s, 0.2);
    ASSERT_EQ(none.size(), 4u);
    EXPECT_TRUE(std::isnan(none[0]));
    EXPECT_TRUE(track_fundamental(CombRows{}, c, s, 0.2).empty());
}

TEST(SoundRows, BlocksMustFitInsideTheSound) {
    const video::PcmAudio clip = test::engine_clip(1.0, [](double) { return 90.0; }, 2.0);
    const CandidateGrid g = candidate_grid(30, 300);
    const double end = 2.0 + static_cast<double>(clip.samples.size()) / clip.rate;
    const std::vector<double> times{2.0, 2.05, end - 1000.0 / clip.rate, end - 1030.0 / clip.rate};
    const CombRows rows = sound_analysis_rows(times, clip, 2048, clip.rate / 2048.0, g.candidates);
    EXPECT_EQ(rows.present, (std::vector<std::uint8_t>{0, 1, 0, 1}));
    // An FFT size that is not a power of two gives no spectrum at all.
    const CombRows odd = sound_analysis_rows(times, clip, 2000, clip.rate / 2000.0, g.candidates);
    EXPECT_EQ(odd.present, (std::vector<std::uint8_t>(4, 0)));

    const RpmTrack t = estimate_rpm_from_sound(clip, 2048, 30, 300, 0.2);
    ASSERT_EQ(t.times.size(), 20u);
    EXPECT_DOUBLE_EQ(t.times[0], 2.0);
    EXPECT_DOUBLE_EQ(t.times[1], 2.05);
    EXPECT_TRUE(std::isnan(t.frequencies[0]));
    EXPECT_FALSE(std::isnan(t.frequencies[1]));
    // Shorter than one frame: nothing.
    video::PcmAudio tiny = clip;
    tiny.samples.resize(1000);
    EXPECT_TRUE(estimate_rpm_from_sound(tiny, 2048, 30, 300, 0.2).times.empty());
}

// 60 → 120 Hz over 10 s, geometric, so the block's average is the centre's
// value. The comb reads each harmonic as the louder of the two bins around
// it, so its resolution is about a bin over six: at FFT 2048 (10.8 Hz bins)
// that is ±2–3 % at 60 Hz, at 8192 well inside one grid step.
TEST(EstimateRpm, FollowsASweep) {
    auto truth = [](double t) { return 60.0 * std::pow(2.0, t / 10.0); };
    const video::PcmAudio clip = test::engine_clip(10.0, truth);
    const double step = candidate_grid(30, 300).step;
    struct Case {
        std::size_t nfft;
        double max_steps;
    };
    for (const Case c : {Case{2048, 3.0}, Case{8192, 1.0}}) {
        const RpmTrack t = estimate_rpm_from_sound(clip, c.nfft, 30, 300, 0.2);
        ASSERT_EQ(t.times.size(), 200u);
        std::size_t checked = 0;
        for (std::size_t j = 0; j < t.times.size(); ++j) {
            const double centre = std::round(t.times[j] * clip.rate);
            const double half = static_cast<double>(c.nfft / 2);
            if (centre - half < 0 || centre + half > static_cast<double>(clip.samples.size())) continue;
            ASSERT_FALSE(std::isnan(t.frequencies[j])) << j;
            EXPECT_LE(std::abs(std::log(t.frequencies[j] / truth(t.times[j]))), c.max_steps * step)
                << "FFT " << c.nfft << ", frame " << j;
            ++checked;
        }
        EXPECT_GE(checked, 190u);
    }
}

TEST(EstimateRpm, DoesNotFollowAnOctaveJump) {
    const video::PcmAudio clip = test::engine_clip(4.0, [](double t) { return t < 2.0 ? 80.0 : 160.0; });
    const RpmTrack t = estimate_rpm_from_sound(clip, 2048, 30, 300, 0.2);
    ASSERT_EQ(t.times.size(), 80u);
    for (std::size_t j = 1; j + 1 < t.times.size(); ++j) {
        if (std::isnan(t.frequencies[j]) || std::isnan(t.frequencies[j + 1])) continue;
        EXPECT_LE(t.frequencies[j + 1] / t.frequencies[j], 1.21) << j;
    }
    // It climbs over several frames instead, and gets there.
    EXPECT_NEAR(t.frequencies[30], 80.0, 2.0);
    EXPECT_NEAR(t.frequencies[75], 160.0, 4.0);
}

TEST(EstimateRpm, CancelStopsEarly) {
    const video::PcmAudio clip = test::engine_clip(2.0, [](double) { return 90.0; });
    std::atomic<bool> cancel{true};
    const RpmTrack t = estimate_rpm_from_sound(clip, 2048, 30, 300, 0.2, &cancel);
    for (double f : t.frequencies) EXPECT_TRUE(std::isnan(f));
}

} // namespace
} // namespace vorn
