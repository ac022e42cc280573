// The GStreamer environment prepared at start-up and the video self-test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "core/io/atomic_file.h"
#include "core/video/video_gst.h"
#include "core/video_env.h"
#include "support/video_clips.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

// The folder counts only if it exists and is a directory. The steps go through no base folder,
// nothing inside it, a plain file under the right name, and at last the real folder.
TEST(GstEnvironment, PluginFolderBesideTheExecutable) {
    test::ScratchDir dir("vorn_gst_env");
    EXPECT_EQ(gst_plugins_dir_in(std::nullopt), std::nullopt);
    EXPECT_EQ(gst_plugins_dir_in(dir.path), std::nullopt);
    fs::create_directories(dir.path / "gstreamer");
    // The parent folder has to exist first, since a stream does not create it. The temporary
    // closes at the end of the statement, so the file is complete when it is checked.
    std::ofstream(dir.path / "gstreamer" / "plugins") << "a file, not a folder";
    EXPECT_EQ(gst_plugins_dir_in(dir.path), std::nullopt);
    // Needed before the next line: a directory cannot be created where a file of that name stands.
    fs::remove(dir.path / "gstreamer" / "plugins");
    fs::create_directories(dir.path / "gstreamer" / "plugins");
    EXPECT_EQ(gst_plugins_dir_in(dir.path), dir.path / "gstreamer" / "plugins");
}

// A change without a value stands for a variable to be removed, so that plug-in paths set by the
// user don't mix with the bundled ones. The comparison is of whole vectors, so the order counts
// too.
TEST(GstEnvironment, ChangesWithAndWithoutPluginsAndUserFolder) {
    const fs::path plugins = "/opt/vorn/gstreamer/plugins", data = "/home/a/.local/share/VornViewer";
    EXPECT_TRUE(gst_env_changes(std::nullopt, data).empty()) << "no plug-in folder: nothing touched";
    const std::vector<EnvChange> full{{"GST_PLUGIN_SYSTEM_PATH_1_0", plugins.string()},
                                      {"GST_PLUGIN_PATH_1_0", std::nullopt},
                                      {"GST_PLUGIN_PATH", std::nullopt},
                                      {"GST_REGISTRY_1_0", (data / "gstreamer-registry-x86_64.bin").string()},
                                      {"GST_REGISTRY_FORK", "no"}};
    EXPECT_EQ(gst_env_changes(plugins, data), full);
    // Without a per-user folder the registry is left to GStreamer's default.
    auto without = full;
    // Position 3 is the registry path, the one entry built from the per-user folder; inserting a
    // change before it in the list above moves it.
    without.erase(without.begin() + 3);
    EXPECT_EQ(gst_env_changes(plugins, std::nullopt), without);
}

// The label has 22 characters but 23 bytes, as the middle dot takes two in UTF-8. Padding to 26
// adds four spaces; counting bytes would add three and put the report's columns out of line.
TEST(GstEnvironment, LabelsPadToCharactersNotBytes) {
    EXPECT_EQ(pad_label("GStreamer · processeur", 26), "GStreamer · processeur    ");
    // A label wider than the column is left whole, not cut.
    EXPECT_EQ(pad_label("abc", 2), "abc");
}

// The clips are made once for the whole suite because encoding is slow. They are empty when ffmpeg
// could not make them, and each test then skips.
struct SelfTest : ::testing::Test {
    static inline std::unique_ptr<test::ScratchDir> dir;
    static inline std::optional<fs::path> h264, vp9;
    static void SetUpTestSuite() {
        dir = std::make_unique<test::ScratchDir>("vorn_selftest");
        h264 = test::make_h264_clip(dir->path / "clip.mp4", 320, 240, 2);
        // Readable as an MP4 file but in a codec the decoder refuses, which separates a refused
        // codec from a broken file.
        vp9 = test::make_clip(dir->path / "vp9.mp4", {"testsrc2=size=320x240:rate=25"},
                              {"-t", "2", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"});
    }
    static void TearDownTestSuite() { dir.reset(); }
    void SetUp() override {
        if (!h264 || !vp9) GTEST_SKIP() << "ffmpeg cannot make the clips";
    }

    // A final line end adds no empty line, so the count of eight is that of the printed lines.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // What the elements line says on this machine.
    static std::string elements_line() {
        // Asks the same question as the report does, so the expected text follows the plug-ins of
        // the machine running the test.
        const auto missing = video::missing_gst_elements(self_test_elements());
        if (missing.empty()) return "éléments : tous présents";
        std::string s = "éléments : absents : ";
        for (std::size_t i = 0; i < missing.size(); ++i) s += (i ? ", " : "") + missing[i];
        return s;
    }
};

// The processor's attempt must succeed. The two Direct3D lines are compared by label alone, since
// their outcome depends on the machine's graphics decoding.
TEST_F(SelfTest, ProcessorKindGivesThePicture) {
    const auto r = video_self_test_report(h264->string(), 299);
    EXPECT_EQ(r.status, 0) << r.text;
    const auto l = lines(r.text);
    ASSERT_EQ(l.size(), 8u) << r.text;
    // The version number is padded to four digits: 299 gives v0299, and 7 gives v0007 in the next
    // test.
    EXPECT_EQ(l[0], "VornViewer v0299 — essai GStreamer (x86_64)");
    EXPECT_EQ(l[1], "fichier  : " + h264->string());
    EXPECT_EQ(l[2], "greffons : ceux du GStreamer installé");
    EXPECT_EQ(l[3].rfind("version  : GStreamer 1.", 0), 0u) << l[3];
    EXPECT_EQ(l[4], elements_line());
    EXPECT_EQ(l[5].rfind("GStreamer · Direct3D 11    ", 0), 0u) << l[5];
    EXPECT_EQ(l[6].rfind("GStreamer · Direct3D 12    ", 0), 0u) << l[6];
    // The size and the position of 1 s are fixed, the elapsed time varies and is held to its two
    // decimals. Of the five spaces after the label, four are its padding and one the separator.
    EXPECT_TRUE(std::regex_match(l[7], std::regex("GStreamer · processeur     image 320×240 à 1\\.000 s, en [0-9]+\\.[0-9]{2} s")))
        << l[7];
    EXPECT_EQ(r.text.back(), '\n');
}

// One failed attempt does not end the report: it keeps its eight lines, and the status turns to 1
// because no kind gave a picture.
TEST_F(SelfTest, Vp9FailsEveryAttempt) {
    const auto r = video_self_test_report(vp9->string(), 7);
    EXPECT_EQ(r.status, 1);
    const auto l = lines(r.text);
    ASSERT_EQ(l.size(), 8u) << r.text;
    EXPECT_EQ(l[0], "VornViewer v0007 — essai GStreamer (x86_64)");
    EXPECT_EQ(l[7], "GStreamer · processeur     échec — codec non pris en charge : video/x-vp9");
    // Without VA decoding, the graphics-card kinds fail on their missing
    // elements before the codec is even looked at; with it, on the codec.
    for (int i : {5, 6}) EXPECT_NE(l[i].find(" échec — "), std::string::npos) << l[i];
}

TEST_F(SelfTest, ReportGoesToAPrivateUserFolder) {
    // Not created here, so the self-test has to make the folders itself, and their permissions are
    // its own doing.
    const fs::path data = dir->path / "local";
    ::setenv("LOCALAPPDATA", data.c_str(), 1);
    testing::internal::CaptureStdout();
    const int status = run_video_self_test(h264->string(), 299);
    const std::string printed = testing::internal::GetCapturedStdout();
    ::unsetenv("LOCALAPPDATA");
    // Checked after the variable is unset and the capture closed, so a failure here cannot leak
    // either into later tests.
    EXPECT_EQ(status, 0);
    const auto written = read_file_text(data / "VornViewer" / "VornViewer-essai-video.txt");
    ASSERT_TRUE(written) << written.error().en;
    EXPECT_EQ(*written, printed);
    struct stat st {};
    ASSERT_EQ(::stat((data / "VornViewer").c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be access for the owner and for nobody
    // else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
