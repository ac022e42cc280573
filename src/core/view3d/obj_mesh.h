#pragma once
// Textured OBJ meshes (photogrammetry exports): the OBJ with its MTL
// materials and diffuse textures, read into one vertex and index list with a
// draw range per model, ready for the mesh renderer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/channel.h"

namespace vorn {

inline constexpr std::uint32_t MAX_TEXTURE_SIDE = 8192;
inline constexpr float DEFAULT_DIFFUSE = 0.7f;
inline constexpr std::array<std::uint8_t, 4> FALLBACK_TEXTURE_RGBA{170, 170, 170, 255};

// The renderer uploads these unchanged: 32 bytes each.
struct MeshVertex {
    std::array<float, 3> position; // model coordinates, as in the file
    std::array<float, 3> normal;
    std::array<float, 2> uv;       // (u, 1 − v): rows run from the top
};
static_assert(sizeof(MeshVertex) == 32);

struct MeshDraw {
    std::uint32_t first_index = 0; // position in `indices`
    std::uint32_t index_count = 0;
    std::uint32_t material = 0;    // always a valid index into `textures`
};

// Pixels row by row from the top, R, G, B, A per pixel, sRGB.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

struct TexturedMesh {
    std::string path;
    std::vector<MeshVertex> vertices;  // model after model
    std::vector<std::uint32_t> indices; // three per triangle
    std::vector<MeshDraw> draws;       // one per model with triangles, file order
    std::vector<RgbaImage> textures;   // one per material, at least one
    std::array<float, 3> centre{};     // middle of the bounding box
};

// The image file decoded to RGBA8 (PNG, JPEG, BMP, WebP) and brought within
// MAX_TEXTURE_SIDE; none when it cannot be read or decoded, or when its
// header announces a size too large to decode.
std::optional<RgbaImage> load_texture_image(const std::string& path);

// The whole load, on the calling thread.
Result<TexturedMesh> load_obj_mesh(const std::string& path);

// Body of the load thread: sends the mesh or its error, exactly once.
void load_obj_mesh_thread(Sender<Result<TexturedMesh>> tx, std::string path);

} // namespace vorn
