/*
 * Builds what the jobs use to talk to the servers: clients, request options and a wrapper around
 * `services.get` that forces the time limits and the cancel flag. Settings are copied, but the
 * flag is passed as a bare pointer, so it must outlive the clients and functions made with it.
 */
#include "core/view3d/scene3d_services.h"

#include <utility>

#ifndef VORN_OVERPASS_HOST
#define VORN_OVERPASS_HOST "https://overpass-api.de"
#endif

namespace vorn {

std::string default_overpass_base() { return VORN_OVERPASS_HOST; }

Scene3dServices Scene3dServices::at(const std::string& base) {
    Scene3dServices s;
    s.plan_base = s.aerial_base = s.maptiler_base = s.elevation_base = s.overpass_base = base;
    return s;
}

Scene3dServices::Get scene3d_limited_get(const Scene3dServices& services, long timeout_ms,
                                         const std::atomic<bool>* cancel) {
    return [get = services.get, connect = services.connect_timeout_ms, timeout_ms, cancel](
               const std::string& url, const net::HttpOptions& options) {
        // The limits are overwritten in a copy of the caller's options; headers and the rest pass
        // through unchanged.
        net::HttpOptions limited = options;
        limited.connect_timeout_ms = connect;
        limited.timeout_ms = timeout_ms;
        limited.cancel = cancel;
        return get(url, limited);
    };
}

net::MapTilerClient scene3d_maptiler_client(const Scene3dServices& services, const std::atomic<bool>* cancel) {
    net::MapTilerClient c;
    c.base = services.maptiler_base;
    // The tile and elevation limit applies here, not the longer overpass_timeout_ms.
    c.get = scene3d_limited_get(services, services.timeout_ms, cancel);
    return c;
}

net::ElevationClient scene3d_elevation_client(const Scene3dServices& services, const std::atomic<bool>* cancel) {
    net::ElevationClient c;
    c.open_meteo_base = services.elevation_base;
    c.get = scene3d_limited_get(services, services.timeout_ms, cancel);
    c.sleep = services.sleep;
    c.cancel = cancel;
    return c;
}

net::HttpOptions scene3d_request_options(const Scene3dServices& services, long timeout_ms,
                                         const std::atomic<bool>* cancel) {
    net::HttpOptions o;
    o.headers.push_back({"Accept", "*/*"});
    o.user_agent = std::string(net::kGroundUserAgent);
    o.connect_timeout_ms = services.connect_timeout_ms;
    o.timeout_ms = timeout_ms;
    o.cancel = cancel;
    return o;
}

Msg scene3d_network_failure(const Msg& transport) {
    auto prefixed = [](const std::string& text, const std::string& prefix) {
        return text.rfind(prefix, 0) == 0 ? text : prefix + text;
    };
    // Each language is tested on its own, and only at the start of the text: "timeout" becomes
    // "network: timeout", while "network: timeout" stays as it is.
    return {prefixed(transport.fr, "réseau : "), prefixed(transport.en, "network: ")};
}

} // namespace vorn
