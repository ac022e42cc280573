// The OpenF1 client against the loopback stub server: the cache, the retry
// waits and the error texts, and the three list jobs. Waits are recorded by a
// fake sleep; nothing touches the network.
#include "core/net/openf1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/i18n.h"
#include "core/io/atomic_file.h"
#include "support/env_guard.h"
#include "support/stub_server.h"

namespace vorn::net {
namespace {

namespace fs = std::filesystem;

// Also compared byte for byte with the cache file, so what is stored must be the body as received.
const char* kDrivers = R"([{"driver_number": 1, "name_acronym": "VER", "team_colour": "3671C6"}])";

// Stands in for the client's sleep: it records each wait in seconds and returns at once. The
// function from fn() keeps a pointer to this object, which must therefore outlive the clients
// using it. The lock is there because a client may sleep on a job's own thread.
struct Waits {
    std::mutex mu;
    std::vector<double> seconds;
    OpenF1Client::Sleep fn() {
        return [this](double s) {
            std::lock_guard lock(mu);
            seconds.push_back(s);
        };
    }
};

// Gives each test a running stub server, a cache folder of its own and a record of waits. The
// clients it makes use the record by pointer and must not outlive the fixture.
class OpenF1ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder carries the test's name, so tests do not see each other's answers. It is
        // removed before the test too, in case an earlier run ended without its TearDown.
        cache = fs::temp_directory_path() /
                ("vorn_f1_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(cache);
    }
    void TearDown() override { fs::remove_all(cache); }

    // Each call makes a new client on the same server, folder and record, so an answer cached by
    // one is found by the next.
    OpenF1Client client() { return OpenF1Client(server.base_url() + "/v1", cache, waits.fn()); }

    Result<std::vector<openf1::Driver>> drivers(const OpenF1Client& c, std::int64_t session = 123) {
        return openf1_get_list(c, c.drivers_url(session), parse_openf1_drivers);
    }

    test::StubServer server;
    fs::path cache;
    Waits waits;
};

TEST_F(OpenF1ClientTest, CachedAnswerSendsNothing) {
    server.set("/v1/drivers?session_key=123", {200, {}, kDrivers});
    const OpenF1Client c = client();
    auto first = drivers(c);
    ASSERT_TRUE(first) << first.error().en;
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].name_acronym, "VER");
    EXPECT_EQ(waits.seconds, std::vector<double>{0.35});  // the pause before the first uncached request
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Accept"), "*/*");

    // The name is the part of the URL after the base, with the characters / ? = turned into
    // underscores.
    const fs::path file = cache / "_drivers_session_key_123.json";
    auto stored = read_file_text(file);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, kDrivers);

    // The body read back from the file goes through the same parser, so a hit gives the same list
    // as the first fetch.
    auto again = drivers(c);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 1u);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(waits.seconds.size(), 1u);  // a hit does not wait either
}

// Cached files that must not be taken: each is fetched again, and only a
// readable, non-empty answer replaces it.
TEST_F(OpenF1ClientTest, UnusableCacheFilesAreFetchedAgain) {
    struct Case {
        const char* what;
        std::string cached;
        std::string served;
        bool ok;
        std::string file_after;
    };
    // An empty list is a good answer, so the call succeeds, but it is not stored and a later call
    // asks again. The last two cases start from an empty file and expect it untouched.
    const Case cases[] = {
        {"empty file", "", kDrivers, true, kDrivers},
        {"body that no longer reads", "[{\"driver_", kDrivers, true, kDrivers},
        {"empty list", "[]", kDrivers, true, kDrivers},
        {"fresh empty list is not kept", "", "[]", true, ""},
        {"unreadable answer is not kept", "", "{\"detail\": \"x\"}", false, ""},
    };
    const fs::path file = cache / "_drivers_session_key_123.json";
    for (const Case& k : cases) {
        // Each case writes its own file over what the one before left, so the order of the cases
        // does not matter.
        fs::create_directories(cache);
        ASSERT_TRUE(write_file_atomic(file, k.cached));
        server.set("/v1/drivers?session_key=123", {200, {}, k.served});
        // The server is shared by all the cases, so requests are counted from here. Exactly one
        // more is expected: an unreadable body is not asked for a second time.
        const std::size_t before = server.requests().size();
        auto r = drivers(client());
        EXPECT_EQ(r.ok(), k.ok) << k.what;
        EXPECT_EQ(server.requests().size(), before + 1) << k.what;
        EXPECT_EQ(read_file_text(file).value(), k.file_after) << k.what;
    }
}

TEST_F(OpenF1ClientTest, NotFoundIsNotRetriedNorCached) {
    // The language is put back right after the call and before the assertions, so a failed ASSERT
    // cannot leave it changed. No route is set, so the stub answers 404.
    set_language(1);
    auto r = drivers(client());
    set_language(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().en, "OpenF1: HTTP 404 (rate limit? try again later)");
    EXPECT_EQ(r.error().fr, "OpenF1 : HTTP 404 (limite de débit ? réessayez plus tard)");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(fs::exists(cache / "_drivers_session_key_123.json"));
}

TEST_F(OpenF1ClientTest, RetryWaitsFollowRetryAfter) {
    struct Case {
        const char* retry_after;  // null: no header
        std::vector<double> waits;
    };
    // Whole seconds are kept between 1 and 60: 0 becomes 1, 120 becomes 60, and a plus sign is
    // accepted. A negative number, an empty value, a date or no header at all gives the client's
    // own waits, which double from 1 to 16.
    const Case cases[] = {
        {"0", {1, 1, 1, 1, 1}},
        {"120", {60, 60, 60, 60, 60}},
        {"+5", {5, 5, 5, 5, 5}},
        {"-5", {1, 2, 4, 8, 16}},
        {"", {1, 2, 4, 8, 16}},
        {"Wed, 21 Oct 2015 07:28:00 GMT", {1, 2, 4, 8, 16}},
        {nullptr, {1, 2, 4, 8, 16}},
    };
    for (const Case& k : cases) {
        // A new server and record for each case, so that requests and waits start from zero. The
        // client has no cache folder.
        test::StubServer busy;
        test::StubRoute route{429, {}, "slow down"};
        if (k.retry_after) route.headers.push_back({"retry-after", k.retry_after});
        busy.set_fallback(route);
        Waits w;
        OpenF1Client c(busy.base_url() + "/v1", std::nullopt, w.fn());
        auto r = openf1_get_list(c, c.meetings_url(2024), parse_openf1_meetings);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().en, "OpenF1: HTTP 429 (rate limit? try again later)");
        // The first request and five retries, after which the 429 is returned as the error.
        EXPECT_EQ(busy.requests().size(), 6u) << (k.retry_after ? k.retry_after : "none");
        // The pause of 0.35 s comes once, before the first request. The retries have only their
        // own wait.
        std::vector<double> expected{0.35};
        expected.insert(expected.end(), k.waits.begin(), k.waits.end());
        EXPECT_EQ(w.seconds, expected) << (k.retry_after ? k.retry_after : "none");
    }
}

TEST_F(OpenF1ClientTest, ServerErrorThenSuccess) {
    // The stub answers one route per path; a path that starts failing and
    // then succeeds is made by changing the route from the sleep.
    server.set("/v1/meetings?year=2024", {503, {{"Retry-After", "2"}}, ""});
    // The 0.35 s pause passes through without effect. The 2 s wait asked for by the 503 swaps the
    // route, so the retry that follows finds the good answer. Comparing doubles with == works here
    // because 2 is represented exactly.
    OpenF1Client c(server.base_url() + "/v1", cache, [&](double s) {
        waits.fn()(s);
        if (s == 2) server.set("/v1/meetings?year=2024", {200, {}, R"([{"meeting_key": 1229}])"});
    });
    auto r = openf1_get_list(c, c.meetings_url(2024), parse_openf1_meetings);
    ASSERT_TRUE(r) << r.error().en;
    EXPECT_EQ((*r)[0].meeting_key, 1229);
    EXPECT_EQ(waits.seconds, (std::vector<double>{0.35, 2}));
    // An answer obtained on a retry is cached like any other.
    EXPECT_TRUE(fs::exists(cache / "_meetings_year_2024.json"));
}

TEST_F(OpenF1ClientTest, TransportFailureIsNetworkText) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // without any stub.
    OpenF1Client c("http://127.0.0.1:1/v1", std::nullopt, waits.fn());
    auto r = openf1_get_list(c, c.meetings_url(2024), parse_openf1_meetings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().en.rfind("Network: ", 0), 0u) << r.error().en;
    EXPECT_EQ(r.error().fr.rfind("Réseau : ", 0), 0u) << r.error().fr;
    // The client's own lead is not said twice.
    EXPECT_EQ(r.error().en.find("network: "), std::string::npos) << r.error().en;
    EXPECT_EQ(r.error().fr.find("réseau : "), std::string::npos) << r.error().fr;
    EXPECT_EQ(waits.seconds.size(), 1u);  // no retry
}

TEST_F(OpenF1ClientTest, UnreadableAnswerText) {
    // Valid JSON, but an object where the parser needs a list. The message goes on with the
    // parser's own detail, so only its lead is compared.
    server.set("/v1/meetings?year=2024", {200, {}, R"({"meeting_key": 1})"});
    const OpenF1Client c = client();
    auto r = openf1_get_list(c, c.meetings_url(2024), parse_openf1_meetings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().en.rfind("Unreadable OpenF1 response: ", 0), 0u) << r.error().en;
    EXPECT_EQ(r.error().fr.rfind("Réponse OpenF1 illisible : ", 0), 0u) << r.error().fr;
}

TEST(OpenF1CacheName, Table) {
    // Nothing is sent here: the name is computed from the URL and the client's base alone, so the
    // address need not exist and the sleep can do nothing.
    const OpenF1Client c("https://f1.test/v1", std::nullopt, [](double) {});
    const std::string long_tail(300, 'a');
    struct Case {
        std::string url;
        std::string name;
    };
    // The base is cut off when the URL starts with it; another host stays in the name. The fourth
    // URL ends in three characters taking 2, 3 and 4 bytes in UTF-8, which give three underscores
    // and not nine. The name is cut at 180 characters before the extension: one underscore and 179
    // letters, so URLs that differ only further on get the same file.
    const Case cases[] = {
        {c.drivers_url(123), "_drivers_session_key_123.json"},
        {c.car_data_url(9158, 44), "_car_data_session_key_9158_driver_number_44.json"},
        {"https://other.test/v1/meetings?year=2024", "https___other_test_v1_meetings_year_2024.json"},
        {"https://f1.test/v1/x?q=\u00e9\u2014\U0001F3CE", "_x_q____.json"},  // one "_" per character
        {"https://f1.test/v1", ".json"},
        {"https://f1.test/v1/" + long_tail, "_" + std::string(179, 'a') + ".json"},
        {"https://f1.test/v1/" + long_tail + "b", "_" + std::string(179, 'a') + ".json"},  // shares the file above
    };
    for (const Case& k : cases) EXPECT_EQ(c.cache_name(k.url), k.name) << k.url;
}

TEST(OpenF1CacheDir, UnderTheHomeFolder) {
    test::EnvGuard env;
    // HOME has to be set before the call, as the path is built from it.
    env.set("HOME", "/home/someone");
    EXPECT_EQ(f1_cache_dir(), fs::path("/home/someone/.vornviewer/f1cache"));
}

TEST_F(OpenF1ClientTest, ListJobSendsOneAnswerOrNothingWhenNobodyListens) {
    server.set("/v1/sessions?meeting_key=1229", {200, {}, R"([{"session_key": 9590, "session_name": "Race"}])"});
    auto [tx, rx] = vorn::make_channel<Result<std::vector<openf1::Session>>>();
    const OpenF1Client c = client();
    // The thread gets its own copies of the client and the URL, and the sender is moved in, so it
    // is destroyed when the job ends.
    std::thread job(openf1_sessions_job, c, c.sessions_url(1229), std::move(tx));
    job.join();
    // The job has been joined, so the answer is already in the channel and try_recv has nothing to
    // wait for.
    auto got = rx.try_recv();
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ((*got)->at(0).session_name, "Race");
    // One answer was taken and the sender is gone, so a reader can tell that nothing more will
    // come.
    EXPECT_TRUE(rx.disconnected());

    // The dialog moved on: the answer goes nowhere and the thread still ends.
    auto [tx2, rx2] = vorn::make_channel<Result<std::vector<openf1::Session>>>();
    { auto gone = std::move(rx2); }
    // The first job left its answer in the cache, so this one reaches the send without a request.
    // The join would hang if sending without a receiver blocked.
    std::thread orphan(openf1_sessions_job, c, c.sessions_url(1229), std::move(tx2));
    orphan.join();
}

} // namespace
} // namespace vorn::net
