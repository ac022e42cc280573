// The map widget in a real window over tiles from the loopback stub server:
// the tiles reach the GPU and fill the view, the attribution is drawn. With
// VORN_SCREENSHOT_DIR set, the frame is written there as tile_map.png.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/i18n.h"
#include "framework/theme.h"
#include "framework/tile_map.h"
#include "framework/window.h"
#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/png_bytes.h"
#include "support/stub_server.h"

namespace vorn::ui {
namespace {

constexpr std::uint8_t kLight[3] = {210, 190, 120};
constexpr std::uint8_t kDark[3] = {90, 130, 170};

// A checkerboard of 32-pixel squares, so scaling and placement show.
std::string checker_tile() {
    std::vector<std::uint8_t> px(256 * 256 * 3);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t* c = ((x / 32 + y / 32) % 2) ? kLight : kDark;
            std::copy(c, c + 3, &px[(std::size_t(y) * 256 + std::size_t(x)) * 3]);
        }
    return test::png_bytes(256, 256, px);
}

TEST(TileMapGui, TilesFromTheStubServerFillTheView) {
    test::StubServer server;
    server.set_fallback({200, {}, checker_tile()});
    NativeOptions opts;
    opts.title = "map";
    opts.inner_w = 1000;
    opts.inner_h = 700;
    set_language(0);
    auto win = MainWindow::open(opts);
    ASSERT_TRUE(win.ok()) << win.error().en;
    install_theme(Settings{});
    win.value()->set_capture(true);
    // Every sampled point shows a checker colour: no hole of background left.
    auto holes = [&] {
        const RgbaImage& img = win.value()->last_frame();
        int n = 0;
        for (int y = 40; y < 600; y += 37)
            for (int x = 20; x < 980; x += 41) {
                const std::uint8_t* p = &img.pixels[(std::size_t(y) * 1000 + std::size_t(x)) * 4];
                auto near = [&](const std::uint8_t* c) {
                    return std::abs(p[0] - c[0]) < 90 && std::abs(p[1] - c[1]) < 90 && std::abs(p[2] - c[2]) < 90;
                };
                bool background = p[0] == 228 && p[1] == 228 && p[2] == 224;
                n += background || !(near(kLight) || near(kDark));
            }
        return n;
    };
    {
        TileLayer layer(net::plan_tile_source(server.base_url()), net::TileFetchOptions{});
        MapViewState state;
        state.follow = geo::LatLon{47.95, 0.21};
        state.view.zoom = 12.5;
        geo::MapView probe{geo::mercator_from_latlon(*state.follow), 12.5, 1000, 700};
        const std::size_t want = geo::visible_tiles(probe, 19).size();
        auto frame = [&] {
            win.value()->begin_frame(false);
            const ImGuiViewport* vp = ImGui::GetMainViewport();
            ImGui::SetNextWindowPos(vp->WorkPos);
            ImGui::SetNextWindowSize(vp->WorkSize);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("map", nullptr, ImGuiWindowFlags_NoDecoration);
            tile_map("##tiles", state, &layer, ImGui::GetContentRegionAvail());
            ImGui::End();
            ImGui::PopStyleVar();
            win.value()->end_frame();
        };
        frame();
        test::eventually([&] { return layer.resident_count() >= want && layer.loader().idle(); }, frame);
        frame();
        EXPECT_EQ(layer.resident_count(), want);
        EXPECT_TRUE(test::drew_text(ImGui::GetDrawData(), "OpenStreetMap contributors"));
        ASSERT_EQ(win.value()->last_frame().width, 1000);
        EXPECT_EQ(holes(), 0);
        if (const char* dir = std::getenv("VORN_SCREENSHOT_DIR")) {
            EXPECT_TRUE(write_png(std::string(dir) + "/tile_map.png", win.value()->last_frame()));
        }
        // Zoomed in with the server gone: the coarser tiles stand in for the missing ones.
        server.stop();
        state.view.zoom = 13.3;
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(holes(), 0);
        if (const char* dir = std::getenv("VORN_SCREENSHOT_DIR")) {
            EXPECT_TRUE(write_png(std::string(dir) + "/tile_map_zoomed.png", win.value()->last_frame()));
        }
    }
}

} // namespace
} // namespace vorn::ui
