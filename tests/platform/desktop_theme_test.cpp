// The desktop's light or dark setting: the answers of each source read, and
// the watcher that asks off the UI thread.
#include "platform/desktop_theme.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace vorn::platform {
namespace {

// The three readers share one kind of answer: true is dark, false is light, and an empty optional
// means no preference or a text that was not understood.
TEST(DesktopTheme, EachSourceAnswerIsRead) {
    const struct {
        std::string_view text;
        std::optional<bool> dark;
    } portal[] = {
        {"(<<uint32 1>>,)\n", true},  {"(<<uint32 2>>,)\n", false}, {"(<<uint32 0>>,)\n", std::nullopt},
        {"(<uint32 1>,)\n", true},    {"(<<uint32 12>>,)", std::nullopt}, {"(<<uint32 3>>,)", std::nullopt},
        {"", std::nullopt},           {"uint32 ", std::nullopt},          {"(<<'dark'>>,)", std::nullopt},
    };
    // The whole number is read, with one or two brackets round it: 1 is dark and 2 light, but 12
    // is not taken for a 1.
    for (const auto& c : portal) EXPECT_EQ(parse_portal_color_scheme(c.text), c.dark) << c.text;
    const struct {
        std::string_view text;
        std::optional<bool> dark;
    } gnome[] = {
        {"'prefer-dark'\n", true}, {"'prefer-light'\n", false}, {"'default'\n", std::nullopt},
        {"", std::nullopt},        {"prefer-dark", std::nullopt}, {"'prefer-darker'", std::nullopt},
    };
    // The quotes belong to the answer and the whole word must match, so 'prefer-darker' is not
    // accepted for its beginning.
    for (const auto& c : gnome) EXPECT_EQ(parse_gnome_color_scheme(c.text), c.dark) << c.text;
    // Only the ":dark" ending makes a theme dark. A bare "dark" is a theme's name and counts as
    // light; empty or null gives no answer.
    EXPECT_EQ(gtk_theme_is_dark("Adwaita:dark"), true);
    EXPECT_EQ(gtk_theme_is_dark("Adwaita"), false);
    EXPECT_EQ(gtk_theme_is_dark(":dark"), true);
    EXPECT_EQ(gtk_theme_is_dark("dark"), false);
    EXPECT_EQ(gtk_theme_is_dark(""), std::nullopt);
    EXPECT_EQ(gtk_theme_is_dark(nullptr), std::nullopt);
}

TEST(DesktopTheme, WithoutADesktopServiceTheAnswerIsTheOverrideOrNothing) {
    // No session bus: the portal is not asked; gsettings, when present and
    // backed by nothing, says 'default'. GTK_THEME then decides.
    DesktopEnv env;
    env.session_bus = false;
    // Asked first without a theme, to find out whether the desktop answers by itself. If it does,
    // the override cannot be tested here.
    const std::optional<bool> none = query_desktop_dark(env);
    env.gtk_theme = "Adwaita:dark";
    const std::optional<bool> dark = query_desktop_dark(env);
    if (none) GTEST_SKIP() << "this desktop states a preference of its own";
    EXPECT_EQ(dark, true);
}

TEST(DesktopThemeWatcher, AnswersReachTheReaderAndEachChangeIsToldOnce) {
    // Guards `desktop` and `asked`, which the watcher's thread uses through `query` while the test
    // changes or reads them.
    std::mutex m;
    std::optional<bool> desktop;  // what the fake desktop says now
    int asked = 0;
    std::atomic<int> changes{0};
    auto query = [&] {
        std::lock_guard lock(m);
        ++asked;
        return desktop;
    };
    // Polls every 5 ms for up to 2000 rounds, about ten seconds of sleep, then gives the
    // condition's last result, so a stuck watcher fails the test instead of hanging it.
    auto wait_for = [&](auto done) {
        for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    // Declared last and so destroyed first: its thread has ended before the mutex, the counters
    // and the query it refers to go away.
    DesktopThemeWatcher w(query, std::chrono::milliseconds(5), [&] { ++changes; });
    // The outer optional is empty until the first answer has come; the inner one is the answer
    // itself, which may be "no preference".
    ASSERT_TRUE(wait_for([&] { return w.latest().has_value(); }));
    EXPECT_EQ(*w.latest(), std::nullopt) << "no preference: the light palette";
    {
        std::lock_guard lock(m);
        desktop = true;
    }
    ASSERT_TRUE(wait_for([&] { return w.latest() == std::optional<std::optional<bool>>(true); }));
    // The first answer counts as a change even though it states no preference, so dark is the
    // second. The count is waited for separately, as the callback may run a moment after the
    // answer can be read.
    ASSERT_TRUE(wait_for([&] { return changes.load() == 2; })) << "none, then dark";
    const int asked_then = [&] {
        std::lock_guard lock(m);
        return asked;
    }();
    // More than five further questions with the same answer, enough for a repeated notice to show
    // up in the count.
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(m);
        return asked > asked_then + 5;
    }));
    EXPECT_EQ(changes.load(), 2) << "asking again with the same answer tells nothing";
}

TEST(DesktopThemeWatcher, StopsWhileWaitingForItsNextQuestion) {
    std::atomic<int> asked{0};
    {
        DesktopThemeWatcher w([&] { ++asked; return std::optional<bool>(false); }, std::chrono::hours(1));
        // Waits for the first answer, so that the watcher is left with its hour-long pause when
        // the scope ends.
        for (int i = 0; i < 2000 && !w.latest(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }  // the destructor wakes the thread instead of waiting an hour
    // Being woken to stop must not lead to a second question.
    EXPECT_EQ(asked.load(), 1);
}

} // namespace
} // namespace vorn::platform
