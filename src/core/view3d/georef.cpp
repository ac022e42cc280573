/*
 * Places a 3D model on the ground around a recorded track, in metres east, north and up. A
 * placement comes either from the JSON file beside the model (load_georef, save_georef) or from a
 * metadata.xml, found by find_metadata_xml, read by parse_metadata_xml and converted by
 * georef_from_metadata. axes_matrix then gives its rotation and scale, and placement_translation
 * its offset from the track origin. apply_scale_ruler corrects a placement from one known length.
 * Conversions between degrees and metres go through local_plane_offset and its inverse, which undo
 * each other only for the same reference point.
 */
#include "core/view3d/georef.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include "base/i18n.h"
#include "core/io/atomic_file.h"

namespace vorn {

namespace {

// The WGS 84 ellipsoid: its equatorial radius in metres and its squared eccentricity. The third
// constant is derived from these two and must follow them.
constexpr double kWgsA = 6378137.0;
constexpr double kWgsE2 = 0.0066943799901413165;
constexpr double kWgsAOneMinusE2 = 6335439.3272928195;  // a (1 − e²)
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerDeg = 3.141592653589793 / 180.0;

struct GeorefRadii {
    double n = 0, m = 0, cos_lat = 1;
};

// n is the radius of curvature east to west and m the one along the meridian. At the equator w is
// 1, so n is 6378137 m and m about 6335439 m.
GeorefRadii georef_radii(double lat0_deg) {
    const double phi = lat0_deg * kRadPerDeg;
    const double s = std::sin(phi);
    const double w = 1.0 - kWgsE2 * s * s;
    return {kWgsA / std::sqrt(w), kWgsAOneMinusE2 / (w * std::sqrt(w)), std::cos(phi)};
}

// Matrices are stored column by column: the element at (row, c) is at index 3 * c + row. The
// product applies b first, then a.
Mat3 georef_mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[3 * k + row] * b[3 * c + k];
            r[3 * c + row] = s;
        }
    return r;
}

// From rows, the way the conventions are written down.
Mat3 georef_rows(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    // a, d and g form the first column, so they come first in storage.
    return {a, d, g, b, e, h, c, f, i};
}

std::string_view georef_trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The trimmed text between the first <tag> and the next </tag> after it.
std::optional<std::string_view> georef_tag_text(std::string_view xml, std::string_view tag) {
    // A plain text search, not an XML parser: an opening tag with attributes is not found. The
    // closing bracket in the pattern keeps "SRS" from matching <SRSOrigin>. The result is a view
    // into `xml` and lives no longer than that text.
    const std::string open = fmt::format("<{}>", tag), close = fmt::format("</{}>", tag);
    const std::size_t start = xml.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t from = start + open.size();
    const std::size_t end = xml.find(close, from);
    if (end == std::string_view::npos) return std::nullopt;
    return georef_trim(xml.substr(from, end - from));
}

bool georef_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the first byte calls for. 0x80 to 0xC1 and 0xF5
        // upwards cannot start a character and give −1.
        const int n = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : (c >> 4) == 0xE ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        // The character needs n + 1 bytes: "€" (E2 82 AC) has n = 2 and is refused with only two
        // bytes left. This also keeps the reads below inside the text.
        if (n < 0 || s.size() - i <= std::size_t(n)) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + std::size_t(k)]) >> 6) != 2) return false;
        // Some second bytes are valid continuations but still wrong: after E0 and F0 they would
        // make an overlong form, after ED a surrogate, and after F4 a value above U+10FFFF.
        if (n >= 2) {
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
                (c == 0xF4 && c1 >= 0x90))
                return false;
        }
        i += std::size_t(n) + 1;
    }
    return true;
}

} // namespace

AxisConvention effective_axes(const GeoRef& g) {
    // With axes 0 the z_up flag decides; otherwise the flag is ignored. Any number other than 0, 2
    // and 3 means Y down, so an unexpected value still gives a convention.
    if (g.axes == 0) return g.z_up ? AxisConvention::ZUp : AxisConvention::YDown;
    if (g.axes == 2) return AxisConvention::ZUp;
    if (g.axes == 3) return AxisConvention::YUp;
    return AxisConvention::YDown;
}

Mat3 axes_matrix(const GeoRef& g) {
    Mat3 a;
    // Each matrix turns the model's axes into east, north, up. The point (1, 2, 3) becomes (1, −3,
    // 2) with Y up and (1, 3, −2) with Y down.
    switch (effective_axes(g)) {
    case AxisConvention::ZUp: a = georef_rows(1, 0, 0, 0, 1, 0, 0, 0, 1); break;
    case AxisConvention::YUp: a = georef_rows(1, 0, 0, 0, 0, -1, 0, 1, 0); break;
    default: a = georef_rows(1, 0, 0, 0, 0, 1, 0, -1, 0); break;
    }
    const double y = g.yaw_deg * kRadPerDeg, p = g.pitch_deg * kRadPerDeg, r = g.roll_deg * kRadPerDeg;
    const Mat3 rz = georef_rows(std::cos(y), -std::sin(y), 0, std::sin(y), std::cos(y), 0, 0, 0, 1);
    const Mat3 ry = georef_rows(std::cos(p), 0, std::sin(p), 0, 1, 0, -std::sin(p), 0, std::cos(p));
    const Mat3 rx = georef_rows(1, 0, 0, 0, std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r));
    // Read from right to left: axes first, then roll about X, pitch about Y and yaw about Z.
    // Rotations do not commute, so another order would turn existing placements. A yaw of 90°
    // takes east to north.
    Mat3 m = georef_mul(rz, georef_mul(ry, georef_mul(rx, a)));
    // The scale is the same on every axis, so applying it after the rotations gives the same
    // result as before them.
    for (double& v : m) v *= g.scale;
    return m;
}

std::array<double, 2> local_plane_offset(double lat0, double lon0, double lat, double lon) {
    // The radii are taken at lat0 and not at the point itself, which makes the mapping linear and
    // exactly invertible. From the equator, one degree is about 110574 m north and 111319 m east.
    const GeorefRadii r = georef_radii(lat0);
    return {r.n * r.cos_lat * (lon - lon0) * kRadPerDeg, r.m * (lat - lat0) * kRadPerDeg};
}

std::array<double, 2> local_plane_inverse(double lat0, double lon0, double east, double north) {
    const GeorefRadii r = georef_radii(lat0);
    return {lat0 + north / r.m * kDegPerRad, lon0 + east / (r.n * r.cos_lat) * kDegPerRad};
}

std::array<double, 3> placement_translation(const GeoRef& g, const std::optional<std::array<double, 2>>& origin) {
    // Without a track origin there is nothing to measure from, so the model sits at the plane's
    // origin and only its altitude counts.
    if (!origin) return {0, 0, g.alt};
    const auto en = local_plane_offset((*origin)[0], (*origin)[1], g.lat, g.lon);
    return {en[0], en[1], g.alt};
}

bool georef_is_finite(const GeoRef& g) {
    for (double v : {g.lat, g.lon, g.alt, g.yaw_deg, g.pitch_deg, g.roll_deg, g.scale})
        if (!std::isfinite(v)) return false;
    return true;
}

std::filesystem::path georef_sidecar_path(const std::filesystem::path& model) {
    std::filesystem::path p = model;
    // Appends to the whole name instead of replacing the extension: house.obj gives
    // house.obj.georef.json, so house.ply beside it keeps its own placement.
    p += ".georef.json";
    return p;
}

std::optional<GeoRef> load_georef(const std::filesystem::path& model) {
    Result<std::string> bytes = read_file_text(georef_sidecar_path(model));
    // An absent, unreadable or malformed file gives the same empty answer, so the caller cannot
    // tell them apart.
    if (!bytes) return std::nullopt;
    json::Parsed<GeoRef> g = georef_from_bytes(*bytes);
    // The reader takes null for a number as NaN; such a placement is unusable.
    if (!g || !georef_is_finite(g.value())) return std::nullopt;
    return g.value();
}

Result<void> save_georef(const GeoRef& g, const std::filesystem::path& model) {
    return write_file_atomic(georef_sidecar_path(model), georef_to_text(g));
}

std::optional<std::filesystem::path> find_metadata_xml(const std::filesystem::path& model) {
    std::filesystem::path dir = model.parent_path();
    // Looks in the model's folder, then in up to three folders above it, and the nearest file
    // wins. A bare file name has an empty parent, so nothing is searched. The root is its own
    // parent, which ends the climb.
    for (int level = 0; level < 4 && !dir.empty(); ++level) {
        std::error_code ec;
        const std::filesystem::path candidate = dir / "metadata.xml";
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        if (!dir.has_parent_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    return std::nullopt;
}

std::optional<std::vector<double>> parse_comma_numbers(std::string_view text) {
    std::vector<double> out;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a further comma, the npos length takes all the remaining text.
        std::string_view piece = georef_trim(text.substr(0, comma));
        // fast_float refuses a leading plus sign, so it is removed first.
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        double v = 0;
        const auto r = fast_float::from_chars(piece.data(), piece.data() + piece.size(), v);
        // Each piece must be a number to its last character: "48.5, +2.25" gives two values, while
        // an empty text, "1,,2" and "1," give none.
        if (piece.empty() || r.ec != std::errc() || r.ptr != piece.data() + piece.size()) return std::nullopt;
        out.push_back(v);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

Result<EnuOrigin> parse_metadata_xml(const std::filesystem::path& path) {
    std::string text;
    {
        // Cleared so that an old error code is not reported for a failed read; if the failure sets
        // none, EIO stands in below.
        errno = 0;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            const std::string why = std::generic_category().message(errno);
            return Msg{fmt::format("{} : {}", path.string(), why), fmt::format("{}: {}", path.string(), why)};
        }
        char buf[65536];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        const bool failed = std::ferror(f) != 0;
        // Saved before fclose, which may overwrite it. fread returns 0 at the end of the file as
        // well as on failure, hence the ferror test.
        const int err = errno;
        std::fclose(f);
        if (failed) {
            const std::string why = std::generic_category().message(err ? err : EIO);
            return Msg{fmt::format("{} : {}", path.string(), why), fmt::format("{}: {}", path.string(), why)};
        }
    }
    if (!georef_valid_utf8(text))
        return Msg{fmt::format("{} : {}", path.string(), "le fichier n'est pas du texte UTF-8 valide"),
                   fmt::format("{}: {}", path.string(), "the file is not valid UTF-8 text")};
    const std::optional<std::string_view> srs = georef_tag_text(text, "SRS");
    if (!srs) return Msg{"metadata.xml : balise <SRS> absente.", "metadata.xml: missing <SRS> tag."};
    if (!srs->starts_with("ENU:"))
        return Msg{fmt::format("metadata.xml : repère non géré — « {} ».", *srs),
                   fmt::format("metadata.xml: unsupported reference frame — \u201c{}\u201d.", *srs)};
    const auto latlon = parse_comma_numbers(srs->substr(4));
    // The comparisons are negated so that NaN, which fast_float accepts as a number, is refused
    // too.
    if (!latlon || latlon->size() != 2 || !(std::abs((*latlon)[0]) <= 90) || !(std::abs((*latlon)[1]) <= 180))
        return Msg{fmt::format("metadata.xml : origine ENU illisible — « {} ».", *srs),
                   fmt::format("metadata.xml: unreadable ENU origin — \u201c{}\u201d.", *srs)};
    // Without an <SRSOrigin> the shift stays zero. One that is present but unreadable is an error,
    // as ignoring it would misplace the model unnoticed.
    EnuOrigin o{(*latlon)[0], (*latlon)[1], 0, 0, 0};
    if (const auto origin = georef_tag_text(text, "SRSOrigin")) {
        const auto enu = parse_comma_numbers(*origin);
        if (!enu || enu->size() != 3)
            return Msg{fmt::format("metadata.xml : <SRSOrigin> illisible — « {} ».", *origin),
                       fmt::format("metadata.xml: unreadable <SRSOrigin> — \u201c{}\u201d.", *origin)};
        o.east = (*enu)[0];
        o.north = (*enu)[1];
        o.up = (*enu)[2];
    }
    return o;
}

GeoRef georef_from_metadata(const EnuOrigin& o, std::optional<double> height_origin) {
    // The shift in metres is folded into the latitude and longitude here, as GeoRef has no field
    // for it.
    const auto ll = local_plane_inverse(o.lat, o.lon, o.east, o.north);
    GeoRef g;
    g.lat = ll[0];
    g.lon = ll[1];
    // Altitudes become relative when a height origin is given: 152 m up with an origin at 150 m
    // gives 2 m.
    g.alt = height_origin ? o.up - *height_origin : o.up;
    g.scale = 1.0;
    // effective_axes reads z_up only when axes is 0; both are set so that they agree.
    g.axes = 2;
    g.z_up = true;
    return g;
}

// Shows the origin from <SRS>, not the shifted point that georef_from_metadata computes. Seven
// decimals of latitude are about one centimetre.
std::string metadata_info_text(const EnuOrigin& o, std::optional<double> height_origin) {
    std::string tail;
    if (height_origin)
        tail = fmt::format(", {} {:.1f} m", tr("zéro vertical au 1er fix", "vertical zero at 1st fix"), *height_origin);
    return localize_number_text(fmt::format("{} {:.7f}° / {:.7f}° — {}{}", tr("origine ENU", "ENU origin"), o.lat, o.lon,
                                            tr("Z haut, échelle 1", "Z up, scale 1"), tail));
}

bool apply_scale_ruler(GeoRef& g, const std::array<double, 3>& p1, const std::array<double, 3>& p2,
                       double real_length, const std::optional<std::array<double, 2>>& track_origin) {
    const double dx = p2[0] - p1[0], dy = p2[1] - p1[1], dz = p2[2] - p1[2];
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Two points that nearly coincide, or a NaN coordinate, give no usable ratio; g is then left
    // untouched.
    if (!(d > 1e-6)) return false;
    // A length measured as 4 that is really 5 gives k = 1.25.
    const double k = real_length / d;
    const std::array<double, 3> c{(p1[0] + p2[0]) / 2, (p1[1] + p2[1]) / 2, (p1[2] + p2[2]) / 2};
    // The middle c of the ruler stays in place while the model grows around it, so the offset t
    // becomes c − k (c − t). With c = 10, t = 2 and k = 1.5 it moves to −2. Without a track origin
    // the horizontal offset is zero in placement_translation, so latitude and longitude are left
    // alone.
    if (track_origin) {
        const auto [lat0, lon0] = *track_origin;
        const auto en = local_plane_offset(lat0, lon0, g.lat, g.lon);
        const auto ll = local_plane_inverse(lat0, lon0, c[0] - k * (c[0] - en[0]), c[1] - k * (c[1] - en[1]));
        g.lat = ll[0];
        g.lon = ll[1];
    }
    g.scale *= k;
    // The same formula on the vertical axis, which needs no track origin.
    g.alt = c[2] - k * (c[2] - g.alt);
    return true;
}

} // namespace vorn
