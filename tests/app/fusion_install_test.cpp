// The fusion settings travel with the layout: an installed recording takes
// its own defaults, then the settings of the arrangement carried over (or
// of the home layout), inputs naming channels it lacks back on its own
// defaults.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app_fixture.h"

namespace vorn {
namespace {

class FusionInstall : public test::AppTest {};

Dataset logger(const char* accel) {
    Dataset ds;
    ds.source = "/data/run.csv";
    ds.time = {0, 1, 2};
    ds.channels.push_back(test::chan(accel, {0, 0, 0}));
    ds.channels.push_back(test::chan("gps_lat", {45, 45, 45}));
    return ds;
}

TEST_F(FusionInstall, SecondRecordingKeepsTheSettingsTheLayoutCarries) {
    App app(test::prefs_hiding_about(), std::nullopt);
    app.install_recording(logger("bno_ax"));
    LayoutConfig layout = app.build_layout_config();
    ASSERT_TRUE(layout.fusion);
    EXPECT_EQ(layout.fusion->ax, (InputRef{"bno_ax", 9.80665}));

    // Settings tuned for the first file, as a loaded layout brings them.
    layout.fusion->mode = FusionMode::Orientation;
    layout.fusion->lever = {1.0, 0.5, -1.0};
    layout.fusion->mono.gate_chi2 = 9.0;
    app.apply_layout(layout);
    EXPECT_EQ(app.build_layout_config().fusion, layout.fusion);

    // The next file has "acc_x" where the first had "bno_ax": that input is
    // fed from it with its own factor, as the file's default, rather than
    // left on "—"; every other setting stays.
    app.install_recording(logger("acc_x"));
    FusionConfig shown = *layout.fusion;
    shown.ax = {"acc_x", 1.0};
    ASSERT_TRUE(app.fusion_settings());
    EXPECT_EQ(*app.fusion_settings(), shown);
    EXPECT_EQ(app.build_layout_config().fusion, layout.fusion) << "\"bno_ax\" kept for a file that has it";

    app.install_recording(logger("bno_ax"));
    EXPECT_EQ(*app.fusion_settings(), *layout.fusion);
}

} // namespace
} // namespace vorn
