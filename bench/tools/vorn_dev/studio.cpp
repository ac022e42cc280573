// vorn_dev studio layout [RECORDING] [--home DIR] [--time T] [--lang fr|en] [--png OUT.png] [--size WxH]
//     the studio's working layout as it opens (the library from DIR's
//     ".vornviewer/studio.json", else a scratch home; `courante` when it has
//     elements, else the default layout of RECORDING), its caches refreshed,
//     one line per element at T (recording seconds; default mid-recording),
//     then "OK elements=<n> library=default|file|unreadable", or "ERR <text>";
//     --png (under a display) paints the layout over colour bars at W × H
//     (default 1280 × 720) as the export will
#include <cstdio>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "base/i18n.h"
#include "common.h"
#include "core/analysis/derived_store.h"
#include "core/import/importer.h"
#include "core/studio/studio_state.h"
#include "framework/fonts.h"
#include "framework/theme.h"
#include "framework/window.h"
#include "studio/studio_paint.h"

namespace vorn::dev {

namespace {

// Colour bars under the layout, so the overlays' transparency shows.
class StudioShot final : public ui::AppObject {
public:
    // The state and the recording are held by reference and pointer, not copied, so both must
    // outlive this object; `studio_main` keeps them as locals past the capture. `rec` may be null
    // when no RECORDING was given.
    StudioShot(const studio::StudioState& s, const Dataset* rec, double t) : s_(s), rec_(rec), t_(t) {}
    void update() override {
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        const ImU32 bars[] = {IM_COL32(192, 192, 192, 255), IM_COL32(192, 192, 0, 255), IM_COL32(0, 192, 192, 255),
                              IM_COL32(0, 192, 0, 255),     IM_COL32(192, 0, 192, 255), IM_COL32(192, 0, 0, 255),
                              IM_COL32(0, 0, 192, 255)};
        // Seven matches the length of `bars`. A bar's right edge uses the same formula as the next
        // one's left edge, so no gap appears: at 1280 wide, the first ends and the second starts
        // near 182.86.
        for (int i = 0; i < 7; ++i)
            dl->AddRectFilled(ImVec2(size.x * float(i) / 7, 0), ImVec2(size.x * float(i + 1) / 7, size.y), bars[i]);
        const studio::StudioDrawContext ctx = studio::studio_draw_context(s_, rec_, t_);
        // The painter appends to the same draw list as the bars, so the layout must come after
        // them to lie on top.
        studio::ImGuiStudioPainter painter(dl, ui::font(ui::FontId{14.0f}));
        studio::paint_studio_layout(painter, {ImVec2(0, 0), size}, s_.current, ctx, studio::StudioVideoPictures{});
    }

private:
    const studio::StudioState& s_;
    const Dataset* rec_;
    double t_;
};

// Failures go to stdout as the command's result line; the returned 1 lets callers write `return
// studio_error(...)`.
int studio_error(const std::string& text) {
    std::printf("ERR %s\n", text.c_str());
    return 1;
}

std::string studio_number(double v) { return fmt::format("{}", v); }

std::string studio_frame(const studio::Frame& f) {
    return fmt::format(" frame={},{},{},{}", f[0], f[1], f[2], f[3]);
}

// One element as the painters will read it at `t`.
std::string studio_line(const studio::StudioState& s, const studio::Element& e, const Dataset* rec, double t) {
    using namespace studio;
    std::string line;
    if (const auto* v = std::get_if<Video>(&e.contenu)) {
        line = fmt::format("video yaw={} pitch={} fov={}", v->lacet, v->tangage, v->champ);
    } else if (const auto* c = std::get_if<Compteur>(&e.contenu)) {
        const auto found = s.auto_ranges.find(c->canal);
        // Each bound is settled on its own: the element's setting, then the cached automatic
        // range, then 0 or 1. With no min, a max of 100 and a cached 12..80, the range is 12..100.
        double lo = c->min.value_or(found != s.auto_ranges.end() ? found->second.first : 0.0);
        double hi = c->max.value_or(found != s.auto_ranges.end() ? found->second.second : 1.0);
        // Keeps the range non-empty. The negated test also catches equal bounds and NaN: 5..5
        // becomes 5..6, and 10..3 becomes 10..11.
        if (!(hi > lo)) hi = lo + 1;
        const auto value = rec ? channel_value_at(*rec, c->canal, t) : std::nullopt;
        line = fmt::format("{} channel={} range={}..{} value={} unit={}",
                           c->style == StyleCompteur::Analogique ? "dial" : "digits", c->canal, studio_number(lo),
                           studio_number(hi), value ? studio_number(value->value) : "none", value ? value->unit : "");
    } else if (const auto* g = std::get_if<Gg>(&e.contenu)) {
        // Both axes must have a value at `t`; if either is absent, the line says "none" rather
        // than giving half a point.
        const auto x = rec ? channel_value_at(*rec, g->lateral, t) : std::nullopt;
        const auto y = rec ? channel_value_at(*rec, g->longitudinal, t) : std::nullopt;
        line = fmt::format("gg lateral={} longitudinal={} g={} value={}", g->lateral, g->longitudinal, g->g_max,
                           x && y ? fmt::format("{},{}", x->value, y->value) : "none");
    } else {
        // Any other content is reported as a map. Its points come from the shared state, not the
        // element, so the count depends on `refresh_track` having run.
        line = fmt::format("map points={}", s.track_points.size());
    }
    return line + studio_frame(e.cadre);
}

} // namespace

int studio_main(Args args) {
    const auto verb = args.value();
    // The verb has already been taken, so the export command starts at its own first argument.
    if (verb && *verb == "export") return studio_export_main(args);
    if (!verb || *verb != "layout") return usage("studio needs layout or export");
    std::optional<std::string> file, home;
    std::optional<double> at;
    std::optional<std::string> png;
    std::uint32_t width = 1280, height = 720;
    std::uint8_t lang = 0;
    while (!args.done()) {
        const std::string_view opt = args.next();
        if (!opt.starts_with("--")) {
            if (file) return usage("studio layout takes one RECORDING");
            file = std::string(opt);
            continue;
        }
        // Every option takes a value, so it is read before the name is checked: a trailing "--foo"
        // reports a missing value, while "--foo x" reports an unknown option.
        const auto v = args.value();
        if (!v) return usage(fmt::format("{} needs a value", opt));
        if (opt == "--home") {
            home = std::string(*v);
        } else if (opt == "--time") {
            at = read_number(*v);
            if (!at) return usage("--time needs seconds");
        } else if (opt == "--png") {
            png = std::string(*v);
        } else if (opt == "--size") {
            if (!view360_read_size(*v, width, height)) return usage("--size needs WxH");
        } else if (opt == "--lang") {
            const auto l = read_lang(*v);
            if (!l) return usage("--lang needs fr or en");
            lang = *l;
        } else {
            return usage(fmt::format("unknown option {}", opt));
        }
    }
    // The home must be chosen before `load_studio_library` below, which reads the library from it.
    if (home) use_home(*home);
    else use_scratch_home();
    set_language(lang);

    // Declared at function level because the layout, the printed lines and the capture all use
    // pointers into it.
    std::optional<Dataset> rec;
    if (file) {
        auto loaded = load_file(*file, ImportScope::RecordingsAndVideos);
        if (!loaded) return studio_error(loaded.error().en);
        rec = std::move(loaded->dataset);
        // The channels the program adds on loading (distance, GPS accelerations).
        if (auto fault = add_load_channels(*rec)) std::fprintf(stderr, "%s\n", fault->en.c_str());
    }
    studio::StudioState s;
    const studio::LibraryLoad lib = studio::load_studio_library();
    if (lib.notice) std::fprintf(stderr, "%s\n", lib.notice->en.c_str());
    s.library = lib.library;
    s.current = studio::opening_layout(s.library, rec ? &*rec : nullptr);
    // Refreshes the cached track points and automatic ranges that `studio_line` and the painter
    // read, so it comes before both.
    s.refresh_track(rec ? &*rec : nullptr, 0);
    double t = at.value_or(0.0);
    // Midpoint of the first and last times, not the middle sample: 10 to 70 gives 40. An explicit
    // --time wins, even 0; without one, a missing or empty recording leaves 0.
    if (!at && rec && !rec->time.empty()) t = (rec->time.front() + rec->time.back()) / 2;
    for (const studio::Element& e : s.current.elements)
        std::printf("%s\n", studio_line(s, e, rec ? &*rec : nullptr, t).c_str());
    const char* from = lib.from == studio::LibraryLoad::From::File         ? "file"
                       : lib.from == studio::LibraryLoad::From::Unreadable ? "unreadable"
                                                                           : "default";
    if (png) {
        ui::NativeOptions opts;
        opts.title = "vorn_dev studio";
        opts.inner_w = float(width);
        opts.inner_h = float(height);
        const Dataset* shown = rec ? &*rec : nullptr;
        // The lambda captures locals by reference, which holds because the capture finishes within
        // this call.
        auto img = ui::run_and_capture(opts, lang, [&]() -> std::unique_ptr<ui::AppObject> {
            ui::install_theme(Settings{});
            return std::make_unique<StudioShot>(s, shown, t);
        }, 4);
        // The element lines are already printed by now, so a failed capture or write ends the
        // output with "ERR" in place of "OK".
        if (!img) return studio_error(img.error().en);
        if (!ui::write_png(*png, *img)) return studio_error("cannot write " + *png);
    }
    std::printf("OK elements=%zu library=%s\n", s.current.elements.size(), from);
    return 0;
}

} // namespace vorn::dev
