/*
 * Builds the address of a station's coordinate file and reads the ITRF2014 position and velocity
 * out of its text by searching for headings and labels, not by line or column. Position is
 * required and its absence fails the read; epoch and velocity fall back to defaults.
 */
#include "core/gnss/coords.h"

#include <fmt/format.h>

#include "core/gnss/rinex_text.h"

namespace vorn::gnss {

std::string coords_url(const GnssHosts& h, std::string_view station_id) {
    std::string id(station_id);
    for (char& c : id)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return fmt::format("{}/corsdata/coord/coord_14/{}_14.coord.txt", h.coords, id);
}

std::optional<double> parse_coord_value(std::string_view text, std::string_view label) {
    const std::size_t at = text.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    // The search resumes past the label, so an "=" earlier in the text is not taken. With label "X
    // ", "X  =  4027893.1 m" gives "4027893.1".
    std::size_t p = text.find('=', at + label.size());
    if (p == std::string_view::npos) return std::nullopt;
    ++p;
    while (p < text.size() && is_space(text[p])) ++p;
    std::size_t e = p;
    while (e < text.size() && !is_space(text[e])) ++e;
    return read_decimal(text.substr(p, e - p));
}

Result<StationCoords> read_official_coordinates(std::string_view text) {
    const std::size_t pos = text.find("ITRF2014 POSITION");
    if (pos == std::string_view::npos) return fail("section ITRF2014 absente", "ITRF2014 section missing");
    // Both section headings are 17 characters long, hence the same offset here and for the
    // velocity.
    const std::string_view section = text.substr(pos + 17);
    StationCoords c;
    if (const std::size_t e = section.find("EPOCH"); e != std::string_view::npos) {
        // Skips the word itself, then blanks and an opening bracket: "EPOCH (2010.0)" leaves
        // "2010.0", as the digit scan stops at the closing bracket.
        std::size_t p = e + 5;
        while (p < section.size() && (is_space(section[p]) || section[p] == '(')) ++p;
        std::size_t q = p;
        while (q < section.size() && ((section[q] >= '0' && section[q] <= '9') || section[q] == '.')) ++q;
        c.epoch = read_decimal(section.substr(p, q - p)).value_or(2010.0);
    }
    static constexpr std::string_view kLabels[3] = {"X ", "Y ", "Z "};
    double* xyz[3] = {&c.x, &c.y, &c.z};
    for (int i = 0; i < 3; ++i) {
        const auto v = parse_coord_value(section, kLabels[i]);
        if (!v) {
            const std::string t = fmt::format("{} absent", kLabels[i][0]);
            return fail(t, t);
        }
        *xyz[i] = *v;
    }
    const std::size_t vpos = text.find("ITRF2014 VELOCITY");
    // Without the heading the view is empty, so each lookup below finds no label and yields 0.
    const std::string_view vel = vpos == std::string_view::npos ? std::string_view() : text.substr(vpos + 17);
    c.vx = parse_coord_value(vel, "VX ").value_or(0.0);
    c.vy = parse_coord_value(vel, "VY ").value_or(0.0);
    c.vz = parse_coord_value(vel, "VZ ").value_or(0.0);
    return c;
}

} // namespace vorn::gnss
