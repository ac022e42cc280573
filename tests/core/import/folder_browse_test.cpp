/*
 * Fills a scratch folder and checks which entries list_browse_rows returns, in what order, and
 * what each row carries. Two further tests call the name rule and the date text directly, with no
 * folder involved. The folder tests mostly go through names(), which keeps the order of the rows,
 * so one comparison covers both selection and sorting.
 */
#include "core/import/folder_browse.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vorn {
namespace {

namespace fs = std::filesystem;

class FolderBrowse : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fmt::format("vorn_browse_{}_{}", ::getpid(),
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left, since a stray
        // file would show up as an extra row.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void put(const std::string& name, const std::string& data = "x") {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << data;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const BrowseRow& r : list_browse_rows(dir_)) out.push_back(r.name);
        return out;
    }
    fs::path dir_;
};

TEST_F(FolderBrowse, ListsRecordingsAndRunFoldersByNameIgnoringCase) {
    put("B.csv", "t,v\n0,1\n");
    put("a.ld");
    put("notes.txt");
    put("c.QVR");
    put("noext");
    put("Run12/RunLapHeader.xml", "<Run/>");
    put("plain/inside.csv");      // a folder without the run header is not entered
    put("export.zip/member.bin");  // a folder named like a recording is listed
    // Plain byte order would put "B.csv" (0x42) before "a.ld" (0x61), so this order shows that
    // case is ignored.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.ld", "B.csv", "c.QVR", "export.zip", "Run12"}));

    const std::vector<BrowseRow> rows = list_browse_rows(dir_);
    EXPECT_EQ(rows[0].path, dir_ / "a.ld");
    EXPECT_EQ(rows[1].meta.format, "CSV") << "each row carries the file's metadata";
}

TEST_F(FolderBrowse, NamesEqualOnceLowerCasedKeepTheFolderOrder) {
    put("Run.csv");
    put("run.csv");
    put("ÉTÉ.csv");
    put("été.csv");
    // The iteration order of a directory is unspecified, so it is read here instead of assumed.
    std::vector<std::string> listed;  // the folder's own order
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) listed.push_back(e.path().filename().string());
    // "run" sorts before "été" ('r' < 0xC3); within each pair the folder's order stays.
    std::vector<std::string> expected;
    // The outer loop fixes the order of the pairs, the inner one takes each pair in folder order.
    // A folder giving été, run, ÉTÉ, Run expects run, Run, été, ÉTÉ. The accented pair also
    // requires lower-casing beyond ASCII.
    for (const std::vector<std::string>& pair : {std::vector<std::string>{"Run.csv", "run.csv"},
                                                 std::vector<std::string>{"ÉTÉ.csv", "été.csv"}})
        for (const std::string& n : listed)
            if (n == pair[0] || n == pair[1]) expected.push_back(n);
    EXPECT_EQ(names(), expected);
}

TEST_F(FolderBrowse, UnreadableFolderAndNamesThatAreNotUtf8) {
    // A folder that cannot be read gives an empty list, not an exception.
    EXPECT_TRUE(list_browse_rows(dir_ / "missing").empty());
    // The byte 0xFF never occurs in valid UTF-8. The row's path must keep the raw bytes so that
    // the file can still be reached.
    put("\xff\xfe.csv");
    const std::vector<BrowseRow> rows = list_browse_rows(dir_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "") << "listed, without a name to show";
    EXPECT_EQ(rows[0].path.filename().string(), "\xff\xfe.csv");
}

TEST(BrowsableEntry, ExtensionRule) {
    struct Case {
        const char* name;
        bool listed;
    };
    // Only the last extension counts, in either case, so "a.csv.bak" is out. A name that is
    // nothing but ".csv" has no extension.
    const Case cases[] = {{"a.csv", true}, {"a.PDS", true}, {"a.Mat", true},  {"a.zip", true},  {"a.ztx", true},
                          {"a.qvr", true}, {"a.LD", true},  {"a.ldx", false}, {"a.txt", false}, {"csv", false},
                          {".csv", false}, {"a.csv.bak", false}, {"run.vbo", true}, {"RUN.VBO", true}};
    for (const Case& c : cases) EXPECT_EQ(is_browsable_entry(c.name, false), c.listed) << c.name;
}

// The date column in one form, year first, whatever form the format writes.
TEST(BrowseDateText, DayFirstDatesTurnYearFirstOthersStay) {
    struct Case {
        const char* date;
        const char* shown;
    };
    // Only a valid day/month/four-digit-year date is turned round, with padding: 1/8/2025 becomes
    // 2025-08-01. In 01/13/2025 the 13 is read as the month, so the text stays as it is.
    const Case cases[] = {
        {"01/08/2025 14:00:12", "2025-08-01 14:00:12"},
        {"1/8/2025", "2025-08-01"},
        {"2025-08-01 12:00:12 UTC", "2025-08-01 12:00:12 UTC"},
        {"2024-03-23 14:05", "2024-03-23 14:05"},
        {"32/01/2025 10:00", "32/01/2025 10:00"},  // no such day: left as written
        {"01/13/2025", "01/13/2025"},
        {"01/08/25 14:00", "01/08/25 14:00"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(browse_date_text(c.date), c.shown) << c.date;
}

} // namespace
} // namespace vorn
