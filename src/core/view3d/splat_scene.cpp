/*
 * Turns a splat file into parallel arrays of centres, covariances and packed colours, refusing it
 * at the first kept splat that fails a check. load_splat_file reads the bytes, picks the format by
 * extension and passes a scene that already carries the path to read_splat_records or read_ply,
 * which first has its text header parsed. Both readers then work alike: compute the thinning step,
 * reserve, and per kept record decode, derive the covariance, check, and append to the three
 * arrays together, so one index means one splat throughout. A failure returns a message in place
 * of the scene.
 */
#include "core/view3d/splat_scene.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/import/cells.h"
#include "core/import/file_read.h"
#include "core/text_case.h"
#include "core/view3d/load_guard.h"

namespace vorn {
namespace {

// A 3DGS header is a few hundred bytes; the marker must lie in the first 64 KiB.
constexpr std::size_t kHeaderSearch = 65'536;
constexpr std::string_view kEndHeader = "end_header";

// Which records a reader keeps: 0, step, 2·step and so on, kept in number. step stays at least 1,
// or the reading loops would not advance.
struct Thinning {
    std::uint64_t step = 1;
    std::uint64_t kept = 0;
};

// Rounding the step up is what holds kept to max_splats or less: 10 splats with a maximum of 4
// give step 3 and keep records 0, 3, 6 and 9. Rounding down would give step 2 and keep 5.
Thinning thinning(std::uint64_t n, std::uint64_t max_splats) {
    // Adds the remainder's 1 after dividing, since the usual (a + b - 1) / b could wrap for a
    // count near 2^64. b must not be 0.
    const auto ceil_div = [](std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); };
    Thinning t;
    t.step = max_splats == 0 ? 1 : std::max<std::uint64_t>(1, ceil_div(n, max_splats));
    t.kept = ceil_div(n, t.step);
    return t;
}

void reserve(SplatScene& s, std::uint64_t kept) {
    s.centres.reserve(kept);
    s.covariances.reserve(kept);
    s.colours.reserve(kept);
}

// A float to a byte, truncating; NaN and anything at or below 0 give 0.
std::uint32_t to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    // Converting a float outside the integer's range is undefined, so large values and infinity
    // stop here, before the cast.
    if (v >= 255.0f) return 255;
    return static_cast<std::uint32_t>(v);
}

// Copies the bytes because p need not be aligned: PLY records start wherever the text header ends.
// The bytes are taken in the host's own order, which fits the little-endian data on a
// little-endian machine.
float read_f32(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// What makes a splat unusable: the camera would be thrown away by it, the
// ground grid lifted and the track lost, so the file is refused instead.
enum class SplatFault { None, Position, Scale, Rotation, Covariance };

bool all_finite(std::initializer_list<float> values) {
    for (const float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Tests run from cause to consequence, so a zero rotation is reported as such and not as the NaN
// covariance it produces. The caller has to compute the covariance first.
SplatFault splat_fault(const std::array<float, 3>& centre, const std::array<float, 3>& scales,
                       const std::array<float, 4>& rotation, const std::array<float, 6>& covariance) {
    // Written as a negated "within the limit" so that NaN, for which every comparison is false, is
    // refused too.
    for (const float c : centre)
        if (!(std::abs(c) <= SPLAT_POSITION_LIMIT)) return SplatFault::Position;
    if (!all_finite({scales[0], scales[1], scales[2]})) return SplatFault::Scale;
    const auto [w, x, y, z] = rotation;
    // The squares are summed in double: a component of 1e-30 squares to 1e-60, which a float would
    // flush to 0 and so report a usable rotation as zero.
    if (!all_finite({w, x, y, z}) || !(double(w) * w + double(x) * x + double(y) * y + double(z) * z > 0))
        return SplatFault::Rotation;
    // Finite scales can still fail here: a scale of 1e20 has a variance of 1e40, beyond the
    // largest float, about 3.4e38.
    for (const float c : covariance)
        if (!std::isfinite(c)) return SplatFault::Covariance;
    return SplatFault::None;
}

// The index is the splat's rank in the file counted from 0, before thinning, so it can be found
// again whatever max_splats was. The name shown leaves out the folders.
Msg splat_fault_message(const SplatScene& scene, std::uint64_t index, SplatFault fault) {
    const std::string name = std::filesystem::path(scene.path).filename().string();
    const char* fr = "";
    const char* en = "";
    switch (fault) {
    case SplatFault::None: break;
    case SplatFault::Position:
        fr = "position non finie ou au-delà de ±10 000 000";
        en = "position not finite or beyond ±10,000,000";
        break;
    case SplatFault::Scale: fr = "échelle non finie", en = "scale not finite"; break;
    case SplatFault::Rotation: fr = "rotation nulle ou non finie", en = "rotation zero or not finite"; break;
    case SplatFault::Covariance: fr = "covariance non finie", en = "covariance not finite"; break;
    }
    return fail(fmt::format("Modèle refusé : {}, splat {} : {}.", name, index, fr),
                fmt::format("Model refused: {}, splat {}: {}.", name, index, en));
}

// A record is 32 bytes: three centre floats, three scale floats, four colour bytes, then four
// rotation bytes. There is no header, so the size is the one sign of a wrong file before the
// values are decoded.
Result<SplatScene> read_splat_records(const std::vector<std::uint8_t>& bytes, std::uint64_t max_splats,
                                      SplatScene scene) {
    // An empty file needs its own test, as 0 is a multiple of 32.
    if (bytes.empty() || bytes.size() % 32 != 0)
        return fail("Fichier .splat invalide (taille non multiple de 32).",
                    "Invalid .splat file (size not a multiple of 32).");
    const std::uint64_t n = bytes.size() / 32;
    const Thinning t = thinning(n, max_splats);
    reserve(scene, t.kept);
    // Records between steps are not decoded, so the checks below bear on kept splats alone.
    for (std::uint64_t i = 0; i < n; i += t.step) {
        const std::uint8_t* r = bytes.data() + i * 32;
        const std::array<float, 3> centre{read_f32(r), read_f32(r + 4), read_f32(r + 8)};
        const std::array<float, 3> scales{read_f32(r + 12), read_f32(r + 16), read_f32(r + 20)};
        std::array<float, 4> q;
        // Maps a byte to [-1, 1) by (b - 128) / 128: 0 gives -1, 128 gives 0 and 255 gives
        // 0.9921875. Four bytes of 128 make a zero rotation, which splat_fault refuses. The length
        // need not be 1, as splat_covariance normalises.
        for (int k = 0; k < 4; ++k) q[k] = float(int(r[28 + k]) - 128) * 0.0078125f;
        const std::array<float, 6> covariance = splat_covariance(q, scales);
        if (const SplatFault f = splat_fault(centre, scales, q, covariance); f != SplatFault::None)
            return splat_fault_message(scene, i, f);
        scene.centres.push_back(centre);
        // The widening to 32 unsigned bits comes before the shifts; a byte would otherwise be
        // promoted to a signed int and the one shifted by 24 could reach its sign bit.
        scene.colours.push_back(std::uint32_t(r[24]) | std::uint32_t(r[25]) << 8 | std::uint32_t(r[26]) << 16 |
                                std::uint32_t(r[27]) << 24);
        scene.covariances.push_back(covariance);
    }
    // The full count, not the number kept, so that a display can show both.
    scene.total_in_file = n;
    return scene;
}

// Unsigned decimal with an optional leading "+"; none on anything else or on
// overflow of 64 bits.
std::optional<std::uint64_t> parse_count(std::string_view s) {
    // One sign at most is dropped: "+12" reads as 12, while "++12" fails on its second sign and
    // "+" alone is caught as empty below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = std::uint64_t(c - '0');
        // Tests before multiplying, as a wrapped product could look valid. With v =
        // 1844674407370955161 a digit 5 still fits, giving exactly 2^64 - 1, while a digit 6
        // lowers the bound by one and is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// The tokens are views into the line, so they hold just as long as the text behind it; whatever
// must outlive that text has to be copied. Runs of blanks count as one separator.
std::vector<std::string_view> split_tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        const std::size_t from = i;
        while (i < line.size() && !blank(line[i])) ++i;
        // Trailing blanks leave from at the end of the line; without this test they would add an
        // empty token and upset the callers' token counts.
        if (i > from) out.push_back(line.substr(from, i - from));
    }
    return out;
}

// header_len is the offset of the first data byte. The properties keep their file order, so a
// property's index times 4 is its offset inside a record.
struct PlyLayout {
    std::size_t header_len = 0;
    std::uint64_t vertex_count = 0;
    std::vector<std::string> properties;
};

// Finds the end of the header in the raw bytes first, then walks its lines to collect the vertex
// count and the property names. The signature is tested after the marker, so a foreign file
// without end_header gets the missing-marker message.
Result<PlyLayout> read_ply_header(const std::vector<std::uint8_t>& bytes) {
    const auto no_end = [] { return fail("PLY : en-tête sans end_header.", "PLY: header has no end_header."); };
    if (bytes.size() < kEndHeader.size()) return no_end();
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string_view window = all.substr(0, std::min(all.size(), kHeaderSearch));
    const std::size_t marker = window.find(kEndHeader);
    if (marker == std::string_view::npos) return no_end();
    // Searches the whole file and not the window, since the marker may end right at the window's
    // edge with its line break beyond. The data starts just after that break.
    const std::size_t lf = all.find('\n', marker);
    if (lf == std::string_view::npos) return fail("PLY : en-tête tronqué.", "PLY: truncated header.");

    PlyLayout layout;
    layout.header_len = lf + 1;
    // The data offset was fixed from the raw bytes above, so a text conversion that changes the
    // length cannot shift it.
    const std::string header = lossy_utf8(all.substr(0, layout.header_len));
    if (!header.starts_with("ply")) return fail("Pas un fichier PLY.", "Not a PLY file.");
    if (header.find("format binary_little_endian") == std::string::npos)
        return fail("PLY : seul le binaire little-endian est géré.", "PLY: only little-endian binary is supported.");

    // Tells whether the current property lines belong to the vertex element. Each element line
    // sets it again, so the properties of a face element, say, do not enter the vertex record.
    bool in_vertex = false;
    std::string_view rest = header;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::vector<std::string_view> tok = split_tokens(line);
        if (tok.empty()) continue;
        if (tok[0] == "element") {
            in_vertex = tok.size() == 3 && tok[1] == "vertex";
            if (in_vertex) {
                const auto count = parse_count(tok[2]);
                if (!count) return fail("PLY : nombre de sommets.", "PLY: vertex count.");
                layout.vertex_count = *count;
            }
        } else if (tok.size() == 3 && tok[0] == "property" && in_vertex) {
            // Other types are refused because the stride and the offsets in read_ply count 4 bytes
            // per property.
            if (tok[1] != "float")
                return fail(fmt::format("PLY : propriété {} de type {} (float attendu).", tok[2], tok[1]),
                            fmt::format("PLY: property {} of type {} (float expected).", tok[2], tok[1]));
            // Copied into a string, since the token points into the local header text.
            layout.properties.emplace_back(tok[2]);
        }
    }
    return layout;
}

// Resolves the needed property names to indices once, checks that the data is long enough, then
// decodes by index. Extra properties may stand anywhere in the record: they widen the stride and
// are skipped.
Result<SplatScene> read_ply(const std::vector<std::uint8_t>& bytes, std::uint64_t max_splats, SplatScene scene) {
    Result<PlyLayout> header = read_ply_header(bytes);
    if (!header) return header.error();
    const PlyLayout& ply = *header;

    // Writes the indices in the order of the names and stops at the first one missing. The out
    // array must have room for as many entries as there are names.
    const auto find_all = [&](std::initializer_list<std::string_view> names, std::size_t* out) {
        for (const std::string_view name : names) {
            const auto at = ply_property_index(ply.properties, name);
            if (!at) return false;
            *out++ = *at;
        }
        return true;
    };
    // op_scale holds the opacity at 0 and the three scales at 1 to 3.
    std::size_t pos[3], dc[3], op_scale[4], rot[4];
    if (!find_all({"x", "y", "z"}, pos))
        return fail("PLY : propriétés x/y/z absentes.", "PLY: x/y/z properties missing.");
    if (!find_all({"f_dc_0", "f_dc_1", "f_dc_2"}, dc))
        return fail("PLY : pas un modèle 3DGS (f_dc_* absents).", "PLY: not a 3DGS model (f_dc_* missing).");
    if (!find_all({"opacity", "scale_0", "scale_1", "scale_2"}, op_scale))
        return fail("PLY : opacité/échelles absentes.", "PLY: opacity/scales missing.");
    if (!find_all({"rot_0", "rot_1", "rot_2", "rot_3"}, rot))
        return fail("PLY : rotation absente.", "PLY: rotation missing.");

    // Checked by division: count × stride may not fit in 64 bits for a
    // hostile count, and nothing is reserved before the data is known to be there.
    const std::uint64_t stride = 4 * std::uint64_t(ply.properties.size());
    // Cannot wrap below zero: header_len is one past a line break found inside these bytes.
    const std::uint64_t available = bytes.size() - ply.header_len;
    // The stride is not 0 here, because 14 distinct names were found, making it at least 56. At 56
    // bytes a record, 5600 bytes hold 100 vertices and a count of 101 is refused. Bytes left over
    // are accepted, and a count of 0 yields an empty scene.
    if (ply.vertex_count > available / stride) return fail("PLY : données tronquées.", "PLY: truncated data.");

    const std::uint64_t n = ply.vertex_count;
    const Thinning t = thinning(n, max_splats);
    reserve(scene, t.kept);
    const std::uint8_t* data = bytes.data() + ply.header_len;
    for (std::uint64_t i = 0; i < n; i += t.step) {
        const std::uint8_t* r = data + i * stride;
        const auto prop = [r](std::size_t k) { return read_f32(r + 4 * k); };
        const std::array<float, 3> centre{prop(pos[0]), prop(pos[1]), prop(pos[2])};
        // Scales are stored as logarithms: 0 means 1. A stored 100 overflows the float to
        // infinity, which splat_fault reports as a scale fault.
        const std::array<float, 3> scales{std::exp(prop(op_scale[1])), std::exp(prop(op_scale[2])),
                                          std::exp(prop(op_scale[3]))};
        const std::array<float, 4> q{prop(rot[0]), prop(rot[1]), prop(rot[2]), prop(rot[3])};
        const std::array<float, 6> covariance = splat_covariance(q, scales);
        if (const SplatFault f = splat_fault(centre, scales, q, covariance); f != SplatFault::None)
            return splat_fault_message(scene, i, f);
        scene.centres.push_back(centre);
        std::uint32_t colour = 0;
        for (int k = 0; k < 3; ++k) {
            // A coefficient of 0 gives 0.5, then 127.5, and truncates to 127; a coefficient of 2
            // gives about 1.06 and is clamped to full. splat_fault does not look at colours, so a
            // bad one does not refuse the file.
            const float c = std::clamp(0.5f + 0.28209478f * prop(dc[k]), 0.0f, 1.0f);
            colour |= to_byte(c * 255.0f) << (8 * k);
        }
        // The logistic curve takes the stored opacity to 0..1: 0 gives 127, and -100 makes the
        // exponential infinite and the result 0. Alpha goes in the top byte, as in the .splat
        // reader.
        colour |= to_byte(255.0f / (1.0f + std::exp(-prop(op_scale[0])))) << 24;
        scene.colours.push_back(colour);
        scene.covariances.push_back(covariance);
    }
    scene.total_in_file = n;
    return scene;
}

} // namespace

// The file is read before its extension is looked at, so an unreadable file reports the read error
// even when its format is not handled.
Result<SplatScene> load_splat_file(const std::string& path, std::uint64_t max_splats) {
    Result<std::vector<std::uint8_t>> bytes = read_file_bytes(path);
    if (!bytes) return bytes.error();

    const std::string ext = std::filesystem::path(path).extension().string();
    const bool is_splat = ascii_iequal(ext, ".splat");
    const bool is_ply = ascii_iequal(ext, ".ply");
    if (!is_splat && !is_ply)
        return fail("Format non géré (attendu : .ply 3DGS ou .splat).",
                    "Unsupported format (expected a 3DGS .ply or a .splat).");

    SplatScene scene;
    // Set before the readers run, because their refusal messages take the file name from the
    // scene.
    scene.path = path;
    if (is_splat) return read_splat_records(*bytes, max_splats, std::move(scene));
    return read_ply(*bytes, max_splats, std::move(scene));
}

// Identity rotation (1, 0, 0, 0) with scales 1, 2, 3 gives 1, 0, 0, 4, 0, 9. A quarter turn about
// z swaps the first two axes, so xx becomes 4 and yy 1.
std::array<float, 6> splat_covariance(const std::array<float, 4>& rotation, const std::array<float, 3>& scales) {
    double w = rotation[0], x = rotation[1], y = rotation[2], z = rotation[3];
    // A zero rotation divides by 0 and fills the result with NaN; the readers rely on splat_fault
    // to refuse it.
    const double len = std::sqrt(w * w + x * x + y * y + z * z);
    w /= len, x /= len, y /= len, z /= len;
    const double r[3][3] = {
        {w * w + x * x - y * y - z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y},
        {2 * x * y + 2 * w * z, w * w - x * x + y * y - z * z, 2 * y * z - 2 * w * x},
        {2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, w * w - x * x - y * y + z * z},
    };
    double m[3][3];
    // Scales the columns of R, one per axis of the splat. Scaling rows would stretch along the
    // model's axes instead.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * double(scales[j]);
    // The product of M with its own transpose is the dot product of rows i and j. It is symmetric,
    // so six entries say it all.
    const auto sigma = [&](int i, int j) { return float(m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2]); };
    return {sigma(0, 0), sigma(0, 1), sigma(0, 2), sigma(1, 1), sigma(1, 2), sigma(2, 2)};
}

// Takes the linear part alone, as moving a splat does not change its spread. A uniform scale of 2
// multiplies the six entries by 4.
std::array<float, 6> transform_splat_covariance(const std::array<double, 9>& matrix,
                                                const std::array<float, 6>& covariance) {
    const std::array<float, 6>& c = covariance;
    // Unfolds the six stored entries into the full symmetric matrix.
    const double s[3][3] = {{c[0], c[1], c[2]}, {c[1], c[3], c[4]}, {c[2], c[4], c[5]}};
    const auto a = [&](int r, int col) { return matrix[3 * col + r]; };
    double as[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) as[i][j] = a(i, 0) * s[0][j] + a(i, 1) * s[1][j] + a(i, 2) * s[2][j];
    const auto out = [&](int i, int j) { return float(as[i][0] * a(j, 0) + as[i][1] * a(j, 1) + as[i][2] * a(j, 2)); };
    return {out(0, 0), out(0, 1), out(0, 2), out(1, 1), out(1, 2), out(2, 2)};
}

std::optional<std::size_t> ply_property_index(const std::vector<std::string>& properties, std::string_view name) {
    // With duplicate names the first one wins.
    const auto it = std::find(properties.begin(), properties.end(), name);
    if (it == properties.end()) return std::nullopt;
    return std::size_t(it - properties.begin());
}

// Path and sender come by value, so the thread does not depend on its caller's variables.
void splat_load_worker(std::string path, Sender<Result<SplatScene>> tx, std::uint64_t max_splats) {
    send_guarded_load(tx, [&] { return load_splat_file(path, max_splats); });
}

} // namespace vorn
