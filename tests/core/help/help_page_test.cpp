// The built-in user guide: its two pages, the folder they go to, the address
// handed to the browser and a write that neither follows a planted link nor
// leaves the folder open to others.
#include "core/help/help_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/io/atomic_file.h"

namespace vorn::help {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder of its own under the system's temporary directory, named after
// the running test, so that two different tests never write to the same place.
class HelpDir : public ::testing::Test {
protected:
    // GoogleTest sets the current test before it constructs the fixture, so its name can already
    // be read in this initialiser.
    fs::path root = fs::temp_directory_path() /
                    (std::string("vorn_help_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first matters when an earlier run was aborted before TearDown: a leftover link or
    // page would change what the test sees.
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    // remove_all deletes a symbolic link itself and does not go through it, so the links made by
    // the tests are harmless here.
    void TearDown() override { fs::remove_all(root); }
};

TEST(HelpPage, FileUrlEncodesWhatWouldBreakTheAddress) {
    struct Case {
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        {"/tmp/x/VornViewer_help_en.html", "file:///tmp/x/VornViewer_help_en.html"},  // three slashes, not four
        {"/tmp/a b#%\u00e9/p.html", "file:///tmp/a%20b%23%25%C3%A9/p.html"},
        {"/r/it's?&=;+.html", "file:///r/it%27s%3F%26%3D%3B%2B.html"},
        {"/r/Ab-9_~.x", "file:///r/Ab-9_~.x"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_url(c.path), c.url) << c.path;
}

TEST(HelpPage, TheTwoGuidesAreCompleteSelfContainedPages) {
    struct Case {
        bool english;
        const char* file;
        const char* title;
        const char* other_language_hint;  // the footer's pointer to the other page
        std::vector<const char*> sections;
    };
    // Titles are searched in the raw HTML, hence &amp; instead of a bare ampersand. A title's
    // position in the list gives its anchor: the first is s1, the fifteenth s15, so adding a
    // section shifts the numbers after it.
    const Case cases[] = {
        {false, "VornViewer_aide_fr.html", "<title>VornViewer \u2014 Guide d'utilisation</title>", "English",
         {"Présentation", "Ouvrir un fichier", "Formats reconnus", "L'interface", "Panneau des canaux",
          "Fenêtres de courbes", "Curseur &amp; zoom liés", "Carte GPS", "Instruments &amp; analyses", "Tours (laps)",
          "Mode comparaison", "Calibration &amp; canaux virtuels", "Fusion GNSS/INS", "Affichage &amp; disposition",
          "Raccourcis"}},
        {true, "VornViewer_help_en.html", "<title>VornViewer \u2014 User guide</title>", "français",
         {"Overview", "Opening a file", "Supported formats", "The interface", "Channel panel", "Curve windows",
          "Linked cursor &amp; zoom", "GPS map", "Instruments &amp; analysis", "Laps", "Compare mode",
          "Calibration &amp; virtual channels", "GNSS/INS fusion", "Display &amp; layout", "Shortcuts"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_STREQ(help_file_name(c.english), c.file);
        const std::string doc(help_document(c.english));
        // With position 0, rfind can match only at the very start, so even a blank line before the
        // doctype fails.
        EXPECT_EQ(doc.rfind("<!DOCTYPE html>", 0), 0u);
        EXPECT_NE(doc.find("<meta charset=\"utf-8\">"), std::string::npos);
        EXPECT_NE(doc.find(c.title), std::string::npos);
        EXPECT_NE(doc.find(c.other_language_hint), std::string::npos);
        EXPECT_NE(doc.find("</html>"), std::string::npos);
        // Self-contained: no script, no stylesheet or image fetched from anywhere.
        for (const char* outside : {"<script", "<link", "<img", "src=", "http://", "https://", "@import"})
            EXPECT_EQ(doc.find(outside), std::string::npos) << outside;
        // Numbered sections in the order of the contents, each with its anchor.
        std::size_t at = doc.find("</nav>");
        // The search for sections starts after the table of contents. Without this check a missing
        // </nav> would leave npos as the starting point and every section would be reported as
        // missing.
        ASSERT_NE(at, std::string::npos);
        for (std::size_t i = 0; i < c.sections.size(); ++i) {
            const std::string anchor = "id=\"s" + std::to_string(i + 1) + "\"";
            EXPECT_NE(doc.find("href=\"#s" + std::to_string(i + 1) + "\""), std::string::npos) << anchor;
            // Searching from the previous anchor enforces the order: if s3 stood before s2, it
            // would not be found once s2 had been passed.
            const std::size_t h = doc.find(anchor, at);
            ASSERT_NE(h, std::string::npos) << anchor;
            // The title has to appear somewhere after its anchor; this does not check that it
            // comes before the next one.
            EXPECT_NE(doc.find(c.sections[i], h), std::string::npos) << c.sections[i];
            at = h;
        }
        // The style sheet's light and dark values, width and text size.
        for (const char* rule : {"#ffffff", "#14171a", "#1c1f24", "#e6e9ec", "#5c6570", "#9aa4ae", "#e2e6ea",
                                 "#2a2f35", "#c8102e", "#ff6b6b", "#f6f8fa", "#1b1f24", "#eef1f4", "#22272d",
                                 "prefers-color-scheme: dark", "max-width: 860px", "font-size: 16px",
                                 "line-height: 1.6"})
            EXPECT_NE(doc.find(rule), std::string::npos) << rule;
        // The formats and shortcuts tables.
        for (const char* cell : {".csv", ".pds", ".mat", ".ztx", ".ld", ".ldx", ".qvr", "<kbd>L</kbd>",
                                 "<kbd>Esc</kbd>", "<kbd>Ctrl</kbd>+<kbd>K</kbd>"})
            EXPECT_NE(doc.find(cell), std::string::npos) << cell;
    }
}

// The variables are changed step by step, each step removing the choice that won before it. The
// runtime folder gets only the application's name, while both cache variants add a "help" level
// below it.
TEST_F(HelpDir, RuntimeFolderFirstThenTheCacheFolder) {
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    EXPECT_EQ(help_dir(), root / "VornViewer");
    ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);  // not absolute: ignored
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    EXPECT_EQ(help_dir(), root / "cache" / "VornViewer" / "help");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", root.c_str(), 1);
    EXPECT_EQ(help_dir(), root / ".cache" / "VornViewer" / "help");
}

TEST_F(HelpDir, WritesBothPagesSideBySideIntoAPrivateFolder) {
    // Neither level exists yet, so the write has to create parents too. The awkward characters
    // show that the returned address is encoded while the folder on disk keeps its real name.
    const fs::path dir = root / "a b#%\u00e9" / "VornViewer";
    for (bool english : {true, false}) {
        auto url = write_help_page(dir, english);
        ASSERT_TRUE(url.ok()) << url.error().en;
        EXPECT_EQ(url.value(), file_url(dir / help_file_name(english)));
        EXPECT_NE(url.value().find("a%20b%23%25%C3%A9/VornViewer/"), std::string::npos) << url.value();
    }
    // Read back only after both writes, so a second write that removed or overwrote the first page
    // would show.
    for (bool english : {true, false}) {
        auto text = read_file_text(dir / help_file_name(english));
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(text.value(), help_document(english));
    }
    struct stat st {};
    // lstat describes the entry itself, so a link in place of the folder would not pass off its
    // target's mode as the folder's.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    // 077 masks the group and other bits: 0700 leaves 0, while 0750 would leave 050 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << "others can neither list nor add files";
}

TEST_F(HelpDir, ALinkPlantedAtTheNameIsReplacedNotFollowed) {
    const fs::path dir = root / "help";
    fs::create_directories(dir);
    const fs::path victim = root / "victim.txt";
    { std::ofstream(victim) << "keep me"; }
    // The link has exactly the name the page will be written to, so a plain open for writing would
    // overwrite victim.txt.
    fs::create_symlink(victim, dir / help_file_name(false));
    auto url = write_help_page(dir, false);
    ASSERT_TRUE(url.ok()) << url.error().en;
    EXPECT_EQ(read_file_text(victim).value(), "keep me");
    // Checked apart from the victim's text: the name must now hold a regular file, with the page
    // in it.
    EXPECT_FALSE(fs::is_symlink(dir / help_file_name(false)));
    EXPECT_EQ(read_file_text(dir / help_file_name(false)).value(), help_document(false));
}

TEST_F(HelpDir, AFolderThatCannotBeMadeIsAnError) {
    struct Case {
        const char* what;
        fs::path dir;
    };
    { std::ofstream(root / "plain_file") << "x"; }
    fs::create_directories(root / "real");
    // The target is a real, writable folder, so a refusal can only come from the link itself and
    // not from a failing write.
    fs::create_directory_symlink(root / "real", root / "link");
    const Case cases[] = {
        {"a file stands in the way", root / "plain_file"},
        {"below a file", root / "plain_file" / "VornViewer"},
        {"a link to a folder", root / "link"},
    };
    for (const Case& c : cases) {
        auto url = write_help_page(c.dir, true);
        EXPECT_FALSE(url.ok()) << c.what;
    }
    // An error alone is not enough: the refusal has to come before any file is created, or a page
    // or temporary file would remain in the target.
    EXPECT_TRUE(fs::is_empty(root / "real")) << "nothing written through the link";
}

} // namespace
} // namespace vorn::help
