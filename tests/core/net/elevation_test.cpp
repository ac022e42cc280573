// The elevation services: request URLs, retries and waits, the answers'
// faults, and the grid lookup; a fake transport with a fake clock, and one
// exchange with the loopback stub server. Nothing touches the network.
#include "core/net/elevation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/i18n.h"
#include "support/fake_elevation.h"
#include "support/stub_server.h"

namespace vorn::net {
namespace {

using test::FakeElevation;

TEST(ElevationUrl, BothServices) {
    const std::vector<std::string> lats = {"45.10000", "45.20000", "45.30000"};
    const std::vector<std::string> lngs = {"6.10000", "6.20000"};
    ElevationClient c;
    c.open_meteo_base = "https://om";
    c.open_topo_base = "https://ot";
    // Three latitudes meet two longitudes on purpose. The first service gets both lists whole, as
    // the axes of a grid; the other two get latitude,longitude pairs joined by an escaped "|"
    // (%7C), and the unpaired 45.30000 is dropped.
    EXPECT_EQ(build_elevation_url(ElevationSource::OpenMeteo, lats, lngs, c),
              "https://om/v1/elevation?latitude=45.10000,45.20000,45.30000&longitude=6.10000,6.20000");
    EXPECT_EQ(build_elevation_url(ElevationSource::Srtm30m, lats, lngs, c),
              "https://ot/v1/srtm30m?locations=45.10000,6.10000%7C45.20000,6.20000&interpolation=bilinear");
    EXPECT_EQ(build_elevation_url(ElevationSource::Eudem25m, lats, lngs, c),
              "https://ot/v1/eudem25m?locations=45.10000,6.10000%7C45.20000,6.20000&interpolation=bilinear");
    // rfind(prefix, 0) looks at position 0 alone, so this is a "starts with" test: the default
    // addresses must use https.
    EXPECT_EQ(ElevationClient{}.open_meteo_base.rfind("https://", 0), 0u);
    EXPECT_EQ(ElevationClient{}.open_topo_base.rfind("https://", 0), 0u);
}

TEST(ElevationRequest, RetryWaits) {
    // waits lists the seconds expected between tries. The fake client records them instead of
    // sleeping, so the sixty-second case costs no real time.
    struct Case {
        const char* what;
        std::vector<FakeElevation::Answer> answers;
        std::vector<double> waits;
        bool ok;
    };
    const std::string good = R"({"elevation":[1.5]})";
    // A null retry_after leaves the header out, which is a different input from a header whose
    // text can't be read.
    auto busy = [](int status, const char* retry_after) {
        FakeElevation::Answer a{status, {}, ""};
        if (retry_after) a.headers.push_back({"Retry-After", retry_after});
        return a;
    };
    // A readable Retry-After is held between 1 and 60 s, with spaces around it ignored. A negative
    // number, a word or no header falls back to doubling: 1, 2, 4, 8, 16. In the last two cases a
    // good answer is still queued, so one try too many would turn the expected failure into a
    // success.
    const Case cases[] = {
        {"120 is capped at 60", {busy(503, "120"), {200, {}, good}}, {60}, true},
        {"0 waits 1", {busy(503, "0"), {200, {}, good}}, {1}, true},
        {"+5 waits 5", {busy(429, " +5 "), {200, {}, good}}, {5}, true},
        {"-3 doubles", {busy(503, "-3"), busy(503, "-3"), busy(503, "-3"), {200, {}, good}}, {1, 2, 4}, true},
        {"a word doubles", {busy(500, "soon"), busy(502, nullptr), {200, {}, good}}, {1, 2}, true},
        {"six 429", {busy(429, nullptr), busy(429, nullptr), busy(429, nullptr), busy(429, nullptr),
                     busy(429, nullptr), busy(429, nullptr), {200, {}, good}},
         {1, 2, 4, 8, 16}, false},
        {"404 is not retried", {{404, {}, ""}, {200, {}, good}}, {}, false},
    };
    for (const Case& c : cases) {
        FakeElevation fake(c.answers);
        auto r = http_get_with_retry("https://om/v1/elevation?latitude=1&longitude=2", ElevationSource::OpenMeteo,
                                     fake.client());
        EXPECT_EQ(r.ok(), c.ok) << c.what;
        EXPECT_EQ(fake.waits, c.waits) << c.what;
        // Retries must send the same single header as the first try.
        for (const auto& headers : fake.headers)
            EXPECT_EQ(headers, (FakeElevation::Headers{{"Accept", "*/*"}})) << c.what;
    }
    FakeElevation six({busy(429, nullptr), busy(429, nullptr), busy(429, nullptr), busy(429, nullptr),
                       busy(429, nullptr), busy(429, nullptr)});
    auto r = http_get_with_retry("u", ElevationSource::OpenMeteo, six.client());
    ASSERT_FALSE(r);
    // Six requests are the first try plus five retries, which matches the five waits of the "six
    // 429" case; no wait follows the last failure.
    EXPECT_EQ(six.urls.size(), 6u);
    const std::string text = "API élévation : HTTP 429 (limite de débit ? réessayez plus tard)";
    // Both languages of this message hold the same French text.
    EXPECT_EQ(r.error(), (Msg{text, text}));
}

TEST(ElevationRequest, AnswerFaults) {
    struct Case {
        ElevationSource source;
        FakeElevation::Answer answer;
        const char* fr;  // nullptr: reads
        const char* en;
    };
    // The expected texts are prefixes, since what follows can be the parser's or the transport's
    // own wording. An answer without "status" is accepted, and an elevation that is null or absent
    // reads as NaN instead of failing the whole request.
    const Case cases[] = {
        {ElevationSource::OpenMeteo, {200, {}, "{\"elevation\":[1,"}, "Réponse illisible : ", "Unreadable response: "},
        {ElevationSource::OpenMeteo, {200, {}, "{}"}, "Réponse illisible : missing field", "Unreadable response: missing field"},
        {ElevationSource::Srtm30m, {200, {}, R"({"results":[],"status":"INVALID_REQUEST"})"}, "API élévation : INVALID_REQUEST",
         "Elevation API: INVALID_REQUEST"},
        {ElevationSource::Srtm30m, {200, {}, R"({"results":[{"elevation":null},{"elevation":12.5}]})"}, nullptr, nullptr},
        {ElevationSource::Eudem25m, {200, {}, R"({"results":[{}],"status":"OK"})"}, nullptr, nullptr},
        {ElevationSource::Srtm30m, {0, {}, ""}, "Réseau : ", "Réseau : "},  // a transport failure
    };
    for (const Case& c : cases) {
        FakeElevation fake({c.answer});
        auto r = http_get_with_retry("u", c.source, fake.client());
        // A case without a message must succeed, and its first value must be the NaN that stands
        // for the unknown height.
        if (!c.fr) {
            ASSERT_TRUE(r) << r.error().en;
            ASSERT_FALSE(r->empty());
            EXPECT_TRUE(std::isnan((*r)[0]));
            continue;
        }
        ASSERT_FALSE(r) << c.answer.body;
        EXPECT_EQ(r.error().fr.rfind(c.fr, 0), 0u) << r.error().fr;
        EXPECT_EQ(r.error().en.rfind(c.en, 0), 0u) << r.error().en;
    }
}

TEST(ElevationGrid, BatchesRowsAndDecimals) {
    // 17 × 17 = 289 points: 100, 100 and 89, 0.4 s apart.
    FakeElevation fake(FakeElevation::by_latitude);
    // The 220 m is the distance from the centre to the edge, not the full width: the first row
    // lies 220 m south of 45°, about 0.001976°, and is sent as 44.998024.
    auto r = fetch_elevations(17, 45.0, 6.0, 220.0, fake.client());
    ASSERT_TRUE(r) << r.error().en;
    EXPECT_EQ(r->size(), 289u);
    ASSERT_EQ(fake.urls.size(), 3u);
    EXPECT_EQ(fake.points, (std::vector<std::size_t>{100, 100, 89}));
    // Three batches have two pauses: none before the first or after the last.
    EXPECT_EQ(fake.waits, (std::vector<double>{0.4, 0.4}));
    // Row 0 is the southern edge; its first column the western one.
    const double dlat = 220.0 / 6378137.0 * 180.0 / M_PI;
    EXPECT_NE(fake.urls[0].find("latitude=" + fmt::format("{:.6f}", 45.0 - dlat) + ","), std::string::npos);
    EXPECT_LT(fake.lats.front(), fake.lats.back());
    EXPECT_LT(fake.lngs[0], fake.lngs[1]);
    // Points run along a row before moving north, so indices 0 to 16 share a latitude. A caller
    // that reads the result by index depends on this order.
    EXPECT_EQ(fake.lats[0], fake.lats[16]);  // one row, seventeen columns

    FakeElevation small(FakeElevation::by_latitude);
    // A size of 1 still gives 4 points, the 2 × 2 corners, so the grid never shrinks to a single
    // point here.
    auto two = fetch_elevations(1, 45.0, 6.0, 100.0, small.client());
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 4u);

    // Size 2 needs four heights and the answer has three. The whole fetch fails, because values
    // matched to points by position can't show which one is absent.
    FakeElevation short_answer({{200, {}, R"({"elevation":[1,2,3]})"}});
    auto bad = fetch_elevations(2, 45.0, 6.0, 100.0, short_answer.client());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), (Msg{"Réponse d'élévation incomplète.", "Incomplete elevation response."}));
}

// The real transport against the loopback server: the one header and the path.
TEST(ElevationRequest, RealTransportAgainstTheStubServer) {
    test::StubServer server;
    const std::string path = "/v1/srtm30m?locations=45.00000,6.00000%7C45.00100,6.00100&interpolation=bilinear";
    // The route is set before the request is made, and its key includes the query string.
    server.set(path, {200, {}, R"({"results":[{"elevation":410.5},{"elevation":null}],"status":"OK"})"});
    ElevationClient c;
    c.open_topo_base = server.base_url();
    const std::vector<std::string> lats = {"45.00000", "45.00100"}, lngs = {"6.00000", "6.00100"};
    auto r = http_get_with_retry(build_elevation_url(ElevationSource::Srtm30m, lats, lngs, c), ElevationSource::Srtm30m, c);
    ASSERT_TRUE(r) << r.error().en;
    ASSERT_EQ(r->size(), 2u);
    // 410.5 has an exact binary form, so a plain equality is enough.
    EXPECT_EQ((*r)[0], 410.5);
    EXPECT_TRUE(std::isnan((*r)[1]));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The path arrives as it was built, with %7C neither decoded nor escaped a second time.
    EXPECT_EQ(reqs[0].path, path);
    EXPECT_EQ(reqs[0].header("Accept").value_or(""), "*/*");
    // No User-Agent goes out unless one is asked for.
    EXPECT_FALSE(reqs[0].header("User-Agent"));
}

} // namespace
} // namespace vorn::net
