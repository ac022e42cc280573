/*
 * Builds small recordings of several formats and checks what detect_file_meta reports for each.
 * The fixture gives each test its own scratch folder, write() puts a file there and returns its
 * path, and meta() builds the expected value for a whole-struct comparison. Some checks compare a
 * single field when only that one is in question. Binary headers are laid down byte by byte at
 * fixed offsets, while the dated QVR files come from the real writer, so reader and writer are
 * checked against each other. The last test repeats the VBO date check on complete logs from the
 * test data.
 */
#include "core/import/file_meta.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/qvr/qvr_writer.h"
#include "support/testdata.h"
#include "support/zip_builder.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class FileMetaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes that run at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               fmt::format("vorn_meta_{}_{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Returning the path lets a call sit directly inside detect_file_meta(...). Writing the same
    // name again replaces the content, which the WinTAX test uses to change one file at a time.
    fs::path write(const std::string& name, const std::string& data) {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        // Binary mode keeps \r\n and zero bytes as given. The temporary stream closes at the end
        // of this statement, so the data is on disk before the path is returned.
        std::ofstream(p, std::ios::binary) << data;
        return p;
    }
    fs::path dir_;
};

// The arguments follow the member order of FileMeta, since the return is a braced initialisation:
// a reordered member would silently swap texts here.
FileMeta meta(std::string format, std::string driver = "", std::string run = "", std::string track = "",
              std::string car = "", std::string date = "") {
    return {std::move(format), std::move(driver), std::move(run), std::move(track), std::move(car), std::move(date), std::nullopt};
}

// An empty run leaves out the whole Run pair, not just its value. The line break between the
// elements and the spaces around the number are there to be skipped: "12" must still come out as
// "Run 12".
std::string header_xml(const std::string& run) {
    return "<Run>" + (run.empty() ? std::string() : "<Name>Run</Name>\n   <Data> " + run + " </Data>") +
           "<Name>LapDate</Name><Data>2024-03-23 14:05</Data></Run>";
}

TEST_F(FileMetaTest, WintaxFolderAndZip) {
    EXPECT_EQ(detect_file_meta(dir_), FileMeta{});  // no run file: nothing
    // A session file alone does not make a WinTAX run; the result stays empty until
    // RunLapHeader.xml exists.
    write("Session.xml", "<Session><Name>Qualifying</Name><Track>Monza</Track></Session>");
    EXPECT_EQ(detect_file_meta(dir_), FileMeta{});
    write("RunLapHeader.xml", header_xml("12"));
    write("Car.xml", "<Car><Name>F3-07</Name><DriverName>A. Driver</DriverName></Car>");
    EXPECT_EQ(detect_file_meta(dir_), meta("WinTAX", "A. Driver", "Run 12 \u2014 Qualifying", "Monza", "F3-07", "2024-03-23 14:05"));
    // The run text joins two sources, and these steps remove one at a time: without a session name
    // only "Run 12" is left, without a run number only "Qualifying".
    write("Session.xml", "<Session><Track>Monza</Track></Session>");
    EXPECT_EQ(detect_file_meta(dir_).run, "Run 12");
    write("RunLapHeader.xml", header_xml(""));
    write("Session.xml", "<Session><Name>Qualifying</Name></Session>");
    EXPECT_EQ(detect_file_meta(dir_).run, "Qualifying");
    // Another element between the key and its value: no value.
    write("RunLapHeader.xml", "<Name>Run</Name><X/><Data>7</Data>");
    // Session.xml is still the one written above, so the text falls back to its name and the 7 is
    // not picked up.
    EXPECT_EQ(detect_file_meta(dir_).run, "Qualifying");

    // Member names vary in case, use both separators, and two of them count as car files. The
    // expected car is "Old", from the earlier member.
    const auto zip = test::build_zip({{"R/RUNLAPHEADER.XML", header_xml("3")},
                                      {"R\\old_car.xml", "<Name>Old</Name>"},
                                      {"R/Car.xml", "<Name>New</Name>"}});
    const fs::path z = write("run.zip", std::string(zip.begin(), zip.end()));
    EXPECT_EQ(detect_file_meta(z), meta("WinTAX", "", "Run 3", "", "Old", "2024-03-23 14:05"));
}

TEST_F(FileMetaTest, ByExtension) {
    const auto plain = test::build_zip({{"data.mat", "x"}});
    struct Case {
        std::string name, data;
        FileMeta expected;
    };
    // A zip without a run header, or one that is no zip at all, counts as Pi Toolbox. The .ld case
    // is only 483 bytes long and gets the plain "LD" instead of "MoTeC". A CSV takes its date from
    // the first data row, cut to the minute (14:05:12.250 gives 14:05); a numeric time or a lone
    // header row gives none.
    const Case cases[] = {
        {"a.zip", std::string(plain.begin(), plain.end()), meta("Pi Toolbox")},
        {"bad.zip", "not a zip", meta("Pi Toolbox")},
        {"x.ZTX", "", meta("WinTAX")},
        {"x.mat", "", meta("Pi Toolbox")},
        {"x.qvr", "", meta("QVR")},
        {"notes.txt", "hello", meta("TXT")},
        {"noext", "hello", FileMeta{}},
        {"short.ld", std::string("\x40\0\0\0", 4) + std::string(479, '\0'), meta("LD")},
        {"log.csv", "t,a\n2024-03-23 14:05:12.250,1\n", meta("CSV", "", "", "", "", "2024-03-23 14:05")},
        {"day.csv", "t,a\r\n2024-03-23\r\n", meta("CSV", "", "", "", "", "2024-03-23")},
        {"num.csv", "t,a\n12.5,1\n", meta("CSV")},
        {"one.csv", "t,a", meta("CSV")},
    };
    for (const Case& c : cases) EXPECT_EQ(detect_file_meta(write(c.name, c.data)), c.expected) << c.name;
    // A zip that cannot be opened is named after its extension, unlike bad.zip above, which opens
    // but holds no archive.
    EXPECT_EQ(detect_file_meta(dir_ / "missing.zip"), meta("ZIP"));
    EXPECT_EQ(detect_file_meta(dir_ / "missing.csv"), meta("CSV"));
}

TEST_F(FileMetaTest, MotecAndPdsHeaders) {
    std::string ld(1600 + 104 + 64, '\0');  // header, the first channel record, its data
    ld[0] = 0x40;
    // Copies the text without a terminator; the zero fill of the buffer ends each field.
    auto put = [&](std::size_t at, const std::string& s) { std::memcpy(&ld[at], s.data(), s.size()); };
    // Offsets are little-endian: 0x40 + 0x06 * 256 = 1600, and below 0xA8 + 0x06 * 256 = 1704,
    // which is 1600 plus the 104-byte record.
    put(8, std::string("\x40\x06\0\0", 4));   // first record at 1600
    put(12, std::string("\xA8\x06\0\0", 4));  // data at 1704
    put(94, "23/11/2005");
    put(126, "09:53:00");
    put(158, " Driver ");
    put(222, "Car");
    put(350, "Track");
    put(1508, "Session 2");
    EXPECT_EQ(detect_file_meta(write("a.LD", ld)), meta("MoTeC", "Driver", "Session 2", "Track", "Car", "23/11/2005 09:53:00"));
    // The cut at 1500 falls before the session text at 1508.
    EXPECT_EQ(detect_file_meta(write("b.ld", ld.substr(0, 1500))).run, "");
    // A log cut in its data still opens; one the reader refuses says so and
    // shows nothing that would suggest it opens.
    EXPECT_EQ(detect_file_meta(write("c.ld", ld.substr(0, 1710))).driver, "Driver");
    // The first file ends at 1650, inside the channel record that spans 1600 to 1704; the second
    // points its first record at 16, inside the header.
    for (const std::string& refused : {ld.substr(0, 1650), std::string(ld).replace(8, 4, std::string("\x10\0\0\0", 4))}) {
        const FileMeta m = detect_file_meta(write("d.ld", refused));
        EXPECT_EQ(m.format, "MoTeC");
        ASSERT_TRUE(m.fault);
        EXPECT_EQ(m.driver, "");
        EXPECT_EQ(m.date, "");
    }

    // Writes six 16-bit little-endian words from offset 24: year, month, a zero, day 23, hour,
    // minute 5. For 2024 (0x07E8), byte 24 is 0xE8 and byte 25 is 0x07.
    auto pds = [](unsigned year, unsigned month, unsigned hour) {
        std::string p(64, '\0');
        const unsigned v[] = {year, month, 0, 23, hour, 5};
        for (int i = 0; i < 6; ++i) {
            p[24 + 2 * i] = char(v[i] & 0xFF);
            p[25 + 2 * i] = char(v[i] >> 8);
        }
        return p;
    };
    EXPECT_EQ(detect_file_meta(write("a.pds", pds(2024, 3, 14))), meta("Cosworth PDS", "", "", "", "", "2024-03-23 14:05"));
    // An hour of 25 is shown as stored, whereas the year 1999 or month 13 below drops the whole
    // date.
    EXPECT_EQ(detect_file_meta(write("b.pds", pds(2024, 3, 25))).date, "2024-03-23 25:05");
    EXPECT_EQ(detect_file_meta(write("c.pds", pds(1999, 3, 14))).date, "");
    EXPECT_EQ(detect_file_meta(write("d.pds", pds(2024, 13, 14))).date, "");
}

// A VBOX log names its creation on its first line; a QVR file keeps the
// recording's UTC start. Both give the browser's date column.
TEST_F(FileMetaTest, VboxAndQvrDates) {
    // The word or sign between date and time is dropped and the day-first order is kept. The
    // binary case passes its length, 16 characters plus 3 bytes, because the zero byte would
    // otherwise end the string early.
    const struct {
        const char* name;
        std::string data;
        const char* date;
    } vbox[] = {
        {"a.vbo", "File created on 31/07/2006 at 09:55:20\r\n[header]\r\nsatellites\r\n", "31/07/2006 09:55:20"},
        {"b.VBO", "File created on 01/08/2025 @ 14:43:32\n\n[header]\n", "01/08/2025 14:43:32"},
        {"date_only.vbo", "File created on 01/08/2025\n[header]\n", "01/08/2025"},
        {"no_line.vbo", "[header]\nsatellites\n", ""},
        {"other.vbo", "File created on a Monday\n", ""},
        {"empty.vbo", "", ""},
        {"binary.vbo", std::string("File created on \xff\0\x01", 19), ""},
    };
    for (const auto& c : vbox) EXPECT_EQ(detect_file_meta(write(c.name, c.data)), meta("VBO", "", "", "", "", c.date)) << c.name;
    EXPECT_EQ(detect_file_meta(dir_ / "missing.vbo"), meta("VBO"));

    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(Channel{});
    ds.channels.back().name = "v";
    ds.channels.back().values = {1, 2, 3};
    ds.start_utc = 1710072000.75;  // 2024-03-10 12:00:00.75 UTC
    const fs::path dated = dir_ / "dated.qvr";
    ASSERT_TRUE(write_qvr_file(dated.string(), ds, LapConfig{}, {}, std::nullopt));
    // The .75 s is dropped, not rounded up to 12:00:01.
    EXPECT_EQ(detect_file_meta(dated), meta("QVR", "", "", "", "", "2024-03-10 12:00:00 UTC"));
    ds.start_utc.reset();
    const fs::path undated = dir_ / "undated.qvr";
    ASSERT_TRUE(write_qvr_file(undated.string(), ds, LapConfig{}, {}, std::nullopt));
    EXPECT_EQ(detect_file_meta(undated), meta("QVR"));
    // A file cut inside its metadata reads as a QVR without a date.
    std::ifstream in(dated, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(detect_file_meta(write("cut.qvr", bytes.substr(0, 20))), meta("QVR"));
}

TEST_F(FileMetaTest, RealVboxLogsCarryTheirCreationDate) {
    const struct {
        const char* file;
        const char* date;
    } logs[] = {{"vbo/RoadAmerica_Run04.vbo", "01/08/2025 14:43:32"}, {"vbo/basic.vbo", "31/07/2006 09:55:20"}};
    for (const auto& l : logs) {
        const fs::path p = test::testdata(l.file);
        VORN_REQUIRE_TESTDATA(p);
        EXPECT_EQ(detect_file_meta(p).date, l.date) << l.file;
    }
}

} // namespace
} // namespace vorn
