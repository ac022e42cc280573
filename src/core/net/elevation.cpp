/*
 * Fetches ground heights over HTTP for a square grid of points around a centre. The grid is laid
 * out row by row and cut into batches; each batch becomes one URL, goes through the retry loop,
 * and its body is parsed into numbers that are appended in request order. That order is the only
 * link between a height and its point, so parsing and batching must both preserve it. The first
 * failure ends the whole fetch and drops the heights gathered so far. Transport, waiting, base
 * addresses and the cancel flag all come from the client.
 */
#include "core/net/elevation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include <fmt/format.h>

#include "core/docs/elevation_doc.h"

namespace vorn {

double elevation_cell_deg(ElevationSource source) {
    switch (source) {
    case ElevationSource::Srtm30m: return 0.0003;
    case ElevationSource::Eudem25m: return 0.00025;
    default: return 0.001;
    }
}

// fetch_elevations waits kGridPauseS instead, so changing the 0.4 here does not alter its pace.
double elevation_pause_s(ElevationSource source) { return source == ElevationSource::OpenMeteo ? 0.4 : 1.1; }

namespace net {
namespace {

// Counts repeats after the first attempt, so one URL is requested at most six times.
constexpr int kMaxRetries = 5;
constexpr std::size_t kBatch = 100;
constexpr double kGridPauseS = 0.4;
constexpr double kEarthRadiusM = 6378137.0;

// Every source but Eudem25m maps to srtm30m; build_elevation_url handles OpenMeteo before calling
// this.
const char* dataset_name(ElevationSource source) {
    return source == ElevationSource::Eudem25m ? "eudem25m" : "srtm30m";
}

std::string joined(std::span<const std::string> texts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += sep;
        out += texts[i];
    }
    return out;
}

// The number of values is not compared with the number of points asked for; that is left to the
// caller.
Result<std::vector<double>> read_answer(const std::string& body, ElevationSource source) {
    auto unreadable = [](const json::Error& e) { return e.to_msg("Réponse illisible : ", "Unreadable response: "); };
    if (source == ElevationSource::OpenMeteo) {
        auto parsed = elevation::deserialize_OpenMeteoResp_slice(body);
        if (!parsed) return unreadable(parsed.error());
        return std::vector<double>(parsed.value().elevation.begin(), parsed.value().elevation.end());
    }
    auto parsed = elevation::deserialize_TopoResp_slice(body);
    if (!parsed) return unreadable(parsed.error());
    const elevation::TopoResp& resp = parsed.value();
    // An answer without a status is accepted; only one that is present and differs from "OK"
    // fails.
    if (resp.status && *resp.status != "OK")
        return fail("API élévation : " + *resp.status, "Elevation API: " + *resp.status);
    std::vector<double> out;
    out.reserve(resp.results.size());
    // NaN holds the place of a missing height, so result i still belongs to location i.
    for (const elevation::TopoResult& r : resp.results)
        out.push_back(r.elevation.value_or(std::numeric_limits<double>::quiet_NaN()));
    return out;
}

} // namespace

std::string default_open_meteo_base() { return VORN_OPEN_METEO_HOST; }
std::string default_open_topo_base() { return VORN_OPEN_TOPO_HOST; }

void ElevationClient::real_sleep(double seconds, const std::atomic<bool>* cancel) {
    // In short steps, so that an abandoned job's thread ends soon.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The flag is read before each slice of at most 20 ms, and a zero or negative wait returns at
    // once.
    while (!(cancel && cancel->load())) {
        const Clock::time_point now = Clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
    }
}

Msg incomplete_elevation_response() {
    return fail("Réponse d'élévation incomplète.", "Incomplete elevation response.");
}

// OpenMeteo takes two parallel lists, the other sources pairs split by an encoded "|": latitudes
// 1, 2 and longitudes 3, 4 give "latitude=1,2&longitude=3,4" or "locations=1,3%7C2,4".
std::string build_elevation_url(ElevationSource source, std::span<const std::string> lats,
                                std::span<const std::string> lngs, const ElevationClient& client) {
    if (source == ElevationSource::OpenMeteo)
        return client.open_meteo_base + "/v1/elevation?latitude=" + joined(lats, ",") + "&longitude=" + joined(lngs, ",");
    std::string url = client.open_topo_base + "/v1/" + dataset_name(source) + "?locations=";
    const std::size_t n = std::min(lats.size(), lngs.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i) url += "%7C";
        url += lats[i];
        url += ',';
        url += lngs[i];
    }
    return url + "&interpolation=bilinear";
}

Result<std::vector<double>> http_get_with_retry(const std::string& url, ElevationSource source,
                                                const ElevationClient& client) {
    HttpOptions options;
    options.headers = {{"Accept", "*/*"}};
    options.cancel = client.cancel;
    // A transport error leaves the loop at once; only an HTTP status can lead to another round.
    for (int retries = 0;; ++retries) {
        Result<HttpResponse> r = client.get(url, options);
        // The client's own text after a prefix both languages share.
        if (!r)
            return fail("Réseau : " + transport_failure_text(r.error().fr),
                        "Réseau : " + transport_failure_text(r.error().en));
        const int status = r->status;
        if (status >= 200 && status <= 299) return read_answer(r->body, source);
        // 429 and 5xx are repeated while retries is 0 to 4; a 404, or a sixth such answer, falls
        // through to the failure below.
        if ((status == 429 || status >= 500) && retries < kMaxRetries) {
            client.sleep(retry_after_seconds(*r, retries), client.cancel);
            continue;
        }
        const std::string text = fmt::format("API élévation : HTTP {} (limite de débit ? réessayez plus tard)", status);
        return fail(text, text);
    }
}

Result<std::vector<double>> fetch_elevations(int n, double lat0, double lon0, double half_m,
                                             const ElevationClient& client) {
    // At least two points per side, since the offsets divide by m - 1; n = 1 therefore yields four
    // heights.
    const int m = std::max(n, 2);
    const double phi0 = lat0 * std::numbers::pi / 180.0;
    const double deg = 180.0 / std::numbers::pi;
    std::vector<std::string> lats, lngs;
    // Widened before multiplying, so the product is not computed in int.
    lats.reserve(std::size_t(m) * m);
    lngs.reserve(std::size_t(m) * m);
    for (int i = 0; i < m; ++i) {
        // Offsets run evenly from -half_m to +half_m: with m = 3 and half_m = 100 they are -100, 0
        // and 100 m. The height for row i, column j ends up at index i * m + j.
        const double lat = lat0 + deg * ((2.0 * half_m * i / (m - 1) - half_m) / kEarthRadiusM);
        for (int j = 0; j < m; ++j) {
            // A degree of longitude shrinks with the cosine of latitude, so at 60° the offset in
            // degrees doubles. The centre's cosine serves all rows, which keeps the columns on the
            // same longitudes.
            const double lon = lon0 + deg * ((2.0 * half_m * j / (m - 1) - half_m) / (kEarthRadiusM * std::cos(phi0)));
            lats.push_back(fmt::format("{:.6f}", lat));
            lngs.push_back(fmt::format("{:.6f}", lon));
        }
    }
    std::vector<double> out;
    out.reserve(lats.size());
    // With m = 15, the 225 points go out as batches of 100, 100 and 25, with a pause before the
    // second and third only.
    for (std::size_t from = 0; from < lats.size(); from += kBatch) {
        if (from) client.sleep(kGridPauseS, client.cancel);
        const std::size_t count = std::min(kBatch, lats.size() - from);
        const std::string url = build_elevation_url(ElevationSource::OpenMeteo, std::span(lats).subspan(from, count),
                                                    std::span(lngs).subspan(from, count), client);
        auto got = http_get_with_retry(url, ElevationSource::OpenMeteo, client);
        if (!got) return got.error();
        // A short or long batch would shift the later heights onto the wrong points, so it fails
        // the fetch.
        if (got->size() != count) return incomplete_elevation_response();
        out.insert(out.end(), got->begin(), got->end());
    }
    return out;
}

} // namespace net
} // namespace vorn
