// The video a QVR file was saved with, looked for beside it: by the link's
// file name (any case, any folder part it was written with), else by the
// recording's own source when that was a video.
#include "core/import/linked_video_lookup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

namespace vorn {
namespace {

namespace fs = std::filesystem;

TEST(LinkedVideoLookup, LastPathComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\rushes\\GX010042.MP4", "GX010042.MP4"}, {"GX010042.MP4/", "GX010042.MP4"}, {"a\\b\\", "b"},
        {"/v/clip.mov", "clip.mov"},                  {"plain", "plain"},                {"", ""},
    };
    for (const auto& [text, last] : cases) EXPECT_EQ(last_path_component(text), last) << text;
}

TEST(LinkedVideoLookup, FindsByLinkOrSourceName) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("vorn_linked_{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "gx010042.mp4") << "x";
    std::ofstream(dir / "clip.MOV") << "x";
    std::ofstream(dir / "pano.360") << "x";
    const fs::path qvr = dir / "run.qvr";
    VideoLien link;
    link.file = "D:\\rushes\\GX010042.MP4";
    link.rec_time_s = 3.5;
    struct Case {
        std::optional<VideoLien> link;
        std::string source;
        std::optional<fs::path> found;  // none: not found, or no lookup at all when `looked` is false
        bool looked;
        bool is_360;
        double offset;
    };
    VideoLien missing;
    missing.file = "gone.mp4";
    missing.start_utc = 1.65e9;
    VideoLien pano;
    pano.file = "pano.360";
    const Case cases[] = {
        {link, "", dir / "gx010042.mp4", true, false, -3.5},
        {std::nullopt, "/old/place/clip.MOV", dir / "clip.MOV", true, false, 0},
        {std::nullopt, "/old/place/run.csv", std::nullopt, false, false, 0},
        {missing, "/old/clip.MOV", std::nullopt, true, false, 0},
        {pano, "", dir / "pano.360", true, true, 0},
    };
    for (const Case& c : cases) {
        const std::optional<VideoLookup> got = find_linked_file(c.link, c.source, 1.7e9, qvr);
        ASSERT_EQ(got.has_value(), c.looked) << c.source;
        if (!got) continue;
        ASSERT_EQ(got->found.has_value(), c.found.has_value()) << got->expected_name;
        if (!c.found) {
            EXPECT_EQ(got->expected_name, "gone.mp4") << "a named file that is absent is missing, not searched by time";
            continue;
        }
        EXPECT_EQ(fs::path(got->found->path), *c.found);
        EXPECT_EQ(got->found->is_360, c.is_360);
        EXPECT_DOUBLE_EQ(got->found->offset_s, c.offset);
        EXPECT_DOUBLE_EQ(*got->found->utc_start, 1.7e9) << "at the recording's start";
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace vorn
