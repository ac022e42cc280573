// The order in which the ways of decoding are tried, and acceleration.txt:
// how it is read, and when it is rewritten.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/video/decode_attempts.h"
#include "support/video_clips.h"

using namespace vorn;
using namespace vorn::video;
namespace fs = std::filesystem;

namespace {

using A = DecodeAttempt;

// A file that cannot be opened gives an empty string, not a failure. Binary mode keeps any
// carriage return visible to the comparison.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each row gives the job's engine, whether a size is asked, the remembered label and the
// preference. The expected lists are compared whole, so order and length both count. With Auto, a
// known remembered label moves to the front and the others keep their order; with Carte, D3d11
// stays first even when NVDEC is remembered.
TEST(DecodeAttemptOrder, FollowsEngineMemoryAndPreference) {
    struct Case {
        const char* name;
        VideoEngine engine;
        bool scaled;
        std::optional<std::string> remembered;
        FfmpegAccel pref;
        std::vector<A> expected;
    };
    // With ffmpeg, the Processeur preference leaves a single attempt, while Carte and Auto keep
    // all four. With GStreamer, its own three ways come first and the ffmpeg ones follow as a
    // fallback, in the order Auto would give them: scaled puts NVDEC ahead of D3d11, full size the
    // reverse.
    const std::vector<Case> cases = {
        {"processeur wins over a remembered NVDEC", VideoEngine::Ffmpeg, false, "NVDEC", FfmpegAccel::Processeur,
         {A::Processeur}},
        {"carte with NVDEC remembered", VideoEngine::Ffmpeg, false, "NVDEC", FfmpegAccel::Carte,
         {A::D3d11, A::Nvdec, A::QuickSync, A::Processeur}},
        {"carte with NVDEC remembered, scaled", VideoEngine::Ffmpeg, true, "NVDEC", FfmpegAccel::Carte,
         {A::D3d11, A::Nvdec, A::QuickSync, A::Processeur}},
        {"auto, scaled: the card scalers first", VideoEngine::Ffmpeg, true, std::nullopt, FfmpegAccel::Auto,
         {A::Nvdec, A::QuickSync, A::D3d11, A::Processeur}},
        {"auto, full size", VideoEngine::Ffmpeg, false, std::nullopt, FfmpegAccel::Auto,
         {A::D3d11, A::Nvdec, A::QuickSync, A::Processeur}},
        {"auto, processeur remembered", VideoEngine::Ffmpeg, false, "processeur", FfmpegAccel::Auto,
         {A::Processeur, A::D3d11, A::Nvdec, A::QuickSync}},
        {"an unknown label changes nothing", VideoEngine::Ffmpeg, false, "VDPAU", FfmpegAccel::Auto,
         {A::D3d11, A::Nvdec, A::QuickSync, A::Processeur}},
        {"GStreamer, nothing remembered, preference never applied", VideoEngine::GStreamer, false, std::nullopt,
         FfmpegAccel::Processeur,
         {A::GstD3d11, A::GstD3d12, A::GstProcesseur, A::D3d11, A::Nvdec, A::QuickSync, A::Processeur}},
        {"GStreamer, its processor remembered", VideoEngine::GStreamer, true, "GStreamer · processeur",
         FfmpegAccel::Auto,
         {A::GstProcesseur, A::GstD3d11, A::GstD3d12, A::Nvdec, A::QuickSync, A::D3d11, A::Processeur}},
    };
    for (const auto& c : cases) {
        DecodeJob job;
        job.engine = c.engine;
        if (c.scaled) job.scaled_output = std::pair{960u, 540u};
        EXPECT_EQ(decode_attempt_order(job, c.remembered, c.pref), c.expected) << c.name;
    }
}

// The figure after the slash is the number of streams, not an index: indices 0 and 1 give "/2".
// The engine's prefix keeps what ffmpeg and GStreamer remember for the same video apart.
TEST(DecodeAttemptOrder, KeysNameCodecSizeStreamsAndDepth) {
    DecodeJob job;
    job.codec = "hvc1";
    job.width = 3840;
    job.height = 2160;
    job.stream_indices = {0, 1};
    job.bit_depth = 10;
    EXPECT_EQ(video_key(job), "hvc1 3840x2160/2 10b");
    EXPECT_EQ(accel_key(false, video_key(job)), "ffmpeg | hvc1 3840x2160/2 10b");
    EXPECT_EQ(accel_key(true, "x"), "GStreamer | x");
}

// A line is cut at its first equals sign, so "ffmpeg | x=y=z" yields the key "ffmpeg | x" and the
// label "y=z". It also shows that the last line needs no line end to be read.
TEST(AccelFile, ReadsTrimmedEntriesAndSkipsMalformedLines) {
    const auto entries = parse_accel_entries(
        "ffmpeg|hvc1 3840x2160/1 10b=NVDEC\n"          // no blank round the bar: ignored
        "  ffmpeg | avc1 1920x1080/1 8b = NVDEC  \r\n"  // blanks and CRLF trimmed
        "no equals sign | here\n"
        "GStreamer | avc1 854x480/1 8b=GStreamer · processeur\n"
        "\n"
        "ffmpeg | x=y=z");
    const AccelEntries expected = {{"ffmpeg | avc1 1920x1080/1 8b", "NVDEC"},
                                   {"GStreamer | avc1 854x480/1 8b", "GStreamer · processeur"},
                                   {"ffmpeg | x", "y=z"}};
    EXPECT_EQ(entries, expected);
    // Writing puts no blanks round the equals sign and ends each entry with a newline, in the
    // order given.
    EXPECT_EQ(format_accel_entries(expected),
              "ffmpeg | avc1 1920x1080/1 8b=NVDEC\nGStreamer | avc1 854x480/1 8b=GStreamer · processeur\n"
              "ffmpeg | x=y=z\n");
}

TEST(AccelFile, RewrittenWholeOnlyWhenTheLabelChanges) {
    test::ScratchDir dir("vorn_accel");
    const fs::path file = dir.path / "VornViewer" / "acceleration.txt";
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // AccelMemory reads it. One line has CRLF and the other has blanks round the equals sign; the
    // rewrite below must normalise both.
    std::ofstream(file) << "GStreamer | other 1x1/1 8b=GStreamer · processeur\r\n"
                           "ffmpeg | avc1 1920x1080/1 8b = Direct3D 11\n";
    AccelMemory memory(file);
    EXPECT_EQ(memory.lookup(false, "avc1 1920x1080/1 8b"), "Direct3D 11");
    // The same video under the other engine is another key, hence nothing.
    EXPECT_EQ(memory.lookup(true, "avc1 1920x1080/1 8b"), std::nullopt);

    // The same label again writes nothing (the file removed stays removed).
    fs::remove(file);
    // False means the label was already the one held. With the file gone, any write would show by
    // bringing it back.
    EXPECT_FALSE(memory.remember(false, "avc1 1920x1080/1 8b", "Direct3D 11"));
    EXPECT_FALSE(fs::exists(file));

    // The whole file comes back from memory: the untouched GStreamer entry survives the deletion,
    // and the changed entry keeps its place.
    EXPECT_TRUE(memory.remember(false, "avc1 1920x1080/1 8b", "processeur"));
    EXPECT_EQ(read_text(file), "GStreamer | other 1x1/1 8b=GStreamer · processeur\n"
                               "ffmpeg | avc1 1920x1080/1 8b=processeur\n");
    EXPECT_EQ(memory.lookup(false, "avc1 1920x1080/1 8b"), "processeur");
}

// A folder at the file's path makes both reading and writing fail, without relying on permissions.
TEST(AccelFile, UnreadableCountsAsEmptyAndUnwritableKeepsTheChoiceInMemory) {
    test::ScratchDir dir("vorn_accel_bad");
    const fs::path file = dir.path / "acceleration.txt";
    fs::create_directories(file);  // a folder where the file should be
    AccelMemory memory(file);
    EXPECT_EQ(memory.lookup(false, "k"), std::nullopt);
    // True reports that the label changed, not that it reached the disk; here it could not.
    EXPECT_TRUE(memory.remember(false, "k", "NVDEC"));
    EXPECT_EQ(memory.lookup(false, "k"), "NVDEC");

    AccelMemory in_memory(std::nullopt);
    EXPECT_TRUE(in_memory.remember(true, "k", "GStreamer · Direct3D 11"));
    EXPECT_EQ(in_memory.lookup(true, "k"), "GStreamer · Direct3D 11");
}

TEST(AccelFile, LivesInThePrivateProgramFolder) {
    test::ScratchDir dir("vorn_accel_home");
    const char* old = std::getenv("LOCALAPPDATA");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LOCALAPPDATA", dir.path.c_str(), 1);
    const auto path = accel_file_path();
    // The variable is restored before the assertions, since a failing ASSERT leaves the function
    // at once and would pass the scratch folder on to later tests.
    if (saved) ::setenv("LOCALAPPDATA", saved->c_str(), 1);
    else ::unsetenv("LOCALAPPDATA");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path / "VornViewer" / "acceleration.txt");
    // Asking for the path also creates the folder, open to its owner alone.
    EXPECT_EQ(fs::status(dir.path / "VornViewer").permissions() & fs::perms::all, fs::perms::owner_all);
}

} // namespace
