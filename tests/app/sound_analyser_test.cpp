// The engine-speed analyser window: its settings rows, the states of the
// sound it shows, the spectrum at one instant with the comb's marks, the
// rainfall's column cache, image, track and labels, and the cursor's time in
// the video. The sound is the synthetic engine of tests/support.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/rpm_estimator_window.h"
#include "core/import/video_import.h"
#include "plot/plot.h"
#include "plot_window/heat_color.h"
#include "plot_window/sound_spectrum.h"
#include "plot_window/view_text.h"
#include "support/engine_sound.h"
#include "support/imgui_headless.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// Builds the clip on the first call and hands the same one to each later caller, so the tests
// share one synthesis. It is returned by const reference: a test that needs a variant copies it
// first, as the cache test does to change the path. The lambda answers 50 Hz whatever the time, so
// the fundamental expected in the tests below does not depend on the instant chosen.
const video::PcmAudio& engine_50hz() {
    static const video::PcmAudio clip = test::engine_clip(12.0, [](double) { return 50.0; });
    return clip;
}

// --- Settings ----------------------------------------------------------------

TEST(AnalyserSettings, StudiedBandStaysTenHertzWide) {
    // Each row holds the band as typed and the band wanted after correction. The low end moves
    // first, to hi − 10: 5000..100 becomes 90..100. The top moves only when that would take the
    // low end under 5: 3..8 asks for −2, is held at 5, and the top then goes to 15.
    struct Case {
        double lo, hi, want_lo, want_hi;
    };
    const Case cases[] = {
        {30, 300, 30, 300},     // already apart
        {30, 20, 10, 20},       // pics_max typed below pics_min: the low end gives way
        {5000, 100, 90, 100},
        {3, 8, 5, 15},          // the low end never goes below 5 Hz, then the top follows
        {100, 105, 95, 105},
    };
    for (const Case& c : cases) {
        // The correction writes through both arguments, so it gets copies and the row keeps the
        // typed values for the failure message.
        double lo = c.lo, hi = c.hi;
        keep_band_apart(lo, hi);
        EXPECT_EQ(lo, c.want_lo) << c.lo << ".." << c.hi;
        EXPECT_EQ(hi, c.want_hi) << c.lo << ".." << c.hi;
    }
}

TEST(AnalyserSettings, ChoiceLabels) {
    EXPECT_EQ(fft_size_label(2048), "FFT 2048");
    EXPECT_EQ(rainfall_depth_label(10.0), "10 s");
    EXPECT_EQ(rainfall_depth_label(60.0), "60 s");
}

// --- Window states -----------------------------------------------------------

class AnalyserWindow : public ::testing::Test {
protected:
    // Declared before the texture and so destroyed after it, members being destroyed in reverse
    // order: a texture made while drawing is released while the headless ImGui still exists.
    test::HeadlessImGui gui;
    SoundAnalyser sound;
    AnalyseurConfig cfg;
    std::optional<ui::Texture> texture;

    // The language and the plot states live outside the fixture and would outlast the test. Both
    // are put back here, which also runs when an ASSERT has ended the test body early.
    void TearDown() override {
        set_language(0);
        ui::clear_plot_states();
    }
    // The texts the body showed in one frame.
    std::vector<std::string> shown(bool has_video, double t) {
        std::vector<std::string> texts;
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 400));
            ImGui::Begin("analyser", nullptr, ImGuiWindowFlags_NoSavedSettings);
            // The capture starts right before the body and is taken right after it, inside the
            // same frame, so the list holds only what the body wrote. Taking it later would mix in
            // whatever else the frame draws.
            start_view_text_capture();
            rpm_estimator_window_ui(sound, cfg, has_video, t, texture);
            texts = take_view_text();
            ImGui::End();
        });
        return texts;
    }
    // Puts the sound straight into its decoded state, with no extraction run. The clip is copied
    // into a fresh shared pointer, so the state owns its samples apart from the static clip.
    void ready() { sound.extraction = sound_extraction::Ready{std::make_shared<const video::PcmAudio>(engine_50hz())}; }
};

TEST_F(AnalyserWindow, EachStateOfTheSoundHasItsNotice) {
    struct Case {
        std::uint8_t lang;
        bool has_video;
        SoundExtraction state;
        double t;
        const char* text;
    };
    // Keeps only the second half of a new channel. The other half ends with the expression, so no
    // message comes to change the progress, and the notice is drawn from p exactly as given.
    auto extracting = [](float p) {
        return sound_extraction::Extracting{"/v.mp4", vorn::make_channel<video::PcmMessage>().second, p};
    };
    const auto clip = std::make_shared<const video::PcmAudio>(engine_50hz());
    std::vector<Case> cases;
    cases.push_back({0, false, sound_extraction::None{}, 1.0, "Pas de vidéo dans cette séance."});
    // The progress is a fraction shown as a rounded percentage: 0.426 gives 42.6, hence 43. French
    // puts a space before the sign and English does not, which is why the same state is tried in
    // both languages.
    cases.push_back({0, true, extracting(0.426f), 1.0, "Décodage du son… 43 %"});
    cases.push_back({1, true, extracting(0.426f), 1.0, "Decoding the sound… 43%"});
    cases.push_back({0, true, sound_extraction::Failed{"/v.mp4", {"pas de piste son", "no sound track"}}, 1.0,
                     "Son indisponible : pas de piste son"});
    cases.push_back({0, true, sound_extraction::Ready{clip}, -5.0, "Hors de la piste son."});
    cases.push_back({1, true, sound_extraction::Ready{clip}, 100.0, "Outside the sound track."});
    // NaN compares false with both ends of the track, so a plain range test could let it through.
    // It has to end in the same notice as −5 s and 100 s, which lie before and after the 12 s
    // clip.
    cases.push_back({0, true, sound_extraction::Ready{clip}, kNaN, "Hors de la piste son."});
    for (Case& c : cases) {
        set_language(c.lang);
        // The state is moved out of the row, which is why the loop takes it by non-const
        // reference. The row's state must not be read after this.
        sound.extraction = std::move(c.state);
        const std::vector<std::string> texts = shown(c.has_video, c.t);
        // Exactly one text means that the notice replaces the view: a plot or a label drawn beside
        // it would add entries. It is an ASSERT because the next line reads the first entry.
        ASSERT_EQ(texts.size(), 1u) << c.text;
        EXPECT_EQ(texts[0], c.text);
    }
}

TEST_F(AnalyserWindow, RainfallWithoutAPlaceInTheVideoComputesNothing) {
    ready();
    cfg.mode = AnalyseurMode::Rainfall;
    // These times run before the real instant because the cache starts empty: columns that are
    // still empty after each frame prove that none was computed. Once 6.0 has filled the cache,
    // the check would show nothing.
    for (double t : {kNaN, kInf, -kInf}) {
        const std::vector<std::string> texts = shown(true, t);
        ASSERT_EQ(texts.size(), 1u) << t;
        EXPECT_EQ(texts[0], "Hors de la piste son.") << t;
        EXPECT_TRUE(sound.rainfall.columns.empty()) << t;
    }
    shown(true, 6.0);
    EXPECT_EQ(sound.rainfall.columns.size(), kRainfallColumns) << "a real instant fills the columns";
}

TEST_F(AnalyserWindow, SpectrumViewShowsItsPlotWithinTheStudiedBand) {
    ready();
    cfg.pics_min = 30;
    cfg.pics_max = 300;
    cfg.plage_db = 60;
    // The mode is left at its default, on which this test relies for the spectrum view. The plot
    // view is read after the frame: the band becomes the x range, and the level range of 60
    // becomes −60..0 on y.
    shown(true, 6.0);
    const ui::PlotView& v = ui::plot_view();
    EXPECT_DOUBLE_EQ(v.x.lo, 30.0);
    EXPECT_DOUBLE_EQ(v.x.hi, 300.0);
    EXPECT_DOUBLE_EQ(v.y.lo, -60.0);
    EXPECT_DOUBLE_EQ(v.y.hi, 0.0);
}

// --- Spectrum at one instant -------------------------------------------------

TEST(AnalyserSpectrum, PointsSitAtTheirBinFrequencies) {
    // The first value belongs to bin 1, not to 0 Hz, so index i sits at (i + 1) × df: index 1 at
    // 20 Hz, index 2 at 30 Hz. The index range leaves out its end, so 1..3 gives two points. An
    // end of 99 is cut to 5, and a start past the end gives no points.
    const std::vector<float> m{-10, -20, -30, -40, -50};
    const std::vector<ui::PlotPoint> p = sound_spectrum_points(m, 10.0, 1, 3);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], (ui::PlotPoint{20.0, -20.0}));
    EXPECT_EQ(p[1], (ui::PlotPoint{30.0, -30.0}));
    EXPECT_EQ(sound_spectrum_points(m, 10.0, 3, 99).size(), 2u) << "the end is held to the spectrum";
    EXPECT_TRUE(sound_spectrum_points(m, 10.0, 4, 2).empty());
}

TEST(AnalyserSpectrum, HarmonicPointsUpToTheTopOfThePlot) {
    std::vector<float> m(30);
    // Each level is minus its own index, so a level read back tells which value was used.
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = -float(i);
    // df 10 Hz: 100 Hz rounds to bin 10, read at index 9.
    const std::vector<ui::PlotPoint> h = sample_series_points(m, 10.0, 50.0, 2, 6, 220.0);
    // Harmonics 2 to 6 of 50 Hz are asked for, but the top of 220 Hz stops the series after 200:
    // the next one, at 250, is left out.
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0], (ui::PlotPoint{100.0, -9.0}));
    EXPECT_EQ(h[1], (ui::PlotPoint{150.0, -14.0}));
    EXPECT_EQ(h[2], (ui::PlotPoint{200.0, -19.0}));
    struct Case {
        double f, level;
    };
    // The frequency is rounded to the nearest bin, and the value sits one index lower. At 3 Hz the
    // bin is 0, whose index would be −1, so it is held to the first value. 295 / 10 = 29.5 rounds
    // up to bin 30, index 29, the last one. EXPECT_EQ treats −0.0 and 0.0 as equal.
    const Case levels[] = {
        {3.0, 0.0},     // rounds to 0: the first bin
        {12.0, -0.0},   // rounds to 1: index 0
        {400.0, 0.0},   // bin 40 is past the 30 values: level 0
        {295.0, -29.0}, // rounds to 30 (ties away): the last value
    };
    for (const Case& c : levels) EXPECT_EQ(comb_level_at(m, 10.0, c.f), c.level) << c.f;
    const std::vector<ui::PlotPoint> far = sample_series_points(m, 10.0, 1000.0, 1, 1, kInf);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].y, 0.0) << "a fundamental past the spectrum is drawn at level 0";
}

TEST(AnalyserSpectrum, BinSpanAroundTheBand) {
    struct Case {
        double lo, hi, df;
        std::size_t half, want_lo, want_hi;
    };
    // The span leaves out its end and takes a margin on both sides, so the curve crosses the edges
    // of the plot instead of stopping short. For 30..300, index 1 is at 20 Hz and the last index,
    // 30, at 310 Hz. At 15 Hz, 1 − 2 would wrap round in an unsigned index, hence 0. A NaN band
    // still yields one bin.
    const Case cases[] = {
        {30, 300, 10, 1024, 1, 31},  // floor 3 − 2; ceil 30 + 1
        {15, 300, 10, 1024, 0, 31},  // floor 1 < 2 gives 0
        {30, 11000, 10, 1024, 1, 1024},
        {kNaN, kNaN, 10, 1024, 0, 1},
    };
    for (const Case& c : cases) {
        const BinSpan s = spectrum_bin_span(c.lo, c.hi, c.df, c.half);
        EXPECT_EQ(s.lo, c.want_lo) << c.lo << ".." << c.hi;
        EXPECT_EQ(s.hi, c.want_hi) << c.lo << ".." << c.hi;
    }
}

TEST(AnalyserSpectrum, BestCandidateInTotalOrderHighestIndexOnTies) {
    const std::vector<double> c{10, 20, 30, 40};
    struct Case {
        std::vector<float> scores;
        std::optional<double> want;
    };
    // The order is total, so each list has a definite winner even with NaN. In the fourth row +0
    // ranks above −0 and index 1 wins; an ordinary comparison would see a three-way tie and take
    // index 2, giving 30. No scores give no candidate.
    const Case cases[] = {
        {{1, 5, 2, 0}, 20.0},
        {{5, 1, 5, 0}, 30.0},
        {{1, float(kNaN), 2, 3}, 20.0},  // +NaN is above everything
        {{-0.0f, 0.0f, -0.0f, -1}, 20.0},
        {{}, std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(best_comb_candidate(k.scores, c), k.want);
}

TEST(AnalyserSpectrum, CombLabelLocalised) {
    // The speed is f × 120 / n, with n the second argument: 50 × 120 / 4 = 1500. An n of 0 counts
    // as 1, which avoids the division by zero and gives 6000. The speed comes from the unrounded
    // frequency: 100.4 Hz is shown as 100, yet gives 6024 and not 6000.
    set_language(0);
    EXPECT_EQ(comb_label(50.0, 4, 22050.0 / 2048),
              "Peigne harmonique à cet instant : 50 Hz, soit 1500 tr/min · résolution 10,8 Hz");
    EXPECT_EQ(comb_label(50.0, 0, 5.4), "Peigne harmonique à cet instant : 50 Hz, soit 6000 tr/min · résolution 5,4 Hz");
    set_language(1);
    EXPECT_EQ(comb_label(100.4, 2, 22050.0 / 2048),
              "Harmonic comb at this instant: 100 Hz, i.e. 6024 rpm · resolution 10.8 Hz");
    set_language(0);
}

TEST(AnalyserSpectrum, CombFindsTheEnginesFundamental) {
    AnalyseurConfig cfg;
    cfg.pics_min = 30;
    cfg.pics_max = 300;
    const std::optional<SpectrumAtInstant> s = spectrum_at_instant(engine_50hz(), cfg, 6.0);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->df, 22050.0 / 2048);
    EXPECT_EQ(s->spectrum.size(), 1024u);
    ASSERT_TRUE(s->fundamental);
    // A grid candidate, not refined, read from 10.8 Hz bins: within a few percent.
    EXPECT_NEAR(*s->fundamental, 50.0, 2.5);
    ASSERT_FALSE(s->points.empty());
    // The first and last points lie on or outside the band, which is the margin of the bin span
    // seen from the caller.
    EXPECT_LE(s->points.front().x, 30.0);
    EXPECT_GE(s->points.back().x, 300.0);
    // The analysed block is centred on t and must lie wholly within the sound. Half of 2048
    // samples at 22050 Hz lasts about 0.046 s, so 0.0 starts too early and 11.99 would end at
    // about 12.036 s, past the clip.
    for (double t : {0.0, -1.0, 11.99, kNaN, kInf}) EXPECT_FALSE(spectrum_at_instant(engine_50hz(), cfg, t)) << t;
}

// The plot contents in a headless frame: the bounds whatever was zoomed, and
// the marks only with a fundamental.
TEST(AnalyserSpectrum, PlotContentsFixTheBounds) {
    test::HeadlessImGui gui;
    ui::clear_plot_states();
    const std::vector<float> m(100, -20.0f);
    const std::vector<ui::PlotPoint> pts = sound_spectrum_points(m, 10.0, 0, 100);
    ui::PlotView seen;
    // Draws one frame whose plot starts on the given range, then keeps the view the contents left
    // behind. The view is copied only when the plot was begun, and end_plot is called only in that
    // case.
    auto frame = [&](std::optional<double> f0, ui::PlotRange start) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("p", nullptr, ImGuiWindowFlags_NoSavedSettings);
            ui::PlotConfig pc;
            pc.initial_x = start;
            pc.initial_y = start;
            if (ui::begin_plot("analyseur_spectre", ImVec2(0, 0), pc)) {
                sound_spectrum_plot_contents(pts, 40.0, 220.0, -80.0, m, 10.0, f0);
                ui::end_plot();
                seen = ui::plot_view();
            }
            ImGui::End();
        });
    };
    frame(std::nullopt, {-1000, 5});
    EXPECT_EQ(seen.x, (ui::PlotRange{40.0, 220.0}));
    EXPECT_EQ(seen.y, (ui::PlotRange{-80.0, 0.0}));
    // The plot id is the same as in the first frame, so its kept state is there too. The comb's
    // marks are now drawn, and neither they nor the new starting range may move the x bounds.
    frame(50.0, {3, 4});
    EXPECT_EQ(seen.x, (ui::PlotRange{40.0, 220.0}));
    ui::clear_plot_states();
}

// --- Rainfall ----------------------------------------------------------------

TEST(AnalyserRainfall, ColumnDurationAndCurrentColumn) {
    // A column lasts the depth divided by 160 columns: 10 / 160 = 0.0625 s. A depth of 0 or NaN
    // falls back to 0.001 s, so the division by the duration that follows stays defined.
    EXPECT_DOUBLE_EQ(rainfall_column_s(10), 0.0625);
    EXPECT_DOUBLE_EQ(rainfall_column_s(60), 0.375);
    EXPECT_DOUBLE_EQ(rainfall_column_s(0), 0.001);
    EXPECT_DOUBLE_EQ(rainfall_column_s(kNaN), 0.001);
    struct Case {
        double t, d;
        std::optional<std::int64_t> want;
    };
    // The column is the floor of t / d, not a truncation: −0.01 s belongs to column −1, otherwise
    // column 0 would be twice as wide. Times that are not finite have no column. A huge time is
    // held to 2^52, which leaves room to subtract the 159 older columns without overflow.
    const Case cases[] = {
        {1.0, 0.0625, 16},   {1.06, 0.0625, 16}, {-0.01, 0.0625, -1}, {3.0, 0.375, 8},
        {kNaN, 0.0625, {}},  {kInf, 0.0625, {}}, {-kInf, 0.375, {}},  {1e300, 0.001, std::int64_t{1} << 52},
    };
    for (const Case& c : cases) EXPECT_EQ(rainfall_current_column(c.t, c.d), c.want) << c.t;
    const std::vector<std::int64_t> cols = rainfall_columns(16);
    ASSERT_EQ(cols.size(), kRainfallColumns);
    EXPECT_EQ(cols.front(), 16 - 159);
    EXPECT_EQ(cols.back(), 16);
}

TEST(AnalyserRainfall, CacheComputesOnlyTheColumnsEnteringTheSpan) {
    const video::PcmAudio& clip = engine_50hz();
    RainfallCache cache;
    const double d = rainfall_column_s(10);
    const std::int64_t e = *rainfall_current_column(8.0, d);
    // The return value is the number of columns computed, so the test can tell reuse from
    // recomputation. 8.0 s gives column 128. Three columns later the span is −28..131: three are
    // added at the new end and three dropped at the old one.
    EXPECT_EQ(update_rainfall_cache(cache, clip, 2048, d, e), kRainfallColumns);
    // Moving by less than a column: the same newest column, nothing computed.
    EXPECT_EQ(*rainfall_current_column(8.0 + 0.9 * d, d), e);
    EXPECT_EQ(update_rainfall_cache(cache, clip, 2048, d, e), 0u);
    EXPECT_EQ(update_rainfall_cache(cache, clip, 2048, d, e + 3), 3u);
    EXPECT_EQ(cache.columns.size(), kRainfallColumns);
    EXPECT_EQ(cache.columns.begin()->first, e + 3 - 159) << "the columns that left the span are gone";
    // A new FFT size or depth empties the cache; the band and the range are not part of its key.
    EXPECT_EQ(update_rainfall_cache(cache, clip, 4096, d, e + 3), kRainfallColumns);
    EXPECT_EQ(update_rainfall_cache(cache, clip, 4096, rainfall_column_s(20), e + 3), kRainfallColumns);
    const double d20 = rainfall_column_s(20);
    // The track and the image are drawn with another band and range, then the cache is updated
    // with the same key. The 0 that follows shows that drawing neither empties nor extends it.
    rainfall_track(cache, e + 3, 40, 200, 10, 22050.0 / 4096);
    sound_rainfall_image(cache, e + 3, rainfall_bins(40, 200, 22050.0 / 4096, 2048), 50);
    EXPECT_EQ(update_rainfall_cache(cache, clip, 4096, d20, e + 3), 0u);
    // Only the path differs; the samples are identical. The recomputation therefore shows that the
    // clip's path is part of the key.
    video::PcmAudio other = clip;
    other.path = "other.mp4";
    EXPECT_EQ(update_rainfall_cache(cache, other, 4096, d20, e + 3), kRainfallColumns) << "another clip";
}

TEST(AnalyserRainfall, ColumnsWithoutSoundStayEmpty) {
    RainfallCache cache;
    const double d = rainfall_column_s(10);
    update_rainfall_cache(cache, engine_50hz(), 2048, d, 20);  // columns −139 … 20
    EXPECT_TRUE(cache.columns.at(-5).empty());
    EXPECT_TRUE(cache.columns.at(0).empty()) << "the block centred on 0 s starts before the sound";
    EXPECT_EQ(cache.columns.at(20).size(), 1024u);
    const RainfallBins bins = rainfall_bins(30, 300, 22050.0 / 2048, 1024);
    // Row r of the image shows column 20 − r. Row 150 is column −130, well before the sound, while
    // row 0 is column 20, at 1.25 s.
    const ui::RgbaImage img = sound_rainfall_image(cache, 20, bins, 80);
    auto pixel = [&](int x, int r) {
        const std::uint8_t* p = &img.pixels[(std::size_t(r) * std::size_t(img.width) + std::size_t(x)) * 4];
        return ui::Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(3, 150), kRainfallBackground) << "an empty column stays background";
    EXPECT_NE(pixel(3, 0), kRainfallBackground) << "the newest column is on top";

    const std::vector<double> track = rainfall_track(cache, 20, 30, 300, 20, 22050.0 / 2048);
    ASSERT_EQ(track.size(), kRainfallColumns);
    EXPECT_NEAR(track[0], 50.0, 1.5) << "newest first";
    EXPECT_TRUE(std::isnan(track[150])) << "no frequency without sound";
}

TEST(AnalyserRainfall, RowsAreAbsentForMissingOrEmptyColumns) {
    RainfallCache cache;
    // The three columns are a missing one, one present without levels and one with levels. The
    // first two must read alike, and each still takes up a row, so row numbers keep matching the
    // list of columns asked for.
    cache.columns[1] = {};
    cache.columns[2] = std::vector<float>(100, -10.0f);
    const std::vector<double> candidates{50, 60};
    const std::vector<std::int64_t> cols{0, 1, 2};
    const CombRows rows = sound_spectrum_rows(cols, cache, candidates, 10.0);
    ASSERT_EQ(rows.frames(), 3u);
    EXPECT_FALSE(rows.row(0));
    EXPECT_FALSE(rows.row(1));
    ASSERT_TRUE(rows.row(2));
    EXPECT_EQ(rows.row(2)->size(), 2u);
}

TEST(AnalyserRainfall, DisplayedBins) {
    const double df = 22050.0 / 2048;
    struct Case {
        double lo, hi;
        std::size_t want_lo, want_count;
    };
    // With df about 10.77 Hz, 30 / df = 2.79 gives bin 2, index 1, and 300 / df = 27.9 gives bin
    // 28, index 27. Both ends count, so 27 bins are shown. The low end stays at or under 1022, so
    // at least two bins remain at the very top of the spectrum.
    const Case cases[] = {
        {30, 300, 1, 27},     // floor 2 − 1; ceil 28 − 1
        {5, 300, 0, 28},      // floor 0 counts as 0
        {30, 11000, 1, 1021},
        {5000, 5010, 463, 3},
        {11020, 11100, 1022, 2}, // lo held to B − 2, the count to B − lo
    };
    for (const Case& c : cases) {
        const RainfallBins b = rainfall_bins(c.lo, c.hi, df, 1024);
        EXPECT_EQ(b.lo, c.want_lo) << c.lo;
        EXPECT_EQ(b.count, c.want_count) << c.lo;
        // The edges lie half a bin outside the first and last frequencies, so each pixel is
        // centred on its own. For 30..300 the image runs from 1.5 df to 28.5 df, about 16 to 307
        // Hz.
        EXPECT_DOUBLE_EQ(b.x0, df * (double(c.want_lo) + 0.5));
        EXPECT_DOUBLE_EQ(b.x1, df * (double(c.want_lo + c.want_count) + 0.5));
    }
}

TEST(AnalyserRainfall, ImageLevelsOnTheHeatScale) {
    RainfallCache cache;
    // A level L is placed at 1 + L / 80 on the scale: −40 gives 0.5, −80 gives 0, and −200 is held
    // at 0. Column 9 has one value for four bins and column 8 does not exist, which covers a
    // partly filled row and an empty one.
    cache.columns[10] = {0.0f, -40.0f, -80.0f, -200.0f};
    cache.columns[9] = {0.0f};  // short: the rest stays background
    const RainfallBins bins{0, 4, 0, 0};
    const ui::RgbaImage img = sound_rainfall_image(cache, 10, bins, 80);
    ASSERT_EQ(img.width, 4);
    ASSERT_EQ(img.height, int(kRainfallColumns));
    auto pixel = [&](int x, int r) {
        const std::uint8_t* p = &img.pixels[(std::size_t(r) * 4 + std::size_t(x)) * 4];
        // Packs the four bytes with red lowest, the layout of to_imgui, so that colours compare as
        // single integers.
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    };
    const std::uint32_t bg = ui::to_imgui(kRainfallBackground);
    EXPECT_EQ(pixel(0, 0), ui::to_imgui(heat_color(1.0)));
    EXPECT_EQ(pixel(1, 0), ui::to_imgui(heat_color(0.5)));
    EXPECT_EQ(pixel(2, 0), ui::to_imgui(heat_color(0.0)));
    EXPECT_EQ(pixel(3, 0), ui::to_imgui(heat_color(0.0))) << "below −R: the bottom of the scale";
    EXPECT_EQ(pixel(0, 1), ui::to_imgui(heat_color(1.0)));
    EXPECT_EQ(pixel(1, 1), bg);
    EXPECT_EQ(pixel(0, 2), bg);
}

TEST(AnalyserRainfall, Labels) {
    struct Case {
        double hz;
        const char* text;
    };
    // Zero, negative and NaN frequencies give an empty label. Below 1 Hz two decimals are kept,
    // because rounding would leave little to read; from 1 Hz up the value is rounded to a whole
    // number.
    const Case freqs[] = {{0.0, ""}, {-3.0, ""}, {kNaN, ""}, {0.5, "0.50 Hz"}, {150.4, "150 Hz"}, {1.0, "1 Hz"}};
    for (const Case& c : freqs) EXPECT_EQ(rainfall_frequency_label(c.hz), c.text) << c.hz;
    set_language(0);
    // The first argument counts halves of the depth back from the newest row: 1 of 10 s is 5 s
    // ago, 2 of 60 s is 60 s ago.
    EXPECT_EQ(rainfall_time_label(0, 10), "maint.");
    EXPECT_EQ(rainfall_time_label(1, 10), "\u22125 s");
    EXPECT_EQ(rainfall_time_label(2, 60), "\u221260 s");
    set_language(1);
    EXPECT_EQ(rainfall_time_label(0, 10), "now");
    set_language(0);
}

// --- The cursor in the video -------------------------------------------------

class AnalyserInstant : public test::AppTest {};

TEST_F(AnalyserInstant, CursorInTheVideosTime) {
    App app(test::prefs_hiding_about(), std::nullopt);
    EXPECT_TRUE(std::isnan(analyser_instant(app))) << "no video";
    Dataset ds;
    ds.source = "/data/run.csv";
    ds.start_utc = 1000.0;
    for (int k = 0; k < 21; ++k) ds.time.push_back(k);
    ds.channels.push_back(test::chan("speed", std::vector<double>(21, 3.0)));
    app.install_recording(std::move(ds));
    app.attach_linked_video(VideoLookup{VideoPlacement{1000.5, "/videos/clip.mp4", 2.0, false}, ""});
    app.set_cursor_time(4.0);
    // 4 s of data + 2 s of offset − 0.5 s between the two UTC starts.
    EXPECT_DOUBLE_EQ(analyser_instant(app), 5.5);
    // Runs the mapping backwards: 5.5 − 2.0 + (1000.5 − 1000.0) = 4.0. If only one of the two
    // changed sign, the marks of the estimate and the cursor would drift apart.
    const std::vector<double> back = rpm_times_in_session({analyser_instant(app)}, 2.0, 1000.5, 1000.0);
    EXPECT_DOUBLE_EQ(back[0], 4.0) << "the inverse of the estimate's mapping";
}

TEST_F(AnalyserInstant, OpenWindowStartsTheSoundExtraction) {
    App app(test::prefs_hiding_about(), std::nullopt);
    Dataset ds;
    ds.time = {0.0, 1.0};
    ds.channels.push_back(test::chan("speed", {1.0, 2.0}));
    app.install_recording(std::move(ds));
    std::vector<std::filesystem::path> started;
    // Replaces the decoder by one that only notes the path, so no video file is needed. It has to
    // be in place before the first step, and the channel it returns never delivers a message, so
    // the extraction stays pending.
    app.sound_state().start_extraction = [&](const std::filesystem::path& p) {
        started.push_back(p);
        return vorn::make_channel<video::PcmMessage>().second;
    };
    app.attach_linked_video(VideoLookup{VideoPlacement{std::nullopt, "/videos/clip.mp4", 0.0, false}, ""});
    app.step_engine_speed();
    EXPECT_TRUE(started.empty()) << "closed, and the estimate off: no decoding";
    app.open_engine_speed_estimator();
    // Two steps with the window open must give one start: the second finds an extraction already
    // under way for this video and leaves it alone.
    app.step_engine_speed();
    app.step_engine_speed();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], "/videos/clip.mp4");
}

} // namespace
} // namespace vorn
