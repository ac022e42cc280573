// The DGNSS alignment window under a scripted pointer: the channels and the
// start it picks for a recording, the typed start, the buttons' conditions,
// both jobs' answers read from fake channels (no network), the log's length,
// results applied once, and answers that arrive for a recording gone.
#include "app/rtk_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/dialog_script.h"
#include "base/i18n.h"
#include "base/numbers.h"
#include "support/channels.h"

namespace vorn {
namespace {

using test::channel;
using test::DialogScript;

// Drives the alignment window without an application or a network: a harness draws it through a
// scripted pointer, and the tests write its fields or send messages into its two job channels. A
// drawn frame sets the window up when the recording is new, reads waiting messages, and may return
// channels, which the harness collects. The helpers build the inputs: two-sample recordings where
// names containing "lat" or "Lat" take the given latitudes, base stations, one-sample solutions
// and job messages. The language is global state, so tests that look for text set it first, and
// those that switch to English put French back.
Dataset session(std::vector<const char*> names, std::vector<double> lat = {47.2, 47.2}) {
    Dataset ds;
    ds.source = "run.csv";
    ds.time = {0, 1};
    for (const char* n : names) {
        const std::string s(n);
        const bool is_lat = s.find("lat") != std::string::npos || s.find("Lat") != std::string::npos;
        ds.channels.push_back(channel(n, is_lat ? lat : std::vector<double>{5.1, 5.1}));
    }
    return ds;
}

// The archive flag is what the selection and download tests vary; a base without one is not
// selected from a catalogue.
gnss::BaseStation base(const char* id, bool archive, double km = 1) {
    gnss::BaseStation b;
    b.id = id;
    b.has_archive = archive;
    b.distance_km = km;
    b.network = gnss::BaseNetwork::NoaaCors;
    return b;
}

// One sample at time 0 with an error to the north alone. Other figures of the solution keep their
// defaults.
gnss::RtkSolution solution(double dn) {
    gnss::RtkSolution s;
    s.t = {0};
    s.de = {0};
    s.dn = {dn};
    s.du = {0};
    s.base_id = "abcd";
    s.network = "NOAA CORS";
    return s;
}

gnss::RtkJobMessage done(gnss::RtkSolution s) {
    gnss::RtkJobMessage m;
    m.kind = gnss::RtkJobMessage::Kind::Done;
    m.solution = std::make_unique<gnss::RtkSolution>(std::move(s));
    return m;
}

gnss::RtkJobMessage progress(std::string text) {
    gnss::RtkJobMessage m;
    // The kind stays at its default, which the window logs as a line of progress without ending
    // the job. The same text serves both languages.
    m.text = same_text(std::move(text));
    return m;
}

// The window drawn every frame; what it returned each frame kept.
struct RtkHarness {
    Dataset ds;
    RtkWindow w;
    bool open = true;
    // Gains an entry only on a frame where show returned channels, so its size counts how often
    // results were applied.
    std::vector<std::vector<RtkChannel>> applied;
    std::unique_ptr<DialogScript> script;

    explicit RtkHarness(Dataset recording) : ds(std::move(recording)) {
        // Nothing reaches the network: every request answers 404 at once.
        w.client.get = [](const std::string&, const net::HttpOptions&) -> Result<net::HttpResponse> {
            net::HttpResponse r;
            r.status = 404;
            return r;
        };
        // Waits between requests return at once, so a failing search does not slow the tests.
        w.client.sleep = [](double) {};
        // Built last, after the client has been replaced, because tests read the window's state
        // straight after construction and the first drawing therefore happens here. The callback
        // captures this, so a harness must stay where it was built.
        script = std::make_unique<DialogScript>([this] {
            if (auto out = w.show(open, ds)) applied.push_back(std::move(*out));
        });
    }
    void frame() { script->frame(); }
    // Puts a fresh receiver in place of any earlier job. The caller keeps the sender and decides
    // when the answer arrives.
    Sender<gnss::RtkJobMessage> rtk_feed() {
        auto [tx, rx] = make_channel<gnss::RtkJobMessage>();
        w.rtk_job = std::move(rx);
        return std::move(tx);
    }
};

// The order of preference decides, not the order in the recording: "gps_lat" wins although
// "GPS_Lat" comes first, and "fused_lat" is found behind "fused_lon". A role without a candidate
// gets an empty name.
TEST(RtkWindow, ChannelsByCandidateOrder) {
    struct Case {
        std::vector<const char*> names;
        RtkChannelChoice expected;
    };
    const Case cases[] = {
        {{"GPS_Lat", "gps_lat", "GPS_Long", "gps_lng"}, {"gps_lat", "gps_lng", ""}},
        {{"gps_lat", "GPS_Lat", "gps_lon", "GPS_Alt", "altitude"}, {"gps_lat", "gps_lon", "GPS_Alt"}},
        {{"fused_lon", "fused_lat"}, {"fused_lat", "fused_lon", ""}},
        {{"speed"}, {"", "", ""}},
    };
    for (const Case& c : cases) {
        const RtkChannelChoice got = rtk_channel_choice(session(c.names));
        EXPECT_EQ(got.lat, c.expected.lat);
        EXPECT_EQ(got.lon, c.expected.lon);
        EXPECT_EQ(got.alt, c.expected.alt);
    }
    // Without an altitude candidate its combo shows "—".
    set_language(0);
    RtkHarness h(session({"fused_lat", "fused_lon"}));
    EXPECT_TRUE(h.script->shows("fused_lat"));
    EXPECT_TRUE(h.script->shows("\u2014"));
    EXPECT_TRUE(h.w.alt_channel.empty());
}

TEST(RtkWindow, StartFromTheFileClockTheHintOrNothing) {
    set_language(0);
    Dataset at_2000 = session({"gps_lat", "gps_lng"});
    at_2000.start_utc = 946684800.0;  // the clock never set: not taken
    // Used because the file's own clock is refused. It falls on 2024-03-10 at 12:00:00.5 UTC, and
    // the half second is cut off in the text field.
    at_2000.utc_hint = 1710072000.5;
    RtkHarness hint(at_2000);
    EXPECT_EQ(hint.w.start_source, StartTimeSource::PdsOffload);
    EXPECT_EQ(hint.w.date_text, "2024-03-10");
    EXPECT_EQ(hint.w.time_text, "12:00:00");
    EXPECT_TRUE(hint.script->shows("Heure de déchargement PDS (postérieure à la session) — à corriger."));

    Dataset none = session({"gps_lat", "gps_lng"});
    none.start_utc = 946684800.0;
    RtkHarness unknown(none);
    EXPECT_EQ(unknown.w.start_source, StartTimeSource::Unknown);
    EXPECT_TRUE(unknown.w.date_text.empty());
    EXPECT_TRUE(unknown.w.time_text.empty());
    EXPECT_TRUE(unknown.script->shows("Heure inconnue : saisir le début d'enregistrement (UTC)."));
    EXPECT_TRUE(unknown.script->shows("Date/heure de session invalide."));

    Dataset clock = session({"gps_lat", "gps_lng"});
    // 1.9 seconds past noon reads 12:00:01: the fraction is dropped, not rounded up to 12:00:02.
    clock.start_utc = 1710072001.9;
    EXPECT_EQ(rtk_start_guess(clock).source, StartTimeSource::FileClock);
    EXPECT_EQ(rtk_start_guess(clock).time_text, "12:00:01");
}

TEST(RtkWindow, TypedStart) {
    struct Case {
        const char* date;
        const char* time;
        double offset;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"2024-03-10", "12:30", 0, 1710073800.0},
        {" 2024-03-10 ", " 12:30:15 ", 0, 1710073815.0},
        {"2024-03-10", "14:00:00", 2, 1710072000.0},
        {"2024-03-10", "14:00:00", -1.5, 1710084600.0},
        {"", "12:00:00", 0, std::nullopt},
        {"2024-02-30", "12:00:00", 0, std::nullopt},
        {"2024-03-10", "25:00", 0, std::nullopt},
        {"2024-03-10", "12h30", 0, std::nullopt},
        {"10/03/2024", "12:00", 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(rtk_typed_start(c.date, c.time, c.offset), c.expected) << c.date << " " << c.time;
}

TEST(RtkWindow, EmptyDateKeepsTheDownloadOff) {
    set_language(0);
    Dataset ds = session({"gps_lat", "gps_lng"});
    ds.start_utc = 1710072000.0;
    RtkHarness h(ds);
    // Set directly, without a catalogue job, so that the start time is the one condition left to
    // vary.
    h.w.bases = {base("abcd", true)};
    h.w.selected = 0;
    h.frame();
    EXPECT_TRUE(h.w.can_download(h.ds));
    EXPECT_FALSE(h.script->shows("Date/heure de session invalide."));
    // The recording has not changed, so the next frame does not set the window up again and the
    // field stays empty.
    h.w.date_text.clear();
    h.frame();
    EXPECT_TRUE(h.script->shows("Date/heure de session invalide."));
    EXPECT_FALSE(h.w.can_download(h.ds));
    // The click must have no effect at all: neither a job nor a log line.
    h.script->click("Télécharger et recaler");
    EXPECT_FALSE(h.w.rtk_job);
    EXPECT_TRUE(h.w.log.empty());
}

TEST(RtkWindow, NoPositionNoSearch) {
    set_language(1);
    // A latitude of 0 counts as no fix, as does NaN. The longitudes stay at 5.1, so the latitude
    // alone rules the position out.
    for (std::vector<double> lat : {std::vector<double>{0, 0}, std::vector<double>{kNaN, 0}}) {
        RtkHarness h(session({"gps_lat", "gps_lng"}, lat));
        EXPECT_TRUE(h.script->shows("GPS channels not found"));
        EXPECT_FALSE(h.w.can_search(h.ds));
        h.script->click("Find nearby bases");
        EXPECT_FALSE(h.w.catalogue_job);
    }
    // With a position the button starts the search (answered 404 here).
    RtkHarness ok(session({"gps_lat", "gps_lng"}));
    EXPECT_TRUE(ok.script->shows("47.20000°, 5.10000°"));
    ok.script->click("Find nearby bases");
    // The search may already have failed by the time the click returns, so either a running job or
    // its error shows that it started.
    EXPECT_TRUE(ok.w.catalogue_job || ok.w.error);
    set_language(0);
}

TEST(RtkWindow, CatalogueSelectsTheFirstBaseWithAnArchive) {
    set_language(0);
    RtkHarness h(session({"gps_lat", "gps_lng"}));
    // The recording carries no start time, and without a typed one the download would stay off
    // whatever base is selected.
    h.w.date_text = "2024-03-10";
    h.w.time_text = "12:00:00";
    auto feed = [&](std::vector<gnss::BaseStation> stations) {
        auto [tx, rx] = make_channel<gnss::CatalogueMessage>();
        h.w.catalogue_job = std::move(rx);
        gnss::BaseCatalogue cat;
        cat.stations = std::move(stations);
        cat.notes = {same_text("NTRIP: HTTP 500")};
        tx.send(gnss::CatalogueMessage(std::move(cat)));
        // Two frames, so that what was read from the message has also been drawn before the text
        // is checked.
        h.frame();
        h.frame();
    };
    feed({base("RT01", false), base("RT02", false), base("near", true, 3.5), base("far", true, 20)});
    // Index 2 is "near": the two stations before it have no archive, and "far" comes later in the
    // list.
    EXPECT_EQ(h.w.selected, std::optional<std::size_t>(2));
    EXPECT_FALSE(h.w.catalogue_job);
    EXPECT_TRUE(h.script->shows("3,5 km"));
    EXPECT_TRUE(h.script->shows("NTRIP: HTTP 500"));
    EXPECT_TRUE(h.w.can_download(h.ds));

    // The new list has two stations, so keeping the earlier selection of 2 would point past its
    // end.
    feed({base("RT01", false), base("RT02", false)});
    EXPECT_FALSE(h.w.selected);
    EXPECT_FALSE(h.w.can_download(h.ds));
}

TEST(RtkWindow, LogKeepsItsLastLinesAndShowsFour) {
    set_language(0);
    RtkHarness h(session({"gps_lat", "gps_lng"}));
    auto tx = h.rtk_feed();
    // Sent before any frame is drawn, so the window has to empty the channel in one go instead of
    // taking one message per frame.
    for (int i = 1; i <= 201; ++i) tx.send(progress(fmt::format("ligne {}", i)));
    h.frame();
    // Of 201 lines the oldest hundred are gone, leaving 101 to 201. The window draws the last
    // four, 198 to 201.
    ASSERT_EQ(h.w.log.size(), 101u);
    EXPECT_EQ(h.w.log.front().fr, "ligne 101");
    EXPECT_EQ(h.w.log.back().fr, "ligne 201");
    EXPECT_TRUE(h.script->shows("ligne 198"));
    EXPECT_TRUE(h.script->shows("ligne 201"));
    EXPECT_FALSE(h.script->shows("ligne 197"));
    EXPECT_TRUE(h.w.rtk_job);  // still running
}

TEST(RtkWindow, TwoResultsNeverStackAndEachIsAppliedOnce) {
    set_language(0);
    RtkHarness h(session({"gps_lat", "gps_lng"}));
    auto tx = h.rtk_feed();
    tx.send(done(solution(1)));
    // More frames than the answer needs: a result handed out again on a later frame would make
    // applied grow past one.
    for (int i = 0; i < 4; ++i) h.frame();
    ASSERT_EQ(h.applied.size(), 1u);
    EXPECT_EQ(h.w.log.back().fr, "Recalage terminé.");
    EXPECT_FALSE(h.w.rtk_job);
    // Zeros although the north error is 1, because solution() leaves the summary figures at their
    // defaults and the window does not work them out from the series.
    EXPECT_TRUE(h.script->shows("Décalage moyen E/N/U : +0,00 / +0,00 / +0,00 m — σ 0,00 / 0,00 / 0,00 m"));

    auto tx2 = h.rtk_feed();
    tx2.send(done(solution(2)));
    for (int i = 0; i < 4; ++i) h.frame();
    ASSERT_EQ(h.applied.size(), 2u);
    EXPECT_EQ(h.applied[1][3].name, "gps_rtk_dn");
    // The second error alone, with its sign reversed. Adding it to the first would give -3.
    EXPECT_EQ(h.applied[1][3].values[0], -2);
}

TEST(RtkWindow, FailuresAreShownAndTheResultDropped) {
    set_language(1);
    RtkHarness h(session({"gps_lat", "gps_lng"}));
    auto tx = h.rtk_feed();
    gnss::RtkSolution empty = solution(0);
    // A finished job whose solution has no samples is treated as a failure: nothing is returned
    // and the result is not kept.
    empty.t.clear();
    tx.send(done(std::move(empty)));
    h.frame();
    h.frame();
    EXPECT_TRUE(h.applied.empty());
    EXPECT_FALSE(h.w.result);
    EXPECT_TRUE(h.script->shows("Empty RTK solution."));

    auto tx2 = h.rtk_feed();
    gnss::RtkJobMessage failed;
    failed.kind = gnss::RtkJobMessage::Kind::Failed;
    // A failed job brings its own message in both languages; the English one is expected because
    // of the language set above.
    failed.text = Msg{"Aucune donnée.", "No data."};
    tx2.send(std::move(failed));
    h.frame();
    EXPECT_TRUE(h.script->shows("No data."));
    EXPECT_FALSE(h.w.rtk_job);
    set_language(0);
}

TEST(RtkWindow, AnswersForARecordingGoneAreDropped) {
    set_language(0);
    RtkHarness h(session({"gps_lat", "gps_lng"}));
    auto tx = h.rtk_feed();
    auto [ctx, crx] = make_channel<gnss::CatalogueMessage>();
    h.w.catalogue_job = std::move(crx);
    // Another recording: the set-up forgets both jobs.
    h.ds.source = "other.csv";
    h.frame();
    EXPECT_FALSE(h.w.rtk_job);
    EXPECT_FALSE(h.w.catalogue_job);
    EXPECT_FALSE(tx.send(done(solution(1))));  // nobody reads it any more
    h.frame();
    EXPECT_TRUE(h.applied.empty());

    // Closing the session drops them too, and the next recording is set up
    // afresh even under the same name.
    auto tx2 = h.rtk_feed();
    // A marker: it would survive if the window kept its old set-up, and "gps_lat" comes back only
    // when the channels are picked again.
    h.w.lat_channel = "changed";
    h.w.forget_session();
    EXPECT_FALSE(h.w.rtk_job);
    h.frame();
    EXPECT_EQ(h.w.lat_channel, "gps_lat");
    EXPECT_FALSE(tx2.send(done(solution(1))));
}

TEST(RtkWindow, ShownOnlyWhileOpen) {
    set_language(0);
    RtkHarness h(session({"gps_lat", "gps_lng"}));
    EXPECT_TRUE(h.script->shows("Recalage GPS (DGNSS)"));
    h.open = false;
    h.frame();
    EXPECT_FALSE(h.script->shows("Recalage GPS (DGNSS)"));
}

} // namespace
} // namespace vorn
