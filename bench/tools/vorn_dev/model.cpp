// vorn_dev model FILE… [--dump K]: each file loaded as the 3D render window's
// import button routes it ("obj" in any letter case → the mesh loader, any
// other file → the splat worker with its load limit), each on its own load
// thread answering over a channel, with one line per file:
//   OK splat kept=<n> total=<N> ms=<t> <path>
//   OK mesh vertices=<n> triangles=<n> draws=<n> textures=<W>x<H>[,…] ms=<t> <path>
//   ERR <message> <path>
// --dump K follows an OK line with the first K kept splats, or with every
// texture of a mesh. Exit 0 when every file loaded, else 1.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/i18n.h"
#include "common.h"
#include "core/text_case.h"
#include "core/view3d/obj_mesh.h"
#include "core/view3d/splat_scene.h"

namespace vorn::dev {
namespace {

template <class T, class Worker>
Result<T> load_on_thread(Worker worker) {
    auto [tx, rx] = make_channel<Result<T>>();
    std::thread thread(worker, std::move(tx));
    thread.join();
    if (std::optional<Result<T>> answer = rx.try_recv()) return std::move(*answer);
    return Msg{"no answer", "no answer"};
}

std::string rgba_hex(const std::uint8_t* p) { return fmt::format("{:02X}{:02X}{:02X}{:02X}", p[0], p[1], p[2], p[3]); }

bool load_one(const std::string& path, std::size_t dump) {
    const auto start = std::chrono::steady_clock::now();
    const auto ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ascii_iequal(ext, ".obj")) {
        Result<TexturedMesh> mesh = load_on_thread<TexturedMesh>(
            [path](Sender<Result<TexturedMesh>> tx) { load_obj_mesh_thread(std::move(tx), path); });
        if (!mesh) {
            std::printf("ERR %s %s\n", mesh.error().text().c_str(), path.c_str());
            return false;
        }
        std::string sizes;
        for (const RgbaImage& t : mesh->textures) sizes += fmt::format("{}{}x{}", sizes.empty() ? "" : ",", t.width, t.height);
        std::printf("OK mesh vertices=%zu triangles=%zu draws=%zu textures=%s ms=%lld %s\n", mesh->vertices.size(),
                    mesh->indices.size() / 3, mesh->draws.size(), sizes.c_str(), static_cast<long long>(ms()),
                    path.c_str());
        if (dump > 0)
            for (std::size_t i = 0; i < mesh->textures.size(); ++i) {
                const RgbaImage& t = mesh->textures[i];
                std::printf("texture %zu %ux%u first=%s\n", i, t.width, t.height, rgba_hex(t.pixels.data()).c_str());
            }
        return true;
    }
    Result<SplatScene> scene = load_on_thread<SplatScene>(
        [path](Sender<Result<SplatScene>> tx) { splat_load_worker(path, std::move(tx)); });
    if (!scene) {
        std::printf("ERR %s %s\n", scene.error().text().c_str(), path.c_str());
        return false;
    }
    std::printf("OK splat kept=%zu total=%llu ms=%lld %s\n", scene->centres.size(),
                static_cast<unsigned long long>(scene->total_in_file), static_cast<long long>(ms()), path.c_str());
    for (std::size_t i = 0; i < std::min(dump, scene->centres.size()); ++i) {
        const auto& p = scene->centres[i];
        const auto& c = scene->covariances[i];
        std::uint8_t rgba[4];
        for (int k = 0; k < 4; ++k) rgba[k] = std::uint8_t(scene->colours[i] >> (8 * k));
        std::printf("%s", fmt::format("splat {} pos={},{},{} rgba={} cov={},{},{},{},{},{}\n", i, p[0], p[1], p[2],
                                      rgba_hex(rgba), c[0], c[1], c[2], c[3], c[4], c[5])
                              .c_str());
    }
    return true;
}

} // namespace

int model_main(Args args) {
    std::vector<std::string> files;
    std::size_t dump = 0;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--dump") {
            const auto v = args.value();
            const auto n = v ? read_number(*v) : std::nullopt;
            if (!n || *n < 0 || *n != double(std::size_t(*n))) return usage("model --dump needs a count");
            dump = std::size_t(*n);
        } else if (!a.starts_with("--")) {
            files.emplace_back(a);
        } else {
            return usage("model: unexpected argument " + std::string(a));
        }
    }
    if (files.empty()) return usage("model needs at least one FILE");
    set_language(1);
    bool all = true;
    for (const std::string& f : files) all = load_one(f, dump) && all;
    return all ? 0 : 1;
}

} // namespace vorn::dev
