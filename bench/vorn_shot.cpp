// vorn_shot OUT.png [recording] [--frames N] [--english] [--window a,b,c]… [--cursor T] [--cuts t1,t2…]
// Builds the application as the program does, opens a time window per
// --window with those channels, runs N frames (default 10) and writes the
// last one as a PNG.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/startup.h"
#include "plot_window/curves.h"

namespace {

// Applies the options in a fixed order: lap cuts first, then one window for each list, and the
// cursor last. With no recording on display it returns after the cuts, so neither the windows nor
// the cursor are applied.
void open_windows(vorn::App& app, const std::vector<std::string>& lists, std::optional<double> cursor,
                  const std::vector<double>& cuts) {
    if (!cuts.empty()) {
        app.lap_state().settings.manual = cuts;  // laps cut by hand, as the lap tools would
        app.recompute_laps();
    }
    const vorn::Dataset* shown = app.displayed_recording();
    if (!shown) return;
    for (const std::string& list : lists) {
        vorn::PlotWindow* w = nullptr;
        std::size_t from = 0;
        // The list is split by hand: "rpm,speed" has its comma at 3, giving "rpm" and then from =
        // 4; the next find returns npos, which min turns into the length 9, giving "speed", and
        // from = 10 ends the loop.
        while (from <= list.size()) {
            const std::size_t to = std::min(list.find(',', from), list.size());
            const std::string name = list.substr(from, to - from);
            from = to + 1;
            auto ch = shown->find_channel(name);
            // An unknown name prints the channel list and is passed over; the other names in the
            // list still get their window.
            if (!ch) {
                std::fprintf(stderr, "no channel %s; the recording has:\n", name.c_str());
                for (const auto& c : shown->channels) std::fprintf(stderr, "  %s\n", c.name.c_str());
                continue;
            }
            // The first name found opens the window and later ones are dropped into it, so w has
            // to start as null for each list.
            if (!w) w = app.open_channel_window(*ch);
            else vorn::drop_channel(*w, *shown, *ch);
        }
    }
    if (cursor) app.set_cursor_time(*cursor);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorn_shot OUT.png [recording] [--frames N] [--english]\n");
        return 2;
    }
    std::string out = argv[1];
    std::optional<std::filesystem::path> file;
    int frames = 10;
    std::uint8_t lang = 0;
    std::vector<std::string> windows;
    std::optional<double> cursor;
    std::vector<double> cuts;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--english"))
            lang = 1;
        else if (!std::strcmp(argv[i], "--window") && i + 1 < argc)
            windows.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--cursor") && i + 1 < argc)
            cursor = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--cuts") && i + 1 < argc)
            for (char* p = argv[++i]; *p;) {
                // strtod moves p past the number it read: "12.5,40" gives 12.5, the comma is
                // stepped over, then 40 ends at the null. Another character after a number ends
                // the list.
                cuts.push_back(std::strtod(p, &p));
                if (*p == ',') ++p;
                else break;
            }
        else
            file = argv[i];
    }
    // A screenshot runs with the default preferences in a scratch home folder,
    // so it never changes the user's own preference and layout files.
    const auto scratch = std::filesystem::temp_directory_path() / "vorn_shot_home";
    std::filesystem::create_directories(scratch);
    ::setenv("USERPROFILE", scratch.c_str(), 1);
    vorn::PrefsLoad prefs;
    prefs.prefs.lang = lang ? vorn::Lang::En : vorn::Lang::Fr;
    prefs.prefs.hide_about_on_startup = !windows.empty() || !cuts.empty();
    // The application is built inside the callback, and its windows are opened before it is handed
    // back. The reference cast throws std::bad_cast if create_app gives another type of
    // application.
    auto img = vorn::ui::run_and_capture(vorn::window_options(vorn::main_window_spec()), lang,
                                         [&] {
                                             auto app = vorn::create_app(prefs, file);
                                             open_windows(dynamic_cast<vorn::App&>(*app), windows, cursor, cuts);
                                             return app;
                                         },
                                         frames);
    if (!img) {
        std::fprintf(stderr, "Error: %s\n", img.error().en.c_str());
        return 1;
    }
    // A failed capture or write exits with 1, a missing output name with 2.
    if (!vorn::ui::write_png(out, *img)) {
        std::fprintf(stderr, "Error: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s %dx%d\n", out.c_str(), img->width, img->height);
    return 0;
}
