// Folder analysis: the scan's progress and result, where a video's start
// comes from, the pairing rule, the links file, and renaming a video with
// its companions.
#include "core/import/analyse_dossier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "core/import/folder_links.h"
#include "core/io/atomic_file.h"
#include "folder_fixture.h"
#include "support/eventually.h"
#include "support/testdata.h"

namespace vorn::dossier {
namespace {

namespace fs = std::filesystem;
using test::camera_file;
using test::kMp4Epoch;
using test::kTen;

// Adds to the scratch folder a way to run a whole scan and collect its messages, and a way to
// compare lists of elements by file name alone.
class FolderAnalysis : public test::ScratchFolder {
protected:
    // Every message of a scan of `dir`, the last one Finished.
    std::vector<FolderScanMessage> run_scan() {
        Receiver<FolderScanMessage> rx = start_folder_scan_thread(dir);
        std::vector<FolderScanMessage> got;
        // The scan runs on its own thread, so the channel is polled. Each call drains what has
        // arrived and returns false to be called again; the outcome of the wait is not examined
        // here, so callers have to check the messages they get back.
        test::eventually([&] {
            FolderScanMessage m;
            RecvStatus s;
            while ((s = rx.try_recv(m)) == RecvStatus::Value) {
                got.push_back(std::move(m));
                // The message has just been moved into got, so it is inspected there and not in m.
                if (std::holds_alternative<FolderScanMessage::Finished>(got.back().what)) return true;
            }
            // The inner loop ended without a value: either nothing is waiting yet, or the sender
            // is gone and no further message can come. Stopping on a disconnect avoids waiting out
            // the time limit.
            return s == RecvStatus::Disconnected;
        });
        return got;
    }
    std::vector<std::string> names(const std::vector<Element>& list) {
        std::vector<std::string> out;
        for (const Element& e : list) out.push_back(e.fichier);
        return out;
    }
};

TEST_F(FolderAnalysis, ScanReportsEachFileThenPairsOverlappingSpans) {
    // The recording covers 1800 s from kTen. late.mp4 starts one second before its end and
    // overlaps; after.MOV starts exactly at its end and does not. The camera times add kMp4Epoch
    // because MP4 counts seconds from 1904, not 1970.
    put_qvr("run.qvr", kTen, 1800);                                                 // 10:00:00 – 10:30:00
    put("late.mp4", camera_file(kMp4Epoch + std::uint32_t(kTen) + 1799, 60'000));   // from 10:29:59
    put("after.MOV", camera_file(kMp4Epoch + std::uint32_t(kTen) + 1800, 60'000));  // from 10:30:00
    put("a.mp4", camera_file(kMp4Epoch + std::uint32_t(kTen) + 60, 60'000));
    // Differs from the previous name only in case and counts as a separate file, which needs a
    // case-sensitive file system.
    put("A.MP4", camera_file(kMp4Epoch + std::uint32_t(kTen) + 60, 60'000));
    put_text("notes.txt", "x");
    put_text("clip.mp4.part", "x");
    fs::create_directory(dir / "sub.mp4");  // a folder is no video

    const auto got = run_scan();
    // Five progress messages, for one recording and four videos, then Finished. The text file, the
    // unfinished download and the folder are left out of the total as well as of the result.
    ASSERT_EQ(got.size(), 6u);
    for (std::size_t k = 0; k < 5; ++k) {
        const auto* p = std::get_if<FolderScanProgress>(&got[k].what);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p, (FolderScanProgress{k + 1, 5}));
    }
    const Correspondances& c = std::get<FolderScanMessage::Finished>(got.back().what).result;
    EXPECT_EQ(c.format, 1u);
    EXPECT_EQ(names(c.qvr), std::vector<std::string>{"run.qvr"});
    // Sorted by byte value: capitals come before small letters, and "a.mp4" comes before
    // "after.MOV" because '.' sorts below 'f'.
    EXPECT_EQ(names(c.videos), (std::vector<std::string>{"A.MP4", "a.mp4", "after.MOV", "late.mp4"}));
    EXPECT_EQ(c.qvr[0].debut_utc, kTen);
    EXPECT_EQ(c.qvr[0].fin_utc, kTen + 1800);
    // heure tells where a video's start came from; a recording's stays empty.
    EXPECT_FALSE(c.qvr[0].heure);
    ASSERT_EQ(c.liens.size(), 3u);
    EXPECT_EQ(c.liens[0].video, "A.MP4");
    EXPECT_EQ(c.liens[1].video, "a.mp4");
    EXPECT_EQ(c.liens[2].video, "late.mp4") << "touching ends do not pair";
}

TEST_F(FolderAnalysis, EmptyOrMissingFolderFinishesWithNothing) {
    auto got = run_scan();
    ASSERT_EQ(got.size(), 1u);
    const auto& c = std::get<FolderScanMessage::Finished>(got[0].what).result;
    EXPECT_TRUE(c.qvr.empty() && c.videos.empty() && c.liens.empty());
    // A folder that has vanished gives the same answer as an empty one: a single Finished message
    // with empty lists, no error and no progress.
    fs::remove_all(dir);
    got = run_scan();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::get<FolderScanMessage::Finished>(got[0].what).result.videos.empty());
}

TEST_F(FolderAnalysis, VideoStartFromGpsThenCameraThenFileDate) {
    // The quarter second shows that the file date keeps its fraction: less the 3 s of video, the
    // expected start is kTen + 4997.25.
    const double mtime = kTen + 5000.25;
    const std::uint32_t camera = kMp4Epoch + std::uint32_t(kTen) + 100;
    struct Case {
        const char* what;
        test::Buf bytes;
        std::optional<double> start;
        std::optional<HeureSource> heure;
    };
    // Each GPS sample is a UTC time and a fix value. In the first row three samples share 3000 ms,
    // so the second, the first with a fix, lies 1 s into the video: kTen + 20 - 1 gives kTen + 19.
    // The rows then remove one source after another until only the file date is left.
    const Case cases[] = {
        {"first fix of at least 2D, moved back by its time in the video",
         camera_file(camera, 3000, {{kTen + 7, 0}, {kTen + 20, 2}, {kTen + 40, 3}}), kTen + 19, HeureSource::Gps},
        {"no fix at all: the creation time", camera_file(camera, 3000, {{kTen + 7, 0}, {kTen + 8, 0}}), kTen + 100,
         HeureSource::Camera},
        {"a fixed sample with an implausible clock is the only one looked at",
         camera_file(camera, 3000, {{5e8, 3}, {kTen + 40, 3}}), kTen + 100, HeureSource::Camera},
        {"no GPMF: the creation time", camera_file(camera, 3000), kTen + 100, HeureSource::Camera},
        {"creation in 1904 and no GPS: the file date minus the duration", camera_file(0, 3000), mtime - 3,
         HeureSource::Fichier},
        {"creation in 1970", camera_file(kMp4Epoch + 5, 3000), mtime - 3, HeureSource::Fichier},
    };
    for (const Case& c : cases) {
        const fs::path p = put("clip.mp4", c.bytes);
        // Has to follow the write, which would otherwise set the date to now.
        set_mtime(p, mtime);
        const Element e = describe_video_file(p);
        EXPECT_EQ(e.fichier, "clip.mp4");
        ASSERT_TRUE(e.debut_utc && e.fin_utc) << c.what;
        EXPECT_NEAR(*e.debut_utc, *c.start, 1e-3) << c.what;
        // The end is derived from the start plus the 3000 ms length, whichever source gave the
        // start.
        EXPECT_NEAR(*e.fin_utc - *e.debut_utc, 3.0, 1e-9) << c.what;
        EXPECT_EQ(e.heure, c.heure) << c.what;
        EXPECT_FALSE(e.read_error) << c.what;
    }
}

// A file that cannot be read still yields an element, with the reason in read_error and no times.
// Pairing needs all four times, so such an element stays in the lists without ever being linked.
TEST_F(FolderAnalysis, UnreadableFilesKeepTheirErrorAndNeverPair) {
    const Element v = describe_video_file(put_text("broken.mp4", "not a movie at all"));
    EXPECT_FALSE(v.debut_utc || v.fin_utc || v.heure);
    ASSERT_TRUE(v.read_error);
    // Only the beginning is compared, as the rest of the message depends on what the reader
    // reports.
    EXPECT_EQ(v.read_error->en.rfind("Unreadable video: ", 0), 0u) << v.read_error->en;
    const Element q = describe_qvr_file(put_text("broken.qvr", "QVR?"));
    EXPECT_FALSE(q.debut_utc || q.fin_utc);
    EXPECT_TRUE(q.read_error);
}

TEST(FolderAnalysisClips, RealCamerasAreTimedWithTheirLength) {
    struct Case {
        const char* file;
        double seconds;
    };
    for (const Case& c : {Case{"gopro/karma.mp4", 12.0}, Case{"gopro/max-heromode.mp4", 10.0}}) {
        const fs::path p = test::testdata(c.file);
        VORN_REQUIRE_TESTDATA(p);
        const Element e = describe_video_file(p);
        EXPECT_FALSE(e.read_error) << c.file;
        ASSERT_TRUE(e.debut_utc && e.fin_utc && e.heure) << c.file;
        // A whole second of tolerance, since the expected lengths are rounded.
        EXPECT_NEAR(*e.fin_utc - *e.debut_utc, c.seconds, 1.0) << c.file;
        // 1e9 falls in September 2001, so a clock left at 1904 or 1970 would fail here.
        EXPECT_GT(*e.debut_utc, 1e9) << c.file;
        // Their GPS5 fixes carry no UTC time: the camera's clock times them.
        EXPECT_EQ(e.heure, HeureSource::Camera) << c.file;
    }
}

TEST(FolderPairing, StrictOverlapOfFourKnownTimes) {
    // Comparisons with NaN are false, so an overlap stated as "starts before the other ends"
    // rejects it. A test written the other way round, as "not apart", would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Element rec{"r.qvr", 100.0, 200.0, std::nullopt};
    struct Case {
        Element video;
        bool pairs;
    };
    // Against 100 to 200, the span 50 to 100.5 shares half a second and pairs, while 0 to 100 and
    // 200 to 300 share only an instant and do not.
    const Case cases[] = {
        {{"inside", 120.0, 130.0, std::nullopt}, true},
        {{"over the start", 50.0, 100.5, std::nullopt}, true},
        {{"touching the end", 200.0, 300.0, std::nullopt}, false},
        {{"touching the start", 0.0, 100.0, std::nullopt}, false},
        {{"no end", 120.0, std::nullopt, std::nullopt}, false},
        {{"not a number", nan, 150.0, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        const std::vector<Element> videos{c.video};
        EXPECT_EQ(pair_elements(std::vector<Element>{rec}, videos).size(), c.pairs ? 1u : 0u) << c.video.fichier;
    }
    const Element untimed{"u.qvr", std::nullopt, std::nullopt, std::nullopt};
    // Even a video spanning 0 to 1e12 does not pair: a missing time is not treated as unbounded.
    EXPECT_TRUE(pair_elements(std::vector<Element>{untimed}, std::vector<Element>{{"v", 0.0, 1e12, std::nullopt}}).empty());
    // Every recording with every video it overlaps, recording by recording.
    const std::vector<Element> recs{{"a", 0.0, 10.0, std::nullopt}, {"b", 5.0, 20.0, std::nullopt}};
    // x (8 to 9) lies within both a (0 to 10) and b (5 to 20), y (15 to 16) only within b. Hence
    // ax, bx, by: the recordings form the outer order and a video may be linked more than once.
    const std::vector<Element> vids{{"x", 8.0, 9.0, std::nullopt}, {"y", 15.0, 16.0, std::nullopt}};
    const auto links = pair_elements(recs, vids);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].qvr + links[0].video, "ax");
    EXPECT_EQ(links[1].qvr + links[1].video, "bx");
    EXPECT_EQ(links[2].qvr + links[2].video, "by");
}

TEST(FolderFilters, VideoAndRecordingExtensions) {
    // Only the last extension counts, in any case, so "clip.mp4.part" is out. "/d/.mp4" is out
    // too: std::filesystem takes a name that begins with its only dot as a stem without extension.
    const std::vector<fs::path> listing = {"/d/clip.MP4", "/d/clip.Mov", "/d/GS010001.360", "/d/clip.lrv",
                                           "/d/clip.mp4.part", "/d/clip", "/d/clip.mpeg", "/d/.mp4", "/d/run.QVR",
                                           "/d/run.qvr.bak"};
    const auto videos = keep_video_files(listing);
    EXPECT_EQ(videos, (std::vector<fs::path>{"/d/clip.MP4", "/d/clip.Mov", "/d/GS010001.360"}));
    EXPECT_TRUE(keep_video_files({}).empty());
    // next_qvr_entry shortens this view as it goes, so each call resumes where the last one
    // stopped. The listing itself is untouched and must outlive the view.
    std::span<const fs::path> rest(listing);
    std::vector<fs::path> qvrs;
    while (auto p = next_qvr_entry(rest)) qvrs.push_back(*p);
    EXPECT_EQ(qvrs, std::vector<fs::path>{"/d/run.QVR"});
    // The final call passed over "run.qvr.bak" before giving up, so nothing is left to look at.
    EXPECT_TRUE(rest.empty());
}

// ---- The links file ----------------------------------------------------------

TEST_F(FolderAnalysis, LinksFileIsPrettyWithItsKeysInOrder) {
    Correspondances empty;
    ASSERT_TRUE(save_folder_links(empty, dir));
    // Compared character by character: two-space indents, empty arrays on one line and no newline
    // at the end. Any change in layout or key order shows up here.
    EXPECT_EQ(*read_file_text(dir / kLinksFileName), "{\n  \"format\": 1,\n  \"qvr\": [],\n  \"videos\": [],\n  \"liens\": []\n}");

    Correspondances c;
    // A whole number of seconds keeps its decimal and is written as 2.0; a missing time becomes
    // null.
    c.qvr = {Element{"run.qvr", 1.5, 2.0, std::nullopt}};
    c.videos = {Element{"v.mp4", std::nullopt, std::nullopt, HeureSource::Fichier}};
    c.videos[0].read_error = fail("x", "x");  // kept in memory only
    c.liens = {Lien{"run.qvr", "v.mp4"}};
    ASSERT_TRUE(save_folder_links(c, dir));
    EXPECT_EQ(*read_file_text(dir / kLinksFileName),
              "{\n  \"format\": 1,\n  \"qvr\": [\n    {\n      \"fichier\": \"run.qvr\",\n      \"debut_utc\": 1.5,\n"
              "      \"fin_utc\": 2.0,\n      \"heure\": null\n    }\n  ],\n  \"videos\": [\n    {\n      \"fichier\": \"v.mp4\",\n"
              "      \"debut_utc\": null,\n      \"fin_utc\": null,\n      \"heure\": \"fichier\"\n    }\n  ],\n"
              "  \"liens\": [\n    {\n      \"qvr\": \"run.qvr\",\n      \"video\": \"v.mp4\"\n    }\n  ]\n}");

    // A folder that cannot be written: the constant file name and the system's reason.
    const Result<void> bad = save_folder_links(c, dir / "missing");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().en, "Cannot write correspondances.vornviewer.json: No such file or directory");
    EXPECT_EQ(bad.error().fr, "Écriture de correspondances.vornviewer.json impossible : fichier ou dossier absent");
}

TEST_F(FolderAnalysis, LinkedVideosOfARecording) {
    // "Case.MP4" is on disk, while the document below spells it "case.mp4" and "Case.mp4"; neither
    // matches exactly.
    for (const char* v : {"late.mp4", "untimed.mp4", "early.mp4", "Case.MP4"}) put_text(v, "v");
    // The input departs from what save_folder_links writes: links are two-element arrays instead
    // of objects, some times are integers and "heure" is often absent. The loader has to accept
    // all of these.
    put_text(kLinksFileName.data(), R"({"format": 1, "qvr": [],
        "videos": [{"fichier": "untimed.mp4", "debut_utc": null, "fin_utc": null},
                   {"fichier": "late.mp4", "debut_utc": 50, "fin_utc": 60, "heure": "gps"},
                   {"fichier": "early.mp4", "debut_utc": 10, "fin_utc": 20},
                   {"fichier": "gone.mp4", "debut_utc": 1, "fin_utc": 2},
                   {"fichier": "case.mp4", "debut_utc": 1, "fin_utc": 2},
                   {"fichier": "../late.mp4", "debut_utc": 1, "fin_utc": 2}],
        "liens": [["run1.qvr", "untimed.mp4"], ["run1.qvr", "late.mp4"], ["Run1.Qvr", "early.mp4"],
                  ["run1.qvr", "gone.mp4"], ["run1.qvr", "Case.mp4"], ["run1.qvr", "case.mp4"],
                  ["run1.qvr", "../late.mp4"], ["other.qvr", "late.mp4"]]})");
    // The recording is matched without regard to case, so RUN1.QVR collects the links of both
    // "run1.qvr" and "Run1.Qvr". It does not have to exist on disk: this test never creates one.
    const auto got = load_folder_links(dir / "RUN1.QVR");
    std::vector<std::string> order;
    for (const LinkedVideo& v : got) order.push_back(v.element.fichier);
    // Timed first, the untimed last; a missing file, a name matching only
    // case aside, and a name leaving the folder are not offered.
    EXPECT_EQ(order, (std::vector<std::string>{"early.mp4", "late.mp4", "untimed.mp4"}));
    EXPECT_EQ(got[1].path, dir / "late.mp4");
    EXPECT_EQ(got[1].element.heure, HeureSource::Gps);

    EXPECT_TRUE(load_folder_links(dir / "other2.qvr").empty());
    EXPECT_TRUE(load_folder_links("run1.qvr").empty()) << "no folder";
    put_text(kLinksFileName.data(), "{ not json");
    // A links file that does not parse gives no videos and no error, just like a recording without
    // links.
    EXPECT_TRUE(load_folder_links(dir / "run1.qvr").empty());
}

// One call serves both kinds of file: the old name is replaced in the element lists and on either
// side of the links. The match is exact, so "V.mp4" is left alone when "v.mp4" is renamed.
TEST(FolderLinksDoc, RenameFileEverywhere) {
    Correspondances c;
    c.qvr = {Element{"a.qvr", 1.0, 2.0, std::nullopt}};
    c.videos = {Element{"v.mp4", 1.0, 2.0, std::nullopt}, Element{"V.mp4", 1.0, 2.0, std::nullopt}};
    c.liens = {Lien{"a.qvr", "v.mp4"}, Lien{"a.qvr", "V.mp4"}};
    c.rename_file("v.mp4", "a.mp4");
    EXPECT_EQ(c.videos[0].fichier, "a.mp4");
    EXPECT_EQ(c.videos[1].fichier, "V.mp4");
    EXPECT_EQ(c.liens[0].video, "a.mp4");
    EXPECT_EQ(c.liens[1].video, "V.mp4") << "the recording's other links stay";
    c.rename_file("a.qvr", "b.qvr");
    EXPECT_EQ(c.qvr[0].fichier, "b.qvr");
    // The second link never mentioned the renamed video but does name this recording, so it has to
    // follow as well.
    EXPECT_EQ(c.liens[1].qvr, "b.qvr");
}

// ---- Renaming -------------------------------------------------------------------

TEST_F(FolderAnalysis, RenameTakesTheNextFreeNameAndBringsCompanions) {
    put_text("GX010123.MP4", "video");
    put_text("Run_3.MP4", "other");
    put_text("GL010123.LRV", "proxy");
    put_text("GX010123.THM", "thumb");
    // The sidecar carries the video's full name, extension included. It is found whatever its case
    // and gets the lower-case ending ".vornviewer.json" when renamed.
    put_text("gx010123.mp4.VornViewer.JSON", "sidecar");
    put_text("GX010124.THM", "another chapter");
    const auto got = rename_paired_videos(dir, "GX010123.MP4", "Run_3", true);
    ASSERT_TRUE(got) << got.error().en;
    // Run_3.MP4 is taken, so the number 2 is appended. Companions follow this final name, not the
    // requested one; otherwise they would sit beside the wrong video.
    EXPECT_EQ(*got, "Run_3_2.MP4");
    EXPECT_EQ(*read_file_text(dir / "Run_3_2.MP4"), "video");
    EXPECT_EQ(*read_file_text(dir / "Run_3.MP4"), "other") << "never replaced";
    // The proxy is tied to its video by number although its name starts with GL instead of GX;
    // GX010124.THM has another number and stays.
    EXPECT_EQ(*read_file_text(dir / "Run_3_2.LRV"), "proxy");
    EXPECT_EQ(*read_file_text(dir / "Run_3_2.THM"), "thumb");
    EXPECT_EQ(*read_file_text(dir / "Run_3_2.MP4.vornviewer.json"), "sidecar");
    EXPECT_TRUE(fs::exists(dir / "GX010124.THM"));
    EXPECT_FALSE(fs::exists(dir / "GX010123.MP4"));
}

TEST_F(FolderAnalysis, RenameLeavesCompanionsWhoseNameIsTakenAndRefusesOddNames) {
    put_text("clip.mov", "video");
    put_text("clip.thm", "thumb");
    put_text("run.thm", "taken");
    auto got = rename_paired_videos(dir, "clip.mov", "run", true);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "run.mov");
    // Unlike the video, a companion gets no numbered name: when its target exists it keeps the old
    // name, and the rename still succeeds.
    EXPECT_EQ(*read_file_text(dir / "run.thm"), "taken");
    EXPECT_EQ(*read_file_text(dir / "clip.thm"), "thumb");

    // The own stem: nothing is touched.
    got = rename_paired_videos(dir, "run.mov", "run", true);
    ASSERT_TRUE(got);
    // The file's own name does not count as taken, or the result would be "run_2.mov".
    EXPECT_EQ(*got, "run.mov");

    // Without companions only the file moves; a name without extension stays so.
    put_text("noext", "n");
    put_text("noext.thm", "t");
    got = rename_paired_videos(dir, "noext", "named", false);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "named");
    // Its stem matches, so only the false passed above keeps it from moving.
    EXPECT_TRUE(fs::exists(dir / "noext.thm"));

    const auto missing = rename_paired_videos(dir, "gone.mp4", "x", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().fr, "« gone.mp4 » non renommé (fichier ouvert ?) : fichier ou dossier absent");
    EXPECT_EQ(missing.error().en, "“gone.mp4” not renamed (file in use?): No such file or directory");

    // Naming std::pair in the first entry lets the others be plain braces. A separator or ".." in
    // either argument would reach outside the folder, and an empty stem would leave only the
    // extension.
    for (auto [video, stem] : {std::pair{"../clip.mov", "x"}, {"run.mov", "../x"}, {"run.mov", ".."}, {"run.mov", ""}}) {
        EXPECT_FALSE(rename_paired_videos(dir, video, stem, true)) << video << " " << stem;
    }
    // The refusals come before anything is moved, so the video is still under its name.
    EXPECT_TRUE(fs::exists(dir / "run.mov"));
}

} // namespace
} // namespace vorn::dossier
