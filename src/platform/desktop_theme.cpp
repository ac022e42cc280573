/*
 * Finds out whether the desktop prefers dark by running command-line tools and parsing what they
 * print, and can repeat the question on a background thread. query_desktop_dark takes the first
 * definite answer from the portal, gsettings and the GTK theme name, the last gathered beforehand
 * by desktop_env. DesktopThemeWatcher calls whatever query it is handed, keeps the answer under a
 * mutex shared with latest(), and announces changes; its destructor wakes the thread and joins it.
 */
#include "platform/desktop_theme.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vorn::platform {

std::optional<bool> parse_portal_color_scheme(std::string_view out) {
    // The value is a variant, perhaps inside another: "(<<uint32 1>>,)".
    const size_t at = out.find("uint32 ");
    // "uint32 " is 7 characters long, so the digit sits at at + 7. In "(<<uint32 1>>,)" at is 3
    // and the digit is at 10.
    if (at == std::string_view::npos || at + 8 > out.size()) return std::nullopt;
    const char digit = out[at + 7];
    // The digit must stand alone, or a value such as 12 would be read as 1.
    const bool alone = at + 8 == out.size() || out[at + 8] < '0' || out[at + 8] > '9';
    if (!alone) return std::nullopt;
    if (digit == '1') return true;
    if (digit == '2') return false;
    return std::nullopt;
}

std::optional<bool> parse_gnome_color_scheme(std::string_view out) {
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.remove_suffix(1);
    // gsettings prints the quotes as part of the value, so they belong to the comparison.
    // 'default' matches neither and lets the next source answer.
    if (out == "'prefer-dark'") return true;
    if (out == "'prefer-light'") return false;
    return std::nullopt;
}

std::optional<bool> gtk_theme_is_dark(const char* gtk_theme) {
    if (!gtk_theme || !*gtk_theme) return std::nullopt;
    const size_t n = std::strlen(gtk_theme);
    // The length test keeps the pointer inside the string for short names. A set name without the
    // suffix gives false, not none.
    return n >= 5 && std::strcmp(gtk_theme + n - 5, ":dark") == 0;
}

namespace {

// What a child prints on stdout, or none when it cannot start, fails or
// overruns `deadline` (it is then killed).
std::optional<std::string> child_output(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
    SpawnOptions opts;
    opts.capture_stdout = true;
    opts.capture_stderr = true;  // its complaints are no concern of the user
    opts.null_stdin = true;
    auto child = ChildProcess::spawn(argv, opts);
    if (!child) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!child.value().try_wait()) {
        if (std::chrono::steady_clock::now() >= until) {
            child.value().kill();
            child.value().collect();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ChildProcess::Output o = child.value().collect();
    if (o.exit_code != 0) return std::nullopt;
    return std::move(o.out);
}

} // namespace

DesktopEnv desktop_env() {
    DesktopEnv env;
    // Without a session bus there is no portal, and gdbus would try to start one.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    env.session_bus = bus && *bus;
    if (const char* gtk = std::getenv("GTK_THEME")) env.gtk_theme = gtk;
    return env;
}

std::optional<bool> query_desktop_dark(const DesktopEnv& env, std::chrono::milliseconds deadline) {
    if (env.session_bus) {
        // gdbus is given whole seconds, at least one: 1500 ms becomes 1, and so does 300 ms, where
        // child_output's own deadline strikes first.
        const auto secs = std::to_string(std::max<long long>(1, deadline.count() / 1000));
        if (auto out = child_output({"gdbus", "call", "--session", "--timeout", secs, "--dest",
                                     "org.freedesktop.portal.Desktop", "--object-path",
                                     "/org/freedesktop/portal/desktop", "--method",
                                     "org.freedesktop.portal.Settings.Read", "org.freedesktop.appearance",
                                     "color-scheme"},
                                    deadline))
            if (auto dark = parse_portal_color_scheme(*out)) return dark;
    }
    if (auto out = child_output({"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, deadline))
        if (auto dark = parse_gnome_color_scheme(*out)) return dark;
    return gtk_theme_is_dark(env.gtk_theme ? env.gtk_theme->c_str() : nullptr);
}

DesktopThemeWatcher::DesktopThemeWatcher(Query query, std::chrono::milliseconds interval,
                                         std::function<void()> on_change)
    : thread_(&DesktopThemeWatcher::run, this, std::move(query), interval, std::move(on_change)) {}

DesktopThemeWatcher::~DesktopThemeWatcher() {
    {
        // Setting the flag under the mutex keeps it from falling between the thread's check and
        // its sleep, where the wake-up would be lost and the join could last a whole interval.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::optional<std::optional<bool>> DesktopThemeWatcher::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

void DesktopThemeWatcher::run(Query query, std::chrono::milliseconds interval, std::function<void()> on_change) {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // The query may block on child processes, so it runs unlocked and latest() need not wait
        // for it. The destructor does wait for a query under way.
        lock.unlock();
        const std::optional<bool> answer = query();
        lock.lock();
        // The first answer counts as a change even when it states no preference, because latest_
        // was still empty.
        const bool changed = !latest_ || *latest_ != answer;
        latest_ = answer;
        if (changed && on_change) {
            // Unlocked so that the callback can call latest(), which takes the same mutex.
            lock.unlock();
            on_change();
            lock.lock();
        }
        // The predicate is tested before sleeping, so a stop requested during the query or the
        // callback ends the loop without waiting out the interval.
        wake_.wait_for(lock, interval, [&] { return stop_; });
    }
}

} // namespace vorn::platform
