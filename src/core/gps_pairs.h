#pragma once
// Which latitude/longitude channels and which speed channel to use. Loggers
// name them differently and a merged recording may hold several sources; the
// pairs are ranked so that every feature picks the same one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/dataset.h"

namespace vorn {

// In ranking order. None stands for "no pair" where a kind is returned alone.
enum class GpsSourceKind : std::uint8_t {
    RtkCorrected = 0,
    OwnLogger = 1,
    OtherLogger = 2,
    Vbox = 3,
    GoPro = 4,
    None = 255,
};

struct GpsPair {
    std::string lat; // exact channel names
    std::string lng;
    GpsSourceKind kind = GpsSourceKind::OtherLogger;

    bool operator==(const GpsPair&) const = default;
};

struct GpsTrack {
    std::vector<double> time;
    std::vector<double> lat; // degrees, calibrated
    std::vector<double> lng;
};

// The label the map's settings show for a kind, in the current language.
const char* gps_source_label(GpsSourceKind kind);

std::vector<GpsPair> find_gps_pairs(std::span<const Channel> channels);
std::optional<GpsPair> first_gps_pair(const Dataset& ds);
// Names of the first pair, or ("gps_lat", "gps_lng") when there is none.
std::pair<std::string, std::string> gps_channel_names(const Dataset& ds);
std::optional<std::pair<std::size_t, std::size_t>> gps_channel_indices(const Dataset& ds);
// Kind of the first ranked pair whose latitude channel is `lat_name`, else None.
GpsSourceKind gps_pair_kind(const Dataset& ds, std::string_view lat_name);
// The first pair's fixes, timed by the latitude channel; none below 2 samples.
std::optional<GpsTrack> gps_track(const Dataset& ds);
// (times, km/h) of the first usable speed candidate.
std::optional<std::pair<std::vector<double>, std::vector<double>>> speed_kmh_series(const Dataset& ds);

} // namespace vorn
