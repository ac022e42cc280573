#pragma once
// Where the 3D scene's background jobs send their requests, and how long
// they wait: the aerial and street-map tile servers, MapTiler, Open-Meteo and
// the Overpass building service. Every request has a connection and an
// exchange limit and can be abandoned, so a stalled server ends as a network
// error instead of holding a job (and every later request) forever.
#include <atomic>
#include <functional>
#include <string>

#include "base/result.h"
#include "core/net/elevation.h"
#include "core/net/http.h"
#include "core/net/maptiler.h"

namespace vorn {

// The Overpass service's address (a build setting): scheme and host.
std::string default_overpass_base();

struct Scene3dServices {
    using Get = std::function<Result<net::HttpResponse>(const std::string& url, const net::HttpOptions& options)>;

    std::string plan_base;    // street-map tiles; empty: the build setting
    std::string aerial_base;  // aerial imagery; empty: the build setting
    std::string maptiler_base = net::default_maptiler_base();
    std::string elevation_base = net::default_open_meteo_base();
    std::string overpass_base = default_overpass_base();
    long connect_timeout_ms = 10'000;
    long timeout_ms = 30'000;           // one exchange with a tile or elevation server
    long overpass_timeout_ms = 60'000;  // the query lets the server work 25 s
    Get get = [](const std::string& url, const net::HttpOptions& options) { return net::http_get(url, options); };
    // The pause between elevation batches (tests skip it).
    std::function<void(double seconds, const std::atomic<bool>* cancel)> sleep = net::ElevationClient::real_sleep;

    // Every service at one address (the tests' stub server, the developer tool).
    static Scene3dServices at(const std::string& base);
};

// `services.get` with the limits of `timeout_ms` and the job's cancel flag
// put on every request, whatever options the caller built.
Scene3dServices::Get scene3d_limited_get(const Scene3dServices& services, long timeout_ms,
                                         const std::atomic<bool>* cancel);

net::MapTilerClient scene3d_maptiler_client(const Scene3dServices& services, const std::atomic<bool>* cancel);
net::ElevationClient scene3d_elevation_client(const Scene3dServices& services, const std::atomic<bool>* cancel);

// "Accept: */*" and the 3D view's User-Agent, with the service's limits.
net::HttpOptions scene3d_request_options(const Scene3dServices& services, long timeout_ms,
                                         const std::atomic<bool>* cancel);

// A transport failure as the jobs report it: "réseau : " / "network: " in
// front, once (the HTTP layer's texts usually carry it already).
Msg scene3d_network_failure(const Msg& transport);

} // namespace vorn
