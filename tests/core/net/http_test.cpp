/*
 * Exercises the HTTP GET client against a stub server on the loopback address, together with the
 * small rules around it: which URLs may be fetched, how long to wait before a retry, and what a
 * header value may hold. A test sets routes on the server, sends requests, then reads the result
 * and what the server recorded. An HTTP status such as 404 or 500 is still an answer, while a
 * transport fault is an error with a message in two languages.
 */
#include "core/net/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/stub_server.h"

namespace vorn::net {
namespace {

using test::StubRoute;
using test::StubServer;

// Longer than any suite may run: only a cancel or the exchange's own limit
// ends a wait for it.
constexpr int kNeverMs = 3'600'000;

// Both languages are searched for the secret, because a message that quotes the URL would carry
// the key from its query into logs or onto the screen.
void expect_no_url(const Msg& m, const std::string& secret) {
    EXPECT_EQ(m.fr.find(secret), std::string::npos) << m.fr;
    EXPECT_EQ(m.en.find(secret), std::string::npos) << m.en;
    EXPECT_EQ(m.en.find("127.0.0.1"), std::string::npos) << m.en;
}

TEST(HttpGet, AnswersGiveStatusHeadersAndBody) {
    StubServer server;
    server.set("/ok", {200, {{"X-Tile-Kind", "plan"}, {"Retry-After", "7"}}, "hello"});
    server.set("/missing", {404, {}, "nope"});
    server.set("/broken", {500, {}, ""});
    struct Case {
        const char* path;
        int status;
        const char* body;
    };
    // "/unknown?key=1" has no route, so its 404 and "not found" come from the stub itself.
    for (const Case& c : {Case{"/ok", 200, "hello"}, Case{"/missing", 404, "nope"}, Case{"/broken", 500, ""},
                          Case{"/unknown?key=1", 404, "not found"}}) {
        auto r = http_get(server.base_url() + c.path);
        ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().en;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_EQ(r->body, c.body) << c.path;
    }
    auto r = http_get(server.base_url() + "/ok");
    ASSERT_TRUE(r.ok());
    // Header names are looked up without regard to case, and an absent header gives an empty
    // optional rather than an empty string.
    EXPECT_EQ(r->header("x-tile-kind").value_or(""), "plan");
    EXPECT_EQ(r->header("RETRY-AFTER").value_or(""), "7");
    EXPECT_FALSE(r->header("x-absent").has_value());
}

TEST(HttpGet, SendsExtraHeadersAndAValidUserAgentOnly) {
    StubServer server;
    server.set("/a", {200, {}, "x"});
    HttpOptions opt;
    opt.headers = {{"Accept", "*/*"}};
    opt.user_agent = "VornViewer/0299 (+https://vornviewer.example)";
    ASSERT_TRUE(http_get(server.base_url() + "/a", opt).ok());
    // A user agent with a line break is left out, but the request still goes through: the second
    // recorded request has no such header.
    opt.user_agent = "bad\nagent";
    ASSERT_TRUE(http_get(server.base_url() + "/a", opt).ok());
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].header("accept").value_or(""), "*/*");
    EXPECT_EQ(reqs[0].header("user-agent").value_or(""), "VornViewer/0299 (+https://vornviewer.example)");
    EXPECT_FALSE(reqs[1].header("user-agent").has_value());
}

TEST(HttpGet, TransportFaultsAreErrorsWithoutTheUrl) {
    StubServer server;
    // The query is part of the route's key, so the request must repeat it exactly to reach this
    // behaviour.
    server.set("/slow?key=SECRET42", {200, {}, "late", kNeverMs});
    server.set("/drop?key=SECRET42", {200, {}, "", 0, true});
    server.set("/short?key=SECRET42", {200, {}, "abc", 0, false, 1000});
    server.set("/big?key=SECRET42", {200, {}, std::string(5000, 'x')});
    server.set("/redirect?key=SECRET42", {302, {{"Location", server.base_url() + "/target"}}, ""});
    server.set("/target", {200, {}, "followed"});
    HttpOptions opt;
    // The stub would hold "/slow" for an hour; the 300 ms limit ends it. The 1000-byte limit is
    // what makes the 5000-byte "/big" fail.
    opt.timeout_ms = 300;
    opt.max_body = 1000;
    for (const char* path : {"/slow", "/drop", "/short", "/big", "/redirect"}) {
        auto r = http_get(server.base_url() + path + "?key=SECRET42", opt);
        ASSERT_FALSE(r.ok()) << path << " gave status " << r->status;
        expect_no_url(r.error(), "SECRET42");
    }
    // The server never answers: the exchange's limit ended the wait, and
    // the server saw the client go.
    auto timed_out = http_get(server.base_url() + "/slow?key=SECRET42", opt);
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.error().en, "network: timed out");
    EXPECT_TRUE(server.wait_for_hang_up("/slow?key=SECRET42"));
    // The redirect target was never asked for: plain http is not followed.
    for (const auto& req : server.requests()) EXPECT_NE(req.path, "/target");

    // The address is copied before the stop, so the next request goes to a port where the stub no
    // longer listens.
    std::string base = server.base_url();
    server.stop();
    auto refused = http_get(base + "/slow?key=SECRET42", opt);
    ASSERT_FALSE(refused.ok());
    expect_no_url(refused.error(), "SECRET42");
}

TEST(HttpGet, CancelEndsAWaitPromptly) {
    StubServer server;
    server.set("/silent", {200, {}, "", kNeverMs});
    // The options hold a pointer to this flag, so it has to outlive the request. It is atomic
    // because another thread sets it while the request runs.
    std::atomic<bool> cancel{false};
    HttpOptions opt;
    opt.cancel = &cancel;
    opt.timeout_ms = kNeverMs;  // only the cancel can end this wait
    std::thread stopper([&] {
        // Waiting until the request has reached the server makes the cancel hit an exchange in
        // progress, not one that has yet to start.
        server.wait_for("/silent");
        cancel = true;
    });
    auto r = http_get(server.base_url() + "/silent", opt);
    // Join before the assertions: a failed ASSERT returns from the test at once, and destroying a
    // thread that is still joinable ends the program.
    stopper.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().en, "network: request cancelled");
    EXPECT_TRUE(server.wait_for_hang_up("/silent"));
}

TEST(HttpGet, PlainHttpOnlyToLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const Case& c : {Case{"https://tile.example.org/1/2/3.png", true},
                          Case{"HTTPS://tile.example.org/", true},
                          Case{"http://127.0.0.1:8080/x", true},
                          Case{"http://127.255.0.9/x", true},
                          Case{"http://localhost:99/", true},
                          Case{"http://[::1]:99/", true},
                          Case{"http://example.org/x", false},
                          Case{"http://127.0.0.1.example.org/x", false},
                          Case{"http://127.0.0.1@example.org/x", false},
                          Case{"http://128.0.0.1/", false},
                          Case{"http://127.0.0/", false},
                          Case{"ftp://127.0.0.1/", false},
                          Case{"file:///etc/passwd", false},
                          Case{"https://", false},
                          Case{"tile.example.org/1/2/3", false}}) {
        EXPECT_EQ(url_allowed(c.url), c.allowed) << c.url;
    }
    // The same rule holds inside http_get, and its refusal doesn't quote the URL either.
    auto r = http_get("http://example.org/x?key=SECRET42");
    ASSERT_FALSE(r.ok());
    expect_no_url(r.error(), "SECRET42");
}

TEST(RetryAfter, HeaderValueOrDoublingByRetryCount) {
    struct Case {
        std::optional<std::string_view> header;
        int retries_done;
        int seconds;
    };
    // A readable header wins over the retry count: "+5" after 3 retries gives 5, not 8. Otherwise
    // the wait is 2 to the power of the count, at most 60: 4 gives 16, and 6 would give 64 and is
    // cut to 60. A number too long to hold counts as unreadable, so it gives 4 after 2 retries,
    // not 60. Count 40 must reach the cap without overflowing an int.
    for (const Case& c : {Case{"0", 0, 1}, Case{"120", 0, 60}, Case{"+5", 3, 5}, Case{" 7 ", 0, 7},
                          Case{"60", 0, 60}, Case{"61", 0, 60}, Case{"99999999999999999999999", 2, 4},
                          Case{"-5", 0, 1}, Case{"-5", 1, 2}, Case{"+", 2, 4}, Case{"-", 3, 8}, Case{"", 4, 16},
                          Case{"++5", 0, 1}, Case{"5s", 1, 2},
                          Case{"Wed, 21 Oct 2026 07:28:00 GMT", 0, 1}, Case{std::nullopt, 0, 1},
                          Case{std::nullopt, 1, 2}, Case{std::nullopt, 4, 16}, Case{std::nullopt, 6, 60},
                          Case{std::nullopt, 40, 60}}) {
        EXPECT_EQ(retry_after_seconds(c.header, c.retries_done), c.seconds)
            << (c.header ? std::string(*c.header) : "(none)") << " after " << c.retries_done;
    }
    // This overload finds the header in the response itself.
    HttpResponse r{503, {{"Retry-After", "+3"}}, ""};
    EXPECT_EQ(retry_after_seconds(r, 0), 3);
}

TEST(HttpGet, TransportFailureTextDropsTheClientsLead) {
    // The lead is removed in either language, so a caller can put its own in front without
    // doubling it; text without that lead comes back unchanged.
    EXPECT_EQ(transport_failure_text("réseau : délai dépassé"), "délai dépassé");
    EXPECT_EQ(transport_failure_text("network: timed out"), "timed out");
    EXPECT_EQ(transport_failure_text("connexion refusée"), "connexion refusée");
    EXPECT_EQ(transport_failure_text("Réseau : x"), "Réseau : x");  // only the client's own lead
    EXPECT_EQ(transport_failure_text(""), "");
}

TEST(HeaderValue, VisibleAsciiWithoutEdgeSpaces) {
    EXPECT_TRUE(valid_header_value("VornViewer/0299 (+https://vornviewer.example)"));
    // A line break would end the header and start another one, so it makes the value invalid, as
    // do an empty text, edge spaces, control bytes and non-ASCII bytes.
    for (const char* bad : {"", " lead", "trail ", "a\r\nInjected: 1", "caf\xc3\xa9", "nul\x01"})
        EXPECT_FALSE(valid_header_value(bad)) << bad;
}

} // namespace
} // namespace vorn::net
