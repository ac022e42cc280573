#pragma once
// Ground heights from the two public elevation services: Open-Meteo
// (Copernicus 90 m) and OpenTopoData (SRTM 30 m, EU-DEM 25 m). One request
// with its retries, and the square grid lookup the 3D relief uses. Every call
// blocks and sleeps: worker threads only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/net/http.h"

namespace vorn {

enum class ElevationSource : std::uint8_t { OpenMeteo, Srtm30m, Eudem25m };

// The snapping cell of the track job, degrees: 0.001, 0.0003, 0.00025.
double elevation_cell_deg(ElevationSource source);
// The pause between two batches of one caller, s: 0.4 for Open-Meteo, 1.1 for OpenTopoData.
double elevation_pause_s(ElevationSource source);

namespace net {

// The public services' addresses (build settings): scheme and host.
std::string default_open_meteo_base();
std::string default_open_topo_base();

// Where requests go and how they are sent and waited for. The defaults are
// the public services, libcurl and a real sleep; tests put a stub server's
// address, or a fake transport and a fake clock, in their place.
struct ElevationClient {
    std::string open_meteo_base = default_open_meteo_base();  // no trailing slash
    std::string open_topo_base = default_open_topo_base();
    std::function<Result<HttpResponse>(const std::string& url, const HttpOptions& options)> get =
        [](const std::string& url, const HttpOptions& options) { return http_get(url, options); };
    // Waits `seconds`, or less once `cancel` is set.
    std::function<void(double seconds, const std::atomic<bool>* cancel)> sleep = real_sleep;
    // Set by the owner of a job it abandons: requests and waits end early.
    const std::atomic<bool>* cancel = nullptr;

    static void real_sleep(double seconds, const std::atomic<bool>* cancel);
};

// The request of one batch. OpenTopoData pairs the texts point by point and
// drops the extra texts of the longer list.
std::string build_elevation_url(ElevationSource source, std::span<const std::string> lats,
                                std::span<const std::string> lngs, const ElevationClient& client = {});

// One GET with the only header "Accept: */*": a 429 or 5xx is tried again up
// to five times after the wait `retry_after_seconds` gives, so at most six
// requests go out. The elevations in the order of the request's points (NaN
// where OpenTopoData has none), or the message to show.
Result<std::vector<double>> http_get_with_retry(const std::string& url, ElevationSource source,
                                                const ElevationClient& client = {});

// The n' × n' heights (n' = max(n, 2)) of a square of half-size `half_m`
// metres around (lat0, lon0), row-major, rows from south to north and columns
// from west to east; from Open-Meteo in batches of 100 points, 0.4 s apart.
// A failed batch or a short answer fails the whole grid.
Result<std::vector<double>> fetch_elevations(int n, double lat0, double lon0, double half_m,
                                             const ElevationClient& client = {});

// "Réponse d'élévation incomplète." / "Incomplete elevation response."
Msg incomplete_elevation_response();

} // namespace net
} // namespace vorn
