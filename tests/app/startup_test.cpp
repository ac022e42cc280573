#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "core/i18n.h"
#include "support/imgui_headless.h"

namespace vorn {
namespace {

TEST(Startup, VersionTextHasAtLeastFourDigits) {
    EXPECT_EQ(version_text(299), "0299");
    EXPECT_EQ(version_text(7), "0007");
    EXPECT_EQ(version_text(12345), "12345");
}

TEST(Startup, MainWindowDescription) {
    MainWindowSpec spec = main_window_spec();
    ui::NativeOptions o = window_options(spec);
    EXPECT_EQ(o.title, "VornViewer \xE2\x80\x94 v0299");
    EXPECT_EQ(o.app_id, "VornViewer");
    EXPECT_EQ(o.inner_w, 1200);
    EXPECT_EQ(o.inner_h, 800);
    EXPECT_EQ(o.min_w, 720);
    EXPECT_EQ(o.min_h, 480);
    EXPECT_TRUE(o.resizable);
    EXPECT_TRUE(o.decorated);
    ASSERT_TRUE(o.icon.has_value());
    EXPECT_EQ(o.icon->width, 512);
    EXPECT_EQ(o.icon->height, 512);
    EXPECT_EQ(o.icon->pixels.size(), 512u * 512u * 4u);
}

TEST(Startup, IconThatDoesNotDecodeGivesNoIcon) {
    for (auto bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3}}) {
        ui::AppInfo info{"X", "1", bytes, 100, 100, 10, 10};
        ui::NativeOptions o = ui::native_options(info);
        EXPECT_FALSE(o.icon.has_value());
        EXPECT_EQ(o.title, "X \xE2\x80\x94 v1");
    }
    ui::AppInfo no_icon{"X", "1", std::nullopt, 100, 100, 10, 10};
    EXPECT_FALSE(ui::native_options(no_icon).icon.has_value());
}

TEST(App, FirstTabAndFramesWithoutDisplay) {
    test::HeadlessImGui gui;
    App app(std::nullopt);
    ASSERT_EQ(app.tabs().size(), 1u);
    EXPECT_EQ(app.tabs()[0].name_fr, "Panneau 1");
    EXPECT_EQ(app.tabs()[0].name_en, "Panel 1");
    for (int i = 0; i < 3; ++i) {
        ImDrawData* dd = gui.frame([&] { app.update(); });
        EXPECT_GT(dd->TotalVtxCount, 0);
    }
    set_language(0);
}

} // namespace
} // namespace vorn
