// The sidecar beside a 360 video and the search for a camera's .LRV proxy,
// on files made in a scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/video_clips.h"
#include "video_window/lrv_proxy.h"
#include "video_window/video_sidecar.h"
#include "video_window/video_window.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps bytes such as \xff unchanged, and an existing file is truncated, so one path
// can be rewritten case after case. The temporary stream closes at the end of the statement, so
// the text is on disk before the next call reads it.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// A file that cannot be opened reads as an empty string, so an exact comparison then fails instead
// of throwing.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(VideoSidecar, NameBesideTheVideo) {
    // The suffix goes after the whole file name, extension included, so clip.360 and clip.mp4 in
    // one folder have separate sidecars.
    EXPECT_EQ(video_sidecar_path("/v/clip.360"), fs::path("/v/clip.360.vornviewer.json"));
    EXPECT_EQ(video_sidecar_path("/v/"), fs::path("/v/.vornviewer.json"));
    EXPECT_EQ(video_sidecar_path(""), fs::path(".vornviewer.json"));
}

TEST(VideoSidecar, WritesTheDocumentExactly) {
    test::ScratchDir dir("vorn_sidecar_write");
    const fs::path clip = dir.path / "clip.360";
    ASSERT_TRUE(write_video_sidecar(clip, Angles{{Regard{90, -10, 100}}, 0}));
    // Comparing the raw text fixes the key order, the two-space indent, the ".0" on whole numbers
    // and the absence of a final newline.
    EXPECT_EQ(read(dir.path / "clip.360.vornviewer.json"),
              "{\n  \"vues\": [\n    {\n      \"lacet\": 90.0,\n      \"tangage\": -10.0,\n      \"champ\": 100.0\n"
              "    }\n  ],\n  \"montage_deg\": 0.0\n}");
    // Replaced whole, with nothing left beside it.
    ASSERT_TRUE(write_video_sidecar(clip, Angles{{Regard{1, 2, 3}}, 90}));
    EXPECT_EQ(read_video_sidecar(clip), (Angles{{Regard{1, 2, 3}}, 90}));
    // The clip itself is never created here, so the single regular file is the sidecar; a leftover
    // temporary file would make the count 2.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    // A folder that cannot be written: the error is returned, nothing crashes.
    EXPECT_FALSE(write_video_sidecar(dir.path / "missing" / "clip.360", Angles{{Regard{}}, 0}));
}

TEST(VideoSidecar, WhatCountsAsAbsent) {
    test::ScratchDir dir("vorn_sidecar_absent");
    const fs::path clip = dir.path / "clip.360";
    EXPECT_FALSE(read_video_sidecar(clip));  // no file
    const std::string cases[] = {
        R"({"vues": [], "montage_deg": 90})",              // no view
        R"({"vues": [{"lacet": 1, "tangage": 2}]})",       // a view without "champ"
        R"({"vues": [[1, 2]]})",                           // a short array
        "{\"vues\": [{\"lacet\": 1, \"tangage\": 2, \"champ\": 3}], \"x\": \"\xff\"}",  // not UTF-8
        R"({"vues": [{"lacet": 1, "tangage": 2, "champ": 3}])",  // cut short
        "",
    };
    // All the cases overwrite the same sidecar, and the offending text is printed when one is
    // accepted.
    for (const std::string& text : cases) {
        write(video_sidecar_path(clip), text);
        EXPECT_FALSE(read_video_sidecar(clip)) << text;
    }
    // A view may be an array in the order lacet, tangage, champ, or an object. A null value and an
    // unknown key are accepted, unlike a missing key, and an absent "montage_deg" reads as 0.
    write(video_sidecar_path(clip), R"({"vues": [[10, -5, 80], {"lacet": null, "tangage": 0, "champ": 90, "note": 1}]})");
    const auto a = read_video_sidecar(clip);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->vues.size(), 2u);
    EXPECT_EQ(a->vues[0], (Regard{10, -5, 80}));
    EXPECT_EQ(a->montage_deg, 0.0f);
}

// The last field marks the source as 360, the case in which create looks for a sidecar; the clip
// need not exist.
VideoWindow window_360(const fs::path& clip) { return VideoWindow::create(VideoSource{std::nullopt, clip.string(), 0, true}); }

TEST(VideoSidecar, LoadedIntoA360Window) {
    test::ScratchDir dir("vorn_sidecar_load");
    const fs::path clip = dir.path / "clip.360";
    write(clip, "x");
    // Pitch is held to -90..90, so 120 becomes 90. A positive field of view is held to 30..140, so
    // 10 becomes 30 and 500 becomes 140, while 0 and -5 give the default 100. A null yaw or pitch
    // becomes 0.
    write(video_sidecar_path(clip), R"({"vues": [
        {"lacet": 10, "tangage": 120, "champ": 10},
        {"lacet": null, "tangage": -120, "champ": 0},
        {"lacet": 20, "tangage": null, "champ": -5},
        {"lacet": 30, "tangage": 5, "champ": 500}], "montage_deg": 270})");
    VideoWindow w = window_360(clip);
    const std::vector<ViewAngles> expected{{10, 90, 30}, {0, -90, 100}, {20, 0, 100}, {30, 5, 140}};
    EXPECT_EQ(w.sidecar_state().views, expected);
    EXPECT_EQ(w.mount_deg, 270.0f);
    for (std::size_t i = 0; i < w.views.size(); ++i) EXPECT_EQ(w.views[i].id, i);
    // The saved state equals the corrected views, not the raw numbers of the file, so loading
    // alone does not count as a change to write back.
    ASSERT_TRUE(w.sidecar_saved);
    EXPECT_EQ(*w.sidecar_saved, w.sidecar_state());

    // Views restored from a layout give way to the sidecar's; a non-finite
    // mount angle leaves the layout's.
    write(video_sidecar_path(clip), R"({"vues": [[45, 0, 90]], "montage_deg": null})");
    VideoConfig c;
    c.path = clip.string();
    c.spherical = true;
    c.open = true;
    c.views = {{0, 0, 100}, {90, 0, 100}};
    c.mount_deg = 180.0f;
    auto restored = VideoWindow::from_config(c);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->sidecar_state(), (SidecarState{{{45, 0, 90}}, 180.0f}));

    // "vues": [] is ignored, its mount angle with it.
    write(video_sidecar_path(clip), R"({"vues": [], "montage_deg": 90})");
    restored = VideoWindow::from_config(c);
    EXPECT_EQ(restored->sidecar_state(), (SidecarState{{{0, 0, 100}, {90, 0, 100}}, 180.0f}));
}

TEST(VideoSidecar, FlatVideoNeverReadsOne) {
    test::ScratchDir dir("vorn_sidecar_flat");
    const fs::path clip = dir.path / "clip.mp4";
    write(clip, "x");
    // The sidecar is valid and would turn the view to 45, so a yaw of 0 shows that it was not
    // read.
    write(video_sidecar_path(clip), R"({"vues": [[45, 0, 90]]})");
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, clip.string(), 0, false});
    EXPECT_EQ(w.views.at(0).yaw, 0.0f);
    EXPECT_FALSE(w.sidecar_saved);
}

TEST(VideoSidecar, AtMostSixtyFourViews) {
    test::ScratchDir dir("vorn_sidecar_many");
    const fs::path clip = dir.path / "clip.360";
    Angles many;
    // Each yaw equals its index, so the last yaw kept, 63, proves that the first 64 views were
    // taken in order.
    for (int i = 0; i < 1000; ++i) many.vues.push_back(Regard{float(i), 0, 90});
    ASSERT_TRUE(write_video_sidecar(clip, many));
    VideoWindow w = window_360(clip);
    ASSERT_EQ(w.views.size(), kMaxVideoViews);
    EXPECT_EQ(w.views.back().yaw, 63.0f);
}

// ---- the .LRV proxy -----------------------------------------------------------------

TEST(LrvProxy, FoundBesideOrInASubfolder) {
    test::ScratchDir dir("vorn_lrv");
    write(dir.path / "GS010042.360", "x");
    write(dir.path / "gs010042.LRV", "x");  // the stem's case counts
    EXPECT_FALSE(find_lrv_proxy(dir.path / "GS010042.360"));

    fs::create_directory(dir.path / "LRV");
    // The expected path below keeps the spelling found on disk, here the mixed-case extension.
    write(dir.path / "LRV" / "GS010042.Lrv", "x");
    EXPECT_EQ(find_lrv_proxy(dir.path / "GS010042.360"), dir.path / "LRV" / "GS010042.Lrv");

    write(dir.path / "GS010042.lrv", "x");  // beside wins; the extension's case does not count
    EXPECT_EQ(find_lrv_proxy(dir.path / "GS010042.360"), dir.path / "GS010042.lrv");

    fs::create_directory(dir.path / "GS010043.lrv");  // a folder is no proxy
    EXPECT_FALSE(find_lrv_in_dir(dir.path, "GS010043"));
    EXPECT_FALSE(find_lrv_proxy("GS010042.360"));  // no folder
    EXPECT_FALSE(find_lrv_proxy(dir.path / "missing" / "GS010042.360"));
    // A "folder" that cannot be listed because it is a file.
    EXPECT_FALSE(find_lrv_proxy(dir.path / "GS010042.lrv" / "GS010042.360"));
}

TEST(LrvProxy, UnreadableFolderGivesNone) {
    // Root ignores folder permissions, so the locked folder below would still be listed.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    test::ScratchDir dir("vorn_lrv_locked");
    fs::create_directory(dir.path / "lrv");
    write(dir.path / "lrv" / "clip.lrv", "x");
    ::chmod((dir.path / "lrv").c_str(), 0);
    // This must not be an ASSERT: the test has to go on and restore the folder's mode, or its
    // content could not be deleted.
    EXPECT_FALSE(find_lrv_proxy(dir.path / "clip.360"));
    ::chmod((dir.path / "lrv").c_str(), 0700);
}

TEST(LrvProxy, DecodeSource) {
    test::ScratchDir dir("vorn_lrv_source");
    const fs::path clip = dir.path / "clip.360";
    write(clip, "x");
    // The flat window shares the clip with the 360 one, so only the kind of video explains their
    // different answers once a proxy exists.
    VideoWindow flat = VideoWindow::create(VideoSource{std::nullopt, clip.string(), 0, false});
    VideoWindow w = window_360(clip);
    EXPECT_EQ(w.decode_source(), clip);  // nothing to find
    write(dir.path / "clip.LRV", "x");
    EXPECT_EQ(flat.decode_source(), clip);
    EXPECT_EQ(w.decode_source(), dir.path / "clip.LRV");  // a new search
    EXPECT_FALSE(w.lrv_proxy.searched);                   // not kept here
    // No cached.lrv is ever made: once a search is marked as done, its result is returned without
    // looking at the disk, even though clip.LRV is there.
    w.lrv_proxy = LrvCache{true, dir.path / "cached.lrv"};
    EXPECT_EQ(w.decode_source(), dir.path / "cached.lrv");
}

} // namespace
