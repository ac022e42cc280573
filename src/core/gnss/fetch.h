#pragma once
// Downloads from the GNSS archives: a GET with a few bounded retries that
// honours "retry-after". Blocks and sleeps: worker threads only.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/gnss/archive.h"
#include "core/gnss/coords.h"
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
// `allow_plain_http` lets this one address be plain http (the NTRIP caster).
Result<Fetched> http_get_retry(const GnssClient& client, const std::string& url, bool allow_plain_http = false);

// The download cache of finished days: ".vorn3d_rinex_cache" in the home
// folder (HOME), else the current folder.
std::filesystem::path rinex_cache_dir();

// With `use_cache`, a non-empty cached `file_name` is returned without any
// request (a ".gz" one only while it still inflates; one that does not is
// deleted and fetched again), and a download is kept there, a ".gz" one only
// once it inflates. Names that are not plain file names are never cached.
Result<Fetched> fetch_rinex_cached(const GnssClient& client, bool use_cache, const std::string& url,
                                   const std::string& file_name, const std::filesystem::path& cache_dir);
Result<Fetched> fetch_rinex_cached(const GnssClient& client, bool use_cache, const std::string& url,
                                   const std::string& file_name);

// 4 to 9 ASCII letters or digits: what may become part of a URL or a file name.
bool valid_station_id(std::string_view id);

// The station's ITRF2014 coordinates from the geodetic agency.
Result<StationCoords> fetch_official_coordinates(const GnssClient& client, std::string_view station_id);

} // namespace vorn::gnss
