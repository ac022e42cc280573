// The glossary's name list, its search, its description edits and its
// exchange file: written whole through a temporary file, read all or nothing.
#include "core/glossary.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>

#include "base/i18n.h"
#include "core/io/atomic_file.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Builds a recording that has channel names and nothing else. Repeated names stay as separate
// channels, which lets a test show that the listing merges them.
Dataset recording_named(std::vector<std::string> names) {
    Dataset ds;
    for (std::string& n : names) {
        Channel ch;
        ch.name = std::move(n);
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

// Copies the views into owned strings so that a failed comparison can be made against, and printed
// with, plain string lists. The views are read here, so whatever they point into must still be
// alive at the call.
std::vector<std::string> strings(const std::vector<std::string_view>& views) {
    return {views.begin(), views.end()};
}

TEST(GlossaryNames, UnionOfChannelsAndDescribedNamesInByteOrder) {
    // "rpm" is in two channels and in the glossary but must be listed once. "absent_channel" and
    // "Zed" have no channel and are listed all the same.
    const Dataset ds = recording_named({"rpm", "gps_speed_kmh", "Brake", "rpm", "éclairage"});
    const Glossary g = {{"rpm", "Engine speed"}, {"absent_channel", "kept"}, {"Zed", "z"}};
    // Byte order puts capitals before small letters, so "Zed" comes before "absent_channel", and
    // "éclairage" comes last because its first UTF-8 byte is above the ASCII range.
    EXPECT_EQ(strings(glossary_names(&ds, g)),
              (std::vector<std::string>{"Brake", "Zed", "absent_channel", "gps_speed_kmh", "rpm", "éclairage"}));
    // Without a recording only the described names.
    EXPECT_EQ(strings(glossary_names(nullptr, g)), (std::vector<std::string>{"Zed", "absent_channel", "rpm"}));
    EXPECT_TRUE(glossary_names(nullptr, {}).empty());
}

TEST(GlossaryNames, SearchIsACaseFreeSubstringOfTheTrimmedText) {
    const std::vector<std::string_view> names = {"ENGINE_Temp", "fus_speed_kmh", "gps_lat", "gps_speed_kmh",
                                                 "Vitesse_Été"};
    struct Case {
        const char* search;
        std::vector<std::string> listed;
    };
    // Blanks are cut from the ends of the search only: "speed " finds both speeds, while the space
    // inside "spe ed" is kept and matches nothing. A search that is blank after trimming lists
    // every name. "ÉTÉ" finding "Vitesse_Été" needs case folding that goes beyond ASCII.
    const Case cases[] = {
        {"SPEED", {"fus_speed_kmh", "gps_speed_kmh"}},
        {"  speed\t", {"fus_speed_kmh", "gps_speed_kmh"}},
        {"   ", {"ENGINE_Temp", "fus_speed_kmh", "gps_lat", "gps_speed_kmh", "Vitesse_Été"}},
        {"", {"ENGINE_Temp", "fus_speed_kmh", "gps_lat", "gps_speed_kmh", "Vitesse_Été"}},
        {"engine_t", {"ENGINE_Temp"}},
        {"ÉTÉ", {"Vitesse_Été"}},
        {"_s", {"fus_speed_kmh", "gps_speed_kmh"}},
        {"speed ", {"fus_speed_kmh", "gps_speed_kmh"}},
        {"spe ed", {}},
        {"nothing", {}},
    };
    // The same output vector serves all the cases and starts with a wrong entry, so a filter that
    // appended instead of replacing would fail at the first case.
    std::vector<std::string_view> out = {"stale"};
    for (const Case& c : cases) {
        filter_glossary_names(names, c.search, out);
        EXPECT_EQ(strings(out), c.listed) << '"' << c.search << '"';
    }
}

TEST(GlossaryEdits, BlankTextRemovesTheNameOtherTextIsKeptAsTyped) {
    struct Case {
        const char* text;
        std::optional<std::string> stored;
    };
    // Trimming only decides whether the text is blank. The stored text keeps its outer spaces, as
    // "  Vitesse GPS " shows.
    const Case cases[] = {
        {"  Vitesse GPS ", "  Vitesse GPS "},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\t\n", std::nullopt},
        {"\u00a0\u2003", std::nullopt},  // no-break and em spaces are blank too
        {".", "."},
    };
    for (const Case& c : cases) {
        // Each case starts from a described name, so a blank text has something to remove. The
        // second entry shows that the edit touches no other name.
        Glossary g = {{"gps_speed_kmh", "old"}, {"other", "stays"}};
        set_glossary_description(g, "gps_speed_kmh", c.text);
        const auto it = g.find("gps_speed_kmh");
        EXPECT_EQ(it == g.end() ? std::nullopt : std::optional<std::string>(it->second), c.stored) << c.text;
        EXPECT_EQ(g.at("other"), "stays");
    }
    // Clearing a name the glossary does not hold changes nothing.
    Glossary g = {{"a", "x"}};
    // An edit that first created the entry, as the map's operator[] does, would leave an empty "b"
    // behind.
    set_glossary_description(g, "b", " ");
    EXPECT_EQ(g, (Glossary{{"a", "x"}}));
}

// Gives each test a folder of its own, emptied before and removed after, and helpers to write and
// read raw bytes. The folder is named after the running test, so two tests of this fixture never
// meet in the same one.
class GlossaryFile : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() /
                   (std::string("vorn_glossary_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        // A run that was cut short may have left files here, and one test counts the folder's
        // entries.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        // Puts language 0 back, so no later test in the process depends on what ran here.
        set_language(0);
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be read at once. Binary mode keeps line ends as given.
    void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
    std::string read(const fs::path& p) { return read_file_text(p).value(); }
};

TEST_F(GlossaryFile, ExportWritesThePairsByNameAndAnEmptyArrayWhenEmpty) {
    const fs::path p = dir / "glossaire.json";
    ASSERT_TRUE(export_glossary_file(p, {}));
    EXPECT_EQ(read(p), "[]");
    // The entries are given out of order on purpose: the file must list Brake, abs, rpm. The
    // quotes must be escaped, the accent stays plain UTF-8, and "abs" is written although its
    // description is empty.
    const Glossary g = {{"rpm", "Régime"}, {"Brake", "Pression \"frein\""}, {"abs", ""}};
    ASSERT_TRUE(export_glossary_file(p, g));
    EXPECT_EQ(read(p),
              "[\n"
              "  {\n    \"channel\": \"Brake\",\n    \"description\": \"Pression \\\"frein\\\"\"\n  },\n"
              "  {\n    \"channel\": \"abs\",\n    \"description\": \"\"\n  },\n"
              "  {\n    \"channel\": \"rpm\",\n    \"description\": \"Régime\"\n  }\n"
              "]");
    // What was exported reads back the same.
    Result<std::vector<GlossaryEntry>> back = read_glossary_file(p);
    ASSERT_TRUE(back);
    Glossary again;
    // Applying entries stores an empty description, unlike set_glossary_description, which removes
    // the name. Without that difference "abs" would be lost on the way back.
    apply_glossary_entries(again, *back);
    EXPECT_EQ(again, g);
}

// A disk that fills up half-way through the write: the file being replaced
// keeps its old content instead of a truncated new one.
TEST_F(GlossaryFile, AFailedExportSaysWhyAndLeavesTheOldFileWhole) {
    const fs::path p = dir / "glossaire.json";
    const std::string old = "[{\"channel\": \"kept\", \"description\": \"old\"}]";
    write(p, old);
    Glossary big;
    // 2000 descriptions of 100 characters make over 200,000 bytes, well past the 64 KiB limit set
    // below, so the write must fail part-way.
    for (int i = 0; i < 2000; ++i) big["channel_" + std::to_string(i)] = std::string(100, 'x');

    // Writes past 64 KiB fail with EFBIG (the signal that would end the process is ignored).
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered. A process may raise that one again up to its hard limit
    // without special rights, which the restore after the export relies on.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Result<void> r = export_glossary_file(p, big);
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The limit and the signal handler are put back before any check, because a failing ASSERT
    // leaves the test at once and later tests would inherit both.
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r);
    // The message is built in both languages whichever one is active. It carries the file's name
    // and the system's own reason.
    EXPECT_NE(r.error().fr.find("Export du glossaire impossible"), std::string::npos) << r.error().fr;
    EXPECT_NE(r.error().en.find("glossaire.json"), std::string::npos) << r.error().en;
    EXPECT_NE(r.error().en.find("File too large"), std::string::npos) << r.error().en;
    EXPECT_EQ(read(p), old);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(GlossaryFile, AFailedExportIntoAMissingFolderNamesIt) {
    // The parent folder does not exist and the export does not create it, so opening the file for
    // writing is what fails.
    Result<void> r = export_glossary_file(dir / "missing" / "g.json", {{"a", "b"}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().en.find("g.json"), std::string::npos) << r.error().en;
    EXPECT_NE(r.error().en.find("No such file"), std::string::npos) << r.error().en;
}

TEST_F(GlossaryFile, ImportAppliesEntriesInFileOrderTheLastOfANameWinning) {
    const fs::path p = dir / "in.json";
    // Covers three rules at once: a name given twice, a description with outer spaces that must
    // survive, and an empty description for a name that already had text.
    write(p, R"([{"channel": "rpm", "description": "first"},
                 {"channel": "new", "description": "  padded  "},
                 {"channel": "rpm", "description": "second"},
                 {"channel": "emptied", "description": ""}])");
    Result<std::vector<GlossaryEntry>> entries = read_glossary_file(p);
    ASSERT_TRUE(entries);
    Glossary g = {{"rpm", "mine"}, {"untouched", "stays"}, {"emptied", "had text"}};
    apply_glossary_entries(g, *entries);
    // "rpm" goes from "mine" through "first" to "second". "emptied" stays in the glossary with an
    // empty text, and a name the file does not mention keeps its own.
    EXPECT_EQ(g, (Glossary{{"emptied", ""}, {"new", "  padded  "}, {"rpm", "second"}, {"untouched", "stays"}}));
}

TEST_F(GlossaryFile, AnUnreadableOrMalformedFileGivesNoEntryAndSaysWhy) {
    struct Case {
        const char* what;
        std::optional<std::string> content;  // none: no file at all
        const char* reason;                  // part of the English message
        std::uintmax_t grown_to = 0;         // the file made this large (sparse) when not 0
    };
    // The third case has a valid entry before the faulty one, and the whole read must still fail:
    // a partly read list never reaches the caller. The last case holds 100 << 20 bytes, that is
    // 100 MiB of zeros, and must be refused for its size, not with a parse error.
    const Case cases[] = {
        {"missing file", std::nullopt, "No such file"},
        {"not an array", R"({"channel": "a", "description": "b"})", "invalid type"},
        {"error after good entries", R"([{"channel": "a", "description": "b"}, {"channel": "c"}])",
         "missing field `description`"},
        {"truncated", R"([{"channel": "a", "description": "b"},)", "line 1"},
        {"invalid UTF-8", "[{\"channel\": \"\xff\", \"description\": \"b\"}]", "line 1"},
        {"empty file", "", "EOF"},
        {"far too large", "", "too large", std::uintmax_t{100} << 20},
    };
    for (const Case& c : cases) {
        const fs::path p = dir / "bad.json";
        // The cases share one path. Removing the previous file makes "no file" mean just that
        // wherever the case stands in the table, and removing a file that is not there is no
        // error.
        fs::remove(p);
        // An empty text is not the same as none: it creates a file of zero bytes, which has its
        // own expected reason.
        if (c.content) write(p, *c.content);
        if (c.grown_to) fs::resize_file(p, c.grown_to);
        Result<std::vector<GlossaryEntry>> r = read_glossary_file(p);
        ASSERT_FALSE(r) << c.what;
        EXPECT_NE(r.error().en.find("bad.json"), std::string::npos) << c.what << ": " << r.error().en;
        EXPECT_NE(r.error().en.find(c.reason), std::string::npos) << c.what << ": " << r.error().en;
        EXPECT_NE(r.error().fr.find("glossaire"), std::string::npos) << c.what << ": " << r.error().fr;
    }
}

} // namespace
} // namespace vorn
