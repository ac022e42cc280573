// vorn_dev shot OUT.png [recording] [--frames N] [--window a,b,c]… [--cursor T] [--cuts T1,T2…] [--lang fr|en]
//
// Builds the application as the program does, opens a time window per
// --window with those channels (a name the recording lacks is reported on
// stderr with the channel list, and skipped), cuts laps by hand at --cuts,
// puts the cursor at --cursor (seconds on the recording's axis), runs N
// frames (default 10) and writes the last one as a PNG. Prints
// "OUT.png <width>x<height>"; exit 1 when the window or the file fails.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/startup.h"
#include "common.h"
#include "framework/window.h"
#include "plot_window/curves.h"

namespace vorn::dev {
namespace {

void open_windows(App& app, const std::vector<std::string>& lists, std::optional<double> cursor,
                  const std::vector<double>& cuts) {
    if (!cuts.empty()) {
        app.lap_state().settings.manual = cuts;  // laps cut by hand, as the lap tools would
        app.recompute_laps();
    }
    const Dataset* shown = app.displayed_recording();
    if (!shown) return;
    for (const std::string& list : lists) {
        PlotWindow* w = nullptr;
        for (const std::string& name : split_names(list)) {
            auto ch = shown->find_channel(name);
            if (!ch) {
                std::fprintf(stderr, "no channel %s; the recording has:\n", name.c_str());
                for (const auto& c : shown->channels) std::fprintf(stderr, "  %s\n", c.name.c_str());
                continue;
            }
            if (!w) w = app.open_channel_window(*ch);
            else drop_channel(*w, *shown, *ch);
        }
    }
    if (cursor) app.set_cursor_time(*cursor);
}

} // namespace

int shot_main(Args args) {
    if (args.done()) return usage("shot needs OUT.png");
    const std::string out(args.next());
    std::optional<std::filesystem::path> file;
    int frames = 10;
    std::uint8_t lang = 0;
    std::vector<std::string> windows;
    std::optional<double> cursor;
    std::vector<double> cuts;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--frames") {
            std::optional<std::string_view> v = args.value();
            std::optional<double> n = v ? read_number(*v) : std::nullopt;
            if (!n || *n < 1 || *n > 100000 || *n != static_cast<int>(*n)) return usage("--frames needs a count");
            frames = static_cast<int>(*n);
        } else if (a == "--window") {
            std::optional<std::string_view> v = args.value();
            if (!v) return usage("--window needs channel names");
            windows.emplace_back(*v);
        } else if (a == "--cursor") {
            std::optional<std::string_view> v = args.value();
            cursor = v ? read_number(*v) : std::nullopt;
            if (!cursor) return usage("--cursor needs a time in seconds");
        } else if (a == "--cuts") {
            std::optional<std::string_view> v = args.value();
            std::optional<std::vector<double>> list = v ? read_number_list(*v) : std::nullopt;
            if (!list) return usage("--cuts needs times in seconds");
            cuts = std::move(*list);
        } else if (a == "--lang") {
            std::optional<std::string_view> v = args.value();
            std::optional<std::uint8_t> l = v ? read_lang(*v) : std::nullopt;
            if (!l) return usage("--lang is fr or en");
            lang = *l;
        } else if (a.starts_with("--") || file) {
            return usage("unexpected argument " + std::string(a));
        } else {
            file = std::filesystem::path(a);
        }
    }
    use_scratch_home();
    const PrefsLoad prefs = default_prefs(lang, !windows.empty() || !cuts.empty());
    auto img = ui::run_and_capture(window_options(main_window_spec()), lang,
                                   [&] {
                                       auto app = create_app(prefs, file);
                                       open_windows(dynamic_cast<App&>(*app), windows, cursor, cuts);
                                       return app;
                                   },
                                   frames);
    if (!img) {
        std::fprintf(stderr, "Error: %s\n", img.error().en.c_str());
        return 1;
    }
    if (!ui::write_png(out, *img)) {
        std::fprintf(stderr, "Error: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s %dx%d\n", out.c_str(), img->width, img->height);
    return 0;
}

} // namespace vorn::dev
