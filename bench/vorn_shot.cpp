// vorn_shot OUT.png [recording] [--frames N] [--english]
// Builds the application as the program does, runs N frames (default 10)
// and writes the last one as a PNG.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <optional>
#include <string>

#include "app/startup.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorn_shot OUT.png [recording] [--frames N] [--english]\n");
        return 2;
    }
    std::string out = argv[1];
    std::optional<std::filesystem::path> file;
    int frames = 10;
    std::uint8_t lang = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--english"))
            lang = 1;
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
    auto img = vorn::ui::run_and_capture(vorn::window_options(vorn::main_window_spec()), lang,
                                         [&] { return vorn::create_app(prefs, file); }, frames);
    if (!img) {
        std::fprintf(stderr, "Error: %s\n", img.error().en.c_str());
        return 1;
    }
    if (!vorn::ui::write_png(out, *img)) {
        std::fprintf(stderr, "Error: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s %dx%d\n", out.c_str(), img->width, img->height);
    return 0;
}
