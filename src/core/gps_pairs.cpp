/*
 * Finds latitude/longitude channel pairs by name, guesses what recorded them from the neighbouring
 * channels and ranks them. find_gps_pairs does the search, and the other pair functions go through
 * it, so names, indices, kind and track agree for the same dataset. Nothing is cached: each call
 * scans the channels again. The speed lookup stands apart and follows its own list of names.
 */
#include "core/gps_pairs.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/i18n.h"

namespace vorn {

// The switch has no default, so a compiler can warn when a new kind lacks a label. None, or a
// value outside the enum, gives an empty string.
const char* gps_source_label(GpsSourceKind kind) {
    switch (kind) {
    case GpsSourceKind::RtkCorrected: return tr("Vorn3D recalé RTK", "Vorn3D, RTK-corrected");
    case GpsSourceKind::OwnLogger: return "Vorn3D";
    case GpsSourceKind::OtherLogger: return tr("Enregistreur", "Logger");
    case GpsSourceKind::Vbox: return "VBOX";
    case GpsSourceKind::GoPro: return "GoPro";
    case GpsSourceKind::None: break;
    }
    return "";
}

namespace {

bool has_channel(std::span<const Channel> channels, const std::string& name) {
    return std::any_of(channels.begin(), channels.end(), [&](const Channel& c) { return c.name == name; });
}

bool has_any(std::span<const Channel> channels, std::string_view prefix, std::span<const char* const> names) {
    for (const char* n : names)
        if (has_channel(channels, std::string(prefix) + n)) return true;
    return false;
}

bool has_all(std::span<const Channel> channels, std::string_view prefix, std::span<const char* const> names) {
    for (const char* n : names)
        if (!has_channel(channels, std::string(prefix) + n)) return false;
    return true;
}

// Recognises a source by the channels that share its prefix, so sources merged under different
// prefixes do not influence each other. The order matters: one GoPro or own-logger name is enough
// and wins, while VBOX needs its three names together. With gps_hdop beside those three, the
// result is OwnLogger.
GpsSourceKind logger_kind(std::span<const Channel> channels, std::string_view prefix) {
    static constexpr std::array<const char*, 6> kGoPro{"gps_dop", "cori_w", "grav_x", "accl_x", "gyro_x", "iori_w"};
    static constexpr std::array<const char*, 6> kOwn{"gps_hdop", "gps_age_ms", "gps_sats", "t_us", "qmi_ax", "bno_ax"};
    static constexpr std::array<const char*, 3> kVbox{"gps_utc", "gps_valid", "gps_speed_kmh"};
    if (has_any(channels, prefix, kGoPro)) return GpsSourceKind::GoPro;
    if (has_any(channels, prefix, kOwn)) return GpsSourceKind::OwnLogger;
    if (has_all(channels, prefix, kVbox)) return GpsSourceKind::Vbox;
    return GpsSourceKind::OtherLogger;
}

} // namespace

std::vector<GpsPair> find_gps_pairs(std::span<const Channel> channels) {
    struct Candidate {
        std::string_view lat, lng;
        bool corrected;
    };
    static constexpr std::array<Candidate, 2> kCandidates{{
        {"gps_rtk_lat", "gps_rtk_lng", true},
        {"gps_lat", "gps_lng", false},
    }};
    std::vector<GpsPair> pairs;
    for (const Candidate& cand : kCandidates) {
        for (const Channel& ch : channels) {
            std::string_view name = ch.name;
            // The two candidates cannot claim the same channel: "gps_rtk_lat" ends in "rtk_lat",
            // not "gps_lat".
            if (!name.ends_with(cand.lat)) continue;
            const std::string_view prefix = name.substr(0, name.size() - cand.lat.size());
            // A prefix must be empty or end in a colon. "cam:gps_lat" is accepted with prefix
            // "cam:", whereas "xgps_lat" is refused as a different name.
            if (!prefix.empty() && prefix.back() != ':') continue;
            std::string lng = std::string(prefix) + std::string(cand.lng);
            // The longitude must carry the same prefix, which keeps one source's latitude from
            // being joined to another's longitude.
            if (!has_channel(channels, lng)) continue;
            const GpsSourceKind kind = cand.corrected ? GpsSourceKind::RtkCorrected : logger_kind(channels, prefix);
            pairs.push_back(GpsPair{ch.name, std::move(lng), kind});
        }
    }
    // Sorts by the enum's numeric value, so renumbering the kinds changes which pair the program
    // uses. Stability keeps channel order among equal kinds and makes the first pair repeatable.
    std::stable_sort(pairs.begin(), pairs.end(), [](const GpsPair& a, const GpsPair& b) {
        return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
    return pairs;
}

std::optional<GpsPair> first_gps_pair(const Dataset& ds) {
    auto pairs = find_gps_pairs(ds.channels);
    if (pairs.empty()) return std::nullopt;
    return std::move(pairs.front());
}

// The fallback names are a convention only; the dataset need not contain such channels.
std::pair<std::string, std::string> gps_channel_names(const Dataset& ds) {
    if (auto p = first_gps_pair(ds)) return {std::move(p->lat), std::move(p->lng)};
    return {"gps_lat", "gps_lng"};
}

std::optional<std::pair<std::size_t, std::size_t>> gps_channel_indices(const Dataset& ds) {
    auto p = first_gps_pair(ds);
    if (!p) return std::nullopt;
    auto lat = ds.find_channel(p->lat);
    auto lng = ds.find_channel(p->lng);
    if (!lat || !lng) return std::nullopt;
    return std::pair{*lat, *lng};
}

GpsSourceKind gps_pair_kind(const Dataset& ds, std::string_view lat_name) {
    for (const GpsPair& p : find_gps_pairs(ds.channels))
        if (p.lat == lat_name) return p.kind;
    return GpsSourceKind::None;
}

std::optional<GpsTrack> gps_track(const Dataset& ds) {
    auto idx = gps_channel_indices(ds);
    if (!idx) return std::nullopt;
    auto [lat_t, lat_v] = clone_channel_samples(ds, idx->first);
    // The longitude is paired with the latitude's stamps index by index.
    std::vector<double> lng_v = calibrated_values(ds.channels[idx->second]);
    // Cuts the three lists to the shortest: 1000 latitudes and 998 longitudes give 998 fixes.
    const std::size_t n = std::min({lat_t.size(), lat_v.size(), lng_v.size()});
    if (n < 2) return std::nullopt;
    lat_t.resize(n);
    lat_v.resize(n);
    lng_v.resize(n);
    return GpsTrack{std::move(lat_t), std::move(lat_v), std::move(lng_v)};
}

// Tries the names in order of preference and settles on the first channel that has data.
std::optional<std::pair<std::vector<double>, std::vector<double>>> speed_kmh_series(const Dataset& ds) {
    struct Candidate {
        const char* name;
        double factor;
    };
    static constexpr std::array<Candidate, 5> kCandidates{{
        {"gps_speed_kmh", 1.0},
        {"fus_speed_kmh", 1.0},
        {"speed", 1.0},
        {"fused_speed", 3.6}, // m/s
        {"Speed", 1.0},
    }};
    for (const Candidate& cand : kCandidates) {
        auto i = ds.find_channel_suffix(cand.name);
        if (!i) continue;
        const Channel& ch = ds.channels[*i];
        const std::vector<double>& t = ch.time_base(ds.time);
        // A channel with fewer than two stamps, or with values that do not match its time base one
        // to one, is passed over and the next name gets its turn.
        if (t.size() <= 1 || ch.values.size() != t.size()) continue;
        std::vector<double> v = calibrated_values(ch);
        // Brings the series to km/h: a fused_speed of 20 becomes 72.
        for (double& x : v) x *= cand.factor;
        return std::pair{t, std::move(v)};
    }
    return std::nullopt;
}

} // namespace vorn
