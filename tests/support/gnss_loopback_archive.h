#pragma once
// A public-archive stand-in on the loopback stub server for the whole DGNSS
// road: the feature service lists two NOAA stations near 40° N 105° W, the
// nearest ("near", 1 km) without data and "abcd" (22 km) with a generated
// 10-minute 1 Hz observation file from 2024-03-10 12:00:00 UTC, the day's
// ephemerides and its official coordinates. The EPN file and the caster
// answer 404, so the catalogue carries two notes.
#include <fmt/format.h>

#include <string>

#include "core/gnss/archive.h"
#include "core/gnss/catalogue.h"
#include "support/gnss_sim.h"
#include "support/stub_server.h"

namespace vorn::test {

struct LoopbackGnssArchive {
    static constexpr double kStart = 1710072000.0;  // the session's first second, UTC
    static constexpr double kLat = 40.0, kLon = -105.0;
    StubServer server;

    LoopbackGnssArchive() {
        namespace sim = gnss_sim;
        const gnss::GnssHosts hosts{};  // routes are paths: the hosts' parts are empty
        server.set(arcgis_path(),
                   {200, {},
                    fmt::format("{{\"features\":[{},{}],\"exceededTransferLimit\":false}}",
                                site("abcd", kLat + 0.2), site("near", kLat + 0.009)),
                    0, false, -1});
        const sim::Vec3 rx = sim::geodetic_to_ecef(kLat + 0.2, kLon, 1600);
        const std::vector<sim::Sat> sky = sim::constellation(kStart - 1800);
        const auto sats = sim::visible(sky, rx, kStart, 10);
        std::vector<sim::Epoch> epochs;
        // GPS time runs 18 s ahead of UTC.
        for (int i = 0; i < 600; ++i) epochs.push_back(sim::observe(sats, rx, 300.0 + 0.01 * i, kStart + 18 + i));
        const std::string obs = gnss::cors_file_name("abcd", 2024, 70, 'o');
        server.set(gnss::cors_url(hosts, "abcd", 2024, 70, obs),
                   {200, {}, sim::gzip(sim::obs_file(epochs, sim::Vec3{rx[0] + 500, rx[1], rx[2]})), 0, false, -1});
        const std::string nav = gnss::brdc_file_name("BRDC00IGS_R", 2024, 70);
        server.set(gnss::brdc_url(hosts, 2024, 70, nav), {200, {}, sim::gzip(sim::nav_file(sky)), 0, false, -1});
        server.set(gnss::coords_url(hosts, "abcd"),
                   {200, {},
                    fmt::format("ITRF2014 POSITION (EPOCH 2024.0)\n    X = {:.4f} m\n    Y = {:.4f} m\n    Z = {:.4f} m\n"
                                "ITRF2014 VELOCITY\n    VX = 0.0 m/yr\n    VY = 0.0 m/yr\n    VZ = 0.0 m/yr\n",
                                rx[0], rx[1], rx[2]),
                    0, false, -1});
    }
    std::string url() const { return server.base_url(); }

private:
    static std::string arcgis_path() {
        gnss::GnssHosts h{};
        return gnss::arcgis_query_url(h, 0);
    }
    static std::string site(const char* id, double lat) {
        return fmt::format("{{\"attributes\":{{\"SITEID\":\"{}\",\"LAT\":{},\"LON\":{},\"STATUS\":\"Operational\"}}}}",
                           id, lat, kLon);
    }
};

} // namespace vorn::test
