// The "3D Render" window run headless: installing models, the order asked of
// the sort thread, the cached painter mesh, the dialogs and the sidecar.
#include "view3d/splat_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/view3d/splat_pack.h"
#include "support/drawn_text.h"
#include "support/eventually.h"
#include "support/imgui_headless.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Lays n splats in the plane y = 0, 100 to a row: x runs from −50 to 49 and z rises by one per row
// from −5. For n = 2000 that makes 20 rows, up to z = 14.
SplatScene splat_window_scene(std::size_t n, const std::string& path) {
    SplatScene s;
    s.path = path;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = float(i % 100) - 50, z = float(i / 100) - 5;
        s.centres.push_back({x, 0, z});
        s.covariances.push_back(splat_covariance({1, 0, 0, 0}, {0.2f, 0.2f, 0.2f}));
        s.colours.push_back(0xFF3366CCu);
    }
    // Equal to the number of centres, so the scene counts as loaded whole.
    s.total_in_file = n;
    return s;
}

// Runs the window over an empty recording, so no track or origin takes part. Files go to a folder
// named after the running test, which keeps tests apart from one another.
struct SplatWindowRig {
    test::HeadlessImGui ui{1000, 800};
    SplatWindow w;
    Dataset recording;
    std::uint64_t revision = 0;
    double cursor = 0;
    fs::path dir;

    SplatWindowRig() {
        dir = fs::temp_directory_path() /
              ("vorn_splat_window_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted run may have left: a leftover sidecar would change the
        // placement the next run starts from.
        fs::remove_all(dir);
        fs::create_directories(dir);
        w.open = true;
    }
    ~SplatWindowRig() { fs::remove_all(dir); }

    void frame() {
        ui.frame([&] { w.show(recording, revision, cursor, ImVec2(0, 0), ImVec2(1000, 800)); });
    }
    // Frames until `done` holds.
    bool frames_until(const std::function<bool()>& done) {
        return test::eventually(done, [&] { frame(); });
    }
};

TEST(SplatWindow, OrdersOnceThenRepaintsTheCachedMesh) {
    SplatWindowRig rig;
    rig.w.install_scene(splat_window_scene(2000, (rig.dir / "scene.ply").string()));
    EXPECT_EQ(effective_axes(rig.w.placement), AxisConvention::YDown);  // no sidecar, no metadata
    rig.frame();
    ASSERT_TRUE(rig.w.last_view);
    // The first frame with a view asks for the sort; the order itself arrives in a later frame.
    EXPECT_TRUE(rig.w.sort_load.has_value());
    // Both conditions are needed: no sort under way, and an order actually received.
    ASSERT_TRUE(rig.frames_until([&] { return !rig.w.sort_load && !rig.w.order_by_position.empty(); }));
    // Draws with the received order, so the build count read next already includes that mesh.
    rig.frame();
    const std::uint64_t builds = rig.w.cpu_mesh_builds;
    ASSERT_TRUE(rig.w.cpu_mesh);
    EXPECT_FALSE(rig.w.cpu_mesh->vertices.empty());
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.w.cpu_mesh_builds, builds);  // unchanged camera: the same mesh painted again
    EXPECT_FALSE(rig.w.sort_load.has_value());

    // A budget change makes a new subset and asks for a new order on the next frame.
    rig.w.display_budget = 100;
    rig.frame();
    // The subset is cut to the budget, 100 of the 2000 splats, and the order made for the larger
    // subset no longer fits it, hence the new sort.
    EXPECT_EQ(rig.w.subset->indices->size(), 100u);
    EXPECT_TRUE(rig.w.sort_load.has_value());
}

TEST(SplatWindow, WithoutAGlContextSplatsStayOnTheProcessor) {
    SplatWindowRig rig;
    rig.w.install_scene(splat_window_scene(30, (rig.dir / "scene.ply").string()));
    // Packing happens in install_scene, before any frame and before it is known whether there is a
    // GPU to send the data to.
    ASSERT_TRUE(rig.w.packed_splats);
    EXPECT_EQ(rig.w.packed_splats->size(), 30u * kSplatPackedWords);
    EXPECT_EQ(rig.w.data_generation, 1u);
    rig.frame();
    // The missing GL context is noticed while drawing the first frame, after which no GPU renderer
    // is kept.
    EXPECT_TRUE(rig.w.no_gpu);
    EXPECT_FALSE(rig.w.splat_gpu);
    ASSERT_TRUE(rig.frames_until([&] { return !rig.w.sort_load && !rig.w.order_by_position.empty(); }));
    rig.frame();
    EXPECT_FALSE(rig.w.splats_drawn_by_gpu);
    // The painter mesh takes over, so the splats are still shown.
    EXPECT_TRUE(rig.w.cpu_mesh);
    // Every new scene is packed again under a new generation.
    rig.w.install_scene(splat_window_scene(5, (rig.dir / "scene.ply").string()));
    EXPECT_EQ(rig.w.packed_splats->size(), 5u * kSplatPackedWords);
    EXPECT_EQ(rig.w.data_generation, 2u);
}

TEST(SplatWindow, NarrowViewDrawsNothingAndStartsNoSort) {
    SplatWindowRig rig;
    rig.w.install_scene(splat_window_scene(50, (rig.dir / "scene.ply").string()));
    // A central area this small leaves the view under 40 points high.
    rig.ui.frame([&] { rig.w.show(rig.recording, rig.revision, rig.cursor, ImVec2(0, 0), ImVec2(260, 150)); });
    rig.ui.frame([&] { rig.w.show(rig.recording, rig.revision, rig.cursor, ImVec2(0, 0), ImVec2(260, 150)); });
    EXPECT_FALSE(rig.w.last_view);
    EXPECT_FALSE(rig.w.sort_load.has_value());
    // The subset is made on the way to drawing, so a view this small must stop before that step
    // too.
    EXPECT_FALSE(rig.w.subset);
}

TEST(SplatWindow, WithoutAGlContextAMeshShowsTheNotice) {
    SplatWindowRig rig;
    TexturedMesh m;
    m.path = (rig.dir / "mesh.obj").string();
    // A single triangle with a one-pixel grey texture is enough, since nothing of it gets drawn.
    m.vertices = {{{0, 0, 0}, {0, 1, 0}, {0, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 0}}, {{0, 0, 1}, {0, 1, 0}, {0, 1}}};
    m.indices = {0, 1, 2};
    m.draws = {{0, 3, 0}};
    m.textures = {RgbaImage{1, 1, {170, 170, 170, 255}}};
    rig.w.install_mesh(std::move(m));
    const ImDrawData* d = rig.ui.frame([&] {
        rig.w.show(rig.recording, rig.revision, rig.cursor, ImVec2(0, 0), ImVec2(1000, 800));
    });
    EXPECT_TRUE(rig.w.no_gpu);
    EXPECT_FALSE(rig.w.mesh_gpu);
    // Splats can fall back on the painter mesh, but a textured mesh has no such path and a notice
    // takes its place.
    EXPECT_FALSE(rig.w.mesh_drawn_by_gpu);
    // The test sets no language, so either wording is accepted.
    EXPECT_TRUE(test::drew_text(d, "Mesh rendering needs the GPU renderer.") ||
                test::drew_text(d, "Le rendu des maillages demande le rendu GPU."));
}

TEST(SplatWindow, ModelsReplaceEachOtherAndErrorsKeepTheShownOne) {
    SplatWindowRig rig;
    rig.w.install_scene(splat_window_scene(10, (rig.dir / "scene.ply").string()));
    const std::uint64_t gen = rig.w.placement_generation;
    TexturedMesh m;
    m.path = (rig.dir / "mesh.obj").string();
    m.centre = {1, 2, 3};
    rig.w.install_mesh(std::move(m));
    EXPECT_FALSE(rig.w.splat_scene);
    ASSERT_TRUE(rig.w.mesh);
    // Installing a model counts as a placement change, so whatever was derived from the old
    // placement is seen to be out of date.
    EXPECT_GT(rig.w.placement_generation, gen);
    // A mesh without a placement of its own is taken as Y up, where a splat scene is taken as Y
    // down. The camera target checked below depends on it.
    EXPECT_EQ(effective_axes(rig.w.placement), AxisConvention::YUp);
    // Y up: model (1, 2, 3) is scene (1, −3, 2).
    EXPECT_NEAR(rig.w.camera.target[1], -3, 1e-12);
    EXPECT_NEAR(rig.w.camera.target[2], 2, 1e-12);

    // A load that fails says why and leaves the mesh.
    rig.w.import_model(rig.dir / "missing.ply");
    // The extension picks the loader: .ply goes to the splat loader, and .OBJ further down to the
    // mesh loader despite its capitals. The file need not exist for the load to start.
    EXPECT_TRUE(rig.w.splat_load.has_value());
    // The failure shows up once a frame has taken the load's result, so frames must be drawn
    // before looking at the message.
    ASSERT_TRUE(rig.frames_until([&] { return !rig.w.load_pending(); }));
    EXPECT_TRUE(rig.w.mesh);
    ASSERT_TRUE(rig.w.error_message);

    // A cancelled chooser leaves the error and any load under way.
    rig.w.import_model(rig.dir / "other.OBJ");
    EXPECT_TRUE(rig.w.mesh_load.has_value());
    rig.w.error_message = "kept";
    rig.w.take_dialog_answer(SplatDialog::Model, std::nullopt);
    EXPECT_EQ(rig.w.error_message, "kept");
    EXPECT_TRUE(rig.w.mesh_load.has_value());
    // Replaces the mesh although the .OBJ load above has not been collected yet.
    rig.w.install_scene(splat_window_scene(10, (rig.dir / "scene.ply").string()));
    EXPECT_FALSE(rig.w.mesh);
    EXPECT_TRUE(rig.w.splat_scene);
}

TEST(SplatWindow, PlacementFromSidecarOrMetadataAndSavedAfterAChange) {
    SplatWindowRig rig;
    const fs::path model = rig.dir / "a" / "scene.ply";
    fs::create_directories(model.parent_path());
    // The metadata lies one folder above the model's own, and the window has to find it there.
    std::ofstream(rig.dir / "metadata.xml") << "<SRS>ENU:45.5,6.25</SRS><SRSOrigin>0,0,12</SRSOrigin>";
    rig.w.height_origin = 2.0;
    rig.w.install_scene(splat_window_scene(10, model.string()));
    EXPECT_EQ(rig.w.metadata_path, rig.dir / "metadata.xml");
    EXPECT_EQ(rig.w.placement.lat, 45.5);
    // The origin's height in the metadata is 12 and the height origin is 2, so the model is placed
    // at 12 − 2 = 10.
    EXPECT_EQ(rig.w.placement.alt, 10.0);
    EXPECT_EQ(effective_axes(rig.w.placement), AxisConvention::ZUp);
    EXPECT_FALSE(fs::exists(georef_sidecar_path(model)));  // not written at load

    rig.frame();
    EXPECT_FALSE(fs::exists(georef_sidecar_path(model)));
    // As the ruler's Apply or a chooser's answer: saved after the next frame's window.
    rig.w.placement.scale = 4;
    // Changing the field alone saves nothing; this call marks the placement as changed, and the
    // next frame writes the sidecar and clears the mark.
    rig.w.note_placement_change(false);
    rig.frame();
    const auto saved = load_georef(model);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->scale, 4);
    EXPECT_FALSE(rig.w.placement_dirty);

    // The sidecar wins over the metadata at the next load.
    rig.w.install_scene(splat_window_scene(10, model.string()));
    // Both files are present now, and a scale of 4 can come from the sidecar alone.
    EXPECT_EQ(rig.w.placement.scale, 4);
}

TEST(SplatWindow, NonFinitePlacementIsNeverDrawn) {
    SplatWindowRig rig;
    rig.w.install_scene(splat_window_scene(20, (rig.dir / "scene.ply").string()));
    // Taken while the placement is still finite, to compare with after the failed re-centring.
    const Vec3d target = rig.w.camera.target;
    rig.w.placement.scale = std::nan("");
    rig.w.recentre_on_model();
    // NaN is unequal even to itself, so this equality also shows that no NaN has reached the
    // target.
    EXPECT_EQ(rig.w.camera.target, target);
    rig.frame();
    rig.frame();
    // With a NaN scale each transformed coordinate would be NaN and depths could not be ordered,
    // so the window must stop before the sort and the mesh.
    EXPECT_FALSE(rig.w.sort_load.has_value());
    EXPECT_FALSE(rig.w.cpu_mesh);
}

TEST(SplatWindow, RecordToggleAndCancelledDialog) {
    SplatWindowRig rig;
    rig.w.recorder_message = "12 frames recorded";
    // With no recorder running, the toggle first asks for an output file; recording can begin once
    // the dialog is answered with a path.
    rig.w.toggle_recording();
    ASSERT_TRUE(rig.w.dialog_request);
    EXPECT_EQ(rig.w.dialog_request->purpose, SplatDialog::RecordOutput);
    // An empty answer means the chooser was cancelled: no recorder starts, and the message of the
    // previous recording stays.
    rig.w.take_dialog_answer(SplatDialog::RecordOutput, std::nullopt);
    EXPECT_FALSE(rig.w.recorder);
    EXPECT_EQ(rig.w.recorder_message, "12 frames recorded");
}

TEST(SplatWindow, ClosedWindowLeavesLoadsWaiting) {
    SplatWindowRig rig;
    rig.w.open = false;
    rig.w.import_model(rig.dir / "missing.splat");
    // Gives the background load time to fail. The check below holds even if it takes longer, since
    // a closed window does not collect results.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.frame();
    EXPECT_TRUE(rig.w.splat_load.has_value());
    // Once open again, the window picks up the waiting result and reports the failure, so closing
    // it loses nothing.
    rig.w.open = true;
    ASSERT_TRUE(rig.frames_until([&] { return !rig.w.load_pending(); }));
    EXPECT_TRUE(rig.w.error_message);
}

} // namespace
} // namespace vorn
