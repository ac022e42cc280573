/*
 * Reads zip archives held in memory. read_zip_directory finds the end record from the back of the
 * file and walks the central directory into a list of entries; extract_zip_member then takes one
 * entry, goes to its local header and copies or inflates the data. read_zip_member chains the two
 * for a single name. Sizes and offsets come from the archive itself, so each is compared with the
 * bytes left before it is used, as the le16 and le32 readers do no checking.
 */
#include "core/io/zip.h"

#include <zlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/io/le_bytes.h"

namespace vorn {
namespace {

constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 65535;

} // namespace

// The same detail goes into both languages, which is why extract_zip_member picks its own wording
// with is_english() first.
Msg zip_inflate_error_text(const std::string& name, const std::string& detail) {
    return fail(fmt::format("Décompression de « {} » échouée : {}", name, detail),
                fmt::format("Failed to inflate \u201c{}\u201d: {}", name, detail));
}

Msg zip_truncated_directory_error() {
    return fail("Zip tronqué (répertoire central).", "Truncated zip (central directory).");
}

Result<std::vector<ZipEntry>> read_zip_directory(ByteView a) {
    const size_t len = a.size();
    if (len < kEndSize) return fail("Fichier trop court pour un zip.", "File too short to be a zip.");
    size_t end = SIZE_MAX;
    const size_t lowest = len > kEndSize + kMaxComment + 1 ? len - (kEndSize + kMaxComment + 1) : 0;
    // The end record may be followed by a comment of up to 65535 bytes, so the search goes
    // backwards from the last place it fits. In a 100-byte file, at runs from 78 down to 0; the
    // decrement inside the test lets 0 be tried without the unsigned index wrapping in the body.
    for (size_t at = len - kEndSize + 1; at-- > lowest;) {
        if (le32(a, at) == kEndSig) {
            end = at;
            break;
        }
    }
    if (end == SIZE_MAX)
        return fail("Zip invalide (fin de répertoire central introuvable).",
                    "Invalid zip (end of central directory not found).");

    const std::uint16_t total = le16(a, end + 10);
    size_t o = le32(a, end + 16);
    std::vector<ZipEntry> entries;
    // The declared count is capped by how many 46-byte records the file could hold, so a tiny file
    // claiming 65535 entries reserves little.
    entries.reserve(std::min<size_t>(total, len / kCentralSize));
    for (std::uint32_t i = 0; i < total; ++i) {
        // A missing signature ends the list and keeps the entries read so far, whereas a record
        // that starts but is cut short is an error. Testing o > len first keeps len - o from
        // wrapping.
        if (o > len || len - o < 4 || le32(a, o) != kCentralSig) break;
        if (len - o < kCentralSize) return zip_truncated_directory_error();
        const size_t n = le16(a, o + 28), x = le16(a, o + 30), c = le16(a, o + 32);
        if (len - o - kCentralSize < n) return zip_truncated_directory_error();
        ZipEntry e;
        e.method = le16(a, o + 10);
        e.compressed_size = le32(a, o + 20);
        e.uncompressed_size = le32(a, o + 24);
        e.local_header_offset = le32(a, o + 42);
        e.name = lossy_utf8(std::string_view(reinterpret_cast<const char*>(a.data() + o + kCentralSize), n));
        entries.push_back(std::move(e));
        // Steps over the fixed part, name, extra field and comment: an 8-byte name with neither of
        // the others moves o by 54.
        o += kCentralSize + n + x + c;
    }
    return entries;
}

std::unordered_map<std::string, ZipEntry> index_records_by_name(const std::vector<ZipEntry>& entries) {
    std::unordered_map<std::string, ZipEntry> map;
    map.reserve(entries.size());
    // When a name occurs twice, the later entry replaces the earlier one.
    for (const ZipEntry& e : entries) map.insert_or_assign(e.name, e);
    return map;
}

// Parses the directory again on each call and returns the first entry whose name matches exactly,
// letter case included. An empty optional means no such entry, which keeps absence apart from a
// read error.
Result<std::optional<Bytes>> read_zip_member(ByteView archive, const std::string& name) {
    auto dir = read_zip_directory(archive);
    if (!dir) return dir.error();
    for (const ZipEntry& e : *dir) {
        if (e.name != name) continue;
        auto data = extract_zip_member(archive, e);
        if (!data) return data.error();
        return std::optional<Bytes>(std::move(data.value()));
    }
    return std::optional<Bytes>();
}

Result<Bytes> extract_zip_member(ByteView a, const ZipEntry& e) {
    const size_t len = a.size();
    const size_t lh = e.local_header_offset;
    if (lh > len || len - lh < 4 || le32(a, lh) != kLocalSig)
        return fail(fmt::format("Zip corrompu (en-tête local de « {} »).", e.name),
                    fmt::format("Corrupt zip (local header of \u201c{}\u201d).", e.name));
    auto truncated = [&] {
        return fail(fmt::format("Zip tronqué (« {} »).", e.name), fmt::format("Truncated zip (\u201c{}\u201d).", e.name));
    };
    if (len - lh < kLocalSize) return truncated();
    // The name and extra lengths are read from the local header because its extra field can differ
    // in length from the central one. The compressed size comes from the central entry, as a
    // streamed archive may leave it zero here.
    const size_t start = lh + kLocalSize + le16(a, lh + 26) + le16(a, lh + 28);
    if (start > len || len - start < e.compressed_size) return truncated();
    ByteView data = a.subspan(start, e.compressed_size);

    if (e.method == 0) return Bytes(data.begin(), data.end());
    if (e.method != 8)
        return fail(fmt::format("Méthode de compression zip non gérée ({}).", e.method),
                    fmt::format("Unsupported zip compression method ({}).", e.method));

    // Bounds the output by the input: 100 compressed bytes allow 100 * 1032 + 65536 = 168736
    // bytes. The bound is at least 65536, so the clamp below has a valid range.
    const std::uint64_t cap = std::min<std::uint64_t>(std::uint64_t(data.size()) * 1032 + 65536, 0xFFFFFFFFull);
    z_stream zs{};
    // Negative window bits select raw deflate, the form zip stores, with no zlib header or
    // checksum.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return zip_inflate_error_text(e.name, "inflateInit2");
    Bytes out;
    // The declared size is only a hint for the first allocation.
    out.resize(size_t(std::clamp<std::uint64_t>(e.uncompressed_size, 4096, std::min<std::uint64_t>(cap, 1u << 30))));
    zs.next_in = const_cast<Bytef*>(data.data());
    size_t produced = 0;
    size_t in_left = data.size();
    int rc = Z_OK;
    while (true) {
        if (produced == out.size()) {
            if (out.size() >= cap) {
                inflateEnd(&zs);
                return zip_inflate_error_text(e.name, is_english() ? "output larger than the stream allows"
                                                                   : "sortie plus grande que le flux ne le permet");
            }
            // Doubles up to the cap: with a cap of 168736, a buffer of 131072 grows to 168736 and
            // not to 262144.
            out.resize(size_t(std::min<std::uint64_t>(std::uint64_t(out.size()) * 2, cap)));
        }
        // zlib counts in uInt, so larger buffers are handed over in pieces of at most 1 GiB.
        // next_in is advanced by inflate itself, but next_out is set again each round because the
        // resize may have moved the buffer.
        const uInt in_chunk = uInt(std::min<size_t>(in_left, 1u << 30));
        const uInt out_chunk = uInt(std::min<size_t>(out.size() - produced, 1u << 30));
        zs.avail_in = in_chunk;
        zs.next_out = out.data() + produced;
        zs.avail_out = out_chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        in_left -= in_chunk - zs.avail_in;
        produced += out_chunk - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        // With no input left and room still in the output, the stream can make no more progress,
        // so it was cut short. Other Z_BUF_ERROR results just go round again with more input or
        // space.
        if (rc == Z_BUF_ERROR && in_left == 0 && zs.avail_out > 0) {
            inflateEnd(&zs);
            return zip_inflate_error_text(e.name, is_english() ? "unexpected end of stream" : "fin de flux inattendue");
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            std::string detail = zs.msg ? zs.msg : fmt::format("zlib {}", rc);
            inflateEnd(&zs);
            return zip_inflate_error_text(e.name, detail);
        }
    }
    inflateEnd(&zs);
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

} // namespace vorn
