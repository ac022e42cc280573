#include "core/gnss/fetch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

namespace vorn::gnss {
namespace {

constexpr int kMaxRetries = 3;

// The wait before retry `attempt` + 1 of a 429 or 5xx answer.
double retry_wait(const net::HttpResponse& r, int attempt) {
    if (auto v = r.header("retry-after")) {
        std::string_view s = *v;
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        bool digits = !s.empty();
        long long secs = 0;
        for (char c : s) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            secs = std::min<long long>(secs * 10 + (c - '0'), 1000);
        }
        if (digits) return double(std::clamp<long long>(secs, 1, 30));
    }
    return std::ldexp(1.0, attempt);
}

} // namespace

void GnssClient::real_sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

net::HttpOptions archive_http_options() {
    net::HttpOptions o;
    o.headers = {{"Accept", "*/*"}};
    o.accept_encoding = false;
    o.connect_timeout_ms = 10'000;
    o.timeout_ms = 300'000;
    o.low_speed_bytes = 1024;
    o.low_speed_seconds = 30;
    o.max_body = 64u << 20;
    return o;
}

Result<Fetched> http_get_retry(const GnssClient& client, const std::string& url) {
    const net::HttpOptions options = archive_http_options();
    Fetched out;
    for (int attempt = 0;; ++attempt) {
        ++out.requests;
        auto r = client.get(url, options);
        if (!r) {
            if (attempt >= kMaxRetries)
                return fail(fmt::format("{} — {}", r.error().fr, url), fmt::format("{} — {}", r.error().en, url));
            client.sleep(0.5 * std::ldexp(1.0, attempt));
            continue;
        }
        const int status = r->status;
        if (status >= 200 && status <= 299) {
            out.body = std::move(r->body);
            return out;
        }
        if (status == 403 || status == 404) {
            out.not_found = true;
            return out;
        }
        if ((status == 429 || status >= 500) && attempt < kMaxRetries) {
            client.sleep(retry_wait(r.value(), attempt));
            continue;
        }
        const std::string t = fmt::format("HTTP {} — {}", status, url);
        return fail(t, t);
    }
}

} // namespace vorn::gnss
