#pragma once
// Downloads from the GNSS archives: a GET with a few bounded retries that
// honours "retry-after". Blocks and sleeps: worker threads only.
#include <functional>
#include <string>

#include "base/result.h"
#include "core/gnss/archive.h"
#include "core/net/http.h"

namespace vorn::gnss {

// Where requests go and how they are sent and waited for: the public
// archives, libcurl and a real sleep by default; tests put a fake transport
// and a fake clock in their place.
struct GnssClient {
    GnssHosts hosts = default_gnss_hosts();
    std::function<Result<net::HttpResponse>(const std::string& url, const net::HttpOptions& options)> get =
        [](const std::string& url, const net::HttpOptions& options) { return net::http_get(url, options); };
    std::function<void(double seconds)> sleep = real_sleep;

    static void real_sleep(double seconds);
};

struct Fetched {
    bool not_found = false;  // the server answered 403 or 404
    std::string body;
    int requests = 0;        // requests sent, retries included
};

// The request options of every archive download: "Accept: */*" and nothing
// else, no transfer encoding (a .gz file stays as stored), 10 s to connect,
// 300 s in all, an abort below 1 kB/s for 30 s, bodies up to 64 MiB.
net::HttpOptions archive_http_options();

// At most 4 requests: 429 and 5xx answers wait "retry-after" seconds (1-30)
// or 1, 2, 4 s; transport faults wait 0.5, 1, 2 s. Fails with
// "HTTP {status} — {url}" or the transport's text, " — " and the URL.
Result<Fetched> http_get_retry(const GnssClient& client, const std::string& url);

} // namespace vorn::gnss
