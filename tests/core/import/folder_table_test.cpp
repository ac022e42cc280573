// The folder analysis as a table: rows and their order, the cells' texts,
// dated names, path equality and what a rename asked from a row does.
#include "core/import/folder_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/i18n.h"
#include "core/io/atomic_file.h"
#include "folder_fixture.h"
#include "base/numbers.h"

namespace vorn::dossier {
namespace {

namespace fs = std::filesystem;
// Stands for an absent start or end in the element lists below.
const std::optional<double> kNone;

// End and time source default to absent, so a test names only what it depends on.
Element el(std::string name, std::optional<double> start, std::optional<double> end = std::nullopt,
           std::optional<HeureSource> heure = std::nullopt) {
    return Element{std::move(name), start, end, heure};
}

TEST(FolderTableRows, PairsThenLoneFilesInTimeOrder) {
    // The lists are deliberately out of time order, because rows refer to elements by their
    // position here and only the rows get sorted.
    Correspondances c;
    c.qvr = {el("late.qvr", 300), el("untimed.qvr", kNone), el("early.qvr", 100), el("alone.qvr", 200)};
    c.videos = {el("v3.mp4", 150), el("v1.mp4", 120), el("v_untimed.mp4", kNone), el("lone.mp4", 250),
                el("lone_untimed.mp4", kNone), el("v_for_untimed.mp4", 50)};
    // v3 is linked before v1 although it starts later, so link order cannot pass for time order.
    // The last two links each name a file that is in neither list: they must give no row, and
    // lone.mp4 must still appear as a lone video.
    c.liens = {{"early.qvr", "v3.mp4"}, {"early.qvr", "v1.mp4"}, {"late.qvr", "v_untimed.mp4"},
               {"untimed.qvr", "v_for_untimed.mp4"}, {"missing.qvr", "lone.mp4"}, {"early.qvr", "missing.mp4"}};
    // Each row is {index in c.qvr, index in c.videos}. A pair is placed by its recording's start,
    // a lone file by its own: 100, 200, 250, 300, then those without a time. The video of
    // untimed.qvr starts at 50, yet does not pull its row to the top.
    const std::vector<FolderRow> expected = {
        {2, 1},             // early.qvr 100, then its videos by their starts
        {2, 0},
        {3, std::nullopt},  // alone.qvr 200
        {std::nullopt, 3},  // lone.mp4 250 (its link names a recording that is not listed)
        {0, 2},             // late.qvr 300
        {1, 5},             // a recording without start goes last, whatever its video says
        {std::nullopt, 4},  // neither start
    };
    EXPECT_EQ(folder_links_rows(c), expected);
    EXPECT_TRUE(folder_links_rows(Correspondances{}).empty());
}

TEST(FolderTableText, DatedNamesAndStartTexts) {
    struct Case {
        double t;
        const char* dated;      // format_utc_seconds, "" for none
        const char* date_time;  // start cell
    };
    // The dated name rounds down to the second while the cell rounds to the millisecond, so
    // 30.9996 s gives 30 in the name and 31.000 in the cell. Rounding down also holds before 1970:
    // -0.5 becomes 23:59:59 of the day before, where cutting towards zero would give midnight.
    // Values no calendar date can hold, NaN and infinity give no text.
    const Case cases[] = {
        {0.5, "1970-01-01_00h00m00", "1970-01-01 00:00:00.500"},
        {-0.5, "1969-12-31_23h59m59", "1969-12-31 23:59:59.500"},
        {1714558830.4, "2024-05-01_10h20m30", "2024-05-01 10:20:30.400"},
        {1714558830.9996, "2024-05-01_10h20m30", "2024-05-01 10:20:31.000"},  // the cell rounds to the millisecond
        {1714558830.9994, "2024-05-01_10h20m30", "2024-05-01 10:20:30.999"},
        {1714558830.0, "2024-05-01_10h20m30", "2024-05-01 10:20:30.000"},
        {1e300, "", ""},
        {std::nan(""), "", ""},
        {kInf, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_utc_seconds(c.t).value_or(""), c.dated) << c.t;
        EXPECT_EQ(format_utc_date_time(c.t), c.date_time) << c.t;
    }
    // The time of day goes up to 31 here, like the cell and unlike the dated name.
    EXPECT_EQ(format_utc_time_of_day(1714558830.9996), "10:20:31");

    Correspondances c;
    c.qvr = {el("r.qvr", kNone), el("timed.qvr", 1714000000.25)};
    c.videos = {el("v.mp4", 1714558830.4), el("u.mp4", kNone)};
    EXPECT_EQ(folder_row_start_text({0, 0}, c), "2024-05-01 10:20:30.400") << "the video's start when the recording has none";
    EXPECT_EQ(folder_row_start_text({1, 0}, c), "2024-04-24 23:06:40.250") << "the recording's start first";
    EXPECT_EQ(folder_row_start_text({std::nullopt, 1}, c), "\u2014");

    // A dated name is the video's own start, whatever the recording's.
    struct Offer {
        FolderRow row;
        const char* dated;  // "" for no button
    };
    // Rows {0, 0} and {1, 0} share the video but not the recording, and must offer the same name.
    const Offer offers[] = {
        {{0, 0}, "2024-05-01_10h20m30"},
        {{1, 0}, "2024-05-01_10h20m30"},
        {{std::nullopt, 0}, "2024-05-01_10h20m30"},
        {{1, 1}, ""},             // a video without start
        {{1, std::nullopt}, ""},  // a recording alone has no video to rename
        {{std::nullopt, 1}, ""},
    };
    for (const Offer& o : offers)
        EXPECT_EQ(dated_name_offer(o.row, c).value_or(""), o.dated)
            << (o.row.qvr ? int(*o.row.qvr) : -1) << " " << (o.row.video ? int(*o.row.video) : -1);
}

TEST(FolderTableText, SameNameOnlyWhenTheStemsDiffer) {
    struct Case {
        const char* recording;
        const char* video;
        const char* offered;  // "" for no button
    };
    // The offer is the recording's name without its last extension, so "run.v2.qvr" gives "run.v2"
    // and matches its video. Equal stems give no offer, as there would be nothing to rename.
    const Case cases[] = {
        {"run12.qvr", "clip07.mov", "run12"},
        {"run12.qvr", "run12.mp4", ""},
        {"Run12.qvr", "run12.mp4", "Run12"},  // case counts
        {"run.v2.qvr", "run.v2.mp4", ""},
    };
    for (const Case& k : cases) {
        Correspondances c;
        c.qvr = {el(k.recording, 1.0)};
        c.videos = {el(k.video, 1.0)};
        EXPECT_EQ(same_name_offer({0, 0}, c).value_or(""), k.offered) << k.recording << " " << k.video;
        EXPECT_FALSE(same_name_offer({std::nullopt, 0}, c)) << "a video alone never takes a recording's name";
    }
}

TEST(FolderTableText, TimeSourceLabels) {
    struct Case {
        Element e;
        std::uint8_t lang;
        const char* text;
    };
    const double t = 1714558830.0;  // 10:20:30
    // Language 1 gives the English labels, 0 the French ones. The 720 s span reads as 12 min and
    // the 30 s one stays in seconds. A start without an end counts as having no time, though the
    // source is still named; without a source that last part is left out.
    const Case cases[] = {
        {el("v", t, t + 720, HeureSource::Gps), 1, "10:20:30 \u2192 10:32:30 \u00b7 12 min \u00b7 video GPS"},
        {el("v", t, t + 720), 1, "10:20:30 \u2192 10:32:30 \u00b7 12 min"},
        {el("v", t, kNone, HeureSource::Fichier), 0, "sans heure \u00b7 date du fichier"},
        {el("v", t, t + 30, HeureSource::Camera), 0, "10:20:30 \u2192 10:21:00 \u00b7 30 s \u00b7 horloge de la caméra"},
        {el("v", kNone), 1, "no time"},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        EXPECT_EQ(time_source_label(c.e), c.text);
    }
    // The language is shared by the whole process. The rename tests below compare French status
    // texts, so it has to go back to 0.
    set_language(0);
}

TEST(FolderTableText, PathsEqualComparesNormalisedAbsolutePaths) {
    const fs::path cwd = fs::current_path();
    struct Case {
        fs::path a, b;
        bool equal;
    };
    // The test creates none of these files, so the comparison must work on paths that need not
    // exist. A relative path is resolved against the current directory, and case counts for
    // accented letters too.
    const Case cases[] = {
        {"/data/Run.qvr", "/data/./Run.qvr", true},
        {"/data/x/../Run.qvr", "/data/Run.qvr", true},
        {"run.qvr", cwd / "run.qvr", true},
        {"/data/Run.qvr", "/data/run.qvr", false},  // another file on this system
        {"/data/R\u00fcn.qvr", "/data/R\u00dcN.qvr", false},
        {"/data/a.qvr", "/data/b.qvr", false},
    };
    for (const Case& c : cases) EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
}

class FolderRename : public test::ScratchFolder {};

TEST_F(FolderRename, DatedNameRenamesOnlyTheVideoAfterItsOwnStart) {
    put_text("run.qvr", "r");
    put_text("GX010001.MP4", "v");
    // A companion file with the video's stem, which must be renamed along with it.
    put_text("GX010001.THM", "t");
    Correspondances c;
    c.qvr = {el("run.qvr", 1714000000.0)};  // the recording's start names nothing
    // The start ends in .7 s, and the name below still says 30: it is rounded down.
    c.videos = {el("GX010001.MP4", 1714558830.7, 1714558900.0)};
    c.liens = {{"run.qvr", "GX010001.MP4"}};
    EXPECT_FALSE(apply_folder_rename(dir, c, {0, std::nullopt}, VideoNaming::DatedName)) << "a recording alone";
    // On success the call renames on disk, updates c in place and writes the links file; the
    // checks below cover all three. The extension keeps its upper case.
    const auto out = apply_folder_rename(dir, c, {0, 0}, VideoNaming::DatedName);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->status_is_error);
    EXPECT_EQ(out->status, "GX010001.MP4 \u2192 2024-05-01_10h20m30.MP4");
    EXPECT_TRUE(fs::exists(dir / "2024-05-01_10h20m30.THM"));
    EXPECT_TRUE(fs::exists(dir / "run.qvr"));
    EXPECT_EQ(c.qvr[0].fichier, "run.qvr");
    EXPECT_EQ(c.liens[0].qvr, "run.qvr");
    EXPECT_EQ(c.videos[0].fichier, "2024-05-01_10h20m30.MP4");
    const auto text = read_file_text(dir / kLinksFileName);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"video\": \"2024-05-01_10h20m30.MP4\""), std::string::npos) << *text;

    // Asked again: nothing changes.
    const auto again = apply_folder_rename(dir, c, {0, 0}, VideoNaming::DatedName);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, "Déjà à ce nom.");
    EXPECT_TRUE(again->renamed.empty());
}

TEST_F(FolderRename, SameNameRenamesTheVideoOnlyAndReportsFailures) {
    put_text("run.qvr", "r");
    put_text("clip.mov", "v");
    Correspondances c;
    c.qvr = {el("run.qvr", 1.0)};
    c.videos = {el("clip.mov", 1.0), el("gone.mp4", 1.0)};
    auto out = apply_folder_rename(dir, c, {0, 0}, VideoNaming::SameName);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, "clip.mov \u2192 run.mov");
    EXPECT_TRUE(fs::exists(dir / "run.qvr"));
    out = apply_folder_rename(dir, c, {0, 0}, VideoNaming::SameName);
    EXPECT_EQ(out->status, "Déjà à ce nom.");

    // gone.mp4 is listed but was never created. An attempt that fails returns a result marked as
    // an error, whereas the requests below that cannot be attempted return nothing.
    out = apply_folder_rename(dir, c, {0, 1}, VideoNaming::SameName);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->status_is_error);
    EXPECT_EQ(out->status, "« gone.mp4 » non renommé (fichier ouvert ?) : fichier ou dossier absent");

    EXPECT_FALSE(apply_folder_rename(dir, c, {std::nullopt, 0}, VideoNaming::SameName)) << "no recording to name after";
    // c.videos has two entries, so index 7 is out of range and must be refused before it is used.
    EXPECT_FALSE(apply_folder_rename(dir, c, {0, 7}, VideoNaming::SameName)) << "a row of another analysis";
    c.qvr[0].debut_utc.reset();
    c.videos[0].debut_utc.reset();
    EXPECT_FALSE(apply_folder_rename(dir, c, {0, 0}, VideoNaming::DatedName)) << "no start, no dated name";
}

} // namespace
} // namespace vorn::dossier
