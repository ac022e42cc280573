// vorn_dev 360 bench [--gpu] | 360 view … OUT.png | 360 seam …: the
// 360-degree view renderers on a synthetic GoPro-sized pair or on raw NV12
// tracks laid out on the GoPro face table. With --gpu (a display is needed,
// xvfb-run in CI) the GL pipeline draws too.
#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../support/gopro_pair.h"
#include "common.h"
#include "core/video360/picture_diff.h"
#include "core/video360/renderer.h"
#include "core/video360/seam.h"
#include "framework/window.h"
#include "gpu/gl_target.h"
#include "gpu/video360_gpu.h"
#include "tesk-video/probe.h"

namespace vorn::dev {

// Accepts whole numbers from 1 to 65536 on both sides of the first 'x'. On failure w and h are
// left as they were, since they are assigned only after both sides pass.
bool view360_read_size(std::string_view text, std::uint32_t& w, std::uint32_t& h) {
    const auto x = text.find('x');
    if (x == std::string_view::npos) return false;
    const auto a = read_number(text.substr(0, x)), b = read_number(text.substr(x + 1));
    if (!a || !b || *a < 1 || *b < 1 || *a > 65536 || *b > 65536 || *a != std::floor(*a) || *b != std::floor(*b))
        return false;
    w = std::uint32_t(*a);
    h = std::uint32_t(*b);
    return true;
}

namespace {

using video360::EacLayout;
using video360::Nv12Frame;

// The fastest of a few runs: the figure that least depends on the machine's other work.
template <class F>
double best_ms(int runs, F&& f) {
    // Starts above any real duration, so the first run always replaces it; with zero runs this
    // value itself would be returned.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, ms_since(t0));
    }
    return best;
}


// Takes the GoPro face table and fits it to a strip of the given size, with three faces centred
// across it. The caller must have passed layout_problem first: if 3 * face exceeded w, the
// unsigned subtraction would wrap.
EacLayout gopro_layout(std::uint32_t w, std::uint32_t h, std::uint32_t face) {
    EacLayout l = tesk::video::gopro_eac_faces();
    l.strip_width = w;
    l.strip_height = h;
    // Pitch equal to size puts the faces side by side with no gap.
    l.face_size = l.face_pitch = face;
    // The width left over is split between the two sides: a 4096 strip with faces of 1344 leaves
    // 4096 - 4032 = 64, so the first face starts at 32.
    l.face_x0 = (w - 3 * face) / 2;
    return l;
}

// A window of our own holds the GL context of the --gpu paths.
struct GlSession {
    // Must outlive gpu, whose GL objects belong to this window's context. Targets made during a
    // session must likewise be destroyed before it.
    std::unique_ptr<ui::MainWindow> window;
    std::shared_ptr<gpu::Video360Gpu> gpu;
    std::string error;

    // A constructor cannot return an error, so failure leaves gpu null and the reason in error;
    // callers test gpu before anything else.
    GlSession() {
        ui::NativeOptions opts;
        opts.title = "vorn_dev 360";
        // The window can stay small because pictures are drawn into a separate GlTarget of the
        // requested size.
        opts.inner_w = 64;
        opts.inner_h = 64;
        auto win = ui::MainWindow::open(opts);
        if (!win) {
            error = win.error().en;
            return;
        }
        window = std::move(win.value());
        auto made = gpu::Video360Gpu::create(false);
        if (!made) {
            error = made.error().en;
            return;
        }
        gpu = made.value();
    }
    // Releases the renderer explicitly while the window, and with it the GL context, still exists.
    ~GlSession() { gpu.reset(); }

    // The view drawn and read back; empty on failure.
    std::vector<std::uint8_t> draw(const gpu::Video360Callback& view, std::uint32_t w, std::uint32_t h) {
        // A new target is created on each call, so its creation counts in the time that the view
        // verb measures.
        auto target = gpu::GlTarget::create(int(w), int(h));
        if (!target) return {};
        target->bind();
        gpu->draw(view);
        gpu::GlTarget::unbind();
        return target->read_rgba();
    }
};

// What view and seam both need. The have_ flags record that an option was given, so a missing one
// is reported as a usage error.
struct Common {
    std::vector<std::string> frame_paths;
    std::uint32_t strip_w = 0, strip_h = 0, face = 0;
    bool have_strip = false, have_face = false;
};

// The tracks as NV12 files of exactly the strip's size.
std::optional<std::vector<Nv12Frame>> read_tracks(const Common& c, std::string& message) {
    // All or nothing: the first unreadable or wrongly sized file sets message and discards the
    // frames already read.
    std::vector<Nv12Frame> frames;
    // Widened before multiplying: 65536 x 65536 is accepted as a strip size and would wrap to 0 in
    // 32 bits.
    const std::size_t luma = std::size_t(c.strip_w) * c.strip_h;
    // NV12 holds a full-size luma plane, then interleaved chroma at half size both ways. For
    // 4096x1344 that is 5,505,024 + 2 * 2048 * 672 = 8,257,536 bytes.
    const std::size_t need = luma + 2 * std::size_t(c.strip_w / 2) * (c.strip_h / 2);
    for (const std::string& path : c.frame_paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            message = "cannot read " + path;
            return std::nullopt;
        }
        Nv12Frame f;
        f.width = c.strip_w;
        f.height = c.strip_h;
        f.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Raw NV12 has no header, so the byte count is the one check that the file matches
        // --strip.
        if (f.data.size() != need) {
            message = path + " holds " + std::to_string(f.data.size()) + " bytes, not the " + std::to_string(need) +
                      " of a " + std::to_string(c.strip_w) + "x" + std::to_string(c.strip_h) + " NV12 frame";
            return std::nullopt;
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// Returns the complaint, or nothing when the faces fit. Faces of 1344 fit a 4096x1344 strip, as
// 4032 is within 4096; faces of 1400 fail on both width and height.
std::optional<std::string> layout_problem(const Common& c) {
    if (c.face == 0 || std::uint64_t(c.face) * 3 > c.strip_w || c.face > c.strip_h)
        return "faces of " + std::to_string(c.face) + " do not fit three across a " + std::to_string(c.strip_w) + "x" +
               std::to_string(c.strip_h) + " strip";
    return std::nullopt;
}

// Times a flat conversion, then the same 360 view by map and by rays, on one thread and on n, and
// optionally on the GPU. The results go out as a single OK line, so a GL failure prints no partial
// figures.
int bench(bool use_gpu) {
    const auto frames = bench::gopro_pair();
    const EacLayout layout = bench::gopro_pair_layout();
    const std::uint32_t w = 1280, h = 720;
    const Nv12Frame flat = bench::flat_720p();
    std::vector<std::uint8_t> rgba;
    // The fastest of several runs: the machine may be shared, and neighbours
    // slow the memory-bound views more than the flat conversion.
    const double to_rgba_ms = best_ms(10, [&] { flat.to_rgba_into(rgba); });

    video360::Video360Params p;
    p.yaw = 30;
    p.pitch = 10;
    p.fov = 100;
    p.out_width = w;
    p.out_height = h;
    // Built once and outside the timed calls, so the map figures cover drawing alone. The ray
    // renderer is given this map's basis, which makes both methods draw the same view.
    const auto map = video360::build_eac_map(layout, p, nullptr);
    const unsigned n = video360::video360_thread_count();
    // Declared outside the timed lambdas because the pictures are compared afterwards: one with
    // many, and one with the GPU's.
    video360::RgbaFrame one, many;
    video360::RgbaFrame rays;  // kept, as the flat conversion's buffer is
    const double map_1 =
        best_ms(10, [&] { video360::video360_parallel_rows_into(map, &layout, frames, nullptr, 1, one); });
    // The ray figures take the best of 2 runs, against 10 for the map.
    const double rays_1 = best_ms(
        2, [&] { video360::render_video360_view_parallel_into(map.basis, w, h, layout, frames, nullptr, 1, rays); });
    const double map_n =
        best_ms(10, [&] { video360::video360_parallel_rows_into(map, &layout, frames, nullptr, n, many); });
    const double rays_n = best_ms(
        2, [&] { video360::render_video360_view_parallel_into(map.basis, w, h, layout, frames, nullptr, n, rays); });
    // Checks byte for byte that splitting the rows among threads does not change the map picture;
    // the ray pictures are not compared.
    const bool identical = one.pixels == many.pixels;

    // These stay "none" without --gpu, so the output line has the same fields either way.
    std::string gpu_ms = "none", gpu_diff = "none";
    if (use_gpu) {
        GlSession gl;
        if (!gl.gpu) return error(gl.error);
        gl.gpu->upload_frames(frames, 0.0);
        gl.gpu->set_geometry(gpu::video360_eac_geometry(layout));
        gpu::Video360Callback view;
        view.yaw = p.yaw;
        view.pitch = p.pitch;
        view.fov = p.fov;
        // Height over width, not the usual way round: 720 / 1280 = 0.5625.
        view.aspect = float(h) / float(w);
        // Declared after gl, so it is destroyed first, while the context still exists.
        auto target = gpu::GlTarget::create(int(w), int(h));
        if (!target) return error(target.error().en);
        std::vector<std::uint8_t> px;
        const double t = best_ms(3, [&] {
            target->bind();
            gl.gpu->draw(view);
            px = target->read_rgba();  // waits for the drawing to finish
        });
        gpu::GlTarget::unbind();
        // The single-thread map picture is the reference. The result prints as mean/max: a mean of
        // 0.25 and a maximum of 3 give "0.250/3".
        const auto d = video360::video360_interior_diff(one.pixels, px, w, h, layout, map.basis);
        gpu_ms = fmt_ms(t);
        char text[64];
        std::snprintf(text, sizeof text, "%.3f/%d", d.mean, d.max);
        gpu_diff = text;
    }
    std::printf("OK out=%ux%u to_rgba_ms=%s map_ms_1=%s rays_ms_1=%s map_ms=%s rays_ms=%s threads=%u "
                "identical_threads=%s gpu_ms=%s gpu_diff=%s\n",
                w, h, fmt_ms(to_rgba_ms).c_str(), fmt_ms(map_1).c_str(), fmt_ms(rays_1).c_str(),
                fmt_ms(map_n).c_str(), fmt_ms(rays_n).c_str(), n, identical ? "yes" : "no", gpu_ms.c_str(),
                gpu_diff.c_str());
    return 0;
}

} // namespace

std::string fmt_ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms);
    return text;
}

// Parses the options under rules that depend on the verb, checks that the required ones came, then
// runs bench, seam or view. An option that does not belong to the verb falls through to the last
// branch and is refused, as with "360 seam --gpu".
int video360_main(Args args) {
    if (args.done()) return usage("360 needs bench, view or seam");
    const std::string_view verb = args.next();
    if (verb != "bench" && verb != "view" && verb != "seam") return usage("unknown 360 verb " + std::string(verb));
    Common c;
    bool use_gpu = false;
    // A negative seam_width means --width was not given; valid values start at 0, so the two
    // cannot be confused.
    float yaw = 0, pitch = 0, fov = 90, seam_width = -1;
    std::uint32_t out_w = 1280, out_h = 720;
    std::optional<std::string> out;
    while (!args.done()) {
        const std::string_view a = args.next();
        // Consumes the next word and leaves v unchanged if it is missing or not a number.
        const auto number = [&](float& v) {
            const auto text = args.value();
            const auto n = text ? read_number(*text) : std::nullopt;
            if (!n) return false;
            v = float(*n);
            return true;
        };
        if (a == "--gpu" && verb != "seam") {
            use_gpu = true;
        } else if (a == "--frames" && verb != "bench") {
            const auto v = args.value();
            if (!v) return usage("360 --frames needs T0.nv12[,T1.nv12]");
            c.frame_paths = split_names(*v);
            if (c.frame_paths.empty() || c.frame_paths.size() > 2) return usage("360 --frames takes one or two files");
        } else if (a == "--strip" && verb != "bench") {
            const auto v = args.value();
            if (!v || !view360_read_size(*v, c.strip_w, c.strip_h)) return usage("360 --strip needs WxH");
            c.have_strip = true;
        } else if (a == "--face" && verb != "bench") {
            float f = 0;
            if (!number(f) || f < 1 || f != std::floor(f) || f > 65536) return usage("360 --face needs a size in pixels");
            c.face = std::uint32_t(f);
            c.have_face = true;
        } else if (a == "--yaw" && verb == "view") {
            if (!number(yaw)) return usage("360 --yaw needs degrees");
        } else if (a == "--pitch" && verb == "view") {
            if (!number(pitch)) return usage("360 --pitch needs degrees");
        } else if (a == "--fov" && verb == "view") {
            if (!number(fov)) return usage("360 --fov needs degrees");
        } else if (a == "--size" && verb == "view") {
            const auto v = args.value();
            if (!v || !view360_read_size(*v, out_w, out_h)) return usage("360 --size needs WxH");
        } else if (a == "--width" && verb == "seam") {
            // The value is later cast to std::uint8_t, so it must be whole and within 0 to 255.
            if (!number(seam_width) || seam_width < 0 || seam_width > 255 || seam_width != std::floor(seam_width))
                return usage("360 seam --width needs a byte");
        } else if (verb == "view" && !a.starts_with("--") && !out) {
            out = std::string(a);
        } else {
            return usage("unexpected argument " + std::string(a));
        }
    }
    // bench makes its own frames, so it leaves before the checks on the track options.
    if (verb == "bench") return bench(use_gpu);
    if (c.frame_paths.empty() || !c.have_strip || !c.have_face) return usage("360 needs --frames, --strip and --face");
    if (verb == "view" && !out) return usage("360 view needs OUT.png");
    if (verb == "seam" && seam_width < 0) return usage("360 seam needs --width");
    // Has to precede gopro_layout, whose centring relies on the faces fitting the strip.
    if (const auto problem = layout_problem(c)) return error(*problem);
    std::string message;
    const auto frames = read_tracks(c, message);
    if (!frames) return error(message);
    const EacLayout layout = gopro_layout(c.strip_w, c.strip_h, c.face);

    if (verb == "seam") {
        const std::uint8_t widths[1] = {std::uint8_t(seam_width)};
        const auto seam = video360::estimate_seam_offset(layout, *frames, widths, 1);
        std::string line = "OK seam";
        for (std::size_t i = 0; i < seam.size(); ++i) {
            char item[32];
            // An entry without an estimate prints as a dash, so positions stay readable, as in "OK
            // seam 0=1.50 1=-".
            if (seam[i])
                std::snprintf(item, sizeof item, " %zu=%.2f", i, double(*seam[i]));
            else
                std::snprintf(item, sizeof item, " %zu=-", i);
            line += item;
        }
        std::printf("%s\n", line.c_str());
        return 0;
    }

    // The drawn size may differ from the one asked for, and it is this size that the image, the
    // GPU path and the final line use. The CPU call below receives the original request, so its
    // picture must come out at this same size to match the image header.
    const auto size = video360::video360_output_size(out_w, out_h);
    ui::RgbaImage img;
    img.width = int(size.width);
    img.height = int(size.height);
    double ms = 0;
    if (use_gpu) {
        GlSession gl;
        if (!gl.gpu) return error(gl.error);
        gl.gpu->upload_frames(*frames, 0.0);
        gl.gpu->set_geometry(gpu::video360_eac_geometry(layout));
        gpu::Video360Callback view;
        view.yaw = yaw;
        view.pitch = pitch;
        view.fov = fov;
        view.aspect = float(size.height) / float(size.width);
        // Each pass overwrites both the picture and the time, so the figure reported is that of
        // the third run, after any first-use setup, and not the best of three.
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            img.pixels = gl.draw(view, size.width, size.height);
            ms = ms_since(t0);
        }
        // draw returns an empty vector when its target cannot be created; stopping here keeps an
        // image without pixels from reaching write_png.
        if (img.pixels.empty()) return error("the GL picture could not be read back");
    } else {
        // Lives outside the loop so that the later passes can reuse what the first one stored.
        video360::Video360Cache cache;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            img.pixels = video360::video360_process_frame(cache, layout, *frames, out_w, out_h, std::nullopt,
                                                          std::nullopt, yaw, pitch, fov)
                             .pixels;
            ms = ms_since(t0);
        }
    }
    if (!ui::write_png(*out, img)) return error("cannot write " + *out);
    std::printf("OK view out=%ux%u path=%s ms=%s\n", size.width, size.height, use_gpu ? "gpu" : "cpu",
                fmt_ms(ms).c_str());
    return 0;
}

} // namespace vorn::dev
