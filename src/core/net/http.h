#pragma once
// The small HTTP layer every web feature stands on (map tiles, elevation,
// terrain, race data). Calls block: they belong on worker threads, never on
// the UI thread. Certificates are always checked; plain http is accepted only
// for loopback hosts (the tests' stub server); an error text never carries the
// request URL, since keys travel in URLs.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorn::net {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpResponse {
    int status = 0;
    std::vector<HttpHeader> headers;  // of the last answer when redirected
    std::string body;

    // The first header of that name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpOptions {
    std::vector<HttpHeader> headers;   // extra request headers
    std::string user_agent;            // empty: none sent
    long connect_timeout_ms = 10'000;
    long timeout_ms = 30'000;          // the whole exchange
    std::size_t max_body = 32u << 20;  // a larger body is an error, not a truncation
    // Asks for compressed transfer (gzip, deflate…) and inflates it on the way.
    bool accept_encoding = true;
    // Gives up when fewer than `low_speed_bytes` a second arrive for
    // `low_speed_seconds` (0: no such limit).
    long low_speed_bytes = 0;
    long low_speed_seconds = 0;
    // Lets one plain "http://" address through whatever its host (a service
    // that has no https at all); redirects still go to https only.
    bool allow_plain_http = false;
    // Set from another thread to abandon the request within about 100 ms.
    const std::atomic<bool>* cancel = nullptr;
};

// True for an "https://" address, or "http://" to 127.0.0.0/8, ::1 or localhost.
bool url_allowed(std::string_view url);

// Sets the HTTP library up once. The library's own set-up is not safe to run
// beside other threads, so the program calls this on its main thread before
// any worker starts; `http_get` calls it too, for tools and tests.
void http_global_init();

// A blocking GET. Any answer from the server (404 and 500 included) is a
// response; a refused address, a transport fault, a time-out, a cancellation
// or an oversized body is a bilingual error that never names the URL.
Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options = {});

// The wait in whole seconds before retry number `retries_done` + 1 of a 429 or
// 5xx answer: the "retry-after" value when it is an optional "+" and decimal
// digits without overflow (0 waits 1, more than 60 waits 60), else
// min(2^retries_done, 60): 1, 2, 4, 8, 16 s.
int retry_after_seconds(std::optional<std::string_view> retry_after, int retries_done);
int retry_after_seconds(const HttpResponse& response, int retries_done);

// A transport failure's text without the client's own "réseau : " /
// "network: " lead, for callers that put their own before it (else the
// user reads "Réseau : réseau : délai dépassé").
std::string transport_failure_text(std::string_view text);

// True when `value` may be sent as a header value: visible ASCII, spaces and
// tabs, no leading or trailing white space, not empty.
bool valid_header_value(std::string_view value);

} // namespace vorn::net
