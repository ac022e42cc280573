/*
 * Drives the WinTAX importer through four entry points: the lap header parser, the zip reader, the
 * reader for a folder or lone archive, and the single-segment reader. Inputs come from builder
 * helpers, in memory or under a temporary folder, and results are compared with exact sample
 * counts, times and English messages. The tests lean on one rule: a segment's declared duration
 * sets where later segments start, even when its own data is absent. The fixture selects the
 * message language before each test and removes the temporary folder after it.
 */
#include "core/import/wintax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "core/import/wintax_lap_header.h"
#include "support/wintax_builder.h"
#include "support/zip_builder.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::ZipMember;

using namespace test::wintax;

class Wintax : public ::testing::Test {
protected:
    // Warnings are plain strings with no per-language field, so the language has to be chosen
    // before the import that produces them. TearDown puts back 0 so that other tests don't inherit
    // the choice.
    void SetUp() override { set_language(1); }
    void TearDown() override {
        set_language(0);
        // Runs only if a test asked for the folder. remove_all deletes symbolic links themselves
        // and doesn't follow them, so the linked runs below are removed without touching their
        // targets twice.
        if (!tmp_.empty()) fs::remove_all(tmp_);
    }
    // Creates the folder on first use and returns the same one afterwards. The process id and test
    // name in the path keep tests running in parallel processes out of each other's files.
    fs::path tmp() {
        if (tmp_.empty()) {
            tmp_ = fs::temp_directory_path() /
                   fmt::format("vorn_wintax_{}_{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::create_directories(tmp_);
        }
        return tmp_;
    }
    // Creates missing parent folders, then replaces any earlier content. The stream is a
    // temporary, so the file is flushed and closed before the call returns and can be read at
    // once. Binary mode keeps archive bytes unchanged.
    static void write(const fs::path& p, const std::string& data) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << data;
    }

private:
    fs::path tmp_;
};

// The blocks are out of order on purpose: their Abs values are 2, none and 2. Sorting moves the
// second block to the front and keeps the two equal ones in file order.
TEST_F(Wintax, LapHeaderBlocksGiveSortedSegments) {
    const std::string text =
        "<Lap><Name>CronoTime</Name><Data>10</Data><Name>AbsFreeCountStart</Name><Data>0</Data>"
        "<Name>AbsFreeCountEnd</Name><Data>200</Data><Name>Abs</Name><Data>2</Data>"
        "<Path>Lap_3\\cableData.ztx</Path></Lap>"
        "<Lap><Name>CronoTime</Name> \n <Data> 5.5 </Data><Name>CronoTime</Name><Data>99</Data>"
        "<Name>AbsFreeCountStart</Name><Data>0</Data><Name>AbsFreeCountEnd</Name><Data>1</Data>"
        "<Name>Lap</Name><Data/><Name>LapMarker</Name><Data>OUT</Data><Name>StartTime</Name><Data>1700000000</Data>"
        "<Path>Lap_1_out/x</Path></Lap>"
        "<Lap><Name>CronoTime</Name><Data>1</Data><Name>AbsFreeCountStart</Name><Data>-4</Data>"
        "<Name>AbsFreeCountEnd</Name><Data>1e20</Data><Name>Abs</Name><Data>2</Data>"
        "<Path>Run\\Lap_12_b\\x</Path></Lap>";
    auto segs = read_lap_header(text);
    ASSERT_TRUE(segs.ok()) << segs.error().en;
    ASSERT_EQ(segs->size(), 3u);
    const WintaxSegment& a = (*segs)[0];
    EXPECT_EQ(a.dir, "Lap_1_out");
    EXPECT_EQ(a.abs, 1u);  // from the folder name
    // The index is the block's position in the file, not after sorting: this block is second, so 1
    // + 1 = 2, although it ends up first.
    EXPECT_EQ(a.lap, 2u);  // empty value: index + 1
    EXPECT_EQ(a.crono_time, 5.5);  // the first value wins
    EXPECT_EQ(a.lap_marker, "OUT");
    EXPECT_EQ(a.start_time, 1700000000.0);
    EXPECT_EQ((*segs)[1].dir, "Lap_3");  // Abs 2, first in the file
    // The last path component is dropped and backslashes become slashes, so a nested folder is
    // kept whole.
    EXPECT_EQ((*segs)[2].dir, "Run/Lap_12_b");
    // Counters outside the unsigned 32-bit range are clamped: -4 becomes 0 and 1e20 becomes the
    // largest value, rather than wrapping.
    EXPECT_EQ((*segs)[2].frame_start, 0u);
    EXPECT_EQ((*segs)[2].frame_end, 0xFFFFFFFFu);
}

TEST_F(Wintax, LapHeaderFaults) {
    const std::string counters = "<Name>AbsFreeCountStart</Name><Data>0</Data><Name>AbsFreeCountEnd</Name><Data>1</Data>";
    const std::string crono = "<Name>CronoTime</Name><Data>1</Data>";
    struct Case {
        std::string text, message;
    };
    // Each block has a single fault, so the message can only come from the check under test. A
    // path with a file name but no folder counts as having no path, a zero or infinite duration is
    // unusable, and an unclosed block is not counted as a segment.
    const Case cases[] = {
        {"<Lap>" + crono + counters + "<Path>cableData.ztx</Path></Lap>", "RunLapHeader.xml: <Lap> block without <Path>."},
        {"<Lap>" + counters + "<Name>CronoTime</Name><Data>0</Data><Path>Lap_1/c</Path></Lap>",
         "RunLapHeader.xml: segment \u201cLap_1\u201d has no usable CronoTime."},
        {"<Lap>" + counters + "<Name>CronoTime</Name><Data>inf</Data><Path>Lap_1/c</Path></Lap>",
         "RunLapHeader.xml: segment \u201cLap_1\u201d has no usable CronoTime."},
        {"<Lap>" + crono + "<Path>Lap_1/c</Path></Lap>",
         "RunLapHeader.xml: segment \u201cLap_1\u201d has no frame counter (AbsFreeCount*)."},
        {"<Lap>" + crono + counters + "<Path>Lap_1/c</Path>", "RunLapHeader.xml: no segment declared."},
        // The segment folder must stay inside the run.
        {"<Lap>" + crono + counters + "<Path>..\\..\\etc\\c</Path></Lap>",
         "RunLapHeader.xml: segment \u201c../../etc\u201d lies outside the run's folder."},
        {"<Lap>" + crono + counters + "<Path>/etc/c</Path></Lap>",
         "RunLapHeader.xml: segment \u201c/etc\u201d lies outside the run's folder."},
        {"<Lap>" + crono + counters + "<Path>C:\\runs\\c</Path></Lap>",
         "RunLapHeader.xml: segment \u201cC:/runs\u201d lies outside the run's folder."},
        {"<Lap>" + crono + counters + "<Path>Lap_1/../../c</Path></Lap>",
         "RunLapHeader.xml: segment \u201cLap_1/../..\u201d lies outside the run's folder."},
    };
    for (const Case& c : cases) {
        auto segs = read_lap_header(c.text);
        ASSERT_FALSE(segs.ok()) << c.text;
        EXPECT_EQ(segs.error().en, c.message);
    }
}

TEST_F(Wintax, ZipRunWithAMissingSegmentLeavesAGapAndAWarning) {
    // Lap_2 is declared in the header but has no archive. Its 60 s must still take up time, and
    // its LapSize of 3145728 bytes is what the warning reports as 3.0 MB.
    const std::vector<RunLap> laps = {{"Lap_1"}, {"Lap_2", 60, 0, 1200, "<Name>LapSize</Name><Data>3145728</Data>"}, {"Lap_3"}};
    const Bytes zip = test::build_zip({
        {"Run1/RunLapHeader.xml", lap_header(laps)},
        {"Run1/Lap_1/cableData.ztx", segment({{"Speed", 6000}, {"RPM", 600}}), 0},
        {"Run1/Lap_3/cableData.ztx", segment({{"Speed", 6000}, {"RPM", 600}}, 1000.0), 0},
    });
    auto ds = read_wintax_zip(zip, "run.zip");
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    ASSERT_EQ(ds->channels.size(), 2u);
    const Channel& speed = ds->channels[0];
    EXPECT_EQ(speed.name, "Speed");
    // Two present segments of 6000 samples each; nothing is filled in for the gap. At 6000 samples
    // in 60 s the rate is 100 Hz, so sample 5999 lies at 59.99 s.
    ASSERT_EQ(speed.time->size(), 12000u);
    EXPECT_NEAR((*speed.time)[5999], 59.99, 1e-9);
    // The next sample jumps over the missing lap: 60 + 60 = 120 s. Its value of 1000 is the offset
    // given to Lap_3, which proves that the data comes from that segment.
    EXPECT_NEAR((*speed.time)[6000], 120.0, 1e-9);
    EXPECT_EQ(speed.values[6000], 1000.0);
    EXPECT_EQ(ds->channels[1].time->size(), 1200u);  // 10 Hz
    // The recording's own time axis has just the two ends of the run, with the missing lap
    // included: 3 × 60 = 180 s.
    EXPECT_EQ(ds->time, (std::vector<double>{0.0, 180.0}));
    ASSERT_EQ(ds->warnings.size(), 1u);
    EXPECT_EQ(ds->warnings[0], "Segment missing from the archive: Lap_2 (segment 2, Abs 2) — 60.000 s and 3.0 MB "
                               "missing, i.e. 33.3% of the run.");
    EXPECT_FALSE(ds->utc_hint);
}

TEST_F(Wintax, RunFileInAnyLetterCaseIsFound) {
    // The header sits at the archive root here and under Run1 in the test above; both places are
    // accepted.
    const Bytes zip = test::build_zip({
        {"runlapheader.XML", lap_header({{"Lap_1"}})},
        {"Lap_1/cableData.ztx", segment({{"Speed", 1200}}), 0},
    });
    auto ds = read_wintax_zip(zip, "run.zip");
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    EXPECT_EQ(ds->channels.at(0).values.size(), 1200u);

    // The same rule for a folder on disk, where a case-sensitive file system would not find the
    // name by a direct open.
    const fs::path run = tmp() / "run";
    write(run / "RUNLAPHEADER.xml", lap_header({{"Lap_1"}}));
    write(run / "Lap_1" / "cableData.ztx", segment({{"Speed", 1200}}));
    auto folder = read_wintax_run(run.string());
    ASSERT_TRUE(folder.ok()) << folder.error().en;
    EXPECT_EQ(folder->channels.at(0).values.size(), 1200u);
}

TEST_F(Wintax, FolderRunAndStartTimeHint) {
    const fs::path run = tmp() / "run";
    // Lap_1 is declared but never written, and only Lap_2 carries a clock time, split into seconds
    // and nanoseconds: 1000 + 0.5 = 1000.5.
    write(run / "RunLapHeader.xml",
          lap_header({{"Lap_1", 30, 0, 600, "<Name>Abs</Name><Data>1</Data>"},
                      {"Lap_2", 30, 0, 600, "<Name>Abs</Name><Data>2</Data><Name>StartTime</Name><Data>1000</Data>"
                                            "<Name>StartTimeNs</Name><Data>500000000</Data>"}}));
    write(run / "Lap_2" / "cableData.ztx", segment({{"Speed", 3000}}));
    auto ds = read_wintax_run(run.string());
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    // The hint refers to the start of the run, not of the segment that holds the clock time. Lap_2
    // begins after 30 s, so the result is 970.5.
    EXPECT_EQ(ds->utc_hint, std::optional<double>(1000.5 - 30.0));
    EXPECT_NEAR(ds->channels[0].time->front(), 30.0, 1e-12);
    EXPECT_EQ(ds->warnings.size(), 1u);

    // With no segment left, the import fails instead of returning an empty recording with
    // warnings.
    fs::remove_all(run / "Lap_2");
    auto none = read_wintax_run(run.string());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().en, "No usable channel in this WinTAX run.");
}

// The run file's paths stay inside the run, but a symbolic link in the
// folder can still lead out of it: the segment is refused like a written
// path that leaves the folder. A link that stays inside is followed.
TEST_F(Wintax, SymbolicLinksMayNotLeadOutOfTheRunFolder) {
    // The target is a complete segment that would load, so a refusal must be due to its location
    // and not to missing data.
    const fs::path outside = tmp() / "elsewhere";
    write(outside / "Lap_9" / "cableData.ztx", segment({{"Secret", 1200}}));
    struct Case {
        const char* what;
        std::function<void(const fs::path& run)> link;
        std::string message;  // empty: the run loads
    };
    // The relative targets resolve from the folder that holds the link, so "../elsewhere/Lap_9"
    // leaves the run while "real" stays in it.
    const std::vector<Case> cases = {
        {"segment folder linked out", [&](const fs::path& run) { fs::create_directory_symlink(outside / "Lap_9", run / "Lap_1"); },
         "RunLapHeader.xml: segment \u201cLap_1\u201d lies outside the run's folder."},
        {"segment archive linked out",
         [&](const fs::path& run) {
             fs::create_directories(run / "Lap_1");
             fs::create_symlink(outside / "Lap_9" / "cableData.ztx", run / "Lap_1" / "cableData.ztx");
         },
         "RunLapHeader.xml: segment \u201cLap_1\u201d lies outside the run's folder."},
        {"relative link climbing out", [&](const fs::path& run) { fs::create_directory_symlink("../elsewhere/Lap_9", run / "Lap_1"); },
         "RunLapHeader.xml: segment \u201cLap_1\u201d lies outside the run's folder."},
        {"link inside the run",
         [&](const fs::path& run) {
             write(run / "real" / "cableData.ztx", segment({{"Speed", 1200}}));
             fs::create_directory_symlink("real", run / "Lap_1");
         },
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path run = tmp() / fmt::format("run{}", n++);
        write(run / "RunLapHeader.xml", lap_header({{"Lap_1"}}));
        c.link(run);
        // A trailing slash gives the path an empty last component, which could upset a check that
        // compares paths component by component. Both spellings must give the same answer.
        for (const fs::path& open : {run, fs::path(run.string() + "/")}) {
            auto ds = read_wintax_run(open.string());
            if (c.message.empty()) {
                ASSERT_TRUE(ds.ok()) << c.what << ": " << ds.error().en;
                EXPECT_EQ(ds->channels.at(0).name, "Speed");
            } else {
                ASSERT_FALSE(ds.ok()) << c.what;
                EXPECT_EQ(ds.error().en, c.message) << c.what;
            }
        }
    }
    // The run folder itself reached through a link is no reason to refuse it.
    const fs::path linked = tmp() / "linked_run";
    // run3 is the folder made by the fourth case, the one that loads. Reordering the cases would
    // break this check.
    fs::create_directory_symlink(tmp() / "run3", linked);
    EXPECT_TRUE(read_wintax_run(linked.string()).ok());
}

// Without a run header the duration has to come from index.seu. The upper-case extension must be
// recognised as well.
TEST_F(Wintax, LoneSegmentArchiveUsesItsFrameCounter) {
    const fs::path p = tmp() / "Lap.ZTX";
    // The counter runs at 20 per second: 3400 - 1000 = 2400 steps, or 120 s. The rate is deduced
    // with both end counts included, 2401 / 20 = 120.05 s, so 12005 samples give exactly 100 Hz.
    // The 5 samples beyond 120 s are then cut.
    write(p, as_text(test::build_zip({{"index.seu", index_seu(1000, 3400)},
                                      {"dltable.t04", dltable({"Speed"})},
                                      {"Speed.sar", sar(12005)}})));
    auto ds = read_wintax_run(p.string());
    ASSERT_TRUE(ds.ok()) << ds.error().en;
    ASSERT_EQ(ds->channels[0].values.size(), 12000u);
    EXPECT_NEAR((*ds->channels[0].time)[1], 0.01, 1e-12);
    EXPECT_EQ(ds->time.back(), 120.0);

    // 1500 / 120.05 = 12.4948, so the rate is refused rather than rounded to a whole number.
    write(p, as_text(test::build_zip({{"index.seu", index_seu(1000, 3400)},
                                      {"dltable.t04", dltable({"Speed"})},
                                      {"Speed.sar", sar(1500)}})));
    auto odd = read_wintax_run(p.string());
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error().en, "Channel \u201cSpeed\u201d: deduced rate 12.4948 Hz is not an integer — the segment "
                              "duration is probably wrong.");

    // Equal start and end counts give no duration to deduce a rate from.
    write(p, as_text(test::build_zip({{"index.seu", index_seu(5, 5)}})));
    EXPECT_EQ(read_wintax_run(p.string()).error().en, "index.seu: unreadable frame counter.");
}

TEST_F(Wintax, SegmentFaults) {
    // Calls the segment reader directly, so the test supplies what the run header would otherwise
    // provide. The counts 0 to 1200 over 60 s again mean 20 per second.
    WintaxSegment seg;
    seg.dir = "Lap_1";
    seg.crono_time = 60;
    seg.frame_end = 1200;
    struct Case {
        std::vector<ZipMember> members;
        std::string message;
    };
    // The cases follow the import's progress: table present, header complete, size matching,
    // sample file present, rate usable. In the last one, 24 samples over 1201 / 20 = 60.05 s give
    // 0.3997 Hz.
    const std::vector<Case> cases = {
        {{{"Speed.sar", sar(10)}}, "Lap_1: dltable.t04 missing."},
        {{{"dltable.t04", "\0\0\0"}}, "dltable.t04: truncated header."},
        {{{"dltable.t04", dltable({"Speed"}, 1)}},
         "dltable.t04: declared size 45 ≠ actual size 44 — unrecognised file."},
        {{{"dltable.t04", dltable({"Speed"})}},
         "Lap_1: channel \u201cSpeed\u201d declared in dltable.t04 but Speed.sar is missing."},
        {{{"dltable.t04", dltable({"Speed"})}, {"Speed.sar", sar(24)}},
         "Channel \u201cSpeed\u201d: deduced rate 0.3997 Hz — below 1 Hz, unsupported."},
    };
    for (const Case& c : cases) {
        WintaxChannels channels;
        auto r = read_wintax_segment(test::build_zip(c.members), seg, channels, 0);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().en, c.message);
    }
    auto not_run = read_wintax_zip(test::build_zip({{"a.mat", "x"}}), "a.zip");
    EXPECT_EQ(not_run.error().en, "No RunLapHeader.xml found: this is not a WinTAX run.");
}

// Every truncation and a few thousand byte changes of a run archive give a
// message or a recording, never a crash.
TEST_F(Wintax, DamagedArchivesNeverCrash) {
    const Bytes zip = test::build_zip({
        {"RunLapHeader.xml", lap_header({{"Lap_1", 10, 0, 200}, {"Lap_2", 10, 0, 200}}), 0},
        {"Lap_1/cableData.ztx", segment({{"Speed", 100}, {"RPM", 50}}), 0},
        {"Lap_2/cableData.ztx", segment({{"Speed", 100}}), 0},
    }, "", 0);
    {
        // The intact archive must load first; otherwise the loops below would exercise little
        // beyond an early rejection.
        auto ds = read_wintax_zip(zip, "r.zip");
        ASSERT_TRUE(ds.ok()) << ds.error().en;
    }
    // Covers each proper prefix, from zero bytes to one byte short. The result is ignored because
    // merely returning is the requirement.
    for (std::size_t n = 0; n < zip.size(); ++n) (void)read_wintax_zip(Bytes(zip.begin(), zip.begin() + std::ptrdiff_t(n)), "r.zip");
    // A fixed seed repeats the same damage on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937 rng(12);
    std::uniform_int_distribution<std::size_t> where(0, zip.size() - 1);
    for (int i = 0; i < 4000; ++i) {
        Bytes b = zip;
        // Changes one to three bytes, depending on i. Positions may repeat and a byte may keep its
        // value, so some rounds are milder than others.
        for (int k = 0; k < 1 + i % 3; ++k) b[where(rng)] = std::uint8_t(rng());
        auto ds = read_wintax_zip(b, "r.zip");
        // An error is an acceptable outcome. If the damaged archive still loads, each channel must
        // keep one time per value, since readers index both together.
        if (!ds.ok()) continue;
        for (const Channel& c : ds->channels) EXPECT_EQ(c.values.size(), c.time->size());
    }
}

} // namespace
} // namespace vorn
