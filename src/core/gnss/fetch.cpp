/*
 * Downloads files over HTTP with bounded retries and keeps usable ones in a disk cache. The cached
 * fetch looks on disk first and falls through to the retrying GET, which is also what the
 * coordinate lookup calls directly, so coordinates are never cached here. An absent file is a
 * successful result with `not_found` set and an empty body, so callers must test that flag before
 * using the body. Requests and waits both go through the client passed in.
 */
#include "core/gnss/fetch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/io/atomic_file.h"
#include "platform/paths.h"

namespace vorn::gnss {
namespace {

// Retries come on top of the first request, so one call sends at most four.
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
            // Capping at each digit keeps a very long number from overflowing; "99999" stops at
            // 1000 and is then clamped to 30, while "0" becomes 1.
            secs = std::min<long long>(secs * 10 + (c - '0'), 1000);
        }
        if (digits) return double(std::clamp<long long>(secs, 1, 30));
    }
    // Without a header made of digits alone (a date, for instance), the wait doubles: 1, 2, then 4
    // seconds for attempts 0, 1 and 2.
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

Result<Fetched> http_get_retry(const GnssClient& client, const std::string& url, bool allow_plain_http) {
    net::HttpOptions options = archive_http_options();
    options.allow_plain_http = allow_plain_http;
    Fetched out;
    for (int attempt = 0;; ++attempt) {
        ++out.requests;
        auto r = client.get(url, options);
        if (!r) {
            if (attempt >= kMaxRetries)
                return fail(fmt::format("{} — {}", r.error().fr, url), fmt::format("{} — {}", r.error().en, url));
            // A request that got no answer waits half as long as a bare 429 or 5xx: 0.5, 1, then 2
            // seconds.
            client.sleep(0.5 * std::ldexp(1.0, attempt));
            continue;
        }
        const int status = r->status;
        if (status >= 200 && status <= 299) {
            out.body = std::move(r->body);
            return out;
        }
        // 403 counts as absent, like 404, and neither is retried.
        if (status == 403 || status == 404) {
            out.not_found = true;
            return out;
        }
        // Once retries run out, these statuses fall through to the error below, where other
        // unhandled ones such as 400 arrive at once.
        if ((status == 429 || status >= 500) && attempt < kMaxRetries) {
            client.sleep(retry_wait(r.value(), attempt));
            continue;
        }
        const std::string t = fmt::format("HTTP {} — {}", status, url);
        return fail(t, t);
    }
}

std::filesystem::path rinex_cache_dir() {
    const auto home = platform::home_dir();
    return (home ? *home : std::filesystem::path(".")) / ".vorn3d_rinex_cache";
}

namespace {

// The name is joined to the cache directory, so separators, colons and dot names that could lead
// elsewhere are refused.
bool plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

// A ".gz" file is worth keeping only when it inflates.
bool sound(const std::string& name, std::string_view bytes) {
    return !name.ends_with(".gz") || gunzip_bytes(bytes).ok();
}

} // namespace

Result<Fetched> fetch_rinex_cached(const GnssClient& client, bool use_cache, const std::string& url,
                                   const std::string& file_name, const std::filesystem::path& cache_dir) {
    // An unsuitable name only turns caching off; the download still goes ahead.
    use_cache = use_cache && plain_file_name(file_name);
    const std::filesystem::path cached = cache_dir / file_name;
    if (use_cache) {
        if (auto bytes = read_file_text(cached); bytes.ok() && !bytes->empty()) {
            // Zero requests marks a cache hit. An empty cached file counts as a miss, and one that
            // does not inflate is removed and downloaded again.
            if (sound(file_name, bytes.value())) return Fetched{false, std::move(bytes).value(), 0};
            std::error_code ec;
            std::filesystem::remove(cached, ec);
        }
    }
    auto r = http_get_retry(client, url);
    // A download that does not inflate is still returned to the caller, just not stored.
    if (!r || r->not_found || !use_cache || !sound(file_name, r->body)) return r;
    std::error_code ec;
    std::filesystem::create_directories(cache_dir, ec);
    // Through a temporary file and a rename: a reader never sees half a file.
    (void)write_file_atomic_ec(cached, r->body);
    return r;
}

Result<Fetched> fetch_rinex_cached(const GnssClient& client, bool use_cache, const std::string& url,
                                   const std::string& file_name) {
    return fetch_rinex_cached(client, use_cache, url, file_name, rinex_cache_dir());
}

// Accepts 4 to 9 ASCII letters or digits, checked before the identifier goes into a URL.
bool valid_station_id(std::string_view id) {
    if (id.size() < 4 || id.size() > 9) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

Result<StationCoords> fetch_official_coordinates(const GnssClient& client, std::string_view station_id) {
    if (!valid_station_id(station_id)) return fail("Identifiant de station invalide.", "Invalid station identifier.");
    auto r = http_get_retry(client, coords_url(client.hosts, station_id));
    if (!r) return r.error();
    if (r->not_found) return fail("fichier coord introuvable", "coord file not found");
    return read_official_coordinates(lossy_utf8(r->body));
}

} // namespace vorn::gnss
