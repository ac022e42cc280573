#pragma once
// The client of the OpenF1 timing service: one address downloaded with an
// on-disk cache and the service's retry policy, the addresses the program
// asks for, and the three list jobs of the F1 download. Every call blocks and
// sleeps: worker threads only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/docs/openf1_doc.h"
#include "core/net/http.h"

namespace vorn::net {

// The service's version-1 root (a build setting), without a trailing slash.
std::string default_openf1_base();

// ~/.vornviewer/f1cache, not created; none without a home folder.
std::optional<std::filesystem::path> f1_cache_dir();

// Every character that is not an ASCII letter or digit (a whole UTF-8
// character, not a byte) becomes one "_".
std::string sanitize_cache_name(std::string_view text);

// Where the requests go, where answers are kept and how waits are made. The
// base address is handed in by whoever builds the client (the build's
// constant in the program, a loopback stub in the tests), never read from
// the user's settings.
struct OpenF1Client {
    using Get = std::function<Result<HttpResponse>(const std::string& url, const HttpOptions& options)>;
    using Sleep = std::function<void(double seconds)>;

    explicit OpenF1Client(std::string base = default_openf1_base(),
                          std::optional<std::filesystem::path> cache = f1_cache_dir(),
                          Sleep sleep = real_sleep);

    std::string base;                            // no trailing slash
    std::optional<std::filesystem::path> cache;  // none: nothing read or written
    Sleep sleep;
    Get get = [](const std::string& url, const HttpOptions& options) { return http_get(url, options); };

    static void real_sleep(double seconds);

    // The addresses, all under `base`.
    std::string meetings_url(std::int64_t year) const;
    std::string sessions_url(std::int64_t meeting_key) const;
    std::string drivers_url(std::int64_t session_key) const;
    std::string car_data_url(std::int64_t session_key, std::int64_t driver_number) const;
    std::string location_url(std::int64_t session_key, std::int64_t driver_number) const;
    std::string laps_url(std::int64_t session_key, std::int64_t driver_number) const;

    // The cache file of `url`: the part after the base (the whole address
    // when it does not start with it) sanitised, cut at 180 characters, and
    // ".json". Two addresses that differ only further on share a file.
    std::string cache_name(std::string_view url) const;
};

// What a body read by `openf1_get` gave: unreadable (the error text), or
// readable and worth keeping in the cache (false for an empty list, which a
// session that has not run yet would otherwise keep for ever).
using BodyReader = std::function<Result<bool>(std::string_view body)>;

// One address: a non-empty cached body that `read` accepts is used without
// any request; otherwise, after a pause of 350 ms, GET with retries (429 and
// 5xx up to five times after the "retry-after" wait, so at most six
// requests). A 2xx body goes to `read`; when it is readable and worth
// keeping it is written to the cache under a temporary name and renamed
// (cache faults are ignored). Errors: "Réseau : {}", "OpenF1 : HTTP {} (…)",
// or `read`'s own text.
Result<void> openf1_get(const OpenF1Client& client, const std::string& url, const BodyReader& read);

// The answers read as lists; a fault is "Réponse OpenF1 illisible : {}".
Result<std::vector<openf1::Meeting>> parse_openf1_meetings(std::string_view body);
Result<std::vector<openf1::Session>> parse_openf1_sessions(std::string_view body);
Result<std::vector<openf1::Driver>> parse_openf1_drivers(std::string_view body);
Result<std::vector<openf1::CarData>> parse_openf1_car_data(std::string_view body);
Result<std::vector<openf1::LocRow>> parse_openf1_locations(std::string_view body);
Result<std::vector<openf1::LapRow>> parse_openf1_laps(std::string_view body);

// One list downloaded and read (cached when not empty).
template <class T>
Result<std::vector<T>> openf1_get_list(const OpenF1Client& client, const std::string& url,
                                       Result<std::vector<T>> (*parse)(std::string_view)) {
    std::optional<std::vector<T>> list;
    Result<void> got = openf1_get(client, url, [&](std::string_view body) -> Result<bool> {
        Result<std::vector<T>> r = parse(body);
        if (!r) return r.error();
        list = std::move(r.value());
        return !list->empty();
    });
    if (!got) return got.error();
    return std::move(*list);
}

// The list jobs: one answer (the list or the error text) sent, then the end.
// Each runs on a thread of its own, owning its inputs.
void openf1_meetings_job(OpenF1Client client, std::string url, Sender<Result<std::vector<openf1::Meeting>>> tx);
void openf1_sessions_job(OpenF1Client client, std::string url, Sender<Result<std::vector<openf1::Session>>> tx);
void openf1_drivers_job(OpenF1Client client, std::string url, Sender<Result<std::vector<openf1::Driver>>> tx);

} // namespace vorn::net
