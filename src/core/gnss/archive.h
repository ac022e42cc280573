#pragma once
// Downloaded GNSS files: the archives' file names and addresses, the search
// of a station's file in a directory listing, the age of a UTC day, and gzip
// decompression.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vorn::gnss {

// The most one gzip member may inflate to (a day of 1 Hz observations from a
// busy station stays well below it).
inline constexpr std::uint64_t kGunzipLimit = 256ull << 20;

// Inflates one gzip member; bytes after it are ignored. A corrupt, truncated
// or oversized stream fails with "gzip : {}" / "gzip: {}". With `cut` given,
// a stream that ends early (a cut download or file) gives what inflated
// before the cut, and `cut` says so.
Result<std::string> gunzip_bytes(std::string_view bytes, std::uint64_t limit = kGunzipLimit, bool* cut = nullptr);

// The one note for a gzip file cut short (`file` names it).
Msg gzip_cut_note(std::string_view file);

// What a file is when it is an archive or compressed stream no GNSS reader
// takes as it stands (Unix compress ".Z", zip, gzip), as a message saying
// so; none for anything else.
std::optional<Msg> compressed_file_message(std::string_view bytes);

// True when the bytes start with the gzip magic number.
inline bool is_gzip(std::string_view bytes) {
    return bytes.size() >= 2 && std::uint8_t(bytes[0]) == 0x1f && std::uint8_t(bytes[1]) == 0x8b;
}

// Addresses of the public archives (scheme and host, no trailing slash).
struct GnssHosts {
    std::string euref;   // EUREF daily and hourly observations, IGS broadcast ephemerides
    std::string cors;    // the public NOAA CORS bucket
    std::string coords;  // the geodetic agency's station coordinate files
    std::string ssc{};     // the EPN Central Bureau's web server (station coordinate SSC file)
    std::string arcgis{};  // ArcGIS host and organisation path of the NOAA CORS feature service
    std::string caster{};  // the Centipede NTRIP caster (plain HTTP, port 2101)
};
GnssHosts default_gnss_hosts();

// EUREF directory listings of a day, or of one hour of a day.
std::string euref_daily_dir(const GnssHosts& h, int year, int doy);
std::string euref_hourly_dir(const GnssHosts& h, int doy, int hour);
// Suffixes of a station's daily and hourly EUREF files (Compact RINEX 3 in gzip).
std::string euref_daily_suffix(int year, int doy);
std::string euref_hourly_suffix(int year, int doy, int hour);
// A daily IGS broadcast ephemeris file, `name` one of "BRDC00IGS_R",
// "BRDC00WRD_S", "BRDC00WRD_R" (tried in that order).
std::string brdc_file_name(std::string_view name, int year, int doy);
std::string brdc_url(const GnssHosts& h, int year, int doy, std::string_view file_name);
// NOAA CORS daily files: observations ("o") or Compact RINEX 1 ("d").
std::string cors_file_name(std::string_view station, int year, int doy, char kind);
std::string cors_url(const GnssHosts& h, std::string_view station, int year, int doy, std::string_view file_name);

// The first file of `listing` named by a 9-character EUREF station name
// whose first characters are `station_id` (any case), "_R" or "_S", then
// `suffix`; none when there is none.
std::optional<std::string> find_listing_file_name(std::string_view listing, std::string_view station_id,
                                                  std::string_view suffix);

// True when the UTC day after (year, day of year) has begun, measured
// against `now` (seconds since 1970).
bool is_day_over(int year, int doy, double now);
bool is_day_over(int year, int doy);

} // namespace vorn::gnss
