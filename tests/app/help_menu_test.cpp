// The Tools and Help menus: their rows, the studio opened, the about
// flag and the user guide written beside the other language's and opened
// through a fake browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/app_fixture.h"
#include "app/menus.h"
#include "core/help/help_page.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Finds a row by its exact French label, whatever the current language. The pointer leads into the
// menu's own entries. A label not in the menu gives null, so the tests that call `act` on the
// result at once need the label to exist.
const MenuEntry* find_entry(std::span<const MenuEntry> menu, const char* fr) {
    for (const MenuEntry& e : menu)
        if (std::strcmp(e.fr, fr) == 0) return &e;
    return nullptr;
}

class HelpMenu : public test::AppTest {
protected:
    // Filled in call order by the fake browser. The opener keeps a pointer to this fixture, which
    // outlives the App each test builds in its body.
    std::vector<std::string> opened;
    // The browser is a fake that keeps the addresses it was given.
    void fake_browser(App& app) {
        app.set_url_opener([this](const std::string& url) -> Result<void> {
            opened.push_back(url);
            return {};
        });
    }
};

TEST(ToolsHelpMenus, RowsIconsTooltipsAndAlwaysEnabled) {
    struct Row {
        std::span<const MenuEntry> menu;
        const char* fr;
        const char* en;
        const char* icon;
        const char* tip_en;  // null: no tooltip
    };
    const Row rows[] = {
        {tools_menu_entries(), "Studio vidéo\u2026", "Video studio\u2026", "film",
         "Lays out the session's video and its instruments: 360 views from several angles, gauges, G-G, track map. "
         "Layouts are saved to be reused in one click."},
        {help_menu_entries(), "Guide d'utilisation", "User guide", "book-open", "Opens the help in your browser"},
        {help_menu_entries(), "À propos", "About", "info", nullptr},
    };
    EXPECT_STREQ(tools_menu_entries().front().fr, "Studio vidéo\u2026") << "the studio comes first";
    EXPECT_EQ(help_menu_entries().size(), 2u);
    for (const Row& r : rows) {
        const MenuEntry* e = find_entry(r.menu, r.fr);
        ASSERT_NE(e, nullptr) << r.fr;
        EXPECT_STREQ(e->en, r.en);
        EXPECT_STREQ(e->icon, r.icon);
        EXPECT_EQ(e->enabled, nullptr) << r.fr << " is enabled without a recording";
        EXPECT_FALSE(e->separator_before);
        // A row has a tooltip in both languages or in neither; only the English wording is
        // compared.
        if (r.tip_en) {
            ASSERT_NE(e->tip_en, nullptr);
            EXPECT_STREQ(e->tip_en, r.tip_en);
            EXPECT_NE(e->tip_fr, nullptr);
        } else {
            EXPECT_EQ(e->tip_fr, nullptr);
        }
    }
}

TEST_F(HelpMenu, TheBarDrawsBothMenusEnabledWithNoRecording) {
    struct Case {
        std::size_t menu;
        std::vector<std::pair<std::string, bool>> first_rows;
    };
    const Case cases[] = {
        {4, {{"Studio vidéo\u2026", true}}},
        {6, {{"Guide d'utilisation", true}, {"À propos", true}}},
    };
    for (const Case& c : cases) {
        App app(test::prefs_hiding_about(), std::nullopt);
        app.force_menu_open(c.menu);
        for (int i = 0; i < 3; ++i) gui.frame([&] { app.update(); });
        const auto& items = app.menu_trace().items;
        // The menu may hold more rows than are listed, but not fewer; the assertion also keeps the
        // indexing below within bounds.
        ASSERT_GE(items.size(), c.first_rows.size()) << c.menu;
        for (std::size_t i = 0; i < c.first_rows.size(); ++i) EXPECT_EQ(items[i], c.first_rows[i]) << c.menu;
    }
}

TEST_F(HelpMenu, StudioFromTheMenuAndThePaletteOpensIt) {
    for (int way = 0; way < 2; ++way) {
        App app(test::prefs_hiding_about(), std::nullopt);
        if (way == 0) find_entry(tools_menu_entries(), "Studio vidéo\u2026")->act(app);
        else app.carry_out(AppAction::VideoStudio);
        EXPECT_TRUE(app.studio_open()) << way;
    }
}

TEST_F(HelpMenu, AboutRaisesTheFlag) {
    App app(test::prefs_hiding_about(), std::nullopt);
    fake_browser(app);
    // The later check means something only if the flag starts lowered.
    ASSERT_FALSE(app.about_open());
    find_entry(help_menu_entries(), "À propos")->act(app);
    EXPECT_TRUE(app.about_open());
}

TEST_F(HelpMenu, GuideOpensThePageOfTheLanguageBesideTheOther) {
    // The folder name holds characters that a URL must escape: the space becomes %20, # becomes
    // %23, % becomes %25, and é, two bytes in UTF-8, becomes %C3%A9.
    const fs::path run = dir / "a b#%\u00e9";
    fs::create_directories(run);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    // Built after the variable is set, so it gets the test's folder whether it reads the variable
    // now or when the guide opens.
    App app(test::prefs_hiding_about(), std::nullopt);
    fake_browser(app);
    const MenuEntry* guide = find_entry(help_menu_entries(), "Guide d'utilisation");
    // The language changes between two calls on the same App and entry, so the page has to be
    // chosen at each call.
    set_language(1);
    guide->act(app);
    set_language(0);
    guide->act(app);
    const fs::path folder = run / "VornViewer";
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], help::file_url(folder / "VornViewer_help_en.html"));
    // The check above takes its expected address from help::file_url, so it would not show a wrong
    // escape made there; this one spells the result out.
    EXPECT_NE(opened[0].find("/a%20b%23%25%C3%A9/VornViewer/VornViewer_help_en.html"), std::string::npos) << opened[0];
    EXPECT_EQ(opened[0].rfind("file:///", 0), 0u);
    // rfind at position 0 is a prefix test. An absolute path brings its own slash, so putting
    // three more in front of it would make four.
    EXPECT_NE(opened[0].rfind("file:////", 0), 0u) << "three slashes, not four";
    EXPECT_EQ(opened[1], help::file_url(folder / "VornViewer_aide_fr.html"));
    for (bool english : {true, false}) {
        // Read as raw bytes after both calls: writing the French page must have left the English
        // one in place.
        std::ifstream in(folder / help::help_file_name(english), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, help::help_document(english)) << "both pages side by side";
    }
    EXPECT_FALSE(app.status().error);
}

TEST_F(HelpMenu, AFailedWriteIsReportedAndNothingOpens) {
    const fs::path blocker = dir / "not_a_folder";
    { std::ofstream(blocker) << "x"; }
    ::setenv("XDG_RUNTIME_DIR", blocker.c_str(), 1);  // "VornViewer" cannot be made below a file
    App app(test::prefs_hiding_about(), std::nullopt);
    fake_browser(app);
    app.open_help_page();
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(app.status().error);
    EXPECT_EQ(app.status().error->rfind("Impossible d'ouvrir l'aide : ", 0), 0u) << *app.status().error;
    // The same App fails again in English, so the new message must take the place of the French
    // one.
    set_language(1);
    app.open_help_page();
    ASSERT_TRUE(app.status().error);
    EXPECT_EQ(app.status().error->rfind("Cannot open the help: ", 0), 0u) << *app.status().error;
}

} // namespace
} // namespace vorn
