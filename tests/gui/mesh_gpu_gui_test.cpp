// Textured meshes drawn by the graphics card in a real context (Mesa in
// software under Xvfb): the off-screen target and its sizes, the upload
// rules, the lit pass's colours and sides, broken meshes, widgets drawn after
// the view, and the "3D Render" window drawing a mesh.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "framework/window.h"
#include "gl_pipeline_suite.h"
#include "gpu/gl_target.h"
#include "support/testdata.h"
#include "view3d/mesh_gpu.h"
#include "view3d/splat_gpu.h"
#include "view3d/splat_window.h"

namespace vorn {
namespace {

constexpr int kMeshSide = 64;
constexpr std::array<double, 9> kMeshIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

RgbaImage mesh_flat_texture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbaImage img{2, 2, {}};
    for (int i = 0; i < 4; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, 255});
    return img;
}

// A rectangle across the view at `y` metres north, x in [x0, x1], z in
// [z0, z1], every vertex with `normal`; the image's top row along z1.
void mesh_add_quad(TexturedMesh& m, float x0, float x1, float z0, float z1, float y, std::array<float, 3> normal,
                   std::uint32_t material) {
    const auto base = std::uint32_t(m.vertices.size());
    m.vertices.push_back({{x0, y, z0}, normal, {0, 1}});
    m.vertices.push_back({{x1, y, z0}, normal, {1, 1}});
    m.vertices.push_back({{x1, y, z1}, normal, {1, 0}});
    m.vertices.push_back({{x0, y, z1}, normal, {0, 0}});
    const auto first = std::uint32_t(m.indices.size());
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + k);
    m.draws.push_back({first, 6, material});
}

// One quad 10 m ahead, ±5 m: ±16 pixels around the centre of a 64-pixel view.
std::shared_ptr<const TexturedMesh> mesh_one_quad(std::array<float, 3> normal = {0, -1, 0},
                                                  RgbaImage texture = mesh_flat_texture(150, 90, 30)) {
    TexturedMesh m;
    mesh_add_quad(m, -5, 5, -5, 5, 10, normal, 0);
    m.textures.push_back(std::move(texture));
    return std::make_shared<const TexturedMesh>(std::move(m));
}

// Looking north from the origin, z up, a 90° view.
SceneCamera mesh_north_camera(double w) {
    SceneCamera c;
    c.right = {1, 0, 0};
    c.up = {0, 0, 1};
    c.forward = {0, 1, 0};
    c.focal = w / 2;
    return c;
}

// The light at which a face towards the camera is shaded at exactly 1:
// 0.45 + 0.6 × 11/12.
const Vec3d kMeshUnitLight{0, -11.0 / 12.0, std::sqrt(1 - 121.0 / 144.0)};

class MeshGpuGui : public GlPipelineSuite<MeshGpu> {
protected:
    MeshCallback frame(std::shared_ptr<const TexturedMesh> mesh, std::uint64_t generation = 1,
                       const Vec3d& light = kMeshUnitLight, int w = kMeshSide, int h = kMeshSide) {
        MeshCallback f;
        f.gpu = gpu;
        f.mesh = std::move(mesh);
        f.mesh_generation = generation;
        f.uniform = mesh_uniform(mesh_view_projection(mesh_north_camera(w), w, h), kMeshIdentity, {0, 0, 0}, light);
        f.target_size = {std::uint32_t(w), std::uint32_t(h)};
        return f;
    }

    // Prepared and painted into a fresh w × h target filled with the view's
    // background; rows top to bottom.
    std::vector<std::uint8_t> draw(const MeshCallback& f, int w = kMeshSide, int h = kMeshSide) {
        return draw_into(f, w, h, {16 / 255.0f, 18 / 255.0f, 22 / 255.0f, 1});
    }
};

const std::uint8_t* mesh_px(const std::vector<std::uint8_t>& px, int x, int y, int w = kMeshSide) {
    return &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
}

bool mesh_is_background(const std::uint8_t* p) { return p[0] == 16 && p[1] == 18 && p[2] == 22; }

// Pixels that are not the background.
int mesh_covered(const std::vector<std::uint8_t>& px) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) n += !mesh_is_background(&px[i]);
    return n;
}

TEST_F(MeshGpuGui, TexelLitAtOneShowsItsOwnColour) {
    // The window's framebuffer is plain RGBA8: an sRGB detour would show 150 as about 80.
    const auto px = draw(frame(mesh_one_quad()));
    const std::uint8_t* c = mesh_px(px, 32, 32);
    EXPECT_NEAR(c[0], 150, 1);
    EXPECT_NEAR(c[1], 90, 1);
    EXPECT_NEAR(c[2], 30, 1);
    EXPECT_EQ(c[3], 255);
    // Facing the light straight: 0.45 + 0.6.
    const auto full = draw(frame(mesh_one_quad(), 1, {0, -1, 0}));
    EXPECT_NEAR(mesh_px(full, 32, 32)[0], 157.5, 1);
    // Edge-on to the light: the ambient part alone.
    const auto edge = draw(frame(mesh_one_quad(), 1, {0, 0, 1}));
    EXPECT_NEAR(mesh_px(edge, 32, 32)[0], 150 * 0.45, 1);
}

TEST_F(MeshGpuGui, BackFacesLitLikeFrontFacesAndBackgroundAround) {
    const auto front = draw(frame(mesh_one_quad({0, -1, 0})));
    const auto back = draw(frame(mesh_one_quad({0, 1, 0}), 2));
    // Wound the other way round as well.
    TexturedMesh reversed = *mesh_one_quad();
    std::swap(reversed.indices[1], reversed.indices[2]);
    std::swap(reversed.indices[4], reversed.indices[5]);
    const auto turned = draw(frame(std::make_shared<const TexturedMesh>(reversed), 3));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(mesh_px(back, 32, 32)[c], mesh_px(front, 32, 32)[c]);
        EXPECT_EQ(mesh_px(turned, 32, 32)[c], mesh_px(front, 32, 32)[c]);
    }
    // ±16 pixels: inside at 20 and 44, the view's background outside.
    EXPECT_FALSE(mesh_is_background(mesh_px(front, 20, 44)));
    EXPECT_TRUE(mesh_is_background(mesh_px(front, 5, 5)));
    EXPECT_TRUE(mesh_is_background(mesh_px(front, 60, 32)));
    EXPECT_NEAR(mesh_covered(front), 32 * 32, 2 * 32 + 2);
}

TEST_F(MeshGpuGui, ImageKeepsItsOrientation) {
    // Quadrants of an 8 × 8 image: red, blue over green, white.
    RgbaImage img{8, 8, {}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool right = x >= 4, bottom = y >= 4;
            const std::uint8_t r = !bottom && !right ? 255 : bottom && right ? 255 : 0;
            const std::uint8_t g = bottom ? 255 : 0;
            const std::uint8_t b = !bottom && right ? 255 : bottom && right ? 255 : 0;
            img.pixels.insert(img.pixels.end(), {r, g, b, 255});
        }
    const auto px = draw(frame(mesh_one_quad({0, -1, 0}, img)));
    const auto dominant = [&](int x, int y) {
        const std::uint8_t* p = mesh_px(px, x, y);
        return p[0] > 100 && p[1] > 100 && p[2] > 100 ? 'w' : p[0] > 100 ? 'r' : p[1] > 100 ? 'g' : 'b';
    };
    EXPECT_EQ(dominant(22, 22), 'r') << "top left";
    EXPECT_EQ(dominant(42, 22), 'b') << "top right";
    EXPECT_EQ(dominant(22, 42), 'g') << "bottom left";
    EXPECT_EQ(dominant(42, 42), 'w') << "bottom right";
}

TEST_F(MeshGpuGui, NearerFaceHidesFartherWhateverTheOrder) {
    TexturedMesh m;
    mesh_add_quad(m, -5, 5, -5, 5, 10, {0, -1, 0}, 0);  // near, red, drawn first
    mesh_add_quad(m, -8, 8, -8, 8, 12, {0, -1, 0}, 1);  // far and larger, green
    m.textures = {mesh_flat_texture(200, 0, 0), mesh_flat_texture(0, 200, 0)};
    const auto px = draw(frame(std::make_shared<const TexturedMesh>(m)));
    EXPECT_GT(mesh_px(px, 32, 32)[0], 150);
    EXPECT_EQ(mesh_px(px, 32, 32)[1], 0);
    EXPECT_GT(mesh_px(px, 32, 13)[1], 150) << "the far one around it";
}

TEST_F(MeshGpuGui, SmallViewRendersIntoSixteenSquare) {
    // 10 × 8 pixels: the picture is made at 16 × 16 and shown over the view.
    const auto px = draw(frame(mesh_one_quad(), 1, kMeshUnitLight, 10, 8), 10, 8);
    ASSERT_TRUE(gpu->target_size());
    EXPECT_EQ(*gpu->target_size(), (std::array<std::uint32_t, 2>{16, 16}));
    EXPECT_NEAR(mesh_px(px, 5, 4, 10)[0], 150, 2);
    EXPECT_TRUE(mesh_is_background(mesh_px(px, 0, 0, 10)));
    // Off screen: opaque where the quad is, cleared to transparent around it.
    const auto target = gpu->read_target();
    ASSERT_EQ(target.size(), 16u * 16 * 4);
    EXPECT_EQ(mesh_px(target, 8, 8, 16)[3], 255);
    EXPECT_EQ(mesh_px(target, 0, 0, 16)[3], 0);
    EXPECT_EQ(mesh_px(target, 0, 0, 16)[0], 0);
}

TEST_F(MeshGpuGui, TargetsMadeOncePerSizeChange) {
    const auto mesh = mesh_one_quad();
    struct Step {
        int w, h;
        std::uint64_t targets;
    } steps[] = {{64, 64, 1}, {64, 64, 1}, {80, 60, 2}, {80, 60, 2}, {80, 60, 2}, {64, 64, 3}, {12, 9, 4}, {14, 3, 4}};
    for (const Step& s : steps) {
        const auto px = draw(frame(mesh, 1, kMeshUnitLight, s.w, s.h), s.w, s.h);
        EXPECT_EQ(gpu->uploads().targets, s.targets) << s.w << "x" << s.h;
        EXPECT_FALSE(mesh_is_background(mesh_px(px, s.w / 2, s.h / 2, s.w))) << s.w << "x" << s.h;
    }
}

TEST_F(MeshGpuGui, UploadsFollowTheGeneration) {
    const auto mesh = mesh_one_quad();
    const std::size_t all = 4 * 32 + 6 * 4 + 2 * 2 * 4 + sizeof(MeshUniform);
    draw(frame(mesh, 7));
    EXPECT_EQ(gpu->uploads().meshes, 1u);
    EXPECT_EQ(gpu->uploads().last_bytes, all);
    // The same mesh again, or a new object with the same generation: only the uniform block.
    draw(frame(mesh, 7));
    draw(frame(mesh_one_quad({0, 1, 0}, mesh_flat_texture(0, 0, 255)), 7));
    EXPECT_EQ(gpu->uploads().meshes, 1u);
    EXPECT_EQ(gpu->uploads().last_bytes, sizeof(MeshUniform));
    // A new generation is uploaded even when the data are equal.
    const auto px = draw(frame(std::make_shared<const TexturedMesh>(*mesh), 8));
    EXPECT_EQ(gpu->uploads().meshes, 2u);
    EXPECT_EQ(gpu->uploads().last_bytes, all);
    EXPECT_NEAR(mesh_px(px, 32, 32)[0], 150, 1);
}

TEST_F(MeshGpuGui, DrawsWithoutATextureAreSkipped) {
    TexturedMesh m;
    mesh_add_quad(m, -9, -1, -5, 5, 10, {0, -1, 0}, 0);  // left
    mesh_add_quad(m, 1, 9, -5, 5, 10, {0, -1, 0}, 3);    // right: material 3 of 2
    mesh_add_quad(m, -9, 9, 6, 9, 10, {0, -1, 0}, 1);    // top: a texture short of pixels
    RgbaImage torn = mesh_flat_texture(0, 255, 0);
    torn.pixels.resize(7);
    m.textures = {mesh_flat_texture(150, 90, 30), torn};
    const auto px = draw(frame(std::make_shared<const TexturedMesh>(m)));
    EXPECT_NEAR(mesh_px(px, 16, 32)[0], 150, 1);
    EXPECT_TRUE(mesh_is_background(mesh_px(px, 48, 32)));
    EXPECT_TRUE(mesh_is_background(mesh_px(px, 32, 9)));
}

TEST_F(MeshGpuGui, BrokenMeshesDrawNothingForTheirFaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        TexturedMesh mesh;
    };
    std::vector<Case> cases;
    {
        TexturedMesh m;
        mesh_add_quad(m, -5, 5, -5, 5, 10, {0, 0, 0}, 0);
        cases.push_back({"zero normals", m});
        m = {};
        mesh_add_quad(m, -5, 5, -5, 5, 10, {nan, 0, 1}, 0);
        cases.push_back({"NaN normals", m});
        m = {};
        mesh_add_quad(m, -5, 5, 0, 0, 10, {0, 0, 0}, 0);  // flat: degenerate triangles
        cases.push_back({"degenerate triangles", m});
        m = {};
        mesh_add_quad(m, -5, 5, -5, 5, 10, {0, -1, 0}, 0);
        m.draws[0].first_index = 3;  // 3 + 6 past the 6 indices
        cases.push_back({"draw range past the index buffer", m});
        m.draws[0] = {0, std::numeric_limits<std::uint32_t>::max(), 0};
        cases.push_back({"a count past any buffer", m});
        m.draws[0] = {0, 6, 0};
        m.indices[4] = 4000;
        cases.push_back({"an index past the vertices", m});
        cases.push_back({"empty scene", TexturedMesh{}});
        m = {};
        mesh_add_quad(m, -5, 5, -5, 5, 10, {0, -1, 0}, 0);
        m.vertices.clear();
        cases.push_back({"indices without vertices", m});
    }
    std::uint64_t generation = 0;
    for (Case& c : cases) {
        c.mesh.textures.push_back(mesh_flat_texture(150, 90, 30));
        const auto px = draw(frame(std::make_shared<const TexturedMesh>(c.mesh), ++generation));
        EXPECT_EQ(mesh_covered(px), 0) << c.what;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
    }
    // A sound mesh afterwards draws again.
    EXPECT_GT(mesh_covered(draw(frame(mesh_one_quad(), ++generation))), 900);
}

TEST_F(MeshGpuGui, RefusedShaderFailsCleanly) {
    auto made = MeshGpu::create_with("#version 330 core\nvoid main() { undefined_call(); }\n", "#version 330 core\n");
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().en.find("Mesh shader refused"), std::string::npos);
    EXPECT_NE(made.error().fr.find("Shader des maillages refusé"), std::string::npos);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshGpuGui, WidgetsDrawnAfterSplatAndMeshViews) {
    window->set_capture(true);
    auto splat_made = SplatGpu::create();
    ASSERT_TRUE(splat_made.ok());
    SplatCallback splats;
    splats.gpu = splat_made.value();
    SplatScene scene;
    scene.centres = {{0, 10, 0}};
    scene.covariances = {{1.5f, 0, 0, 1.5f, 0, 1.5f}};
    scene.colours = {0xFF0000FFu};
    splats.data = std::make_shared<const std::vector<std::uint32_t>>(pack_splat_data(scene));
    splats.data_generation = 1;
    splats.order = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0});
    splats.order_generation = 1;
    splats.count = 1;
    SceneCamera cam = mesh_north_camera(kMeshSide);
    splats.uniform = splat_uniform(kMeshIdentity, {0, 0, 0}, cam, kMeshSide, kMeshSide, 1.0f);
    const MeshCallback mesh = frame(mesh_one_quad());
    for (int n = 0; n < 2; ++n) {
        window->begin_frame(false);
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(320, 200), IM_COL32(0, 0, 0, 255));
        add_splat_view(list, ImVec2(10, 10), ImVec2(10 + kMeshSide, 10 + kMeshSide), splats);
        list->AddRectFilled(ImVec2(100, 10), ImVec2(100 + kMeshSide, 10 + kMeshSide), IM_COL32(16, 18, 22, 255));
        add_mesh_view(list, ImVec2(100, 10), ImVec2(100 + kMeshSide, 10 + kMeshSide), mesh);
        // Drawn after both views by ImGui's own renderer: straight alpha, no depth.
        list->AddRectFilled(ImVec2(200, 10), ImVec2(240, 50), IM_COL32(0, 255, 0, 128));
        list->AddRectFilled(ImVec2(20, 100), ImVec2(60, 140), IM_COL32(255, 255, 255, 255));
        list->AddRectFilled(ImVec2(120, 30), ImVec2(130, 40), IM_COL32(0, 0, 255, 255));  // over the mesh
        window->end_frame();
    }
    const ui::RgbaImage& shot = window->last_frame();
    ASSERT_EQ(shot.width, 640);
    struct Probe {
        int x, y, channel, value, tolerance;
        const char* what;
    } probes[] = {
        {42, 42, 0, 255, 55, "the splat, red"},
        {132, 50, 0, 150, 1, "the mesh, lit at 1"},
        {132, 50, 1, 90, 1, "the mesh, lit at 1"},
        {104, 14, 0, 16, 0, "the view's background around the mesh"},
        {125, 35, 2, 255, 0, "a widget over the mesh"},
        {125, 35, 0, 0, 0, "a widget over the mesh"},
        {220, 30, 1, 128, 3, "half-transparent green over black"},
        {220, 30, 0, 0, 2, "half-transparent green over black"},
        {40, 120, 0, 255, 0, "white"},
        {5, 5, 0, 0, 0, "nothing outside the views"},
    };
    for (const Probe& p : probes) {
        const std::size_t o = (std::size_t(p.y) * std::size_t(shot.width) + std::size_t(p.x)) * 4 + std::size_t(p.channel);
        EXPECT_NEAR(shot.pixels[o], p.value, p.tolerance) << p.what << " at " << p.x << "," << p.y;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshGpuGui, WindowDrawsTheMesh) {
    window->set_capture(true);
    TexturedMesh m = *mesh_one_quad({0, 1, 0});
    // Laid flat on the ground (OBJ's y up becomes z), 10 m a side, around the origin.
    for (MeshVertex& v : m.vertices) v.position = {v.position[0], 0, v.position[2]};
    m.path = "/nonexistent/mesh_gpu_gui/ground.obj";
    m.centre = {0, 0, 0};
    SplatWindow w;
    w.open = true;
    w.install_mesh(m);
    w.camera.distance = 20;
    w.camera.pitch = 1.2;
    Dataset recording;
    double cursor = 0;
    run_frames(3, [&] { w.show(recording, 0, cursor, ImVec2(0, 0), ImVec2(640, 480)); });
    EXPECT_TRUE(w.mesh_drawn_by_gpu);
    EXPECT_FALSE(w.no_gpu);
    ASSERT_TRUE(w.mesh_gpu);
    EXPECT_EQ(w.mesh_gpu->uploads().meshes, 1u) << "once for the three frames";
    ASSERT_TRUE(w.last_view);
    const ImVec4 v = *w.last_view;
    const ui::RgbaImage& shot = window->last_frame();
    const int cx = int((v.x + v.z) / 2), cy = int((v.y + v.w) / 2);
    const std::uint8_t* c = &shot.pixels[(std::size_t(cy) * std::size_t(shot.width) + std::size_t(cx)) * 4];
    // Lit from above: 0.45 + 0.6 × 0.821 of the texel's 150.
    EXPECT_NEAR(c[0], 141, 2);
    EXPECT_GT(c[0], c[1]);
    EXPECT_GT(c[1], c[2]);
    const std::uint8_t* corner =
        &shot.pixels[(std::size_t(v.y + 60) * std::size_t(shot.width) + std::size_t(v.x + 4)) * 4];
    EXPECT_EQ(corner[0], 16) << "the view's background";
    // A new mesh is uploaded on the next frame.
    w.install_mesh(m);
    run_frames(1, [&] { w.show(recording, 0, cursor, ImVec2(0, 0), ImVec2(640, 480)); });
    EXPECT_EQ(w.mesh_gpu->uploads().meshes, 2u);
}

TEST_F(MeshGpuGui, ObjFixtureDrawnWithEachMaterialsTexture) {
    // A checked ground (green, grey, one red corner square) with a striped
    // box (orange, blue) on it, read by the loader and seen from above.
    auto loaded = load_obj_mesh(test::fixture("view3d/textured/scene.obj").string());
    ASSERT_TRUE(loaded.ok()) << loaded.error().en;
    ASSERT_EQ(loaded->textures.size(), 2u);
    window->set_capture(true);
    SplatWindow w;
    w.open = true;
    w.install_mesh(std::move(loaded).value());
    w.camera.distance = 45;
    w.camera.pitch = 1.45;
    Dataset recording;
    double cursor = 0;
    run_frames(2, [&] { w.show(recording, 0, cursor, ImVec2(0, 0), ImVec2(640, 480)); });
    ASSERT_TRUE(w.mesh_drawn_by_gpu);
    const ui::RgbaImage& shot = window->last_frame();
    // Faces looking up: lit at 0.45 + 0.6 × 0.821, the same on both materials.
    const double lit = 0.45 + 0.6 * kLightDirection[2];
    struct Colour {
        const char* what;
        std::array<int, 3> texel;
    } colours[] = {{"ground green", {60, 140, 60}},
                   {"ground grey", {200, 200, 190}},
                   {"red corner square", {200, 40, 40}},
                   {"orange stripe", {230, 140, 30}},
                   {"blue stripe", {30, 50, 120}}};
    for (const Colour& c : colours) {
        int n = 0;
        for (std::size_t i = 0; i < shot.pixels.size(); i += 4) {
            bool near = true;
            for (int k = 0; k < 3; ++k)
                near = near && std::abs(int(shot.pixels[i + std::size_t(k)]) - c.texel[std::size_t(k)] * lit) <= 3;
            n += near;
        }
        EXPECT_GT(n, 50) << c.what;
    }
}

} // namespace
} // namespace vorn
