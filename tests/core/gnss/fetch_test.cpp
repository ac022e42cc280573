#include "core/gnss/fetch.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/stub_server.h"

namespace vorn::gnss {
namespace {

using net::HttpOptions;
using net::HttpResponse;

// A scripted transport: each request takes the next answer (a status with
// optional retry-after, or a transport fault), and the waits are recorded.
struct Script {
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
    Script s;
    s.answers = {{503}, {503}, {503}, {503}, {200}};
    auto r = http_get_retry(s.client(), kUrl);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en, "HTTP 503 — " + kUrl);
    EXPECT_EQ(r.error().fr, "HTTP 503 — " + kUrl);
    EXPECT_EQ(s.waits, (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(s.sent.size(), 4u);
}

TEST(HttpGetRetry, RetryAfterIsHonouredWithinLimits) {
    struct Case {
        const char* value;
        double want;
    } cases[] = {{"120", 30}, {"0", 1}, {"+7", 7}, {"Wed, 21 Oct 2026 07:28:00 GMT", 1}, {"", 1}, {"99999999999999999999", 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Script s;
        s.answers = {{429, c.value}, {200}};
        auto r = http_get_retry(s.client(), kUrl);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->body, "body");
        EXPECT_EQ(r->requests, 2);
        EXPECT_EQ(s.waits, (std::vector<double>{c.want}));
    }
    Script later;
    later.answers = {{500}, {502, "date"}, {200}};
    ASSERT_TRUE(http_get_retry(later.client(), kUrl).ok());
    EXPECT_EQ(later.waits, (std::vector<double>{1, 2}));
}

TEST(HttpGetRetry, TransportFaultsWaitHalfASecondDoubling) {
    Script s;
    s.answers = {{0}, {0}, {0}, {0}, {200}};
    auto r = http_get_retry(s.client(), kUrl);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en, "network: connection refused — " + kUrl);
    EXPECT_EQ(r.error().fr, "réseau : connexion refusée — " + kUrl);
    EXPECT_EQ(s.waits, (std::vector<double>{0.5, 1, 2}));
    EXPECT_EQ(s.sent.size(), 4u);

    // Both kinds share one count of attempts.
    Script mixed;
    mixed.answers = {{0}, {503}, {0}, {503}};
    EXPECT_FALSE(http_get_retry(mixed.client(), kUrl).ok());
    EXPECT_EQ(mixed.waits, (std::vector<double>{0.5, 2, 2}));
    EXPECT_EQ(mixed.sent.size(), 4u);
}

TEST(HttpGetRetry, NotFoundAndOtherStatuses) {
    for (int status : {403, 404}) {
        Script s;
        s.answers = {{status}};
        auto r = http_get_retry(s.client(), kUrl);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r->not_found);
        EXPECT_EQ(r->requests, 1);
    }
    Script s;
    s.answers = {{401}};
    auto r = http_get_retry(s.client(), kUrl);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en, "HTTP 401 — " + kUrl);
    EXPECT_TRUE(s.waits.empty());
}

TEST(HttpGetRetry, ArchiveRequestsSendOnlyAcceptAndNoEncoding) {
    Script s;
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
