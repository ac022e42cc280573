#include "core/import/mat.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/import/file_read.h"
#include "core/io/zip.h"
#include "core/io/le_bytes.h"

namespace vorn {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::uint32_t kMiMatrix = 14;
constexpr std::uint32_t kMiCompressed = 15;

std::size_t round8(std::size_t n) { return (n + 7) & ~std::size_t(7); }

Msg truncated_error() { return fail("Fichier MAT tronqué.", "Truncated MAT file."); }
Msg no_channel_error() {
    return fail("Aucun canal exploitable dans le fichier MAT.", "No usable channel in the MAT file.");
}

// Little-endian samples of one element type, converted exactly to double; a
// trailing partial element is ignored.
template <class T>
std::vector<double> decode_samples(ByteSpan b) {
    std::vector<double> out(b.size() / sizeof(T));
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint64_t raw = 0;
        for (std::size_t k = 0; k < sizeof(T); ++k) raw |= std::uint64_t(b[i * sizeof(T) + k]) << (8 * k);
        if constexpr (std::is_same_v<T, double>) {
            out[i] = std::bit_cast<double>(raw);
        } else if constexpr (std::is_same_v<T, float>) {
            out[i] = double(std::bit_cast<float>(std::uint32_t(raw)));
        } else {
            using U = std::make_unsigned_t<T>;
            out[i] = double(std::bit_cast<T>(U(raw)));
        }
    }
    return out;
}

std::optional<std::vector<double>> decode_real_part(std::uint32_t type, ByteSpan b) {
    switch (type) {
    case 1: return decode_samples<std::int8_t>(b);
    case 2: return decode_samples<std::uint8_t>(b);
    case 3: return decode_samples<std::int16_t>(b);
    case 4: return decode_samples<std::uint16_t>(b);
    case 5: return decode_samples<std::int32_t>(b);
    case 6: return decode_samples<std::uint32_t>(b);
    case 7: return decode_samples<float>(b);
    case 9: return decode_samples<double>(b);
    default: return std::nullopt;  // 64-bit integers, reserved types
    }
}

struct SubElement {
    std::uint32_t type = 0;
    ByteSpan data;
    std::size_t total = 0;  // bytes to the next sub-element
};

// A sub-element tag at `at`: the long form (type, size, data at +8, padded to
// 8) or the short form for ≤ 4 bytes (size in the upper half of the first
// word, data at +4, 8 bytes in all). None when it runs past the data.
std::optional<SubElement> read_sub_element(ByteSpan d, std::size_t at) {
    if (at > d.size() || d.size() - at < 8) return std::nullopt;
    const std::uint32_t w = le32(d, at);
    SubElement e;
    if (w >> 16) {
        const std::uint32_t size = w >> 16;
        if (size > 4) return std::nullopt;
        e.type = w & 0xFFFF;
        e.data = d.subspan(at + 4, size);
        e.total = 8;
        return e;
    }
    const std::size_t size = le32(d, at + 4);
    if (size > d.size() - at - 8) return std::nullopt;
    e.type = w;
    e.data = d.subspan(at + 8, size);
    e.total = std::min(8 + round8(size), d.size() - at);
    return e;
}

// A whole zlib stream, or none when it is damaged, incomplete or would
// expand past `cap` bytes (deflate cannot expand more than 1032:1, so a
// larger output is a hostile stream).
std::optional<std::vector<std::uint8_t>> inflate_zlib(ByteSpan in, std::size_t cap) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&zs};
    std::vector<std::uint8_t> out(std::min<std::size_t>(cap, std::max<std::size_t>(in.size() * 4, 4096)));
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(std::min<std::size_t>(in.size(), std::numeric_limits<uInt>::max()));
    std::size_t have = 0;
    for (;;) {
        if (have == out.size()) {
            if (out.size() >= cap) return std::nullopt;
            out.resize(std::min(cap, out.size() * 2));
        }
        const std::size_t room = std::min<std::size_t>(out.size() - have, std::numeric_limits<uInt>::max());
        zs.next_out = out.data() + have;
        zs.avail_out = uInt(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        have += room - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_out == 0)) return std::nullopt;
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) return std::nullopt;  // stream cut short
    }
    out.resize(have);
    return out;
}

bool all_zero(ByteSpan b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// Where the next top-level element starts. The level-5 format pads every
// element to 8 bytes, but MATLAB and GNU Octave (save -v7) write compressed
// elements unpadded: the next tag follows the zlib stream directly. So the
// usual position for the element type is tried first, then the other one. A
// position counts when it is the end of the file or holds the tag of a
// matrix or compressed element; after a compressed element the padded one
// also needs zero bytes in the gap (a cut file must not pass for padding).
std::size_t next_element(ByteSpan bytes, std::size_t p, std::uint32_t type, std::size_t size) {
    const std::size_t exact = p + 8 + size, padded = p + 8 + round8(size);
    if (exact == padded) return exact;
    auto starts_element = [&](std::size_t at) {
        if (at == bytes.size()) return true;
        if (at > bytes.size() || bytes.size() - at < 8) return false;
        const std::uint32_t t = le32(bytes, at);
        return t == kMiMatrix || t == kMiCompressed;
    };
    const bool compressed = type == kMiCompressed;
    const bool padding_ok = !compressed || (padded <= bytes.size() && all_zero(bytes.subspan(exact, padded - exact)));
    const std::size_t first = compressed ? exact : padded;
    const std::size_t second = compressed ? padded : exact;
    if ((first == exact || padding_ok) && starts_element(first)) return first;
    if ((second == exact || padding_ok) && starts_element(second)) return second;
    return std::min(first, bytes.size());
}

} // namespace

std::optional<MatVariable> parse_mat_matrix(ByteSpan data) {
    // 1. Array flags: the class byte must be a numeric class (double … uint64).
    auto flags = read_sub_element(data, 0);
    if (!flags || flags->data.empty()) return std::nullopt;  // a size of 0 leaves no class byte
    const std::uint8_t cls = flags->data[0];
    if (cls < 6 || cls > 15) return std::nullopt;
    // 2. Dimensions.
    std::size_t at = flags->total;
    auto dims = read_sub_element(data, at);
    if (!dims) return std::nullopt;
    at += dims->total;
    // 3. Name.
    auto name_el = read_sub_element(data, at);
    if (!name_el) return std::nullopt;
    at += name_el->total;
    std::string name = lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(name_el->data.data()), name_el->data.size()));
    while (!name.empty() && name.back() == '\0') name.pop_back();
    name = std::string(trim_unicode_space(name));
    // 4. Real part; anything after it (an imaginary part) is ignored.
    auto real_el = read_sub_element(data, at);
    if (!real_el) return std::nullopt;
    auto values = decode_real_part(real_el->type, real_el->data);
    if (!values) return std::nullopt;
    // 5. Shape: exactly two dimensions whose product is the value count.
    if (dims->data.size() / 4 != 2) return std::nullopt;
    const std::int64_t rows = std::int32_t(le32(dims->data, 0));
    const std::int64_t cols = std::int32_t(le32(dims->data, 4));
    if (rows <= 0 || cols <= 0 || rows * cols != std::int64_t(values->size())) return std::nullopt;
    MatVariable v;
    const std::size_t r = std::size_t(rows), n = values->size();
    if (cols == 2) {  // column-major: the first column, then the second
        v.first.assign(values->begin(), values->begin() + std::ptrdiff_t(r));
        v.second.assign(values->begin() + std::ptrdiff_t(r), values->end());
    } else if (rows == 2) {
        v.first.reserve(n / 2);
        v.second.reserve(n / 2);
        for (std::size_t i = 0; i < n; i += 2) v.first.push_back((*values)[i]);
        for (std::size_t i = 1; i < n; i += 2) v.second.push_back((*values)[i]);
    } else {
        return std::nullopt;
    }
    // 6.
    if (name.empty() || v.first.empty()) return std::nullopt;
    v.name = std::move(name);
    return v;
}

Result<std::vector<MatVariable>> parse_mat_elements(ByteSpan bytes, std::vector<std::string>* warnings) {
    if (bytes.size() < 128) return truncated_error();
    if (bytes[126] != 'I' || bytes[127] != 'M')
        return fail("Fichier MAT non reconnu (pas little-endian v5).", "Unrecognised MAT file (not little-endian v5).");
    std::vector<MatVariable> vars;
    bool truncated = false;
    std::size_t broken = 0;  // compressed elements that do not inflate
    std::size_t p = 128;
    while (p < bytes.size()) {
        const std::size_t left = bytes.size() - p;
        if (left < 8) {
            truncated = !all_zero(bytes.subspan(p));  // zero padding at the end is harmless
            break;
        }
        const std::uint32_t type = le32(bytes, p);
        const std::size_t size = le32(bytes, p + 4);
        if (size > left - 8) {
            truncated = true;
            break;
        }
        const ByteSpan data = bytes.subspan(p + 8, size);
        if (type == kMiMatrix) {
            if (auto v = parse_mat_matrix(data)) vars.push_back(std::move(*v));
        } else if (type == kMiCompressed) {
            const std::size_t cap = std::min<std::size_t>(size * std::size_t(1032) + 1024, std::size_t(1) << 32);
            auto inner = inflate_zlib(data, cap);
            if (!inner) {
                ++broken;
            } else if (inner->size() >= 8 && le32(*inner, 0) == kMiMatrix &&
                       std::size_t(le32(*inner, 4)) + 8 <= inner->size()) {
                if (auto v = parse_mat_matrix(ByteSpan(*inner).subspan(8, le32(*inner, 4)))) vars.push_back(std::move(*v));
            }
        }
        p = next_element(bytes, p, type, size);
    }
    if (vars.empty()) return truncated ? truncated_error() : no_channel_error();
    if (warnings && truncated)
        warnings->push_back(tr("Fichier MAT tronqué : la fin du fichier est ignorée.",
                               "Truncated MAT file: the end of the file was ignored."));
    if (warnings && broken)
        warnings->push_back(fmt::format(fmt::runtime(tr("{} variable(s) compressée(s) illisible(s) ignorée(s).",
                                                        "{} unreadable compressed variable(s) skipped.")),
                                        broken));
    return vars;
}

Result<Dataset> mat_variables_to_dataset(std::vector<MatVariable> variables, const std::string& path) {
    double t0 = std::numeric_limits<double>::infinity();
    for (const MatVariable& v : variables)
        if (!v.first.empty() && !std::isnan(v.first[0])) t0 = std::min(t0, v.first[0]);
    if (!std::isfinite(t0))
        return fail("Aucun échantillon horodaté dans le fichier MAT.", "No time-stamped sample in the MAT file.");

    Dataset ds;
    double end = 1e-6;
    for (MatVariable& v : variables) {
        const std::size_t n = std::min(v.first.size(), v.second.size());
        Channel ch;
        std::vector<double> times;
        times.reserve(n);
        ch.values.reserve(n);
        double last = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < n; ++i) {
            const double d = v.first[i] - t0;
            if (!std::isfinite(d) || !(d > last)) continue;  // missing or non-increasing time
            times.push_back(d);
            ch.values.push_back(v.second[i]);
            last = d;
        }
        if (times.empty()) continue;
        end = std::max(end, times.back());
        ch.name = std::move(v.name);
        ch.time = std::move(times);
        ds.channels.push_back(std::move(ch));
    }
    if (ds.channels.empty()) return no_channel_error();
    ds.source = path;
    ds.time = {0.0, end};
    return ds;
}

namespace {

Result<Dataset> read_mat_bytes(ByteSpan bytes, const std::string& path) {
    std::vector<std::string> warnings;
    auto vars = parse_mat_elements(bytes, &warnings);
    if (!vars) return vars.error();
    auto ds = mat_variables_to_dataset(std::move(*vars), path);
    if (ds) ds->warnings = std::move(warnings);
    return ds;
}

} // namespace

Result<Dataset> read_mat_file(const std::string& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes.error();
    return read_mat_bytes(*bytes, path);
}

Result<Dataset> read_mat_from_zip_bytes(ByteSpan archive, const std::string& path) {
    auto no_mat = [] { return fail("Aucun fichier .mat lisible dans ce zip.", "No readable .mat file in this zip."); };
    auto dir = read_zip_directory(archive);
    if (!dir) return no_mat();
    for (const ZipEntry& e : *dir) {
        const std::string& n = e.name;
        if (n.size() < 4) continue;
        std::string tail = n.substr(n.size() - 4);
        for (char& c : tail) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (tail != ".mat") continue;
        // The first ".mat" member in directory order; later ones are never tried.
        auto member = extract_zip_member(archive, e);
        if (!member) return member.error();
        return read_mat_bytes(*member, path);
    }
    return no_mat();
}

Result<Dataset> read_mat_from_zip(const std::string& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes.error();
    return read_mat_from_zip_bytes(*bytes, path);
}

} // namespace vorn
