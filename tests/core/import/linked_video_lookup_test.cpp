// The video a QVR file was saved with, looked for beside it: by the link's
// file name (any case, any folder part it was written with), by the
// recording's own source when that was a video, else by its shooting time.
#include "core/import/linked_video_lookup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "folder_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

TEST(LinkedVideoLookup, LastPathComponent) {
    // Slash and backslash both separate, whatever the platform. Separators at the end are dropped
    // before the cut, so "a\\b\\" gives "b" and not an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\rushes\\GX010042.MP4", "GX010042.MP4"}, {"GX010042.MP4/", "GX010042.MP4"}, {"a\\b\\", "b"},
        {"/v/clip.mov", "clip.mov"},                  {"plain", "plain"},                {"", ""},
    };
    for (const auto& [text, last] : cases) EXPECT_EQ(last_path_component(text), last) << text;
}

TEST(LinkedVideoLookup, FindsByLinkOrSourceName) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("vorn_linked_{}", ::getpid());
    // A failed ASSERT returns before the cleanup at the end of the test, so a folder left under
    // the same process id is cleared here.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "gx010042.mp4") << "x";
    std::ofstream(dir / "clip.MOV") << "x";
    std::ofstream(dir / "pano.360") << "x";
    // The QVR file is never created: only its folder matters to the lookup.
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
    // The link comes before the source: "gone.mp4" is reported missing although clip.MOV, named by
    // the source, is there. A source that is no video, such as run.csv, gives no lookup at all.
    // The offset is the link's rec_time_s negated, 3.5 becoming -3.5, and 0 without a link. The
    // files hold a single "x", so a match by name does not depend on a readable movie.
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
        // The start handed in comes back unchanged, even where the offset is -3.5: the two are
        // kept apart, not added.
        EXPECT_DOUBLE_EQ(*got->found->utc_start, 1.7e9) << "at the recording's start";
    }
    fs::remove_all(dir);
}

TEST(LinkedVideoLookup, ShotDateAndScore) {
    // The fraction is cut off, not rounded: 787.9 still shows 07 seconds.
    EXPECT_EQ(format_shot_date(1682949787.9), "2023-05-01 14:03:07 UTC");
    EXPECT_EQ(format_shot_date(1e15), "1000000000000000") << "past the calendar: the bare seconds";

    struct Case {
        std::optional<double> creation;
        double duration;
        std::optional<double> modified;
        std::optional<double> score;
    };
    const double s = 1.65e9;
    // A creation time counts up to 5 s from the shot, limit included. The last write less the
    // duration counts up to 10 s: s + 70 less 60 is 10 s away and passes, s + 70.5 does not. When
    // both count, the smaller gap is the score, so 3 and 1.5 give 1.5.
    const Case cases[] = {
        {s + 3, 0, std::nullopt, 3.0},
        {s - 5, 0, std::nullopt, 5.0},
        {s + 5.5, 0, std::nullopt, std::nullopt},
        {std::nullopt, 60, s + 70, 10.0},
        {std::nullopt, 60, s + 70.5, std::nullopt},
        {s + 3, 10, s + 11.5, 1.5},          // the last write is closer
        {s + 1, 10, s + 12, 1.0},            // the creation time is closer
        {s + 9, 10, s + 14, 4.0},            // creation too far: the last write alone
        {std::nullopt, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ShotCandidate cand{c.creation, c.duration, c.modified, "v.mp4"};
        // Exact comparison works because the times are whole or half seconds, which a double holds
        // without rounding at this size.
        EXPECT_EQ(shot_time_score(cand, s), c.score)
            << c.creation.value_or(-1) << " " << c.duration << " " << c.modified.value_or(-1);
    }
}

class ShotTimeSearch : public test::ScratchFolder {
protected:
    // A camera file whose header says it was created at `creation` (Unix
    // seconds, 0 for none) and lasts `duration_s`, last written at `modified`.
    void camera(const std::string& name, double creation, std::uint32_t duration_s, double modified) const {
        // MP4 headers count seconds from 1904, hence the shift from Unix time. Zero must stay
        // zero, or a file without a creation time would seem to be made in 1970. The last-write
        // time is set after the file is written, since writing would replace it.
        const std::uint32_t header = creation > 0 ? std::uint32_t(creation + test::kMp4Epoch) : 0;
        set_mtime(put(name, test::camera_file(header, duration_s * 1000)), modified);
    }
    // The source is a CSV, so it can never supply a video name, and a blank `file` leaves only the
    // search by time. The recording starts at 1.6e9, far from the shots, so a test can tell which
    // of the two times a result carries.
    std::optional<VideoLookup> look(const std::string& file, double shot, const fs::path& folder) const {
        VideoLien link;
        link.file = file;
        link.start_utc = shot;
        link.rec_time_s = 2.0;
        return find_linked_file(link, "/old/run.csv", 1.6e9, folder / "run.qvr");
    }
};

TEST_F(ShotTimeSearch, ClosestStartWinsThenNameBytes) {
    const double s = 1.65e9;
    camera("a.mp4", s + 3, 10, 1.0e9);      // by its creation time: 3 s away
    camera("b.mp4", 0, 10, s + 11.5);       // by its last write less its duration: 1.5 s away
    camera("far.mp4", s + 60, 10, s + 200);
    std::optional<VideoLookup> got = look("", s, dir);
    ASSERT_TRUE(got && got->found);
    EXPECT_EQ(fs::path(got->found->path), dir / "b.mp4");
    EXPECT_DOUBLE_EQ(got->found->offset_s, -2.0) << "placed by the link";
    EXPECT_EQ(got->found->utc_start, 1.6e9) << "at the recording's start";

    camera("B.mov", s + 1.5, 10, 1.0e9);  // as close as b.mp4: "B" sorts before "b"
    got = look("  ", s, dir);
    ASSERT_TRUE(got && got->found);
    EXPECT_EQ(fs::path(got->found->path), dir / "B.mov");

    EXPECT_FALSE(look("", 1.4e9, dir)) << "a shooting time before mid-2017 is not searched";
    got = look("gone.mp4", s, dir);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->found) << "a named file that is absent is not replaced by the time search";
    EXPECT_EQ(got->expected_name, "gone.mp4");
}

TEST_F(ShotTimeSearch, SkipsWhatItCannotReadAndSaysTheDate) {
    const double s = 1682949787.0;
    // Created exactly at the shooting time, this content would win under a searched extension, so
    // only ".lrv" and ".avi" keep the next two files out.
    const test::Buf good = test::camera_file(std::uint32_t(s + test::kMp4Epoch), 10000);
    put("proxy.lrv", good);
    put("old.avi", good);
    put_text("garbage.mp4", "not a movie at all");
    // Cut in the middle of its movie header.
    const std::string bytes(good.begin(), good.end());
    const std::size_t mvhd = bytes.find("mvhd");
    ASSERT_NE(mvhd, std::string::npos);
    // Keeps the four letters of the box type and eight bytes after them. The ASSERT above matters:
    // npos + 12 would wrap round to a small, valid-looking position.
    put("cut.mp4", test::Buf(good.begin(), good.begin() + std::ptrdiff_t(mvhd + 12)));
    set_mtime(dir / "garbage.mp4", s + 10);
    set_mtime(dir / "cut.mp4", s + 10);
    fs::create_directories(dir / "folder.mp4");
    std::optional<VideoLookup> got = look("", s, dir);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->found);
    EXPECT_EQ(got->expected_name, "tournée le 2023-05-01 14:03:07 UTC");

    got = look("", s, dir / "absent");
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->found);
    EXPECT_EQ(got->expected_name, "2023-05-01 14:03:07 UTC") << "an unlistable folder: the date alone";
}

TEST_F(ShotTimeSearch, NamesNeverLeaveTheFolder) {
    fs::create_directories(dir / "inner");
    std::ofstream(dir / "inner" / "x.mp4") << "x";
    // The shooting time of 1.0e9 is too early to be searched, so a file found here could only come
    // from the name. Several names end in ".." once cut to their last part.
    for (const char* name : {"..", ".", "x/..", "inner", "..\\", "../inner/x.mp4/.."}) {
        const std::optional<VideoLookup> got = look(name, 1.0e9, dir / "inner");
        ASSERT_TRUE(got) << name;
        // The message is built only when the check fails, so the empty result is not dereferenced
        // on a pass.
        EXPECT_FALSE(got->found) << name << " -> " << got->found->path;
    }
}

} // namespace
} // namespace vorn
