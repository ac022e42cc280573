#pragma once
// A station's official ITRF2014 position and velocity, read from the
// geodetic agency's coordinate file.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/gnss/archive.h"

namespace vorn::gnss {

struct StationCoords {
    double x = 0, y = 0, z = 0;     // ECEF metres, ITRF2014
    double vx = 0, vy = 0, vz = 0;  // metres per year
    double epoch = 2010.0;          // decimal year of the position
};

// The coordinate file's address for a station (identifier in lower case).
std::string coords_url(const GnssHosts& h, std::string_view station_id);

// The first `label` of `text`, then the first "=" after it: the number that
// follows the blanks there, up to the next blank. None when either is
// missing or the number unreadable.
std::optional<double> parse_coord_value(std::string_view text, std::string_view label);

// The position section ("ITRF2014 POSITION", its EPOCH, X, Y, Z) and the
// velocity section ("ITRF2014 VELOCITY", VX, VY, VZ, 0 when absent) of a
// coordinate file's text.
Result<StationCoords> read_official_coordinates(std::string_view text);

} // namespace vorn::gnss
