#include "core/import/importer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "support/testdata.h"
#include "support/zip_builder.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

struct English {
    English() { set_language(1); }
    ~English() { set_language(0); }
};

TEST(Importer, Extensions) {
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
        EXPECT_EQ(import_format_for_path(c.path, ImportScope::RecordingsAndVideos), c.with_videos) << c.path;
    }
    EXPECT_STREQ(import_format_name(ImportFormat::MatZip), "mat-zip");
    EXPECT_STREQ(import_format_name(ImportFormat::LoggerCsv), "csv");
}

class TempDir {
public:
    TempDir() {
        static int n = 0;
        dir_ = fs::temp_directory_path() / ("vorn_import_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::create_directories(dir_);
    }
    ~TempDir() { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }

private:
    fs::path dir_;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Importer, ReadersAreReachedThroughTheEntry) {
    TempDir dir;
    const std::string csv = "time,a\n2024-05-01 10:00:00,1\n";
    for (const char* name : {"log", "log.csv", "log.txt", "log.vbo"}) {
        auto ds = load_recording(dir.write(name, csv));
        ASSERT_TRUE(ds) << name;
        EXPECT_EQ(ds->channels[0].name, "a");
    }
    const std::string mat = slurp(test::fixture("mat/octave_v7.mat"));
    auto m = load_file(dir.write("export.MAT", mat));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->format, ImportFormat::Mat);
    EXPECT_EQ(m->dataset.channels.size(), 4u);

    auto z = load_file(dir.write("export.zip", test::build_zip({{"export.mat", mat}})));
    ASSERT_TRUE(z) << z.error().en;
    EXPECT_EQ(z->format, ImportFormat::MatZip);
    EXPECT_EQ(z->dataset.channels.size(), 4u);
}

// Until its reader lands, a format's files get a clear message (the cases
// retire themselves as readers are plugged into the table).
TEST(Importer, NotYetSupportedFormatsSaySo) {
    English en;
    TempDir dir;
    struct Case { const char* name; ImportFormat format; const char* message; } cases[] = {
        {"run.ld", ImportFormat::MotecLd, "MoTeC .ld files are not supported yet."},
        {"run.pds", ImportFormat::Pds, "Pi PDS files are not supported yet."},
        {"run.ztx", ImportFormat::WintaxRun, "WinTAX files are not supported yet."},
        {"track.qvr", ImportFormat::Qvr, "QVR files are not supported yet."},
        {"clip.mp4", ImportFormat::GoPro, "GoPro files are not supported yet."},
        {"log.vbo", ImportFormat::Vbox, "VBOX files are not supported yet."},
    };
    for (const Case& c : cases) {
        if (import_reader_available(c.format)) continue;
        auto r = load_file(dir.write(c.name, "x"), ImportScope::RecordingsAndVideos);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().en, c.message);
        set_language(0);
        EXPECT_NE(r.error().text().find("ne sont pas encore pris en charge."), std::string::npos);
        set_language(1);
    }
    EXPECT_TRUE(import_reader_available(ImportFormat::LoggerCsv));
    EXPECT_TRUE(import_reader_available(ImportFormat::Mat));
    EXPECT_TRUE(import_reader_available(ImportFormat::MatZip));
}

TEST(Importer, ZipRoutesByContent) {
    English en;
    TempDir dir;
    const std::string mat = slurp(test::fixture("mat/octave_v7.mat"));
    // A WinTAX run wins over a ".mat" member in the same archive.
    auto both = test::build_zip({{"export.mat", mat}, {"Run1/runlapheader.XML", "<x/>"}});
    EXPECT_TRUE(zip_has_wintax_entry(both));
    EXPECT_FALSE(zip_has_wintax_entry(test::build_zip({{"export.mat", mat}})));
    EXPECT_FALSE(zip_has_wintax_entry(std::vector<std::uint8_t>(5, 0)));
    if (!import_reader_available(ImportFormat::WintaxZip)) {
        EXPECT_EQ(load_recording(dir.write("both.zip", both)).error().en, "WinTAX files are not supported yet.");
    }
    EXPECT_EQ(load_recording("/nonexistent/archive.zip").error().en, "Cannot open file: No such file or directory");
}

} // namespace
} // namespace vorn
