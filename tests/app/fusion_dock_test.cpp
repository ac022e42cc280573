// The fusion dock under a scripted pointer: which edits ask for a run and
// when, the presets and pre-filters, the bounds of its numbers, the preview
// line in both languages and the wizard's steps.
#include "app/fusion_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/dialog_script.h"
#include "core/fusion/fusion_checks.h"
#include "base/i18n.h"

namespace vorn {
namespace {

using test::DialogScript;

Channel named(const char* name, std::vector<double> values = {0, 0}) {
    Channel c;
    c.name = name;
    c.values = std::move(values);
    return c;
}

struct DockHarness {
    Dataset ds;
    FusionConfig cfg;
    std::uint8_t step = 0;
    bool close = false;
    std::vector<bool> runs;  // the dock's answer, one per frame
    std::optional<Msg> fault;  // why the last run is not to be trusted
    DialogScript script{
        [this] { runs.push_back(fusion_dock_content_ui(step, close, ds, cfg, fault ? &*fault : nullptr)); }};

    explicit DockHarness(std::uint8_t at_step = 0) {
        ds.time = {0, 1};
        for (const char* n : {"qmi_ax", "qmi_ay", "qmi_az", "gps_lat", "gps_lng", "gps_speed_kmh"})
            ds.channels.push_back(named(n));
        cfg = FusionConfig::for_recording(ds);
        step = at_step;
        settle();
    }
    void settle() {
        script.frame();
        script.frame();
        runs.clear();
    }
    long run_count() const { return std::count(runs.begin(), runs.end(), true); }
};

TEST(FusionDock, ComboCheckboxAndPresetAskForARunInTheirFrame) {
    set_language(0);
    DockHarness h;
    h.script.open_list("D\u00e9rive / roulis / tangage (RTS)");
    h.script.click("Navigation GNSS/INS");
    EXPECT_EQ(h.cfg.mode, FusionMode::Navigation);
    EXPECT_EQ(h.run_count(), 1);

    DockHarness n(1);
    const FusionConfig before = n.cfg;
    n.script.click("GNSS PPK pr\u00e9cis");
    EXPECT_EQ(n.run_count(), 1);
    FusionConfig expected = before;
    expected.gnss_horiz_std = 0.05;
    expected.gnss_vert_std = 0.1;
    expected.gnss_vel_std = 0.05;
    EXPECT_EQ(n.cfg, expected) << "only the three GNSS numbers";

    n.runs.clear();
    n.script.click("Bruits GNSS");
    EXPECT_EQ(n.run_count(), 0) << "opening a section runs nothing";
    n.settle();
    n.script.click("GPS exact (recale la position sur la mesure)");
    EXPECT_FALSE(n.cfg.gps_exact);
    EXPECT_EQ(n.run_count(), 1);
}

TEST(FusionDock, ADragRunsOnlyAtItsEnd) {
    set_language(0);
    DockHarness h(1);
    h.script.click("Bruits GNSS");
    h.settle();
    const auto label = h.script.box("\u03c3 position horizontale (m)");
    ASSERT_TRUE(label);
    h.script.drag(DialogScript::button_left_of(*label), 200);
    EXPECT_GT(h.cfg.gnss_horiz_std, 3.0);
    ASSERT_EQ(h.runs.size(), 7u);
    EXPECT_EQ(h.run_count(), 1);
    EXPECT_TRUE(h.runs[5]) << "on the release";
}

TEST(FusionDock, NumbersStayWithinTheirBounds) {
    set_language(0);
    struct Case {
        const char* section;
        const char* label;  // the text right of the field; null: the pre-filter's own field
        float drag;
        double expected;
    };
    const Case cases[] = {
        {"Bruits IMU", "\u03c3 gyro (rad/s)", -4000, 0.0},
        {"Mono-antenne (RTS)", "temps de relaxation ligne droite \u2605", 4000, 30.0},
        {"Mono-antenne (RTS)", "temps de relaxation ligne droite \u2605", -4000, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DockHarness h(1);
        h.script.click(c.section);
        h.settle();
        // An open section runs below the harness window: the wheel brings the row up.
        for (int i = 0; i < 20 && !h.script.box(c.label); ++i) {
            h.script.wheel(ImVec2(300, 250), -1);
            h.settle();
        }
        const auto label = h.script.box(c.label);
        ASSERT_TRUE(label);
        h.script.drag(DialogScript::button_left_of(*label), c.drag);
        const double got = std::string(c.label).starts_with("temps") ? h.cfg.mono.straight_relax_s : h.cfg.gyro_noise;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(FusionDock, PreFilterKindsStartFromTheirDefaultsWithinBounds) {
    set_language(0);
    DockHarness h(1);
    h.script.click("Filtrage IMU (avant fusion)");
    h.settle();
    // Aucun → Passe-bas shows 5 Hz, every time.
    for (int round = 0; round < 2; ++round) {
        const auto combo = h.script.box("Aucun");
        ASSERT_TRUE(combo);
        h.script.open_list(ImVec2(combo->min.x + 2, (combo->min.y + combo->max.y) / 2));
        h.script.click("Passe-bas");
        EXPECT_EQ(h.cfg.accel_filter, Filter::low_pass(5.0));
        h.settle();
        EXPECT_TRUE(h.script.shows("5 Hz"));
        h.script.drag(h.script.at("5 Hz"), 12000);
        EXPECT_EQ(h.cfg.accel_filter.value, 1000.0);
        h.script.open_list("Passe-bas");
        h.script.click("Aucun");
        EXPECT_EQ(h.cfg.accel_filter, Filter::none());
        h.settle();  // the closed list is still in the frame that took the click
    }
    const auto combo = h.script.box("Aucun");
    ASSERT_TRUE(combo);
    h.script.open_list(ImVec2(combo->min.x + 2, (combo->min.y + combo->max.y) / 2));
    h.script.click("Moyenne mobile");
    EXPECT_EQ(h.cfg.accel_filter, Filter::moving_average(100.0));
    h.settle();
    h.script.drag(h.script.at("100 ms"), -4000);
    EXPECT_EQ(h.cfg.accel_filter.value, 1.0);
}

TEST(FusionDock, PreviewLineKeepsItsWordsAndLocalisesItsNumbers) {
    for (int lang : {0, 1}) {
        set_language(lang);
        DockHarness h(2);
        const char* expected = lang ? "\u03c3 GPS \u2248 3.00 m (H) / 5.00 m (V) \u00b7 \u03c3 vitesse 0.30 m/s"
                                    : "\u03c3 GPS \u2248 3,00 m (H) / 5,00 m (V) \u00b7 \u03c3 vitesse 0,30 m/s";
        EXPECT_TRUE(h.script.shows(expected)) << lang;
        EXPECT_FALSE(h.script.shows(lang ? "Next \u25b6" : "Suivant \u25b6"));
        EXPECT_TRUE(h.script.shows(lang ? "Back" : "Pr\u00e9c\u00e9dent"));
        h.script.click(lang ? "Compute fusion" : "Calculer la fusion");
        EXPECT_EQ(h.run_count(), 1);
    }
    set_language(0);
}

TEST(FusionDock, StepsInputsRowsAndTheCloseCross) {
    set_language(0);
    DockHarness h;
    EXPECT_FALSE(h.script.shows("Pr\u00e9c\u00e9dent"));
    // bno_ax and qmi_ax absent, acc_x too for the gyro rows: "—" and the default factor.
    EXPECT_TRUE(h.script.shows("qmi_ax"));
    EXPECT_TRUE(h.script.shows("\u2014"));
    h.script.click("Suivant \u25b6");
    EXPECT_EQ(h.step, 1);
    h.script.click("3 \u00b7 Aper\u00e7u");
    EXPECT_EQ(h.step, 2);
    h.script.click("Pr\u00e9c\u00e9dent");
    EXPECT_EQ(h.step, 1);
    EXPECT_EQ(h.run_count(), 0) << "moving between steps runs nothing";

    h.step = 7;  // a stored value above 2 reads 2
    h.settle();
    EXPECT_EQ(h.step, 2);
    EXPECT_FALSE(h.close);
    const auto title = h.script.box("\u03a3  Fusion GNSS/INS");
    ASSERT_TRUE(title);
    for (float x = 590; x > title->max.x && !h.close; x -= 4) h.script.click(ImVec2(x, (title->min.y + title->max.y) / 2));
    EXPECT_TRUE(h.close);
}

TEST(FusionDock, AnInputWithoutItsChannelShowsADashAndTheDefaultFactor) {
    set_language(0);
    DockHarness h;
    h.ds.channels.clear();
    h.cfg = FusionConfig::for_recording(h.ds);
    h.settle();
    const auto row = h.script.box("Acc avant (m/s\u00b2)");
    ASSERT_TRUE(row);
    EXPECT_TRUE(h.script.shows("9,80665"));
    EXPECT_EQ(h.cfg.ax, (InputRef{std::nullopt, 9.80665}));
}

// Inputs the mode cannot run without are named on every step, in the
// user's language, with where they are chosen; once chosen the line goes.
TEST(FusionDock, MissingInputsAreNamedWithWhereToChooseThem) {
    for (int lang : {0, 1}) {
        set_language(lang);
        DockHarness h(2);  // the gyros are on "—"
        ASSERT_EQ(h.cfg.mode, FusionMode::MonoAntenna);
        EXPECT_TRUE(h.script.shows(lang ? "inputs not connected" : "entr\u00e9es non reli\u00e9es"));
        EXPECT_TRUE(h.script.shows(lang ? "Gyro down" : "Gyro bas"));
        EXPECT_TRUE(h.script.shows(lang ? "Inputs\u201d" : "Entr\u00e9es \u00bb"));
        for (const char* g : {"qmi_gx", "qmi_gy", "qmi_gz"}) h.ds.channels.push_back(named(g));
        h.cfg = FusionConfig::for_recording(h.ds);
        h.settle();
        EXPECT_FALSE(h.script.shows(lang ? "inputs not connected" : "entr\u00e9es non reli\u00e9es"));
        // Orientation is content with the three accelerometer axes alone...
        h.ds.channels.erase(h.ds.channels.end() - 3, h.ds.channels.end());
        h.cfg = FusionConfig::for_recording(h.ds);
        h.cfg.mode = FusionMode::Orientation;
        h.settle();
        EXPECT_FALSE(h.script.shows(lang ? "inputs not connected" : "entr\u00e9es non reli\u00e9es"));
        // ...but not with one of them and no gyro.
        h.cfg.ax.channel.reset();
        h.cfg.ay.channel.reset();
        h.settle();
        EXPECT_TRUE(h.script.shows(lang ? "inputs not connected: Acc forward, Acc right, or else one of Gyro forward"
                                        : "entr\u00e9es non reli\u00e9es : Acc avant, Acc droite, ou bien l'une de "
                                          "Gyro avant"));
        EXPECT_TRUE(h.script.shows(lang ? "Inputs\u201d" : "Entr\u00e9es \u00bb"));
    }
    set_language(0);
}

// A run whose channels are not to be trusted says why in the dock, on
// every step and in the user's language, until a sound run follows.
TEST(FusionDock, ALastRunNotToBeTrustedSaysWhy) {
    for (int lang : {0, 1}) {
        set_language(lang);
        for (std::uint8_t step : {0, 1, 2}) {
            DockHarness h(step);
            h.fault = fusion_stopped_at({"filtre mono-antenne", "single-antenna filter"}, 16.49,
                                        {"ses nombres ne sont plus d\u00e9finis", "its numbers are no longer defined"});
            h.settle();
            EXPECT_TRUE(h.script.shows(lang ? "single-antenna filter stopped" : "filtre mono-antenne arr\u00eat\u00e9"))
                << int(step);
            EXPECT_TRUE(h.script.shows(lang ? "16.49" : "16,49")) << int(step);
            h.fault.reset();
            h.settle();
            EXPECT_FALSE(h.script.shows(lang ? "single-antenna filter stopped" : "filtre mono-antenne arr\u00eat\u00e9"))
                << int(step);
        }
    }
    set_language(0);
}

} // namespace
} // namespace vorn
