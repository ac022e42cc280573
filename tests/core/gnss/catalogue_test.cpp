/*
 * Checks how base stations are gathered from three sources: a coordinate file in SSC form, a paged
 * feature service and a caster's source table. The first tests give text straight to each parser.
 * The later ones run the whole fetch against a fake server held in memory, where each source may
 * fail by itself and leaves a note, the stations kept are the nearest to a point, and only a fetch
 * with no station at all is an error. The last two cover the background job and the order in which
 * bases are tried.
 */
#include "core/gnss/catalogue.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include <fmt/format.h>

namespace vorn::gnss {
namespace {

using net::HttpOptions;
using net::HttpResponse;

// Answers by address: a status and a body, or a transport fault (status 0);
// unknown addresses answer 404. Requests and their options are recorded.
struct Server {
    // An answer not given a status is a success with that body.
    struct Answer {
        int status = 200;
        std::string body;
    };
    std::map<std::string, Answer> answers;
    std::vector<std::string> urls;
    std::vector<bool> plain_http;

    // The returned client keeps a pointer to this server, so the server must outlive it and stay
    // where it is. Answers are looked up at each request, which lets a test change them between
    // two fetches with the same client.
    GnssClient client() {
        GnssClient c;
        // Only the last host, the caster, is on plain http. The paging test checks that it is also
        // the only one asked with plain http allowed.
        c.hosts = {"https://euref", "https://cors", "https://coords", "https://epncb", "https://arcgis/org",
                   "http://caster:2101"};
        c.get = [this](const std::string& url, const HttpOptions& o) -> Result<HttpResponse> {
            // The record has no lock, so a test may read it only once a direct fetch has returned.
            urls.push_back(url);
            plain_http.push_back(o.allow_plain_http);
            const auto it = answers.find(url);
            const Answer a = it == answers.end() ? Answer{404, ""} : it->second;
            // A transport fault is a failed result, whereas a 404 is a successful call with a bad
            // status. The two lead to different notes.
            if (a.status == 0) return fail("réseau : connexion refusée", "network: connection refused");
            HttpResponse r;
            r.status = a.status;
            r.body = a.body;
            return r;
        };
        // Waits asked for by the client take no time here.
        c.sleep = [](double) {};
        return c;
    }
};

// Writes one position line in fixed columns: the name padded to nine characters, then metres to
// three decimals. The epoch is two digits of year, the day of the year and seconds.
std::string ssc_position(const std::string& name, double x, double y, double z, const std::string& epoch) {
    return fmt::format("13101M004 {:<9} {:14.3f} {:14.3f} {:14.3f} 0.001 0.001 0.001 {}\n", name, x, y, z, epoch);
}
// The name column is blank here. A velocity line therefore says nothing about which station it
// belongs to, and only its place after a position line links the two.
std::string ssc_velocity(double vx, double vy, double vz) {
    return fmt::format("13101M004           {:8.4f} {:8.4f} {:8.4f} 0.0001 0.0001 0.0001\n", vx, vy, vz);
}

// A page of the feature service with `n` stations named from `first`.
std::string arcgis_page(int first, int n, bool exceeded) {
    // Latitudes start at 30 and grow by 0.001 with the station number, so from 30, -80 the nearest
    // station is number 0 and the order is known. Numbers carry on from one page to the next.
    std::string f;
    for (int i = 0; i < n; ++i)
        f += fmt::format("{}{{\"attributes\":{{\"SITEID\":\"S{:03}\",\"LAT\":{},\"LON\":-80,\"STATUS\":\"Operational\"}}}}",
                         i ? "," : "", first + i, 30 + 0.001 * (first + i));
    return fmt::format("{{\"features\":[{}],\"exceededTransferLimit\":{}}}", f, exceeded ? "true" : "false");
}

TEST(BaseCatalogue, SscPositionLinesAndVelocities) {
    const std::string v = ssc_velocity(-0.0134, 0.0176, 0.0102);
    // A position waits for the velocity line after it, and only the pair makes a station. A second
    // position replaces the waiting one, a foreign line drops it, but a line with a name of three
    // characters is ignored and leaves it waiting. Positions must be plausible for the ground: a
    // distance of 6,200 km from the Earth's centre is kept and 6,600 km is not. Epoch 99:365 gives
    // 1999 + 364 / 365.25, 05:001 gives 2005.0, and one that cannot be read gives 2010.0.
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, double> epochs;  // stations kept and their epochs
    } cases[] = {
        {"norm just under 6,600 km", ssc_position("AAAA", 6599999, 0, 0, "10:001:00000") + v, {{"AAAA", 2010.0}}},
        {"norm of 6,600 km", ssc_position("AAAA", 6600000, 0, 0, "10:001:00000") + v, {}},
        {"norm of 6,200 km", ssc_position("AAAA", 0, 0, 6200000, "10:001:00000") + v, {{"AAAA", 2010.0}}},
        {"epoch 99:365", ssc_position("BRUX", 4027881.848, 306998.261, 4919498.991, "99:365:00000") + v,
         {{"BRUX", 1999 + 364 / 365.25}}},
        {"epoch 05:001", ssc_position("BRUX", 4027881.848, 306998.261, 4919498.991, "05:001:00000") + v,
         {{"BRUX", 2005.0}}},
        {"epoch without colon", ssc_position("BRUX", 4027881.848, 306998.261, 4919498.991, "2015.5") + v,
         {{"BRUX", 2010.0}}},
        {"two positions in a row keep the second",
         ssc_position("AAAA", 4027881, 306998, 4919498, "10:001:00000") +
             ssc_position("BBBB", 4027881, 306998, 4919498, "10:001:00000") + v,
         {{"BBBB", 2010.0}}},
        {"velocity of 1.0 drops the station",
         ssc_position("AAAA", 4027881, 306998, 4919498, "10:001:00000") + ssc_velocity(0.01, 1.0, 0.01), {}},
        {"a line between position and velocity",
         ssc_position("AAAA", 4027881, 306998, 4919498, "10:001:00000") + "* comment\n" + v, {}},
        {"a name of three characters is passed over",
         ssc_position("AAAA", 4027881, 306998, 4919498, "10:001:00000") +
             ssc_position("ABC", 4027881, 306998, 4919498, "10:001:00000") + v,
         {{"AAAA", 2010.0}}},
        {"later entry replaces", ssc_position("AAAA", 4027881, 306998, 4919498, "05:001:00000") + v +
                                     ssc_position("AAAA", 4027881, 306998, 4919498, "10:001:00000") + v,
         {{"AAAA", 2010.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EurefStationMap map = parse_ssc(c.text);
        // With equal sizes and every expected name found, there can be no extra station. The size
        // comes first because at() would throw on a missing name.
        ASSERT_EQ(map.size(), c.epochs.size());
        for (const auto& [name, epoch] : c.epochs) {
            ASSERT_TRUE(map.count(name));
            EXPECT_DOUBLE_EQ(map.at(name).epoch, epoch);
            EXPECT_DOUBLE_EQ(map.at(name).vy, 0.0176);
        }
    }
}

TEST(BaseCatalogue, SscStationsBecomeArchiveBases) {
    const std::string v = ssc_velocity(0, 0, 0);
    // Both stations pass the parser; the second is refused only when the list of bases is made.
    const EurefStationMap map =
        parse_ssc(ssc_position("BRUX00BEL", 4027881.848, 306998.261, 4919498.991, "10:001:00000") + v +
                  ssc_position("AB-CD", 4027881.848, 306998.261, 4919498.991, "10:001:00000") + v);
    ASSERT_EQ(map.size(), 2u);
    const auto list = catalogue_to_base_list(map);
    ASSERT_EQ(list.size(), 1u);  // "AB-CD" cannot become an address
    EXPECT_EQ(list[0].id, "BRUX00BEL");
    EXPECT_EQ(list[0].info.en, "30 s");
    EXPECT_TRUE(list[0].has_archive);
    EXPECT_EQ(list[0].network, BaseNetwork::EurefEpn);
    ASSERT_TRUE(list[0].coords.has_value());
    EXPECT_EQ(list[0].coords->x, 4027881.848);
    // The latitude and longitude are worked out from the Cartesian position, as this source gives
    // no angles.
    EXPECT_NEAR(list[0].lat_deg, 50.798, 0.001);
    EXPECT_NEAR(list[0].lon_deg, 4.358, 0.001);
}

TEST(BaseCatalogue, FeatureServicePage) {
    // Five of the seven items are dropped: a retired station whatever the case of its status, an
    // id that is a number, a latitude given as text, an id with slashes, and an item without
    // attributes. A null status is harmless and gives an empty info text.
    const std::string body = R"({"features":[
        {"attributes":{"SITEID":"ABCD","LAT":40,"LON":-105.5,"STATUS":"Operational"}},
        {"attributes":{"SITEID":"OLD1","LAT":40,"LON":-105,"STATUS":"DeCommissioned 2019"}},
        {"attributes":{"SITEID":12,"LAT":40,"LON":-105}},
        {"attributes":{"SITEID":"NOLA","LAT":"40","LON":-105}},
        {"attributes":{"SITEID":"a/b/c","LAT":40,"LON":-105}},
        {"attributes":{"SITEID":"P123","LAT":41.5,"LON":-104,"STATUS":null}},
        {"other":1}
    ],"exceededTransferLimit":true})";
    auto page = parse_arcgis_page(body);
    ASSERT_TRUE(page.ok()) << page.error().text();
    // Counts the items of the page, not the stations kept from it. A page whose items were all
    // dropped is thus still told apart from an empty one.
    EXPECT_EQ(page->features, 7u);
    EXPECT_TRUE(page->exceeded);
    ASSERT_EQ(page->stations.size(), 2u);
    EXPECT_EQ(page->stations[0].id, "abcd");
    EXPECT_EQ(page->stations[0].info.fr, "Operational");
    EXPECT_EQ(page->stations[0].lat_deg, 40.0);
    EXPECT_EQ(page->stations[0].lon_deg, -105.5);
    EXPECT_EQ(page->stations[1].id, "p123");
    EXPECT_EQ(page->stations[1].info.en, "");
    EXPECT_EQ(page->stations[1].network, BaseNetwork::NoaaCors);

    // Wrong types are read as absent, not as faults: the text "true" is not the boolean, so no
    // further page is announced.
    auto no_more = parse_arcgis_page(R"({"features":"none","exceededTransferLimit":"true"})");
    ASSERT_TRUE(no_more.ok());
    EXPECT_EQ(no_more->features, 0u);
    EXPECT_FALSE(no_more->exceeded);

    // The comma before the closing brace makes the JSON invalid, and that fails the page as a
    // whole.
    auto bad = parse_arcgis_page(R"({"features":[],})");
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().en.starts_with("JSON ArcGIS : ")) << bad.error().en;
}

TEST(BaseCatalogue, SourcetableStreams) {
    // Only STR lines are streams. A position of exactly 0, 0 is taken as not given, but EQUATOR
    // has a longitude of 9.50 and stays. SHORT ends before its longitude and BADLAT has a word for
    // a latitude, so both are dropped.
    const std::string table =
        "SOURCETABLE 200 OK\r\n"
        "CAS;caster.example;2101;Centipede;INRAE;0;FRA;48.00;2.00\r\n"
        "STR;MOUNT1;Lyon;RTCM 3.2;1004(1);2;GPS+GLO;NONE;FRA;45.76;4.83;0;0;sNTRIP;none;B;N;0;\r\n"
        "STR;ZERO;Nowhere;RTCM 3.2;1004(1);2;GPS;NONE;FRA;0.00;0.00;0;0\r\n"
        "STR;SHORT;Short;RTCM 3.2;1004(1);2;GPS;NONE;FRA;45.0\r\n"
        "STR;BADLAT;Bad;RTCM 3.2;1004(1);2;GPS;NONE;FRA;north;4.83;0\r\n"
        "STR;EQUATOR;Eq;RTCM 3.2;1004(1);2;GPS;NONE;FRA;0.00;9.50;0\r\n"
        "ENDSOURCETABLE\r\n";
    const auto streams = parse_sourcetable(table);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].id, "MOUNT1");
    EXPECT_EQ(streams[0].lat_deg, 45.76);
    EXPECT_FALSE(streams[0].has_archive);
    EXPECT_EQ(streams[0].info.fr, "temps réel (NTRIP) seulement");
    EXPECT_EQ(streams[0].network, BaseNetwork::Centipede);
    EXPECT_EQ(streams[1].id, "EQUATOR");
}

TEST(BaseCatalogue, NearestTwelveArchivesAndFiveStreams) {
    std::vector<BaseStation> all;
    // Archives lie 0.1 degree apart going north, the last one made being exactly at the search
    // point, so the input is in reverse order of distance. The streams fall half-way between them.
    for (int i = 0; i < 20; ++i) all.push_back({{}, fmt::format("A{:03}", i), {}, 45.0 + 0.1 * (19 - i), 5.0, 0, true, BaseNetwork::NoaaCors});
    for (int i = 0; i < 10; ++i) all.push_back({{}, fmt::format("S{}", i), {}, 45.05 + 0.1 * i, 5.0, 0, false, BaseNetwork::Centipede});
    const auto kept = nearest_bases(all, 45.0, 5.0);
    ASSERT_EQ(kept.size(), 17u);
    std::vector<std::string> ids;
    for (const BaseStation& b : kept) ids.push_back(b.id);
    // The two kinds are limited separately, twelve and five, then listed together by distance.
    // They alternate until S4 uses up the streams' share, and seven more archives follow.
    const std::vector<std::string> expected = {"A019", "S0", "A018", "S1", "A017", "S2", "A016", "S3", "A015",
                                               "S4", "A014", "A013", "A012", "A011", "A010", "A009", "A008"};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(kept[0].distance_km, 0.0);
    // On one meridian the great-circle formula shortens to the diameter, 12,742 km, times the
    // arcsine of the sine of half the angle. For 0.1 degree this is about 11.12 km.
    EXPECT_NEAR(kept[2].distance_km, 12742 * std::asin(std::sin(0.05 * 0.017453292519943295)), 1e-9);
}

TEST(BaseCatalogue, FeatureServicePaging) {
    Server s;
    GnssClient c = s.client();
    // The first page says there is more, so a second request starts at offset 2000. Its answer
    // says the opposite and ends the paging.
    s.answers[arcgis_query_url(c.hosts, 0)] = {200, arcgis_page(0, 2000, true)};
    s.answers[arcgis_query_url(c.hosts, 2000)] = {200, arcgis_page(2000, 3, false)};
    auto cat = fetch_base_catalogue(c, 30, -80);
    ASSERT_TRUE(cat.ok()) << cat.error().text();
    // 2003 stations were read, and the limit of twelve archives leaves these.
    EXPECT_EQ(cat->stations.size(), 12u);
    EXPECT_EQ(cat->stations[0].id, "s000");
    ASSERT_EQ(s.urls.size(), 4u);  // SSC, two pages, caster
    EXPECT_TRUE(s.urls[2].find("resultOffset=2000&") != std::string::npos);
    EXPECT_EQ(s.plain_http, (std::vector<bool>{false, false, false, true}));
    // Only two notes: the SSC file and the caster.
    ASSERT_EQ(cat->notes.size(), 2u);
    EXPECT_EQ(cat->notes[0].en, "EUREF : SSC file not found");
    EXPECT_EQ(cat->notes[1].fr, "Centipede : caster injoignable");

    // A second page that fails takes the first page's stations with it.
    s.answers[arcgis_query_url(c.hosts, 2000)] = {200, "{oops"};
    s.answers[caster_url(c.hosts)] = {200, "STR;M;x;RTCM;a;2;GPS;N;FRA;30.1;-80;0\n"};
    cat = fetch_base_catalogue(c, 30, -80);
    // The stream from the caster is enough for success. The notes now concern the SSC file, still
    // not found, and the feature service.
    ASSERT_TRUE(cat.ok());
    ASSERT_EQ(cat->stations.size(), 1u);
    EXPECT_EQ(cat->stations[0].id, "M");
    ASSERT_EQ(cat->notes.size(), 2u);
    EXPECT_TRUE(cat->notes[1].en.starts_with("NOAA CORS : JSON ArcGIS : ")) << cat->notes[1].en;
}

TEST(BaseCatalogue, NothingReachable) {
    Server s;
    GnssClient c = s.client();
    // Each source fails in its own way: a refused connection, a 404 for the feature service, which
    // has no answer set, and a table without a stream. The final message must give the three
    // reasons in that order.
    s.answers[ssc_url(c.hosts)] = {0, ""};
    s.answers[caster_url(c.hosts)] = {200, "ENDSOURCETABLE\n"};
    set_language(1);
    auto cat = fetch_base_catalogue(c, 45, 5);
    // The language goes back before the checks, since a failing ASSERT would leave it changed for
    // later tests.
    set_language(0);
    ASSERT_FALSE(cat.ok());
    EXPECT_EQ(cat.error().en,
              "No base catalogue reachable. EUREF : network: connection refused — https://epncb/pub/station/coord/EPN/"
              "EPN_A_IGS14.SSC — NOAA CORS : service ArcGIS introuvable — Centipede : sourcetable vide.");
    EXPECT_TRUE(cat.error().fr.starts_with("Aucun catalogue de bases accessible. EUREF : réseau : connexion refusée"));
}

TEST(BaseCatalogue, JobSendsItsAnswerOnce) {
    Server s;
    GnssClient c = s.client();
    // The other two sources answer 404, so the one station below can only come from here.
    s.answers[ssc_url(c.hosts)] = {200, ssc_position("BRUX", 4027881.848, 306998.261, 4919498.991, "10:001:00000") +
                                            ssc_velocity(0, 0, 0)};
    auto rx = start_catalogue_job(c, 50.8, 4.36);
    CatalogueMessage m;
    // Starting from Empty makes the check below fail if nothing arrives before the wait runs out.
    RecvStatus st = RecvStatus::Empty;
    test::eventually([&] { return (st = rx.try_recv(m)) != RecvStatus::Empty; });
    ASSERT_EQ(st, RecvStatus::Value);
    // The message holds either a catalogue or something else, such as a failure; a null pointer
    // here means it was not a catalogue.
    const BaseCatalogue* cat = std::get_if<BaseCatalogue>(&m);
    ASSERT_NE(cat, nullptr);
    ASSERT_EQ(cat->stations.size(), 1u);
    // The station is at about 50.798, 4.358, a few hundred metres from the point asked for.
    EXPECT_LT(cat->stations[0].distance_km, 1.0);
}

TEST(BaseCatalogue, CandidatesAfterTheChosenBase) {
    // Every position and distance is 0, so the order of the result can only come from the order of
    // the list.
    auto base = [](const char* id, bool archive) { return BaseStation{{}, id, {}, 0, 0, 0, archive, BaseNetwork::EurefEpn}; };
    const std::vector<BaseStation> list = {base("AAAA", true), base("BBBB", true), base("MNT", false),
                                           base("CCCC", true), base("DDDD", true)};
    auto ids = [](const std::vector<BaseStation>& v) {
        std::vector<std::string> out;
        for (const auto& b : v) out.push_back(b.id);
        return out;
    };
    // The chosen base moves to the front and is not repeated at its old place. MNT is left out
    // because it has no archive.
    EXPECT_EQ(ids(candidate_bases(base("BBBB", true), list, 12)), (std::vector<std::string>{"BBBB", "AAAA", "CCCC", "DDDD"}));
    // The limit counts the chosen base too: 3 means that base and two others.
    EXPECT_EQ(ids(candidate_bases(base("BBBB", true), list, 3)), (std::vector<std::string>{"BBBB", "AAAA", "CCCC"}));
}

} // namespace
} // namespace vorn::gnss
