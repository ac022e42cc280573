// The display subset and the order asked of a sort thread, shared by both
// drawing paths; the processor's path: the world transform and the painter
// mesh (both cached), and the mesh painted with the Gaussian sprite.
#include <imgui.h>

#include <thread>

#include "framework/window.h"
#include "gpu/paint_callback.h"
#include "view3d/splat_window.h"

namespace vorn {

namespace {

// The painter's indices are 16-bit: quads go in batches that stay below.
constexpr std::size_t kQuadsPerBatch = 16000;

// Expects four vertices per splat, already in painting order. Without a valid sprite every vertex
// samples the font atlas's white pixel, giving flat quads in the splat's colour.
void splat_paint_mesh(ImDrawList* dl, const SplatMesh& mesh, const std::optional<ui::Texture>& sprite) {
    if (mesh.vertices.empty()) return;
    const bool textured = sprite && sprite->valid();
    const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
    gpu::add_premultiplied_blend(dl);
    if (textured) dl->PushTextureID(sprite->id());
    const std::size_t quads = mesh.vertices.size() / 4;
    for (std::size_t q0 = 0; q0 < quads; q0 += kQuadsPerBatch) {
        const std::size_t n = std::min(kQuadsPerBatch, quads - q0);
        dl->PrimReserve(int(n * 6), int(n * 4));
        // Read after PrimReserve, which may start a new vertex offset and restart the numbering. A
        // full batch is 64,000 vertices, below the 65,536 a 16-bit index can name; 40,000 quads go
        // as 16,000, 16,000 and 8,000.
        const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
        for (std::size_t k = 0; k < n * 4; ++k) {
            const SplatVertex& v = mesh.vertices[q0 * 4 + k];
            dl->PrimWriteVtx(ImVec2(v.x, v.y), textured ? ImVec2(v.u, v.v) : white, v.colour);
        }
        for (std::size_t q = 0; q < n; ++q)
            for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) dl->PrimWriteIdx(ImDrawIdx(base + q * 4 + i));
    }
    if (textured) dl->PopTextureID();
    // Makes ImGui's renderer set its own state again, ending the premultiplied blend for whatever
    // is drawn next.
    dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

} // namespace

// Must run before paint_splats_cpu, which reads w.subset without checking it. Sorting happens on
// another thread, and the previous order stays in use until a new one arrives.
void refresh_splat_order(SplatWindow& w, const SceneCamera& cam) {
    const SplatScene& scene = *w.splat_scene;
    const std::size_t n = scene.centres.size();
    // The cached transforms and mesh were built from the old subset, so they are dropped with it.
    if (!w.subset || w.subset->budget != w.display_budget || w.subset->count != n) {
        w.subset = SplatSubsetState{std::make_shared<const std::vector<std::uint32_t>>(splat_subset(n, w.display_budget)),
                                    w.display_budget, n};
        w.transforms.generation.reset();
        w.transforms.length = 0;
        w.cpu_mesh.reset();
    }
    const std::vector<std::uint32_t>& subset = *w.subset->indices;

    if (w.sort_load) {
        SplatOrder order;
        switch (w.sort_load->try_recv(order)) {
        case RecvStatus::Empty: ui::request_repaint_after(0.02); break;
        // The worker ended without a result; dropping the channel lets a new sort be started
        // below.
        case RecvStatus::Disconnected: w.sort_load.reset(); break;
        case RecvStatus::Value:
            w.order_by_position = std::move(order.by_position);
            w.order_by_index = std::move(order.by_index);
            w.sorted_view = SortedView{order.forward, order.eye, order.placement_generation, order.subset_length};
            // The new number is what makes the graphics path upload this order; the processor's
            // mesh is dropped for the same reason.
            ++w.order_generation;
            w.cpu_mesh.reset();
            w.sort_load.reset();
            break;
        }
    }
    const Mat3 a = w.model_matrix();
    if (!w.sort_load &&
        splat_sort_due(subset.size(), w.order_by_position.size(), w.sorted_view, w.placement_generation, cam,
                       w.camera.distance)) {
        // Carries the view direction into model space with the transposed matrix, so centres can
        // be ranked by depth without transforming each one. The translation is left out because it
        // shifts all depths equally.
        Vec3d d{};
        for (int c = 0; c < 3; ++c) d[c] = a[3 * c] * cam.forward[0] + a[3 * c + 1] * cam.forward[1] + a[3 * c + 2] * cam.forward[2];
        auto [tx, rx] = make_channel<SplatOrder>();
        std::thread(splat_sort_worker, SplatSortRequest{w.splat_scene, w.subset->indices, d, cam.forward, cam.eye,
                                                        w.placement_generation, subset.size(), std::move(tx)})
            .detach();
        w.sort_load = std::move(rx);
        ui::request_repaint_after(0.02);
    }
}

void paint_splats_cpu(SplatWindow& w, ImDrawList* dl, const SceneCamera& cam, ImVec2 lo, ImVec2 hi) {
    const SplatScene& scene = *w.splat_scene;
    const std::vector<std::uint32_t>& subset = *w.subset->indices;
    const Mat3 a = w.model_matrix();
    if (refresh_splat_transforms(w.transforms, scene, subset, a, w.model_translation(), w.placement_generation,
                                 splat_worker_count())) {
        w.order_by_position.clear();  // stale: the next frame asks for a new order
        w.cpu_mesh.reset();
    }
    const float vw = hi.x - lo.x, vh = hi.y - lo.y;
    // The order is not part of the key, so code that replaces the order must also reset cpu_mesh.
    const std::uint64_t key =
        splat_mesh_key(cam.eye, cam.forward, vw, vh, w.size_multiplier, w.placement_generation, subset.size());
    if (!w.cpu_mesh || key != w.mesh_key) {
        w.cpu_mesh = std::make_shared<const SplatMesh>(build_splat_mesh(cam, {lo.x, lo.y, hi.x, hi.y}, w.size_multiplier,
                                                                        w.transforms, w.order_by_position, subset,
                                                                        scene.colours, splat_worker_count()));
        w.mesh_key = key;
        ++w.cpu_mesh_builds;
    }
    if (!w.sprite) {
        ui::RgbaImage img{kSplatSpriteSide, kSplatSpriteSide, splat_sprite_pixels()};
        w.sprite.emplace(img);
    }
    splat_paint_mesh(dl, *w.cpu_mesh, w.sprite);
}

} // namespace vorn
