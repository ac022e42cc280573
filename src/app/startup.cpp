/*
 * Prepares the process, then runs the main window until it closes. app_main sets up the GStreamer
 * environment and HTTP first, lets the video self-test take over if asked for, and otherwise loads
 * the preferences and passes them with the optional file to start_app. The window description
 * becomes framework options there, while the preferences and path are moved into the App that
 * create_app builds when run_native calls back.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/app.h"
#include "app/preferences.h"
#include "core/net/http.h"
#include "core/video_env.h"
#include "framework/theme.h"

extern const unsigned char kAppIconPng[];
extern const std::size_t kAppIconPngSize;

namespace vorn {

std::string version_text(std::uint32_t build) { return fmt::format("{:04}", build); }

MainWindowSpec main_window_spec() {
    MainWindowSpec s;
    s.name = "VornViewer";
    s.version = version_text(kBuildNumber);
    s.icon.assign(kAppIconPng, kAppIconPng + kAppIconPngSize);
    s.initial_w = 1200;
    s.initial_h = 800;
    s.min_w = 720;
    s.min_h = 480;
    return s;
}

ui::NativeOptions window_options(const MainWindowSpec& spec) {
    ui::AppInfo info;
    info.name = spec.name;
    info.version = spec.version;
    // An empty icon leaves the framework's default in place.
    if (!spec.icon.empty()) info.icon = spec.icon;
    info.inner_w = spec.initial_w;
    info.inner_h = spec.initial_h;
    info.min_w = spec.min_w;
    info.min_h = spec.min_h;
    return ui::native_options(info);
}

std::unique_ptr<ui::AppObject> create_app(PrefsLoad prefs, std::optional<std::filesystem::path> file) {
    // The appearance is read here because the next line moves the preferences away.
    ui::install_theme(prefs.prefs.appearance);
    return std::make_unique<App>(std::move(prefs), std::move(file));
}

Result<void> start_app(const MainWindowSpec& spec, PrefsLoad prefs, std::optional<std::filesystem::path> startup_file) {
    // Taken before the callback below moves the preferences out; that callback can therefore build
    // the application only once.
    const std::uint8_t language = prefs.prefs.lang == Lang::En ? 1 : 0;
    return ui::run_native(window_options(spec), language,
                          [&] { return create_app(std::move(prefs), std::move(startup_file)); });
}

int app_main(int argc, char** argv) {
    configure_gstreamer_env();
    net::http_global_init();  // before any download thread can start
    // The variable counts as set even when empty; the test's result then becomes the exit code and
    // no window opens.
    if (const char* essai = std::getenv("VORN_ESSAI_VIDEO")) return run_video_self_test(essai, kBuildNumber);

    std::optional<std::filesystem::path> startup_file;
    if (argc > 1 && argv[1]) startup_file = std::filesystem::path(argv[1]);

    // Read once: an unreadable file is set aside on this read, and its notice
    // must reach the status bar of the application built from it.
    Result<void> r = start_app(main_window_spec(), load_preferences_and_layout(), std::move(startup_file));
    if (!r) {
        std::fprintf(stderr, "Error: %s\n", r.error().text().c_str());
        return 1;
    }
    return 0;
}

} // namespace vorn
