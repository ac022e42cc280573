#pragma once
// The desktop's light or dark setting. Windows: the AppsUseLightTheme value
// of the personalisation settings; here the freedesktop settings portal
// (`color-scheme` of org.freedesktop.appearance), then GNOME's own
// `color-scheme` setting, then a GTK_THEME ending in ":dark". Asking means
// running a child (gdbus, gsettings), so it is done on a thread of its own,
// polled; the UI thread only reads the last answer.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vorn::platform {

// True for dark, false for light, none when the source states no preference
// or answers something else.
// The portal's reply as gdbus prints it: "(<<uint32 1>>,)" (1 dark, 2 light, 0 none).
std::optional<bool> parse_portal_color_scheme(std::string_view gdbus_output);
// gsettings' answer: 'prefer-dark', 'prefer-light' or 'default'.
std::optional<bool> parse_gnome_color_scheme(std::string_view gsettings_output);
// GTK's override, for instance "Adwaita:dark"; any other theme name is light.
std::optional<bool> gtk_theme_is_dark(const char* gtk_theme);

// What the environment tells, read once on the thread that starts the watcher
// (the environment is not safe to read while another thread may change it).
struct DesktopEnv {
    bool session_bus = false;  // DBUS_SESSION_BUS_ADDRESS set: a portal may answer
    std::optional<std::string> gtk_theme;
};
DesktopEnv desktop_env();

// Asks the desktop now, each source in turn until one states a preference;
// each child gets `deadline` before it is stopped. Blocks: for a worker.
std::optional<bool> query_desktop_dark(const DesktopEnv& env,
                                       std::chrono::milliseconds deadline = std::chrono::milliseconds(1500));

// Asks with `query` at once, then every `interval`, on a thread of its own;
// `on_change` runs on that thread when the answer differs from the last one.
class DesktopThemeWatcher {
public:
    using Query = std::function<std::optional<bool>()>;
    DesktopThemeWatcher(Query query, std::chrono::milliseconds interval, std::function<void()> on_change = {});
    ~DesktopThemeWatcher();  // stops the thread and waits for it
    DesktopThemeWatcher(const DesktopThemeWatcher&) = delete;
    DesktopThemeWatcher& operator=(const DesktopThemeWatcher&) = delete;

    // The last answer (which may be "no preference"); none before the first.
    std::optional<std::optional<bool>> latest() const;

private:
    void run(Query query, std::chrono::milliseconds interval, std::function<void()> on_change);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::optional<std::optional<bool>> latest_;
    std::thread thread_;  // last: started once the rest is ready
};

} // namespace vorn::platform
