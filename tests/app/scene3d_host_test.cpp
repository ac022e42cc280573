// The "Vue 3D" window in the application: the menu entry opens it, the frame
// shows it over the displayed recording, its copy of the map key comes from
// the secret store (never from the layout, which never holds it), follows
// the key window, and its key button opens that window.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/menus.h"
#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/png_bytes.h"
#include "support/stub_server.h"
#include "app_fixture.h"

namespace vorn {
namespace {

constexpr std::size_t kScene3dWindowsMenu = 3;

Dataset scene3d_host_run() {
    Dataset ds;
    ds.source = "/data/essai.csv";
    Channel lat = test::chan("gps_lat", {}), lon = test::chan("gps_lng", {});
    for (int i = 0; i <= 20; ++i) {
        ds.time.push_back(i);
        lat.values.push_back(45.0 + 1e-5 * i);
        lon.values.push_back(7.0);
    }
    ds.channels = {lat, lon};
    return ds;
}

class Scene3dHost : public test::AppTest {
protected:
    test::StubServer server;
    ImDrawData* d = nullptr;

    void SetUp() override {
        AppTest::SetUp();
        server.set_fallback({404, {}, "none"});
    }
    void prepare(App& app) {
        app.use_secret_store(make_memory_secret_store());
        app.scene3d_window().services = Scene3dServices::at(server.base_url());
        app.scene3d_window().services.sleep = [](double, const std::atomic<bool>*) {};
    }
    void frames(App& app, int n = 3) {
        for (int i = 0; i < n; ++i) d = gui.frame([&] { app.update(); });
    }
    std::string layout_text() {
        std::ifstream in(dir / ".vorn3d_viewer_layout.json");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(Scene3dHost, MenuOpensTheWindowOverTheRecording) {
    App app(test::prefs_hiding_about(), std::nullopt);
    prepare(app);
    app.install_recording(scene3d_host_run());
    app.force_menu_open(kScene3dWindowsMenu);
    frames(app);
    const auto row = test::find_text_topmost(d, "Vue 3D…");
    ASSERT_TRUE(row);
    gui.click(row->centre().x, row->centre().y, [&] { frames(app, 1); });
    gui.mouse(-10, -10);
    EXPECT_TRUE(app.scene3d_window().open);
    frames(app);
    EXPECT_TRUE(test::find_text(d, "Vue 3D"));
    ASSERT_TRUE(app.scene3d_window().shown_position);
    // The cursor at 0: the first fix.
    EXPECT_EQ((*app.scene3d_window().shown_position)[0], 45.0);
}

TEST_F(Scene3dHost, KeyFromTheStoreAndTheKeyWindow) {
    App app(test::prefs_hiding_about(), std::nullopt);
    prepare(app);
    ASSERT_TRUE(app.secret_store().save(kMapTileKeyName, "abc123"));
    app.install_recording(scene3d_host_run());
    Scene3dWindow& w = app.scene3d_window();
    w.open = true;
    frames(app);
    EXPECT_EQ(w.maptiler_key, "abc123");
    // Read once: a change made elsewhere is not looked up every frame.
    ASSERT_TRUE(app.secret_store().save(kMapTileKeyName, "other"));
    frames(app);
    EXPECT_EQ(w.maptiler_key, "abc123");
    // The key button asks for the key window; the window then leads.
    w.key_dialog_request = true;
    frames(app, 1);
    EXPECT_FALSE(w.key_dialog_request);
    EXPECT_TRUE(app.menu_state().maptiler_dialog_open);
    frames(app);
    EXPECT_EQ(w.maptiler_key, "other");
    ASSERT_TRUE(app.secret_store().save(kMapTileKeyName, "third"));
    app.menu_state().maptiler_dialog_open = false;
    frames(app);
    EXPECT_EQ(w.maptiler_key, "third");
    // The key never reaches the layout file, and the terrain asks MapTiler with it.
    const std::string layout = layout_text();
    EXPECT_FALSE(layout.empty());
    EXPECT_EQ(layout.find("abc123"), std::string::npos);
    EXPECT_EQ(layout.find("third"), std::string::npos);
    const auto asked = [&] {
        for (const auto& r : server.requests())
            if (r.path.find("terrain-rgb-v2") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(test::eventually(asked, [&] { frames(app, 1); }));
}

} // namespace
} // namespace vorn
