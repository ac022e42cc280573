/*
 * Checks the retrying HTTP fetch, the on-disk cache of downloaded files and the station coordinate
 * lookup, replacing the client's `get` and `sleep` so that the scripted tests neither wait nor
 * open a connection. FetchScript feeds planned answers to http_get_retry and records the waits and
 * options, while RinexCache gives each test its own folder and counts the requests that get past
 * the cache. Their clients point back at the script or fixture that made them, which must outlive
 * them. One test uses a default GnssClient against a stub server to see the headers really sent.
 */
#include "core/gnss/fetch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/io/atomic_file.h"

#include "support/gzip.h"
#include "support/stub_server.h"

namespace vorn::gnss {
namespace {

using net::HttpOptions;
using net::HttpResponse;

// A scripted transport: each request takes the next answer (a status with
// optional retry-after, or a transport fault), and the waits are recorded.
struct FetchScript {
    struct Answer {
        int status = 0;  // 0: a transport fault
        const char* retry_after = nullptr;
    };
    std::deque<Answer> answers;
    std::vector<double> waits;
    std::vector<HttpOptions> sent;

    GnssClient client() {
        GnssClient c;
        c.get = [this](const std::string&, const HttpOptions& o) -> Result<HttpResponse> {
            sent.push_back(o);
            // An exhausted script answers 200, so a request beyond the planned ones succeeds and
            // shows up in the checks. The answer is copied because pop_front would leave a
            // reference dangling.
            const Answer a = answers.empty() ? Answer{200} : answers.front();
            if (!answers.empty()) answers.pop_front();
            if (a.status == 0) return fail("réseau : connexion refusée", "network: connection refused");
            HttpResponse r;
            r.status = a.status;
            if (a.retry_after) r.headers.push_back({"Retry-After", a.retry_after});
            r.body = a.status == 200 ? "body" : "error page";
            return r;
        };
        c.sleep = [this](double s) { waits.push_back(s); };
        return c;
    }
};

const std::string kUrl = "https://archive.test/x.gz";

TEST(HttpGetRetry, ServerFaultsWaitThenFail) {
    FetchScript s;
    // The fifth answer must not be reached: four attempts are the limit, with waits of 1, 2 and 4
    // between them, and the last 503 is returned at once.
    s.answers = {{503}, {503}, {503}, {503}, {200}};
    auto r = http_get_retry(s.client(), kUrl);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en, "HTTP 503 — " + kUrl);
    EXPECT_EQ(r.error().fr, "HTTP 503 — " + kUrl);
    EXPECT_EQ(s.waits, (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(s.sent.size(), 4u);
}

TEST(HttpGetRetry, RetryAfterIsHonouredWithinLimits) {
    // A number of seconds ends up between 1 and 30: 120 is cut to 30, 0 becomes 1, and a value too
    // long for an integer counts as 30. A date or an empty value leaves the usual first wait of 1.
    struct Case {
        const char* value;
        double want;
    } cases[] = {{"120", 30}, {"0", 1}, {"+7", 7}, {"Wed, 21 Oct 2026 07:28:00 GMT", 1}, {"", 1}, {"99999999999999999999", 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FetchScript s;
        s.answers = {{429, c.value}, {200}};
        auto r = http_get_retry(s.client(), kUrl);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->body, "body");
        EXPECT_EQ(r->requests, 2);
        EXPECT_EQ(s.waits, (std::vector<double>{c.want}));
    }
    FetchScript later;
    // The second header is unreadable, so the wait falls back to the doubling series at its
    // current place: 2 for the second attempt, not 1 again.
    later.answers = {{500}, {502, "date"}, {200}};
    ASSERT_TRUE(http_get_retry(later.client(), kUrl).ok());
    EXPECT_EQ(later.waits, (std::vector<double>{1, 2}));
}

TEST(HttpGetRetry, TransportFaultsWaitHalfASecondDoubling) {
    FetchScript s;
    s.answers = {{0}, {0}, {0}, {0}, {200}};
    auto r = http_get_retry(s.client(), kUrl);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en, "network: connection refused — " + kUrl);
    EXPECT_EQ(r.error().fr, "réseau : connexion refusée — " + kUrl);
    EXPECT_EQ(s.waits, (std::vector<double>{0.5, 1, 2}));
    EXPECT_EQ(s.sent.size(), 4u);

    // Both kinds share one count of attempts.
    FetchScript mixed;
    mixed.answers = {{0}, {503}, {0}, {503}};
    EXPECT_FALSE(http_get_retry(mixed.client(), kUrl).ok());
    // The wait follows from the kind of failure and the attempt's number: 0.5 × 1 for the first
    // fault, 1 × 2 for the 503, 0.5 × 4 for the second fault. The fourth failure ends the run
    // without a wait.
    EXPECT_EQ(mixed.waits, (std::vector<double>{0.5, 2, 2}));
    EXPECT_EQ(mixed.sent.size(), 4u);
}

TEST(HttpGetRetry, NotFoundAndOtherStatuses) {
    // 403 is treated like 404, as a successful result flagged not_found. A retry would meet the
    // exhausted script's 200 and lose the flag.
    for (int status : {403, 404}) {
        FetchScript s;
        s.answers = {{status}};
        auto r = http_get_retry(s.client(), kUrl);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r->not_found);
        EXPECT_EQ(r->requests, 1);
    }
    FetchScript s;
    s.answers = {{401}};
    auto r = http_get_retry(s.client(), kUrl);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en, "HTTP 401 — " + kUrl);
    EXPECT_TRUE(s.waits.empty());
}

TEST(HttpGetRetry, ArchiveRequestsSendOnlyAcceptAndNoEncoding) {
    FetchScript s;
    ASSERT_TRUE(http_get_retry(s.client(), kUrl).ok());
    ASSERT_EQ(s.sent.size(), 1u);
    const HttpOptions& o = s.sent[0];
    ASSERT_EQ(o.headers.size(), 1u);
    EXPECT_EQ(o.headers[0].name, "Accept");
    EXPECT_EQ(o.headers[0].value, "*/*");
    EXPECT_TRUE(o.user_agent.empty());
    EXPECT_FALSE(o.accept_encoding);
    EXPECT_EQ(o.connect_timeout_ms, 10'000);
    EXPECT_EQ(o.timeout_ms, 300'000);
    EXPECT_EQ(o.low_speed_bytes, 1024);
    EXPECT_EQ(o.low_speed_seconds, 30);
    EXPECT_EQ(o.max_body, std::size_t(64) << 20);
}

TEST(HttpGetRetry, OnTheWireOnlyAcceptIsSentAndGzipStaysGzip) {
    test::StubServer server;
    // The length is given because the fourth byte is zero, where a plain C string would end; 18 is
    // 4 header bytes, 13 of text and the literal's closing zero. Comparing these raw bytes shows
    // that the transport does not inflate the body.
    const std::string gz("\x1f\x8b\x08\x00 stored bytes", 18);
    server.set("/f.gz", {200, {{"Content-Type", "application/gzip"}}, gz});
    auto r = http_get_retry(GnssClient{}, server.base_url() + "/f.gz");
    ASSERT_TRUE(r.ok()) << r.error().en;
    EXPECT_EQ(r->body, gz);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("Accept"), "*/*");
    EXPECT_EQ(reqs[0].header("Accept-Encoding"), std::nullopt);
    EXPECT_EQ(reqs[0].header("User-Agent"), std::nullopt);
    auto missing = http_get_retry(GnssClient{}, server.base_url() + "/none.gz");
    ASSERT_TRUE(missing.ok());
    EXPECT_TRUE(missing->not_found);
}

} // namespace
} // namespace vorn::gnss

namespace vorn::gnss {
namespace {

namespace fs = std::filesystem;

using test::gzip;

class RinexCache : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs apart. The folder is cleared but not
        // created, so a fetch that caches has to make it itself.
        dir_ = fs::temp_directory_path() / fmt::format("vorn_rinex_cache_{}_{}", ::getpid(),
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    GnssClient client(std::string body, int status = 200) {
        GnssClient c;
        // The body is captured by value because the parameter is gone when the client is used. The
        // count lives in the fixture, so it adds up over all the clients of one test.
        c.get = [this, body, status](const std::string&, const net::HttpOptions&) -> Result<net::HttpResponse> {
            ++requests_;
            net::HttpResponse r;
            r.status = status;
            r.body = body;
            return r;
        };
        c.sleep = [](double) {};
        return c;
    }
    void put(const std::string& name, const std::string& bytes) {
        fs::create_directories(dir_);
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before a fetch reads them.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::optional<std::string> cached(const std::string& name) {
        auto r = read_file_text(dir_ / name);
        return r.ok() ? std::optional<std::string>(r.value()) : std::nullopt;
    }
    fs::path dir_;
    int requests_ = 0;
};

TEST_F(RinexCache, FinishedDaysAreServedFromTheCache) {
    const std::string gz = gzip("RINEX text");
    auto first = fetch_rinex_cached(client(gz), true, "https://a.test/f.gz", "f.gz", dir_);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->requests, 1);
    EXPECT_EQ(cached("f.gz"), gz);
    // This client would answer "other", so getting gz back proves that the body came from the
    // folder.
    auto again = fetch_rinex_cached(client("other"), true, "https://a.test/f.gz", "f.gz", dir_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->body, gz);
    EXPECT_EQ(again->requests, 0);
    EXPECT_EQ(requests_, 1);
}

TEST_F(RinexCache, EmptyOrBrokenCachedFilesAreFetchedAgain) {
    const std::string gz = gzip("RINEX text");
    // A cached file counts only if it is non-empty and inflates; otherwise it is fetched again and
    // overwritten, so a bad download does not stay.
    put("empty.gz", "");
    put("broken.gz", "<html>proxy page</html>");
    for (const char* name : {"empty.gz", "broken.gz"}) {
        SCOPED_TRACE(name);
        auto r = fetch_rinex_cached(client(gz), true, "https://a.test/x", name, dir_);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->requests, 1);
        EXPECT_EQ(cached(name), gz);
    }
}

TEST_F(RinexCache, WhatIsNotKept) {
    // A body that does not inflate is returned but not cached.
    auto page = fetch_rinex_cached(client("<html>proxy page</html>"), true, "https://a.test/x", "p.gz", dir_);
    ASSERT_TRUE(page.ok());
    EXPECT_FALSE(cached("p.gz"));
    // Without the cache nothing is read or written.
    put("n.gz", gzip("old"));
    auto fresh = fetch_rinex_cached(client(gzip("new")), false, "https://a.test/x", "n.gz", dir_);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh->requests, 1);
    EXPECT_EQ(cached("n.gz"), gzip("old"));
    // Names that are not plain file names never reach the folder.
    for (const char* name : {"../escape.gz", "a/b.gz", "..", ""}) {
        SCOPED_TRACE(name);
        // A refused name costs only the caching: the body is still fetched and returned.
        ASSERT_TRUE(fetch_rinex_cached(client(gzip("x")), true, "https://a.test/x", name, dir_).ok());
    }
    // Joined to dir_, the first name would land in the shared temporary folder, which TearDown
    // does not clear.
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.gz"));
    EXPECT_FALSE(fs::exists(dir_ / "a"));
    // Not found is passed on and nothing is written.
    auto missing = fetch_rinex_cached(client("", 404), true, "https://a.test/x", "m.gz", dir_);
    ASSERT_TRUE(missing.ok());
    EXPECT_TRUE(missing->not_found);
    EXPECT_FALSE(cached("m.gz"));
}

TEST_F(RinexCache, OfficialCoordinatesOverTheTransport) {
    const std::string file = " ITRF2014 POSITION (EPOCH 2010.0)\n X = 1.5 m\n Y = 2.5 m\n Z = 3.5 m\n";
    std::string asked;
    GnssClient c = client(file);
    c.hosts.coords = "https://coords.test";
    // The wrapper needs its own copy of the old function: calling c.get from inside it would
    // recurse without end.
    auto inner = c.get;
    c.get = [&](const std::string& url, const net::HttpOptions& o) {
        asked = url;
        return inner(url, o);
    };
    auto r = fetch_official_coordinates(c, "ABCD");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->z, 3.5);
    EXPECT_EQ(asked, "https://coords.test/corsdata/coord/coord_14/abcd_14.coord.txt");

    set_language(1);
    auto nf = fetch_official_coordinates(client("", 404), "ABCD");
    ASSERT_FALSE(nf.ok());
    // A 404, which http_get_retry reports as a success with not_found, is an error here.
    EXPECT_EQ(nf.error().en, "coord file not found");
    for (const char* id : {"ABC", "ABCD00FRA0", "AB/D", "ab d"}) {
        SCOPED_TRACE(id);
        // The client would answer with a good file, so the failure and the unchanged count show
        // that the identifier is refused before any request goes out.
        const int before = requests_;
        auto bad = fetch_official_coordinates(client(file), id);
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error().en, "Invalid station identifier.");
        EXPECT_EQ(bad.error().fr, "Identifiant de station invalide.");
        EXPECT_EQ(requests_, before);
    }
    set_language(0);
}

} // namespace
} // namespace vorn::gnss
