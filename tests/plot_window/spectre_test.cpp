// The spectral views: the rules of their lengths and ranges, the heat scale,
// when a cached row is computed again, the rainfall image, and both views and
// menus drawn headless through the pane body.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/heat_color.h"
#include "plot_window/pane_fixture.h"
#include "plot_window/plot_fixture.h"
#include "plot_window/spectre.h"
#include "plot_window/view_text.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

constexpr double kPi = std::numbers::pi;
// Clicks at (400, 250) further down land in the middle of this pane, and the rainfall click test
// measures its right edge from kPaneW.
constexpr float kPaneW = 800, kPaneH = 500;

// One channel per frequency (Hz), sampled at fs for `seconds` on the shared
// axis; a frequency of 0 gives a silent channel.
Dataset tones(double fs, double seconds, std::vector<double> freqs) {
    // The product is cut to a whole count and the end instant is left out: tones(10, 10, …) has
    // 100 samples, the last at 9.9 s.
    const std::size_t n = static_cast<std::size_t>(fs * seconds);
    std::vector<Channel> channels;
    for (std::size_t k = 0; k < freqs.size(); ++k) {
        std::vector<double> v(n);
        // Sample i is taken at i / fs, the same instant ramp_time gives it below, so each tone
        // keeps its stated frequency on the shared axis.
        for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(2 * kPi * freqs[k] * double(i) / fs);
        channels.push_back(test::make_channel("ch" + std::to_string(k), std::move(v)));
    }
    return test::make_dataset(test::ramp_time(n, 1.0 / fs), std::move(channels));
}

// Drops every channel in dataset order, so curve i starts out showing channel i; the tests index
// curves and rows on that basis.
PlotWindow window_of(WindowKind kind, const Dataset& ds) {
    PlotWindow w = PlotWindow::make(1, "spectre", {}, y_layout::Overlay{});
    w.kind = kind;
    for (std::size_t i = 0; i < ds.channels.size(); ++i) drop_channel(w, ds, i);
    return w;
}

// The row must hold at least one density: on an empty one, top is end() and index 0 would read
// outside the vector. Of equal peaks the first, lowest one wins.
double peak_frequency(const SpectrumRow& row) {
    const auto top = std::max_element(row.densities.begin(), row.densities.end());
    return row.frequencies[static_cast<std::size_t>(top - row.densities.begin())];
}

// A plot window drawn through the pane body, with a scripted pointer.
class Scene {
public:
    // The window is built from the member ds, not from the parameter d, which has already been
    // moved from by then.
    Scene(WindowKind kind, Dataset d, Settings settings = {})
        : gui(settings), ds(std::move(d)), w(window_of(kind, ds)) {
        // Language 1 is the English the drawn-text checks expect. It is global to the process, so
        // the destructor puts 0 back for the tests that follow.
        set_language(1);
        // Plot states outlive a window, so they are cleared at both ends; otherwise a scene could
        // start from the view left by the one before.
        ui::clear_plot_states();
    }
    ~Scene() {
        set_language(0);
        ui::clear_plot_states();
    }

    // Draws one whole frame and keeps its draw data in last. find and vertices_of read that data
    // without drawing, so a change to w or cursor shows there only after another frame.
    ImDrawData* frame() {
        last = gui.frame([&] {
            test::draw_plot_pane(w, ds, cursor, ImVec2(kPaneW, kPaneH));
        });
        return last;
    }
    // Captures the strings of one fresh frame, which also renews last; vertices_of can therefore
    // be called right after it.
    std::vector<std::string> texts() {
        start_view_text_capture();
        frame();
        return take_view_text();
    }
    // Spreads a click over frames because ImGui compares the button state from one frame to the
    // next: the first frame settles what is hovered, then one sees the press and one the release.
    // The last lets a popup that was opened or closed by the release show its effect in last.
    void click(ImVec2 at, int button = 0) {
        gui.mouse(at.x, at.y);
        frame();
        ImGui::GetIO().MouseDown[button] = true;
        frame();
        ImGui::GetIO().MouseDown[button] = false;
        frame();
        frame();
    }
    // Any open popup counts, submenus included, since the whole popup stack is looked at.
    bool menu_open() const { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }
    std::optional<test::TextBox> find(std::string_view text) const { return test::find_text_topmost(last, text); }
    void hover(std::string_view text) {
        const auto box = find(text);
        // A failed ASSERT returns from this helper only; the calling test carries on with the
        // pointer where it was.
        ASSERT_TRUE(box) << text;
        gui.mouse(box->min.x + 2, (box->min.y + box->max.y) / 2);
        // A submenu does not open in the frame the pointer arrives, so several frames are drawn
        // before the caller looks for its items.
        for (int i = 0; i < 4; ++i) frame();
    }
    // Works on the text as placed in the last frame, so the item must already be visible: hover
    // its parent entry first when it sits in a submenu.
    void click_text(std::string_view text) {
        const auto box = find(text);
        ASSERT_TRUE(box) << text;
        click(ImVec2(box->min.x + 2, (box->min.y + box->max.y) / 2));
    }
    // Vertices of the frame in ImGui's packed colour `c`.
    std::size_t vertices_of(ImU32 c) const {
        // Only an exact match of all four channels counts. The transparent fringe ImGui adds for
        // anti-aliasing has another alpha and is left out.
        std::size_t n = 0;
        for (int l = 0; l < last->CmdListsCount; ++l)
            for (const ImDrawVert& v : last->CmdLists[l]->VtxBuffer) n += v.col == c;
        return n;
    }

    test::FrameworkImGui gui;
    // Must stay declared above w: members are initialised in declaration order, and w is built
    // from ds.
    Dataset ds;
    PlotWindow w;
    double cursor = 0.0;
    ImDrawData* last = nullptr;
};

// Compares whole strings, so "ch0" is not found in "ch0 — series too short / unknown rate". The
// legend checks rely on this to tell the two states apart.
bool spectre_has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// --- Rules -------------------------------------------------------------------

TEST(SpectreRules, LengthsAndLevelRangeAreHeldInTheirRanges) {
    // A setting is rounded up to a power of two, not to the nearest (300 gives 512), then held in
    // 256 … 16384 for the PSD and 64 … 4096 for the rainfall. So 5000 becomes 8192 for the one and
    // stops at 4096 for the other.
    const struct {
        std::uint64_t setting;
        std::size_t psd, rain;
    } cases[] = {{0, 256, 64}, {1, 256, 64}, {100, 256, 128}, {300, 512, 512}, {1024, 1024, 1024},
                 {3000, 4096, 4096}, {5000, 8192, 4096}, {20000, 16384, 4096}};
    for (const auto& c : cases) {
        EXPECT_EQ(psd_segment_length(c.setting), c.psd) << c.setting;
        EXPECT_EQ(rain_fft_length(c.setting), c.rain) << c.setting;
    }
    EXPECT_EQ(rain_level_range(10.0f), 20.0f);
    EXPECT_EQ(rain_level_range(200.0f), 140.0f);
    EXPECT_EQ(rain_level_range(80.0f), 80.0f);
    // NaN compares false with everything, so a plain clamp could let it through; it has to land on
    // the lower bound.
    EXPECT_EQ(rain_level_range(std::nanf("")), 20.0f);
}

TEST(SpectreRules, HeatColourStopsPremultipliedAtAlpha190) {
    auto premul = [](int r, int g, int b) {
        // Each colour channel is scaled by alpha and rounded to nearest: 224 * 190 / 255 = 166.9
        // gives 167, and 58 gives 43.
        auto p = [](int c) { return static_cast<std::uint8_t>(std::lround(c * 190.0 / 255.0)); };
        return ui::Rgba{p(r), p(g), p(b), 190};
    };
    // 0.55 is halfway from (47, 182, 214) to (245, 166, 35): 146, 174, 124.5 cut to 124.
    EXPECT_EQ(heat_color(0.55), premul(146, 174, 124));
    // Written out in numbers so that the premultiplied result is pinned independently of the
    // helper above.
    EXPECT_EQ(heat_color(1.0), (ui::Rgba{167, 43, 43, 190}));
    EXPECT_EQ(heat_color(1.0), premul(224, 58, 58));
    EXPECT_EQ(heat_color(0.4), premul(47, 182, 214));
    // Zero, negative and NaN positions all take the first stop; past 1 the last stop holds.
    for (const double x : {0.0, -3.0, std::nan("")}) EXPECT_EQ(heat_color(x), premul(24, 42, 74)) << x;
    EXPECT_EQ(heat_color(7.0), heat_color(1.0));
}

TEST(SpectreRules, PointsHoverTextAndLabels) {
    // Three frequencies against two densities: the points stop at the shorter of the two. In dB a
    // density of 100 is 10 * log10(100) = 20.
    const auto pts = spectrum_points(std::vector<double>{1, 2, 3}, std::vector<double>{0.0, 100.0}, true);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].y, -300.0);  // the 1e-30 floor
    EXPECT_DOUBLE_EQ(pts[1].y, 20.0);
    // The floor belongs to the dB scale alone; a linear zero stays zero.
    EXPECT_EQ(spectrum_points(std::vector<double>{1}, std::vector<double>{0.0}, false)[0].y, 0.0);

    set_language(1);
    EXPECT_EQ(psd_hover_label(true, 12.5, 3.46), "12.50 Hz\n+3.5 dB");
    // Linear densities keep four significant digits and an exponent without padding zeros.
    EXPECT_EQ(psd_hover_label(false, 12.5, 1.2344e-5), "12.50 Hz\n1.234e-5");
    // The top of a lane is half the sampling rate, with two decimals for 0.50 Hz and no label at
    // all for a rate of 0.
    EXPECT_EQ(rainfall_top_label(100.0), "50 Hz");
    EXPECT_EQ(rainfall_top_label(1.0), "0.50 Hz");
    EXPECT_EQ(rainfall_top_label(0.0), "");
    EXPECT_EQ(psd_window_name(PsdWindow::Rect), std::string("Rectangulaire"));
    // The title shows the setting as it stands, not the power of two it is rounded up to for the
    // computation.
    EXPECT_EQ(fft_length_title(3000), "FFT length : 3000");
    EXPECT_EQ(psd_period_text(std::nullopt), "Period: whole series");
    // The same values now need a decimal comma and the typographic minus U+2212 rather than a
    // hyphen. This also leaves the language at 0 for later tests.
    set_language(0);
    EXPECT_EQ(psd_hover_label(true, 12.5, -3.46), "12,50 Hz\n\u22123,5 dB");
    EXPECT_EQ(psd_hover_label(false, 12.5, 1.2344e-5), "12,50 Hz\n1,234e-5");
    EXPECT_EQ(rainfall_top_label(1.0), "0,50 Hz");
    EXPECT_EQ(psd_window_name(PsdWindow::Rect), std::string("Rectangulaire"));
    EXPECT_EQ(fft_length_title(3000), "Longueur FFT : 3000");
    EXPECT_EQ(psd_period_text(Range{12.0, 15.5}), "P\u00e9riode : 12,0 s \u2013 15,5 s");
    EXPECT_EQ(psd_period_text(std::nullopt), "P\u00e9riode : toute la s\u00e9rie");
}

TEST(SpectreRules, FollowedSamplesAreMovedByTheCurveShift) {
    const std::vector<double> t = test::ramp_time(1001, 0.1);  // 0 … 100 s
    // A shift of 5 s shows the samples of 15 … 25 s over 20 … 30 s.
    EXPECT_EQ(followed_samples(t, {20.0, 30.0}, 5.0), (std::pair<std::size_t, std::size_t>{150, 251}));
    // The pair is half-open: 20 s is sample 200 and 30 s is sample 300, so the end is 301.
    EXPECT_EQ(followed_samples(t, {20.0, 30.0}, 0.0), (std::pair<std::size_t, std::size_t>{200, 301}));
    // A reversed range must yield no samples; an end before the start would wrap round in the
    // unsigned subtraction.
    EXPECT_EQ(followed_samples(t, {30.0, 20.0}, 0.0).second - followed_samples(t, {30.0, 20.0}, 0.0).first, 0u);
    // A range past the data gives the sample count twice, which is empty yet still a valid pair of
    // bounds.
    EXPECT_EQ(followed_samples(t, {200.0, 300.0}, 0.0), (std::pair<std::size_t, std::size_t>{1001, 1001}));
}

TEST(SpectreRules, ClickTimeAndSpan) {
    // The arguments are the span, the image's left edge, its width and the pointer's x. With x =
    // 300, (300 - 100) / 400 is half of the span, hence 15 s; x = 600 and x = 0 are held at the
    // ends.
    EXPECT_EQ(rainfall_click_time({10.0, 20.0}, 100.0f, 400.0f, 600.0f), 20.0);
    EXPECT_EQ(rainfall_click_time({10.0, 20.0}, 100.0f, 400.0f, 0.0f), 10.0);
    EXPECT_DOUBLE_EQ(rainfall_click_time({10.0, 20.0}, 100.0f, 400.0f, 300.0f), 15.0);
    const Dataset ds = tones(10, 10, {1});
    PlotWindow w = window_of(WindowKind::Rainfall, ds);
    EXPECT_EQ(rainfall_time_span(w, ds), (Range{0.0, 9.9}));
    w.linked_view_range = Range{2.0, 3.0};
    EXPECT_EQ(rainfall_time_span(w, ds), (Range{2.0, 3.0}));
    w.linked_view_range = Range{3.0, 3.0};  // an empty range is not followed
    EXPECT_EQ(rainfall_time_span(w, ds), (Range{0.0, 9.9}));
    w.linked_view_range = Range{2.0, 3.0};
    w.rain_follow = false;
    EXPECT_EQ(rainfall_time_span(w, ds), (Range{0.0, 9.9}));
    // Without data a span of nonzero width is still returned, so mapping between time and pixels
    // has no zero to divide by.
    EXPECT_EQ(rainfall_time_span(w, Dataset{}), (Range{0.0, 1.0}));
}

// --- PSD rows ----------------------------------------------------------------

TEST(PsdRows, SinePeaksAtItsFrequencyAndTooShortSeriesGiveNothing) {
    const Dataset ds = tones(1000, 10, {50});
    PlotWindow w = window_of(WindowKind::Psd, ds);
    // The return value counts the rows computed in this call, not the rows held; the caching tests
    // are built on it.
    ASSERT_EQ(refresh_spectrum_rows(w, ds), 1u);
    ASSERT_EQ(w.psd_rows[0].frequencies.size(), 512u);
    // The tolerance is one bin, 1000 / 1024 or about 0.98 Hz, since 50 Hz does not fall exactly on
    // a bin.
    EXPECT_NEAR(peak_frequency(w.psd_rows[0]), 50.0, 1000.0 / 1024);

    const Dataset short_ds = tones(100, 10, {5});  // 1000 samples, segments of 1024
    PlotWindow s = window_of(WindowKind::Psd, short_ds);
    refresh_spectrum_rows(s, short_ds);
    // A curve that cannot be computed still has its row, only with empty vectors, so rows and
    // curves keep the same indices.
    EXPECT_TRUE(s.psd_rows[0].frequencies.empty());
    set_language(1);
    EXPECT_EQ(psd_legend_text(short_ds, s.curves[0], s.psd_rows[0]), "ch0 \u2014 series too short / unknown rate");
}

TEST(PsdRows, FollowingTwoSecondsIsTooShortUntilTheRangeWidens) {
    const Dataset ds = tones(100, 60, {5});
    PlotWindow w = window_of(WindowKind::Psd, ds);
    w.linked_view_range = Range{10.0, 12.0};  // about 201 samples
    refresh_spectrum_rows(w, ds);
    EXPECT_TRUE(w.psd_rows[0].frequencies.empty());
    // The period is recorded even though the row came out empty.
    EXPECT_EQ(w.psd_period, (Range{10.0, 12.0}));
    // 30 s at 100 Hz is about 3001 samples, enough for segments of 1024.
    w.linked_view_range = Range{10.0, 40.0};
    EXPECT_EQ(refresh_spectrum_rows(w, ds), 1u);
    EXPECT_FALSE(w.psd_rows[0].frequencies.empty());
    w.psd_follow = false;
    EXPECT_EQ(refresh_spectrum_rows(w, ds), 1u);
    EXPECT_EQ(w.psd_period, std::nullopt);
    // A zoom that misses the compared lap holds no sample of it.
    w.psd_follow = true;
    w.linked_view_range = kMissedPeriod;
    EXPECT_EQ(refresh_spectrum_rows(w, ds), 1u);
    EXPECT_TRUE(w.psd_rows[0].frequencies.empty());
}

TEST(PsdRows, ARowIsComputedAgainOnlyWhenItsKeyChanges) {
    const Dataset ds = tones(1000, 10, {50, 120});
    PlotWindow w = window_of(WindowKind::Psd, ds);
    EXPECT_EQ(refresh_spectrum_rows(w, ds), 2u);
    EXPECT_EQ(refresh_spectrum_rows(w, ds), 0u);
    w.psd_db = false;  // only the points change
    // Curve 1 stays hidden to the end of the test, yet it is counted in each 2 below: hidden
    // curves are computed too.
    w.curves[1].hidden = true;
    EXPECT_EQ(refresh_spectrum_rows(w, ds), 0u);
    w.psd_window = PsdWindow::Rect;
    EXPECT_EQ(refresh_spectrum_rows(w, ds), 2u);
    w.psd_nfft = 2048;
    EXPECT_EQ(refresh_spectrum_rows(w, ds), 2u);
    EXPECT_EQ(w.psd_rows[0].frequencies.size(), 1024u);
    // A filter set from the menu keeps the channel and the length: the data
    // version alone tells the row its spectrum is stale.
    const double before = w.psd_rows[0].densities[102];  // ~50 Hz
    w.curves[0].filter = Filter::low_pass(5.0);
    w.curves[0].refresh(ds);
    EXPECT_EQ(refresh_spectrum_rows(w, ds), 1u);
    // A factor of 100 in density is 20 dB, well within what a 5 Hz low-pass takes from a 50 Hz
    // tone.
    EXPECT_LT(w.psd_rows[0].densities[102], before * 1e-2);
}

// --- Rainfall rows and image -------------------------------------------------

TEST(RainfallRows, ImageOrientationScaleAndShortFrames) {
    Spectrogram sg;
    // Each frame is one column of the image and each value one bin. The second frame has only two
    // of the four bins asked for.
    sg.frames = {{1.0f, 0.0f, 0.0f, 1e-4f}, {1.0f, 0.0f}};
    const ui::RgbaImage img = rainfall_image(sg, 4, 20.0f);
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 4);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &img.pixels[static_cast<std::size_t>((y * img.width + x) * 4)];
        // Packs the RGBA bytes with red lowest, ImGui's default layout, so that pixels compare
        // directly with to_imgui and IM_COL32.
        return ImU32(p[0]) | ImU32(p[1]) << 8 | ImU32(p[2]) << 16 | ImU32(p[3]) << 24;
    };
    EXPECT_EQ(pixel(0, 3), ui::to_imgui(heat_color(1.0)));  // bin 1, the strongest, on the bottom row
    EXPECT_EQ(pixel(0, 2), ui::to_imgui(heat_color(0.0)));  // 0: far below the 20 dB range
    EXPECT_EQ(pixel(0, 0), ui::to_imgui(heat_color(0.0)));  // bin 4: 40 dB down, still the bottom of the scale
    EXPECT_EQ(pixel(1, 0), IM_COL32(0, 0, 0, 255));          // the short frame leaves black
    EXPECT_EQ(pixel(1, 3), ui::to_imgui(heat_color(1.0)));
    const ui::RgbaImage wide = rainfall_image(sg, 4, 60.0f);
    auto wide_top = [&] {
        const std::uint8_t* p = &wide.pixels[0];
        return ImU32(p[0]) | ImU32(p[1]) << 8 | ImU32(p[2]) << 16 | ImU32(p[3]) << 24;
    };
    // The position on the scale is (range - dB below the strongest) / range. The value 1e-4 lies
    // 40 dB under 1, so (60 - 40) / 60 = 1/3.
    EXPECT_EQ(wide_top(), ui::to_imgui(heat_color(20.0 / 60.0)));  // 40 dB down in a 60 dB range
}

// In silence no bin is weaker than the strongest, so all are 0 dB below it and take the hottest
// colour rather than the coldest.
TEST(RainfallRows, SilentChannelIsAtTheTopOfTheScale) {
    const Dataset ds = tones(100, 30, {0});
    PlotWindow w = window_of(WindowKind::Rainfall, ds);
    ASSERT_EQ(refresh_rainfall_rows(w, ds), 1u);
    ASSERT_TRUE(w.rain_rows[0].key);
    const std::optional<Spectrogram> sg =
        compute_spectrogram(ds.time, ds.channels[0].values, 256, 4096, PsdWindow::Hann, 100.0);
    ASSERT_TRUE(sg);
    const ui::RgbaImage img = rainfall_image(*sg, 128, 80.0f);
    const ImU32 top = ui::to_imgui(heat_color(1.0));
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        ASSERT_EQ(ImU32(img.pixels[i]) | ImU32(img.pixels[i + 1]) << 8 | ImU32(img.pixels[i + 2]) << 16 |
                      ImU32(img.pixels[i + 3]) << 24,
                  top)
            << i / 4;
}

TEST(RainfallRows, KeysFollowTheClampedRangeTheLengthAndTheData) {
    const Dataset ds = tones(100, 30, {5, 20});
    PlotWindow w = window_of(WindowKind::Rainfall, ds);
    // The key holds the range after clamping, so steps between values that clamp alike (10 and 20,
    // then 200 and 140) compute nothing.
    w.rain_db = 10.0f;
    EXPECT_EQ(refresh_rainfall_rows(w, ds), 2u);
    w.rain_db = 20.0f;  // 10 was held at 20 already
    EXPECT_EQ(refresh_rainfall_rows(w, ds), 0u);
    w.rain_db = 60.0f;
    EXPECT_EQ(refresh_rainfall_rows(w, ds), 2u);
    w.rain_db = 200.0f;
    EXPECT_EQ(refresh_rainfall_rows(w, ds), 2u);
    w.rain_db = 140.0f;
    EXPECT_EQ(refresh_rainfall_rows(w, ds), 0u);
    w.linked_view_range = Range{3.0, 4.0};  // moves the images only
    EXPECT_EQ(refresh_rainfall_rows(w, ds), 0u);
    w.rain_nfft = 300;
    EXPECT_EQ(refresh_rainfall_rows(w, ds), 2u);
    // The length in the key is the rounded one: 300 is stored as 512.
    EXPECT_EQ(w.rain_rows[0].key->length, 512u);
    w.curves[1].filter = Filter::moving_average(100.0);
    w.curves[1].refresh(ds);
    EXPECT_EQ(refresh_rainfall_rows(w, ds), 1u);
    EXPECT_NEAR(w.rain_rows[0].fs, 100.0, 1e-9);
}

// --- Views drawn -------------------------------------------------------------

TEST(SpectreViews, EmptyViewsShowTheDropHint) {
    for (const WindowKind kind : {WindowKind::Psd, WindowKind::Rainfall}) {
        Scene s(kind, Dataset{});
        // Comparing the whole list also proves that nothing else is written, neither axis labels
        // nor a legend.
        EXPECT_EQ(s.texts(), std::vector<std::string>{"Drop channels here (from the channel panel)."});
    }
}

TEST(SpectreViews, PsdLegendKeepsHiddenAndFailedCurves) {
    Scene s(WindowKind::Psd, tones(1000, 5, {50}));  // 5000 samples
    s.w.curves[0].color = {250, 10, 200, 255};
    const ImU32 colour = ui::to_imgui(ui::Rgba{250, 10, 200, 255});
    // Segments of 16384 cannot fit in 5000 samples, so the row fails while its legend entry stays.
    s.w.psd_nfft = 16384;
    EXPECT_TRUE(spectre_has(s.texts(), "ch0 \u2014 series too short / unknown rate"));
    s.w.psd_nfft = 1024;
    s.w.curves[0].hidden = true;
    EXPECT_TRUE(spectre_has(s.texts(), "ch0"));
    // The hidden curve's legend entry still uses its colour; this count is the baseline the drawn
    // line must exceed.
    const std::size_t legend_only = s.vertices_of(colour);
    EXPECT_GT(legend_only, 0u);
    s.w.curves[0].hidden = false;
    // Showing the curve changes nothing in last until a frame is drawn.
    s.frame();
    EXPECT_GT(s.vertices_of(colour), legend_only + 100) << "the line is drawn once the curve is shown";
}

TEST(SpectreViews, RainfallLanesLabelsAndTheSameGroundInEveryTheme) {
    for (const Theme theme : {Theme::Paper, Theme::Night, Theme::Oscilloscope, Theme::Lab, Theme::Draft}) {
        Dataset ds = tones(100, 30, {5});
        ds.channels.push_back(test::make_channel("short", std::vector<double>(100, 1.0)));
        // The channel needs its own axis: the shared one has 3000 times against its 100 values.
        ds.channels.back().time = test::ramp_time(100, 0.01);
        Scene s(WindowKind::Rainfall, std::move(ds), Settings{theme});
        const auto t = s.texts();
        EXPECT_TRUE(spectre_has(t, "50 Hz"));
        EXPECT_TRUE(spectre_has(t, "0 Hz"));
        EXPECT_TRUE(spectre_has(t, "ch0"));
        EXPECT_TRUE(spectre_has(t, "Series too short / unknown rate"));
        EXPECT_TRUE(spectre_has(t, "short"));
        // Exactly one lane carries the message, so the valid ch0 is not marked as failed along
        // with the short one.
        EXPECT_EQ(std::count(t.begin(), t.end(), "Series too short / unknown rate"), 1);
        // The ground is the same fixed colour whatever the theme; the loop would catch one taken
        // from the palette.
        EXPECT_GT(s.vertices_of(IM_COL32(16, 19, 25, 255)), 0u) << int(theme);
    }
}

TEST(SpectreViews, RainfallClicksMoveTheCursorWithinTheSpan) {
    Scene s(WindowKind::Rainfall, tones(100, 30, {5}));
    s.w.linked_view_range = Range{10.0, 20.0};
    s.frame();
    const float pad = ImGui::GetStyle().WindowPadding.x;
    // Half a pixel inside the right edge. About 800 pixels cover 10 s, so that costs some 0.006 s,
    // well under the tolerance.
    s.click(ImVec2(kPaneW - pad - 0.5f, 200));
    EXPECT_NEAR(s.cursor, 20.0, 0.05);
    s.click(ImVec2(pad, 200));
    // Exact, because a click on the left edge has an offset of zero and gives the start of the
    // span.
    EXPECT_EQ(s.cursor, 10.0);
    // A cursor past the span draws its line at the span's edge.
    s.cursor = 25.0;
    s.frame();
    const ImU32 line = ui::to_imgui(ui::palette().slot(42));
    // Stays 0 if no line is drawn, which fails the lower bound. Unclamped, 25 s would lie half a
    // width past the right edge and fail the upper one.
    float right = 0.0f;
    for (int l = 0; l < s.last->CmdListsCount; ++l)
        for (const ImDrawVert& v : s.last->CmdLists[l]->VtxBuffer)
            if (v.col == line) right = std::max(right, v.pos.x);
    EXPECT_GT(right, kPaneW - 20.0f);
    EXPECT_LT(right, kPaneW + 2.0f);
}

// --- Menus -------------------------------------------------------------------

TEST(SpectreMenus, PsdScaleRowStaysOpenAndRemovalEmptiesTheRows) {
    Scene s(WindowKind::Psd, tones(1000, 5, {50, 80}));
    s.frame();
    s.click(ImVec2(400, 250), 1);
    ASSERT_TRUE(s.menu_open());
    EXPECT_TRUE(s.find("Period: whole series"));
    EXPECT_TRUE(s.find("FFT length : 1024"));
    EXPECT_TRUE(s.find("Window : Hann"));
    s.click_text("linear");
    EXPECT_FALSE(s.w.psd_db);
    EXPECT_TRUE(s.menu_open());
    s.click_text("dB");
    EXPECT_TRUE(s.w.psd_db);
    // Clicking the scale already in use leaves it set: the entries choose a scale, they do not
    // toggle it.
    s.click_text("dB");
    EXPECT_TRUE(s.w.psd_db);
    EXPECT_TRUE(s.menu_open());
    // The curve's own entries are in a submenu that opens on hover, so Color and Remove can be
    // found only after this.
    s.hover("ch0");
    EXPECT_TRUE(s.find("Color"));
    ASSERT_EQ(s.w.psd_rows.size(), 2u);
    s.click_text("Remove");
    EXPECT_FALSE(s.menu_open());
    ASSERT_EQ(s.w.curves.size(), 1u);
    // The remaining curve moves to position 0 but still refers to channel 1 of the dataset.
    EXPECT_EQ(s.w.curves[0].channel_index, 1u);
}

TEST(SpectreMenus, LengthChoiceClosesTheMenuAndAnUnofferedLengthShowsInTheTitle) {
    Scene s(WindowKind::Rainfall, tones(100, 30, {5}));
    // Not one of the lengths on offer, so it can appear only through the title, which shows the
    // raw setting.
    s.w.rain_nfft = 3000;
    s.w.rain_db = 200.0f;
    s.frame();
    s.click(ImVec2(400, 250), 1);
    ASSERT_TRUE(s.menu_open());
    EXPECT_TRUE(s.find("FFT length : 3000"));
    EXPECT_TRUE(s.find("140 dB")) << "the range is shown held within 20 … 140";
    EXPECT_FALSE(s.find("Color"));
    // The title is itself the entry that opens the list of lengths.
    s.hover("FFT length : 3000");
    s.click_text("1024");
    EXPECT_EQ(s.w.rain_nfft, 1024u);
    EXPECT_FALSE(s.menu_open());
    // The only curve removed: no curve, no image.
    s.click(ImVec2(400, 250), 1);
    s.hover("ch0");
    s.click_text("Remove");
    EXPECT_TRUE(s.w.curves.empty());
    // The row goes with its curve; click has already drawn the frames needed, so no extra refresh
    // is called here.
    EXPECT_TRUE(s.w.rain_rows.empty());
}

} // namespace
} // namespace vorn
