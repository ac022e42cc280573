/*
 * Runs RTK base-station jobs from download to solution against simulated GNSS archives and
 * compares the result with the position the simulator used. A test fills an Archive with
 * publish(), passes its client to run(), then looks at the result, the progress lines and the
 * addresses asked. HOME points at a temporary directory, so the cache of finished days starts
 * empty for each test but carries over between runs inside one test unless it is removed. The last
 * test replaces the in-memory transport with a loopback server and the background job.
 */
#include "core/gnss/rtk_job.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <unistd.h>

#include "core/gnss/archive.h"
#include "support/eventually.h"
#include "support/gnss_sim.h"
#include "support/stub_server.h"

namespace vorn::gnss {
namespace {

namespace sim = test::gnss_sim;
using net::HttpOptions;
using net::HttpResponse;

// 2024-03-10 12:00:00 UTC; the base files hold GPS time, 18 s ahead.
constexpr double kStart = 1710072000.0;
constexpr double kNow = kStart + 30 * 86400.0;  // long after: every day is over

// An archive held in memory: the files by address, unknown ones 404.
struct Archive {
    std::map<std::string, std::string> files;
    std::vector<std::string> urls;

    // The get function keeps a pointer to this Archive, so the Archive must outlive the client and
    // stay where it is. Files are looked up at the time of the call: a test may publish or replace
    // them after making the client.
    GnssClient client() {
        GnssClient c;
        c.hosts = {"https://euref", "https://cors", "https://coords", "https://epncb", "https://arcgis", "http://caster"};
        c.get = [this](const std::string& url, const HttpOptions&) -> Result<HttpResponse> {
            // Recorded before the lookup, so addresses that answer 404 are counted too; the EUREF
            // test relies on that, as it publishes nothing.
            urls.push_back(url);
            HttpResponse r;
            const auto it = files.find(url);
            r.status = it == files.end() ? 404 : 200;
            if (it != files.end()) r.body = it->second;
            return r;
        };
        // Waits asked of the client return at once.
        c.sleep = [](double) {};
        return c;
    }
    int count(const std::string& url) const { return int(std::count(urls.begin(), urls.end(), url)); }
};

// With zero velocities the position is the same at any epoch, so the reference stays p whatever
// date it is moved to. Four decimals keep the rounding below 0.1 mm.
std::string coord_file(const sim::Vec3& p) {
    return fmt::format("ITRF2014 POSITION (EPOCH 2024.0)\n    X = {:.4f} m\n    Y = {:.4f} m\n    Z = {:.4f} m\n"
                       "ITRF2014 VELOCITY\n    VX = 0.0 m/yr\n    VY = 0.0 m/yr\n    VZ = 0.0 m/yr\n",
                       p[0], p[1], p[2]);
}

BaseStation noaa(const std::string& id, double km = 0) {
    BaseStation b;
    b.id = id;
    b.distance_km = km;
    b.has_archive = true;
    b.network = BaseNetwork::NoaaCors;
    return b;
}

class RtkJob : public ::testing::Test {
protected:
    const sim::Vec3 rx = sim::geodetic_to_ecef(40.0, -105.0, 1600);
    const std::vector<sim::Sat> sky = sim::constellation(kStart - 1800);
    std::filesystem::path home;
    std::string old_home;

    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's directory;
        // what an earlier process with the same id left behind is removed first.
        home = std::filesystem::temp_directory_path() / fmt::format("vorn_rtk_job_{}", ::getpid());
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        if (const char* h = std::getenv("HOME")) old_home = h;
        ::setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("HOME", old_home.c_str(), 1);
        std::filesystem::remove_all(home);
    }

    // A NOAA daily file of `count` epochs every `step` s from `first` (GPS
    // seconds), its day's broadcast file, and the station's coordinates.
    void publish(Archive& a, const GnssClient& c, const std::string& id, double first, int count, double step,
                 std::optional<sim::Vec3> coords) {
        // The satellites are chosen once, at the first epoch, so each epoch of the file holds the
        // same ones. The file names are fixed to day 70 of 2024: `first` must fall on that day.
        const auto sats = sim::visible(sky, rx, first, 10);
        std::vector<sim::Epoch> epochs;
        for (int i = 0; i < count; ++i) epochs.push_back(sim::observe(sats, rx, 300.0 + 0.1 * i, first + step * i));
        const std::string o = cors_file_name(id, 2024, 70, 'o');
        // The header position is 500 m off in X, so a result within a centimetre cannot have been
        // copied from the header.
        a.files[cors_url(c.hosts, id, 2024, 70, o)] = sim::gzip(sim::obs_file(epochs, sim::Vec3{rx[0] + 500, rx[1], rx[2]}));
        const std::string nav = brdc_file_name("BRDC00IGS_R", 2024, 70);
        a.files[brdc_url(c.hosts, 2024, 70, nav)] = sim::gzip(sim::nav_file(sky));
        // Without coordinates the address stays unknown and answers 404.
        if (coords) a.files[coords_url(c.hosts, id)] = coord_file(*coords);
    }

    struct Run {
        Result<RtkSolution> result = Msg{};
        std::vector<std::string> progress;
    };
    Run run(const GnssClient& c, const BaseStation& base, const std::vector<BaseStation>& neighbours, RtkSession s,
            double now = kNow) {
        auto [tx, rx_] = make_channel<RtkJobMessage>();
        Run r;
        r.result = rtk_download_and_solve(c, base, neighbours, s, tx, now);
        // The solve has ended, so its messages are already waiting and one non-blocking drain gets
        // them. The sender is still alive here: the loop stops on an empty channel, not on a
        // disconnected one.
        RtkJobMessage m;
        while (rx_.try_recv(m) == RecvStatus::Value) r.progress.push_back(m.text.en);
        return r;
    }
};

// 61 epochs 20 s apart span 1200 s, from 11:50 to 12:10 UTC. The session is 12:00 to 12:10, and
// the ten-minute margin in front of it lets the first epoch in, so all 61 are kept.
TEST_F(RtkJob, StaticBaseAgainstItsOfficialPosition) {
    Archive a;
    const GnssClient c = a.client();
    publish(a, c, "abcd", kStart + 18 - 600, 61, 20, rx);
    set_language(1);
    const Run r = run(c, noaa("abcd", 2.4), {}, {kStart, 0, 600, 120, true});
    // Put back before the first ASSERT, which leaves the test on failure and would otherwise keep
    // the language changed for the tests that follow.
    set_language(0);
    ASSERT_TRUE(r.result.ok()) << r.result.error().en;
    const RtkSolution& s = r.result.value();
    EXPECT_TRUE(s.absolute);
    EXPECT_EQ(s.base_id, "abcd");
    EXPECT_STREQ(s.network, "NOAA CORS");
    EXPECT_EQ(s.epochs_kept, 61u);
    ASSERT_EQ(s.t.size(), 61u);
    EXPECT_EQ(s.t.front(), kStart - 600);  // UTC = GPS − 18 s
    // The offsets are counted from the official position, here the true antenna, so mean and
    // scatter both stay below a centimetre.
    for (double v : {s.mean_e, s.mean_n, s.mean_u, s.std_e, s.std_n, s.std_u}) EXPECT_LT(std::abs(v), 0.01);
    EXPECT_TRUE(s.notes.empty());
    EXPECT_EQ(r.progress.front(), "Downloading observations of abcd — 2024/070…");
    EXPECT_EQ(r.progress.back(), "Base SPP solve (61 epochs)…");
}

// 20 m is beyond the 15 m limit that the next test pins down: the official position is dropped,
// offsets are counted from the base's own solution, and their mean falls back to zero.
TEST_F(RtkJob, OfficialPositionTwentyMetresOffTurnsRelative) {
    Archive a;
    const GnssClient c = a.client();
    publish(a, c, "abcd", kStart + 18 - 600, 61, 20, sim::Vec3{rx[0] + 20, rx[1], rx[2]});
    const Run r = run(c, noaa("abcd"), {}, {kStart, 0, 600, 120, true});
    ASSERT_TRUE(r.result.ok()) << r.result.error().en;
    EXPECT_FALSE(r.result->absolute);
    ASSERT_EQ(r.result->notes.size(), 1u);
    EXPECT_EQ(r.result->notes[0].en, "Official coordinates inconsistent with observations: relative correction.");
    EXPECT_LT(std::abs(r.result->mean_e), 0.01);
}

TEST_F(RtkJob, OfficialPositionKeptUpTo15Metres) {
    // Official positions above the antenna: the up error alone, inside the outlier bounds.
    const sim::Vec3 up = sim::sub(sim::geodetic_to_ecef(40.0, -105.0, 1601), rx);
    // `up` is the difference of two points 1 m apart in height, hence a unit vector, and `metres`
    // is a true distance. Both values stay below the 20 m at which an up offset becomes an
    // outlier, so the 15 m limit alone tells them apart.
    for (const double metres : {14.9, 16.0}) {
        SCOPED_TRACE(metres);
        std::filesystem::remove_all(home / ".vorn3d_rinex_cache");
        Archive a;
        const GnssClient c = a.client();
        publish(a, c, "abcd", kStart + 18 - 600, 61, 20,
                sim::Vec3{rx[0] + metres * up[0], rx[1] + metres * up[1], rx[2] + metres * up[2]});
        const Run r = run(c, noaa("abcd"), {}, {kStart, 0, 600, 120, true});
        ASSERT_TRUE(r.result.ok()) << r.result.error().en;
        EXPECT_EQ(r.result->absolute, metres < 15);
        EXPECT_EQ(r.result->notes.size(), metres < 15 ? 0u : 1u);
        // The antenna lies `metres` below its official position, hence the minus sign: 14.9 gives
        // a mean_u of -14.9, while 16.0 turns relative and gives 0.
        EXPECT_NEAR(r.result->mean_u, metres < 15 ? -metres : 0.0, 0.01);
    }
}

TEST_F(RtkJob, CoverageNoteFromAMinuteLate) {
    for (const double late : {59.0, 61.0}) {
        SCOPED_TRACE(late);
        std::filesystem::remove_all(home / ".vorn3d_rinex_cache");  // the same file name holds other data now
        Archive a;
        const GnssClient c = a.client();
        // 31 epochs at 20 s span 600 s, so the file starts `late` seconds into the session and
        // runs past its end. At 61 s late it covers 539 of the 600 s, 89.8 %, which the note
        // rounds to 90 %; a gap of 59 s goes unmentioned.
        publish(a, c, "abcd", kStart + 18 + late, 31, 20, rx);
        const Run r = run(c, noaa("abcd"), {}, {kStart, 0, 600, 0, true});
        ASSERT_TRUE(r.result.ok()) << r.result.error().en;
        if (late < 60) {
            EXPECT_TRUE(r.result->notes.empty());
        } else {
            ASSERT_EQ(r.result->notes.size(), 1u);
            EXPECT_EQ(r.result->notes[0].en, "The base only covers part of the session (90 % ).");
        }
    }
}

TEST_F(RtkJob, ShortBaseGivesWayToANeighbour) {
    Archive a;
    const GnssClient c = a.client();
    // Nine epochs are one short of the minimum and the neighbour's ten are just enough. Both
    // stations use the same broadcast file, which the second call writes again with the same
    // content.
    publish(a, c, "abcd", kStart + 18 - 600, 9, 20, std::nullopt);
    publish(a, c, "efgh", kStart + 18 - 600, 10, 20, rx);
    const Run r = run(c, noaa("abcd"), {noaa("efgh", 3.2)}, {kStart, 0, 600, 120, true});
    ASSERT_TRUE(r.result.ok()) << r.result.error().en;
    EXPECT_EQ(r.result->base_id, "efgh");
    EXPECT_EQ(std::count(r.progress.begin(), r.progress.end(), "Not enough data on this base — trying nearby bases…"), 1);
    ASSERT_FALSE(r.result->notes.empty());
    // The 3.2 km of the neighbour appear rounded to whole kilometres.
    EXPECT_EQ(r.result->notes[0].en, "No data for the period on abcd → efgh (3 km).");

    // Alone, the short base fails without trying anything else.
    const Run alone = run(c, noaa("abcd"), {}, {kStart, 0, 600, 120, true});
    ASSERT_FALSE(alone.result.ok());
    EXPECT_EQ(alone.result.error().en, "Too few base epochs inside the session window — check the session date/time.");
    EXPECT_EQ(std::count(alone.progress.begin(), alone.progress.end(), "Not enough data on this base — trying nearby bases…"), 0);
    // `now` is one hour after the session's end instead of weeks, so the same failure also carries
    // the hint to try again later.
    const Run recent = run(c, noaa("abcd"), {}, {kStart, 0, 600, 120, true}, kStart + 600 + 3600);
    ASSERT_FALSE(recent.result.ok());
    EXPECT_TRUE(recent.result.error().en.ends_with("For a just-recorded session, try again a bit later."));
}

// A base file that lost a line and was cut short: the epochs it still
// holds are used, and the solution says what the file lost, named; when
// too little is left, the failure says it too.
TEST_F(RtkJob, DamagedBaseFileIsSaid) {
    Archive a;
    const GnssClient c = a.client();
    publish(a, c, "abcd", kStart + 18 - 600, 61, 20, rx);
    const std::string o = cors_file_name("abcd", 2024, 70, 'o');
    // A reference into the map: assigning to gz changes what the client serves from then on. It
    // stays valid because std::map does not move its elements.
    std::string& gz = a.files[cors_url(c.hosts, "abcd", 2024, 70, o)];
    const std::string text = gunzip_bytes(gz).value();
    // Each search starts at the '>' found before, and the pattern begins with the line break, so
    // the same epoch cannot match twice. The result is the position of the '>' itself: the text
    // before epoch_at(9) holds epochs 0 to 8.
    auto epoch_at = [&](int k) {  // where the k-th epoch (from 0) starts
        std::size_t at = 0;
        for (int i = 0; i <= k; ++i) at = text.find("\n>", at) + 1;
        return at;
    };
    // The 20th epoch's ">" line goes, and the text ends inside its last line.
    const std::size_t at = epoch_at(19);
    const std::size_t next = text.find('\n', at) + 1;
    // The second piece starts after the removed line and ends 20 characters before the end of the
    // text, hence the length of size - 20 - next.
    const std::string damaged = text.substr(0, at) + text.substr(next, text.size() - 20 - next);
    gz = sim::gzip(damaged);
    set_language(1);
    const Run r = run(c, noaa("abcd", 2.4), {}, {kStart, 0, 600, 120, true});
    ASSERT_TRUE(r.result.ok()) << r.result.error().en;
    // One epoch is lost, the one without its '>' line. The last epoch misses just its cut
    // satellite line and still solves: 61 - 1 = 60.
    EXPECT_EQ(r.result->epochs_kept, 60u);
    ASSERT_EQ(r.result->notes.size(), 1u);
    EXPECT_TRUE(r.result->notes[0].en.starts_with(o + ": Partial read: RINEX damaged from line ")) << r.result->notes[0].en;
    EXPECT_TRUE(r.result->notes[0].en.ends_with("line(s) outside any epoch left out; last line cut short, left out."))
        << r.result->notes[0].en;

    // Nine epochs left: too few, and the failure says why.
    gz = sim::gzip(text.substr(0, epoch_at(9)) + "G0");
    std::filesystem::remove_all(home / ".vorn3d_rinex_cache");  // finished days are kept there
    // The "G0" after the ninth epoch is the beginning of a satellite line, which makes the reader
    // report damage besides the nine whole epochs.
    const Run few = run(c, noaa("abcd", 2.4), {}, {kStart, 0, 600, 120, true});
    set_language(0);
    ASSERT_FALSE(few.result.ok());
    EXPECT_TRUE(few.result.error().en.starts_with("Too few base epochs inside the session window"));
    EXPECT_NE(few.result.error().en.find(o + ": Partial read: RINEX damaged from line "), std::string::npos)
        << few.result.error().en;
}

TEST_F(RtkJob, InputChecksBeforeAnyDownload) {
    Archive a;
    const GnssClient c = a.client();
    BaseStation stream = noaa("MOUNT");
    stream.has_archive = false;
    // The three-day limit applies to the session with 600 s added on each side: 258000 + 1200 =
    // 259200 s is exactly three days, and half a second more is refused. The margins do not rescue
    // a session that ends before it starts: 2000 to 0 becomes 1400 to 600, still empty.
    struct Case {
        BaseStation base;
        RtkSession s;
        const char* error;
    } cases[] = {
        {stream, {kStart, 0, 600, 120, true}, "This base has no downloadable archive (real-time only)."},
        {noaa("abcd"), {kStart, 2000, 0, 120, true}, "Empty time window."},
        {noaa("abcd"), {kStart, 0, 258000.5, 120, true}, "Session longer than 3 days: not supported."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.error);
        const Run r = run(c, k.base, {}, k.s);
        ASSERT_FALSE(r.result.ok());
        EXPECT_EQ(r.result.error().en, k.error);
    }
    EXPECT_TRUE(a.urls.empty());
    // Exactly three days of window is worked through: four days asked for.
    const Run r = run(c, noaa("abcd"), {}, {kStart, 0, 258000, 120, true});
    ASSERT_FALSE(r.result.ok());
    EXPECT_TRUE(r.result.error().en.starts_with("Too few base epochs"));
    // The window runs from 11:50 on day 70 to 11:50 on day 73 and touches four calendar days, with
    // one progress line each. The archive is empty, so the days fail one by one and the run ends
    // for lack of epochs.
    EXPECT_EQ(std::count_if(r.progress.begin(), r.progress.end(),
                            [](const std::string& p) { return p.starts_with("Downloading observations"); }),
              4);
}

TEST_F(RtkJob, FinishedDaysComeFromTheCacheOnTheSecondRun) {
    Archive a;
    const GnssClient c = a.client();
    publish(a, c, "abcd", kStart + 18 - 600, 61, 20, rx);
    ASSERT_TRUE(run(c, noaa("abcd"), {}, {kStart, 0, 600, 120, true}).result.ok());
    // Baseline for the second run. kNow is thirty days after the session, so the day counts as
    // finished and its files may be kept.
    const std::size_t first = a.urls.size();
    ASSERT_TRUE(run(c, noaa("abcd"), {}, {kStart, 0, 600, 120, true}).result.ok());
    // Only the coordinates are asked again: observations and ephemerides are cached.
    ASSERT_EQ(a.urls.size(), first + 1);
    EXPECT_EQ(a.urls.back(), coords_url(c.hosts, "abcd"));
}

TEST_F(RtkJob, EurefHourlyFilesAcrossMidnight) {
    Archive a;
    const GnssClient c = a.client();
    BaseStation b;
    b.id = "ABCD00FRA";
    b.has_archive = true;
    b.network = BaseNetwork::EurefEpn;
    BaseStation neighbour = b;
    neighbour.id = "EFGH00FRA";
    // Session 23:50-00:10: hours 23 of day 70 and 0 of day 71 (with margins);
    // the neighbour's search lists the same directories, which are not asked again.
    const double start = 1710028800.0 + 86400 - 600;
    // With ten-minute margins the window is 23:40 to 00:20. Nothing is published, so each listing
    // answers 404; a count of 1 shows that even a failed listing is remembered when the
    // neighbour's turn comes.
    const Run r = run(c, b, {neighbour}, {start, 0, 1200, 120, false});
    ASSERT_FALSE(r.result.ok());
    EXPECT_EQ(a.count(euref_daily_dir(c.hosts, 2024, 70)), 1);
    EXPECT_EQ(a.count(euref_daily_dir(c.hosts, 2024, 71)), 1);
    EXPECT_EQ(a.count(euref_hourly_dir(c.hosts, 70, 23)), 1);
    EXPECT_EQ(a.count(euref_hourly_dir(c.hosts, 71, 0)), 1);
    EXPECT_EQ(a.count(euref_hourly_dir(c.hosts, 70, 22)), 0);
    EXPECT_EQ(a.count(euref_hourly_dir(c.hosts, 71, 1)), 0);
}

TEST_F(RtkJob, JobOverTheLoopbackServer) {
    test::StubServer server;
    Archive a;
    // This client keeps its default transport, so requests go over HTTP, and each of its hosts is
    // the one loopback server.
    GnssClient c;
    c.hosts = {server.base_url(), server.base_url(), server.base_url(), server.base_url(), server.base_url(),
               server.base_url()};
    // Published under the in-memory addresses. Searching for '/' from position 8 then skips the
    // two slashes of the scheme and finds the one that begins the path.
    publish(a, a.client(), "abcd", kStart + 18 - 600, 61, 20, rx);
    // The same tree on the server: each address without its scheme and host.
    for (const auto& [url, body] : a.files) server.set(url.substr(url.find('/', 8)), {200, {}, body});
    const std::string obs_path = cors_url(GnssHosts{}, "abcd", 2024, 70, cors_file_name("abcd", 2024, 70, 'o'));

    auto wait_done = [&] {
        auto rx_ = start_rtk_job(c, noaa("abcd"), {}, {kStart, 0, 600, 120, true});
        // Stays empty until a final message arrives, which tells a job that ended silently from
        // one that failed, where it becomes 0.
        std::optional<std::uint64_t> kept;
        test::eventually([&] {
            RtkJobMessage m;
            RecvStatus st;
            while ((st = rx_.try_recv(m)) == RecvStatus::Value) {
                if (m.kind == RtkJobMessage::Kind::Failed) ADD_FAILURE() << m.text.en;
                if (m.kind != RtkJobMessage::Kind::Progress) {
                    kept = m.solution ? m.solution->epochs_kept : 0;
                    return true;
                }
            }
            // A disconnected channel ends the wait too, as no further message can come; an empty
            // one means polling again.
            return st == RecvStatus::Disconnected;
        });
        if (!kept) ADD_FAILURE() << "no final message";
        return kept.value_or(0);
    };
    EXPECT_EQ(wait_done(), 61u);
    auto count = [&](const std::string& path) {
        const auto reqs = server.requests();
        return std::count_if(reqs.begin(), reqs.end(), [&](const test::StubRequest& r) { return r.path == path; });
    };
    EXPECT_EQ(count(obs_path), 1);
    EXPECT_EQ(wait_done(), 61u);
    EXPECT_EQ(count(obs_path), 1);  // the finished day's file came from the cache
}

} // namespace
} // namespace vorn::gnss
