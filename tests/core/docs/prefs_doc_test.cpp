// The preferences document: its exact text, its defaults, the legacy theme,
// the video-engine choices and the loader that never loses a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/docs/layout_doc.h"
#include "core/docs/prefs_doc.h"
#include "core/io/atomic_file.h"

namespace {

using namespace vorn;
namespace fs = std::filesystem;

// Used both as the expected output and as input, which holds the writer and the reader to one
// text. The test sets just the column widths and the two video keys, so the other values here are
// the defaults of a fresh Prefs.
constexpr const char* kExample = R"({
  "appearance": {
    "theme": "Night",
    "font_size": 13.0,
    "buttons": "Filled",
    "scale": 1.0
  },
  "lang": "Fr",
  "last_file": null,
  "vbo_utc_offset_h": 0.0,
  "hide_about_on_startup": false,
  "lap0": null,
  "analyse_colonnes": [
    220.0,
    90.0,
    140.0,
    140.0
  ],
  "moteur_video": "ffmpeg",
  "accel_ffmpeg": "auto"
})";

TEST(PrefsDoc, ExampleDocumentByteForByte) {
    Prefs p;
    p.analyse_colonnes = {220.0f, 90.0f, 140.0f, 140.0f};
    p.moteur_video = "ffmpeg";
    p.accel_ffmpeg = "auto";
    EXPECT_EQ(prefs_to_text(p), kExample);

    // Reading and writing again must give the same text, so a key that the reader ignored or
    // altered would show up here.
    auto back = prefs_from_text(kExample);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(prefs_to_text(back.value()), kExample);
}

TEST(PrefsDoc, EmptyKeysAndLegacyThemeAreLeftOut) {
    Prefs p;
    p.theme = "Dark";  // read from an old file: never written back
    // Differs from the legacy value on purpose: with "Dark" and "System" the two searches below
    // can tell the old top-level key from the theme inside "appearance".
    p.appearance.theme = Theme::System;
    p.lap0 = Lap0Config{3.0, 10.0};
    const std::string text = prefs_to_text(p);
    EXPECT_EQ(text.find("\"theme\": \"Dark\""), std::string::npos);
    EXPECT_NE(text.find("\"theme\": \"System\""), std::string::npos);
    // An empty list and absent video choices drop their keys altogether, unlike "last_file" and
    // "lap0", which the example document writes as null.
    EXPECT_EQ(text.find("analyse_colonnes"), std::string::npos);
    EXPECT_EQ(text.find("moteur_video"), std::string::npos);
    EXPECT_EQ(text.find("accel_ffmpeg"), std::string::npos);
    // Six members, "lap0" last, nothing after it but the closing brace.
    EXPECT_NE(text.find("\"lap0\": {\n    \"stop_kmh\": 3.0,\n    \"go_kmh\": 10.0\n  }\n}"), std::string::npos);
}

TEST(PrefsDoc, EmptyObjectReadsAsDefaults) {
    auto p = prefs_from_text("{}");
    ASSERT_TRUE(p.ok());
    const Prefs& v = p.value();
    EXPECT_EQ(v.appearance.theme, Theme::Night);
    EXPECT_EQ(v.appearance.font_size, 13.0f);
    EXPECT_EQ(v.appearance.buttons, ButtonStyle::Filled);
    EXPECT_EQ(v.appearance.scale, 1.0f);
    EXPECT_EQ(v.lang, Lang::Fr);
    // One present optional is enough to make the whole expression true, so this line checks five
    // members at once.
    EXPECT_FALSE(v.last_file || v.lap0 || v.moteur_video || v.accel_ffmpeg || v.theme);
    EXPECT_EQ(v.vbo_utc_offset_h, 0.0);
    EXPECT_FALSE(v.hide_about_on_startup);
    EXPECT_TRUE(v.analyse_colonnes.empty());

    // An appearance object without "theme" gets Paper, not Night.
    auto a = prefs_from_text(R"({"appearance": {}})");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value().appearance.theme, Theme::Paper);
}

TEST(PrefsDoc, ReaderCases) {
    struct Case {
        const char* text;
        const char* error;  // empty: reads
    };
    // Key names are case-sensitive: "Lang" is an unknown key, so its number is ignored, while a
    // second "lang" is an error. As an array the document is read by position: ["Night"] puts a
    // string where the appearance belongs. The last case has eleven values for ten fields, the
    // second being the legacy theme, so the final 1 is left over and reported as trailing
    // characters.
    const Case cases[] = {
        {R"({"appearance": {"theme": "Dark"}})", "unknown variant `Dark`, expected one of `System`, `Paper`, `Night`, `Oscilloscope`, `Lab`, `Draft`"},
        {R"({"appearance": null})", "invalid type: null, expected struct Settings"},
        {R"({"last_file": null, "lap0": null, "moteur_video": null, "accel_ffmpeg": null})", ""},
        {R"({"analyse_colonnes": [100, 120.5]})", ""},
        {R"({"lang": "En", "lang": "Fr"})", "duplicate field `lang`"},
        {R"({"Lang": 3})", ""},
        {R"(["Night"])", "invalid type: string \"Night\", expected struct Settings"},
        {R"({"appearance": {"buttons": {"Hairline": null}}})", ""},
        {R"([{}, null, "Fr", null, 0, false, null, [], null, null, 1])", "trailing characters"},
    };
    for (const Case& c : cases) {
        auto p = prefs_from_text(c.text);
        if (*c.error == 0) {
            // The streamed message is evaluated only when the check fails, so error() is not
            // called on a result that holds a value.
            EXPECT_TRUE(p.ok()) << c.text << ": " << p.error().text();
        } else {
            ASSERT_FALSE(p.ok()) << c.text;
            // The expected text may stand anywhere in the message, so these cases do not fix what
            // comes before or after it.
            EXPECT_NE(p.error().text().find(c.error), std::string::npos) << c.text << ": " << p.error().text();
        }
    }
}

TEST(PrefsDoc, LegacyThemeChoosesOnlyOverTheBuiltInAppearance) {
    struct Case {
        const char* text;
        Theme theme;
    };
    // "Dark" and "Light" are old names for Night and Paper, and a current name such as "Lab" is
    // taken as it is. "lab" matches nothing, so the built-in Night stays. In the last case the
    // document has its own appearance, so the legacy "Lab" is ignored and the theme is Paper, the
    // value an appearance without "theme" reads as.
    const Case cases[] = {
        {R"({"theme": "Dark"})", Theme::Night},
        {R"({"theme": "Light"})", Theme::Paper},
        {R"({"theme": "Lab"})", Theme::Lab},
        {R"({"theme": "lab"})", Theme::Night},
        {R"({"theme": "Lab", "appearance": {"font_size": 14.0}})", Theme::Paper},
    };
    for (const Case& c : cases) {
        auto p = prefs_from_text(c.text);
        ASSERT_TRUE(p.ok()) << c.text;
        // Parsing alone does not settle the theme. This second step changes the preferences in
        // place and has to come before the theme is looked at.
        apply_legacy_theme(p.value());
        EXPECT_EQ(p.value().appearance.theme, c.theme) << c.text;
    }
}

TEST(PrefsDoc, VideoEngineAndAcceleration) {
    // Engine names are trimmed and compared without regard to case, and an unknown name gives no
    // engine instead of a default.
    EXPECT_EQ(parse_video_engine(" GStreamer "), VideoEngine::GStreamer);
    EXPECT_EQ(parse_video_engine("FFMPEG"), VideoEngine::Ffmpeg);
    EXPECT_EQ(parse_video_engine("vlc"), std::nullopt);

    Prefs p;

    // The acceleration resolves to a value in each case here: an absent key means Auto. Spaces are
    // trimmed, but case counts, unlike for the engine, so "carte" is accepted while "Carte" falls
    // back to Auto.
    EXPECT_EQ(resolve_ffmpeg_accel(p), FfmpegAccel::Auto);
    p.accel_ffmpeg = " carte ";
    EXPECT_EQ(resolve_ffmpeg_accel(p), FfmpegAccel::Carte);
    p.accel_ffmpeg = "Carte";
    EXPECT_EQ(resolve_ffmpeg_accel(p), FfmpegAccel::Auto);
    p.accel_ffmpeg = "processeur";
    EXPECT_EQ(resolve_ffmpeg_accel(p), FfmpegAccel::Processeur);
}

// Gives each test an empty folder of its own under the system's temporary folder and removes it
// afterwards.
class PrefsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so the tests of this fixture do not share files
        // even when they run side by side.
        dir_ = fs::temp_directory_path() / ("vorn_prefs_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left before creating the folder. Stale files
        // would break the tests that expect a missing file or count the entries.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode stops line endings from being translated. The stream is a temporary, so the file
    // is flushed and closed when the statement ends and can be read at once.
    void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    fs::path dir_;
};

TEST_F(PrefsFiles, SaveThenLoadRoundTrips) {
    Prefs p;
    p.lang = Lang::En;
    p.last_file = "/data/run 1.qvr";
    p.appearance.theme = Theme::Oscilloscope;
    ASSERT_TRUE(save_prefs(dir_ / "prefs.json", p).ok());
    // No layout file exists in this test, so the values that differ from the defaults can come
    // only from the saved preferences.
    auto loaded = load_prefs(dir_ / "prefs.json", dir_ / "layout.json");
    EXPECT_FALSE(loaded.notice);
    // Comparing the written text covers each member the writer puts out, without an equality
    // operator on Prefs.
    EXPECT_EQ(prefs_to_text(loaded.prefs), prefs_to_text(p));
    // Only the document itself is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(PrefsFiles, UnreadableFileIsKeptAsideAndReported) {
    // This is well-formed JSON, but "Dark" is not a theme name inside "appearance", so the
    // document as a whole is refused. The layout file is written to differ from the defaults, with
    // En instead of Fr and Light instead of Night.
    put(dir_ / "prefs.json", R"({"lang": "En", "appearance": {"theme": "Dark"}})");
    put(dir_ / "layout.json", R"({"lang": "En", "theme": "Light"})");
    auto loaded = load_prefs(dir_ / "prefs.json", dir_ / "layout.json");
    ASSERT_TRUE(loaded.notice);
    EXPECT_NE(loaded.notice->en.find("Unreadable preferences"), std::string::npos);
    EXPECT_NE(loaded.notice->en.find("prefs.json.bad"), std::string::npos);
    // The file is moved, not copied: the old name is free for the next save and the user's text
    // survives under the ".bad" name.
    EXPECT_FALSE(fs::exists(dir_ / "prefs.json"));
    EXPECT_TRUE(fs::exists(dir_ / "prefs.json.bad"));
    // The fallback takes the language and theme the layout remembers.
    EXPECT_EQ(loaded.prefs.lang, Lang::En);
    EXPECT_EQ(loaded.prefs.appearance.theme, Theme::Paper);
}

// With neither file present the result is the built-in defaults. A missing file is not reported,
// since nothing was lost.
TEST_F(PrefsFiles, MissingFileFallsBackQuietly) {
    auto loaded = load_prefs(dir_ / "prefs.json", dir_ / "layout.json");
    EXPECT_FALSE(loaded.notice);
    EXPECT_EQ(loaded.prefs.appearance.theme, Theme::Night);
    EXPECT_EQ(loaded.prefs.lang, Lang::Fr);
}

TEST_F(PrefsFiles, AtomicWriteReplacesAndFailsCleanly) {
    const fs::path p = dir_ / "doc.json";
    // The first write creates the file and the second must replace an existing one. The shorter
    // old text must leave no trace in the result.
    ASSERT_TRUE(write_file_atomic(p, "first").ok());
    ASSERT_TRUE(write_file_atomic(p, "second").ok());
    EXPECT_EQ(*read_file_text(p), "second");
    // A folder that does not exist: an error, and nothing created.
    auto bad = write_file_atomic(dir_ / "missing" / "doc.json", "x");
    // The parent folder is not created on demand, so a wrong path shows as an error instead of a
    // new folder tree.
    EXPECT_FALSE(bad.ok());
    EXPECT_NE(bad.error().en.find("Cannot write"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

} // namespace
