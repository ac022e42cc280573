#pragma once
// Textured OBJ meshes drawn by the graphics card: a lit, depth-tested pass
// into an off-screen RGBA8 colour and 32-bit float depth target of the view's
// size, then that picture blitted premultiplied into the view, so that what
// ImGui draws afterwards (track, car, HUD) lies over it. The window owns one
// MeshGpu; each frame's MeshCallback shares it and runs inside ImGui's
// rendering, on the UI thread: its prepare step (uploads and the off-screen
// pass) and then its paint step (the blit).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <imgui.h>

#include "base/result.h"
#include "core/view3d/mesh_pack.h"
#include "core/view3d/obj_mesh.h"

namespace vorn {

// What the GL objects cost so far: mesh uploads (buffers and textures),
// targets made, and the bytes sent by the last prepare step.
struct MeshUploads {
    std::uint64_t meshes = 0, targets = 0;
    std::size_t last_bytes = 0;
};

struct MeshCallback;

class MeshGpu {
public:
    // Needs a current GL 3.3 context; fails when the shaders are refused.
    static Result<std::shared_ptr<MeshGpu>> create();
    // The same with other shader texts (checks of a refused shader).
    static Result<std::shared_ptr<MeshGpu>> create_with(const char* vertex_source, const char* fragment_source);
    ~MeshGpu();
    MeshGpu(const MeshGpu&) = delete;
    MeshGpu& operator=(const MeshGpu&) = delete;

    // Uploads a new mesh generation, makes the targets for a new size, writes
    // the uniform block and draws the mesh off screen. Leaves GL's bindings,
    // viewport and framebuffer as it found them.
    void prepare(const MeshCallback& frame);
    // Blits the off-screen picture into the current viewport, premultiplied.
    void paint(const MeshCallback& frame);

    const MeshUploads& uploads() const { return uploads_; }
    std::optional<std::array<std::uint32_t, 2>> target_size() const { return target_size_; }
    // The off-screen picture of the last prepare step, rows top to bottom.
    std::vector<std::uint8_t> read_target() const;

private:
    MeshGpu() = default;
    void release_mesh();
    void release_targets();
    void upload(const TexturedMesh& mesh);
    void make_targets(std::array<std::uint32_t, 2> size);

    void* context_ = nullptr;  // the GL context the objects belong to
    unsigned program_ = 0, blit_program_ = 0, sampler_ = 0, uniforms_ = 0, blit_array_ = 0;
    // Per mesh.
    std::optional<std::uint64_t> generation_;
    unsigned vertex_array_ = 0, vertices_ = 0, indices_ = 0;
    std::vector<MeshDraw> draws_;
    std::vector<unsigned> textures_;  // one per material, 0 where none could be made
    // Per size.
    std::optional<std::array<std::uint32_t, 2>> target_size_;
    unsigned framebuffer_ = 0, colour_ = 0, depth_ = 0;
    bool drawn_ = false;  // the last prepare step drew the picture
    MeshUploads uploads_;
};

// One frame's drawing: the mesh shared read-only with the window.
struct MeshCallback {
    std::shared_ptr<MeshGpu> gpu;
    std::shared_ptr<const TexturedMesh> mesh;
    std::uint64_t mesh_generation = 0;
    MeshUniform uniform;
    std::array<std::uint32_t, 2> target_size{};  // physical pixels of the view
};

// Creates one texture per material of `mesh`, in order (RGBA8 as stored,
// one level); 0 for an image GL cannot take (empty, short of pixels, larger
// than the driver's limit): draws with that material are skipped.
std::vector<unsigned> create_mesh_material_bind_groups(const TexturedMesh& mesh);

// The frame's drawing over [lo, hi] of `list`; the target takes the pixel
// size of that rectangle as ImGui's renderer sets it.
void add_mesh_view(ImDrawList* list, ImVec2 lo, ImVec2 hi, MeshCallback frame);

} // namespace vorn
