// Each installed recording starts the fusion from its own defaults: the
// arrangement carried over from the previous file never brings its inputs,
// while a layout applied on its own still restores its settings.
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

TEST_F(FusionInstall, SecondRecordingResetsEverySetting) {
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

    app.install_recording(logger("acc_x"));
    const auto fusion = app.build_layout_config().fusion;
    ASSERT_TRUE(fusion);
    EXPECT_EQ(*fusion, FusionConfig::for_recording(logger("acc_x")));
    EXPECT_EQ(fusion->mode, FusionMode::MonoAntenna);
    EXPECT_EQ(fusion->ax, (InputRef{"acc_x", 1.0}));
}

} // namespace
} // namespace vorn
