/*
 * Checks how a path is turned into a reader and then into a recording. The first two tests work on
 * names alone: the extension taken from a path, then the format chosen from it under the narrow
 * and the wide scope. The others write files into a temporary folder and open them by path, so the
 * choice of reader and the reading itself are tested together. That folder object must outlive the
 * loads, since its destructor deletes the files.
 */
#include "core/import/importer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "support/ld_builder.h"
#include "support/pds_builder.h"
#include "support/testdata.h"
#include "support/wintax_builder.h"
#include "support/zip_builder.h"
#include "support/language.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using test::English;

TEST(Importer, Extensions) {
    // Only the last dot of the last path component counts, so the one in "/a/b.c/log" is ignored,
    // and so is the leading dot of ".hidden". A slash at the end is dropped first, which gives
    // "zip" for "x/y.Zip/". Lower-casing touches ASCII letters only: the accented capital keeps
    // its bytes \xC3\x89 while the T after it becomes t. An extension that is not valid UTF-8
    // reads as none.
    struct Case { const char* path; const char* ext; } cases[] = {
        {"run.LD", "ld"}, {"/a/b.c/log", ""}, {"dir/.hidden", ""}, {"dir/.hidden.mat", "mat"},
        {"data.tar.ZTX", "ztx"}, {"trail.", ""}, {"x/y.Zip/", "zip"}, {"caf\xC3\xA9.\xC3\x89T", "\xC3\x89t"},
        {"bad.\xFF", ""}, {"..", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(import_extension(c.path), c.ext) << c.path;
}

// The open-file table, then the video files reached only with the wider scope.
TEST(Importer, RoutingTable) {
    struct Case { const char* path; ImportFormat recordings; ImportFormat with_videos; } cases[] = {
        {"run.ld", ImportFormat::MotecLd, ImportFormat::MotecLd},
        {"run.LD", ImportFormat::MotecLd, ImportFormat::MotecLd},
        {"a.pds", ImportFormat::Pds, ImportFormat::Pds},
        {"a.Mat", ImportFormat::Mat, ImportFormat::Mat},
        {"data.tar.ZTX", ImportFormat::WintaxRun, ImportFormat::WintaxRun},
        {"a.zip", ImportFormat::MatZip, ImportFormat::MatZip},
        {"track.qvr", ImportFormat::Qvr, ImportFormat::Qvr},
        {"log", ImportFormat::LoggerCsv, ImportFormat::LoggerCsv},
        {"log.csv", ImportFormat::LoggerCsv, ImportFormat::LoggerCsv},
        {"log.txt", ImportFormat::LoggerCsv, ImportFormat::LoggerCsv},
        {"log.vbo", ImportFormat::LoggerCsv, ImportFormat::Vbox},
        {"clip.MP4", ImportFormat::LoggerCsv, ImportFormat::GoPro},
        {"clip.360", ImportFormat::LoggerCsv, ImportFormat::GoPro},
        {"clip.lrv", ImportFormat::LoggerCsv, ImportFormat::GoPro},
        {"run.qvr.bak", ImportFormat::LoggerCsv, ImportFormat::LoggerCsv},
        {"caf\xC3\xA9.m\xC3\xA0t", ImportFormat::LoggerCsv, ImportFormat::LoggerCsv},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(import_format_for_path(c.path), c.recordings) << c.path;
        // The call above relies on the default scope, which leaves videos out: "clip.MP4" gives
        // LoggerCsv there and GoPro here. A new default would break the first expected column.
        EXPECT_EQ(import_format_for_path(c.path, ImportScope::RecordingsAndVideos), c.with_videos) << c.path;
    }
    EXPECT_STREQ(import_format_name(ImportFormat::MatZip), "mat-zip");
    EXPECT_STREQ(import_format_name(ImportFormat::LoggerCsv), "csv");
}

class ImportTempDir {
public:
    // The process id keeps test processes that run side by side apart, and the static counter does
    // the same for several folders within one process.
    ImportTempDir() {
        static int n = 0;
        dir_ = fs::temp_directory_path() / ("vorn_import_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::create_directories(dir_);
    }
    ~ImportTempDir() { fs::remove_all(dir_); }
    // The name may hold folders, as "Run7/Lap_1/cableData.ztx" does, so the parents are created
    // first. The stream is a temporary that closes at the end of its statement, so the file is
    // complete before its path reaches a reader.
    std::string write(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }

private:
    fs::path dir_;
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names no reader claims, and ".vbo" outside the video scope, go to the CSV reader.
TEST(Importer, OtherNamesGoToTheCsvReader) {
    ImportTempDir dir;
    // The first column becomes the clock, so channel 0 is "a" and not "time".
    const std::string csv = "time,a\n2024-05-01 10:00:00,1\n";
    for (const char* name : {"log", "log.csv", "log.txt", "log.vbo"}) {
        auto ds = load_recording(dir.write(name, csv));
        ASSERT_TRUE(ds) << name;
        EXPECT_EQ(ds->channels[0].name, "a");
    }
}

// Every recording format, opened as the program opens it: by path, through
// the entry, each to its own reader.
TEST(Importer, EveryFormatOpensThroughTheEntry) {
    English en;
    ImportTempDir dir;
    test::ld::LdFile ld;
    ld.channels = {test::ld::ld_channel("Engine Speed", {6000, 6100, 6200}, 20)};
    test::pds::PdsFile pds;
    pds.names = {{"Throttle", "", 2}};
    pds.blocks = {{0, 0, 100000, {10, 20, 30, 40}}};
    const std::string mat = slurp(test::fixture("mat/octave_v7.mat"));
    const std::string header = test::wintax::lap_header({{"Lap_1", 10, 0, 200}});
    const std::string seg = test::wintax::segment({{"Speed", 1000}});
    const std::string lone = test::wintax::as_text(test::build_zip(
        {{"index.seu", test::wintax::index_seu(0, 200)}, {"dltable.t04", test::wintax::dltable({"Speed"})},
         {"Speed.sar", test::wintax::sar(1000)}}));
    // The returned path is that of the header file. The cases below open the run by its folder,
    // which they get with parent_path.
    const std::string run_folder = dir.write("Run7/RunLapHeader.xml", header);
    dir.write("Run7/Lap_1/cableData.ztx", seg);
    // A WinTAX run wins over a ".mat" member in the same archive.
    const auto run_zip = test::build_zip({{"export.mat", mat}, {"Run1/runlapheader.XML", header},
                                          {"Run1/Lap_1/cableData.ztx", seg, 0}});
    EXPECT_TRUE(zip_has_wintax_entry(run_zip));

    struct Case {
        std::string path;
        ImportFormat format;
        std::string channel;  // the first channel
        std::size_t samples;
    };
    // The files are written while this table is built. The sample counts follow from the data
    // above: three values in the ld channel, four in the pds block, 1000 in each Speed segment.
    const Case cases[] = {
        {dir.write("run.LD", test::ld::build_ld(ld)), ImportFormat::MotecLd, "Engine Speed", 3},
        {dir.write("run.pds", test::pds::build_pds(pds)), ImportFormat::Pds, "Throttle", 4},
        {dir.write("lap.ztx", lone), ImportFormat::WintaxRun, "Speed", 1000},
        {fs::path(run_folder).parent_path().string(), ImportFormat::WintaxRun, "Speed", 1000},
        {dir.write("run.zip", run_zip), ImportFormat::WintaxZip, "Speed", 1000},
        {dir.write("export.MAT", mat), ImportFormat::Mat, "Speed", 200},
        {dir.write("export.zip", test::build_zip({{"export.mat", mat}})), ImportFormat::MatZip, "Speed", 200},
    };
    for (const Case& c : cases) {
        auto r = load_file(c.path);
        ASSERT_TRUE(r) << c.path << ": " << r.error().en;
        EXPECT_EQ(r->format, c.format) << c.path;
        ASSERT_FALSE(r->dataset.channels.empty()) << c.path;
        const Channel& first = r->dataset.channels[0];
        EXPECT_EQ(first.name, c.channel) << c.path;
        EXPECT_EQ(first.values.size(), c.samples) << c.path;
        // load_recording is the same door without the format.
        auto ds = load_recording(c.path);
        ASSERT_TRUE(ds) << c.path;
        // Vectors compare value by value and a NaN equals nothing, itself included, so this check
        // needs first channels without missing samples.
        EXPECT_EQ(ds->channels[0].values, first.values) << c.path;
    }
    // The extension alone picks the reader: one byte named ".ld" is refused with the MoTeC
    // message, although the file lies inside a WinTAX run.
    EXPECT_EQ(load_recording(dir.write("Run7/Lap_1/readme.ld", "x")).error().en,
              "Not a MoTeC .ld file (bad marker or pointers).");
    // A folder that holds no run says so rather than failing to open a file.
    EXPECT_EQ(load_recording(fs::path(run_folder).parent_path().string() + "/Lap_1").error().en,
              "No RunLapHeader.xml found: this is not a WinTAX run.");
    EXPECT_EQ(load_recording("/nonexistent/archive.zip").error().en, "Cannot open file: No such file or directory");
}

} // namespace
} // namespace vorn
