#include "core/qvr/qvr_reader.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "core/import/file_read.h"
#include "core/json/buffered_value.h"
#include "core/qvr/sample_codec.h"

namespace vorn {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

Msg truncated_file() { return fail("Fichier QVR tronqué.", "Truncated QVR file."); }
Msg truncated_blob() { return fail("Blob tronqué.", "Truncated blob."); }
Msg meta_error(const std::string& text) {
    return fail(fmt::format("Méta QVR : {}", text), fmt::format("QVR metadata: {}", text));
}
Msg short_read() {
    return fail("Lecture impossible : fin de fichier inattendue", "Cannot read file: unexpected end of file");
}

// Inflates one zlib stream that should give exactly `declared` bytes. The
// output buffer is never larger than the declared size, nor than what the
// compressed bytes could possibly expand to (deflate tops out near 1032:1),
// so a hostile length cannot make us allocate gigabytes from a tiny file.
// Returns false with `err` set on a stream error; `out` longer or shorter
// than `declared` is left to the caller to report.
bool inflate_capped(ByteSpan in, std::uint32_t declared, std::vector<std::uint8_t>& out, std::string& err) {
    const std::uint64_t bound = std::uint64_t(in.size()) * 1040 + 1024;
    const std::uint64_t cap = std::min<std::uint64_t>(declared, bound);
    // resize, not assign: a buffer reused from the previous blob is not filled again.
    out.resize(static_cast<std::size_t>(cap));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        err = "inflateInit";
        return false;
    }
    std::uint8_t dummy = 0;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = cap ? out.data() : &dummy;
    z.avail_out = static_cast<uInt>(cap);
    const int rc = inflate(&z, Z_FINISH);
    const std::size_t produced = static_cast<std::size_t>(cap - z.avail_out);
    const char* zmsg = z.msg;
    inflateEnd(&z);
    if (rc == Z_STREAM_END) {
        out.resize(produced);
        return true;
    }
    if (rc == Z_BUF_ERROR && z.avail_out == 0) {
        // More output than declared: a size mismatch, not a stream error.
        out.resize(produced + 1);
        return true;
    }
    err = zmsg ? zmsg : (rc == Z_BUF_ERROR ? "unexpected end of stream" : "invalid stream");
    return false;
}

std::size_t element_size(const ValEnc& enc) {
    constexpr std::size_t sizes[] = {1, 2, 4, 4, 8};
    return sizes[enc.index()];
}

template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

std::vector<double> decode_values(const ValEnc& enc, const std::uint8_t* p, std::size_t n) {
    std::vector<double> out(n);
    auto ints = [&](auto tag, double scale, double offset) {
        using T = decltype(tag);
        for (std::size_t i = 0; i < n; ++i) {
            const double prod = scale * static_cast<double>(load<T>(p + i * sizeof(T)));
            out[i] = offset + prod;
        }
    };
    if (const auto* e = std::get_if<qvr::U8>(&enc)) ints(std::uint8_t{}, e->scale, e->offset);
    else if (const auto* e = std::get_if<qvr::U16>(&enc)) ints(std::uint16_t{}, e->scale, e->offset);
    else if (const auto* e = std::get_if<qvr::U32>(&enc)) ints(std::uint32_t{}, e->scale, e->offset);
    else if (std::holds_alternative<qvr::F32>(enc))
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(load<float>(p + i * 4));
    else
        for (std::size_t i = 0; i < n; ++i) out[i] = load<double>(p + i * 8);
    return out;
}

std::uint64_t segment_total(const std::vector<qvr::Segment>& segs) {
    std::uint64_t total = 0;
    for (const auto& s : segs) total += std::get<2>(s);
    return total;
}

Result<Meta> parse_meta(const std::vector<std::uint8_t>& bytes) {
    auto parsed = json::from_bytes<Meta>(std::span<const std::uint8_t>(bytes));
    if (!parsed) return meta_error(parsed.error().text());
    return std::move(parsed).value();
}

// Reads exactly n bytes, or the failure.
Result<std::vector<std::uint8_t>> read_exact(InputFile& f, std::size_t n, std::vector<std::uint8_t> buf) {
    const std::size_t at = buf.size();
    // Lengths come from the file: never allocate past what the file holds.
    if (f.size_hint() && std::uint64_t(at) + n > f.size_hint()) return short_read();
    buf.resize(at + n);
    int err = 0;
    const std::size_t got = f.read(buf.data() + at, n, err);
    if (err) return read_failure(err);
    if (got != n) return short_read();
    return buf;
}

Result<std::vector<std::uint8_t>> read_head(InputFile& f, std::uint32_t& c) {
    auto head = read_exact(f, 16, {});
    if (!head) return head.error();
    auto hc = check_qvr_header(*head);
    if (!hc) return hc.error();
    c = *hc;
    return head;
}

} // namespace

Result<std::uint32_t> check_qvr_header(ByteSpan b) {
    if (b.size() < 16 || std::memcmp(b.data(), "QVR1", 4) != 0)
        return fail("Fichier QVR non reconnu (magic).", "Unrecognised QVR file (magic).");
    const std::uint32_t version = load_u32_le(b.data() + 4);
    if (version >= 2)
        return fail(fmt::format("Fichier QVR de format {} — cette version ne lit que ≤ {}.", version, kQvrVersion),
                    fmt::format("QVR file of format {} — this version only reads ≤ {}.", version, kQvrVersion));
    return load_u32_le(b.data() + 8);
}

Result<std::pair<std::vector<std::uint8_t>, std::size_t>> read_qvr_metadata_bytes(ByteSpan b) {
    auto c = check_qvr_header(b);
    if (!c) return c.error();
    const std::uint64_t end = 16 + std::uint64_t(*c);
    if (end > b.size()) return fail("Méta QVR tronquée.", "Truncated QVR metadata.");
    const std::uint32_t u = load_u32_le(b.data() + 12);
    std::vector<std::uint8_t> text;
    std::string err;
    if (!inflate_capped(b.subspan(16, *c), u, text, err))
        return fail(fmt::format("Méta QVR illisible : {}", err), fmt::format("Unreadable QVR metadata: {}", err));
    if (text.size() != u) return fail("Taille de méta QVR incohérente.", "Inconsistent QVR metadata size.");
    return std::pair{std::move(text), static_cast<std::size_t>(end)};
}

Result<std::vector<std::uint8_t>> read_qvr_blob(ByteSpan b, std::size_t& p) {
    std::vector<std::uint8_t> raw;
    if (auto r = read_qvr_blob_into(b, p, raw); !r) return r.error();
    return raw;
}

Result<void> read_qvr_blob_into(ByteSpan b, std::size_t& p, std::vector<std::uint8_t>& raw) {
    if (p > b.size() || b.size() - p < 8) return truncated_blob();
    const std::uint32_t c = load_u32_le(b.data() + p);
    const std::uint32_t d = load_u32_le(b.data() + p + 4);
    if (b.size() - p - 8 < c) return truncated_blob();
    const ByteSpan z = b.subspan(p + 8, c);
    p += 8 + std::size_t(c);
    std::string err;
    if (!inflate_capped(z, d, raw, err))
        return fail(fmt::format("Décompression QVR échouée : {}", err), fmt::format("QVR inflate failed: {}", err));
    if (raw.size() != d) return fail("Taille de blob QVR incohérente.", "Inconsistent QVR blob size.");
    return {};
}

std::vector<double> expand_time_segments(const std::vector<qvr::Segment>& segments) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(segment_total(segments)));
    for (const auto& [start, step, count] : segments)
        for (std::uint32_t j = 0; j < count; ++j) {
            const double prod = step * static_cast<double>(j);
            out.push_back(start + prod);
        }
    return out;
}

std::optional<double> qvr_start_utc(const Meta& meta, std::optional<double> first) {
    if (!meta.epoch_utc) return std::nullopt;
    if (meta.app_version == "vorn3d-fw") {
        if (*meta.epoch_utc > 1e9) return *meta.epoch_utc - first.value_or(0.0);
        return std::nullopt;
    }
    return meta.epoch_utc;
}

Result<QvrContents> read_qvr_bytes(ByteSpan b, const std::string& path) {
    auto mb = read_qvr_metadata_bytes(b);
    if (!mb) return mb.error();
    auto meta_r = parse_meta(mb->first);
    if (!meta_r) return meta_r.error();
    Meta& meta = *meta_r;
    std::size_t p = mb->second;
    if (b.size() - p < 4) return truncated_file();
    p += 4;

    Dataset ds;
    if (std::holds_alternative<qvr::Shared>(meta.time))
        return fail("Axe de temps du dataset marqué « partagé ».", "Dataset time axis marked as “shared”.");
    if (const auto* s = std::get_if<qvr::Segments>(&meta.time)) {
        // Counts are 32-bit in the format; an axis beyond that is no file we write.
        if (segment_total(s->value) > UINT32_MAX) return truncated_file();
        ds.time = expand_time_segments(s->value);
    } else {
        auto raw = read_qvr_blob(b, p);
        if (!raw) return raw.error();
        ds.time = qvr_decode_f64_blob(*raw);
    }

    ds.channels.reserve(std::min<std::size_t>(meta.channels.size(), b.size()));
    // One scratch buffer for every blob: each is decoded into its channel
    // before the next is inflated over it.
    std::vector<std::uint8_t> scratch;
    auto* raw = &scratch;
    for (auto& cm : meta.channels) {
        if (auto r = read_qvr_blob_into(b, p, scratch); !r) return r.error();
        const std::size_t size = element_size(cm.enc);
        const std::uint64_t value_bytes = std::uint64_t(cm.n) * size;
        if (raw->size() < value_bytes) return fail("Blob de valeurs tronqué.", "Truncated value blob.");
        Channel ch;
        ch.values = decode_values(cm.enc, raw->data(), cm.n);
        const Msg misaligned = fail(fmt::format("Canal {} : temps/valeurs désalignés.", cm.name),
                                    fmt::format("Channel {}: time and values are misaligned.", cm.name));
        if (const auto* s = std::get_if<qvr::Segments>(&cm.time)) {
            // Compared before expanding, so the counts cannot make us allocate.
            if (segment_total(s->value) != cm.n) return misaligned;
            ch.time = expand_time_segments(s->value);
        } else if (std::holds_alternative<qvr::Array>(cm.time)) {
            auto t = qvr_decode_f64_blob(ByteSpan(*raw).subspan(static_cast<std::size_t>(value_bytes)));
            if (t.size() != cm.n) return misaligned;
            ch.time = std::move(t);
        }
        ch.name = std::move(cm.name);
        ch.filter = cm.filter;
        ch.cal = std::move(cm.cal);
        ch.formula = std::move(cm.formula);
        ch.is_virtual = cm.is_virtual;
        ds.channels.push_back(std::move(ch));
    }

    ds.start_utc = qvr_start_utc(meta, ds.time.empty() ? std::nullopt : std::optional<double>(ds.time.front()));
    ds.utc_hint = meta.epoch_hint_utc;
    ds.source = path;
    QvrContents out;
    out.recording = std::move(ds);
    out.laps = std::move(meta.laps);
    out.video = std::move(meta.video);
    out.aliases = std::move(meta.aliases);
    out.source = std::move(meta.source);
    return out;
}

Result<QvrContents> read_qvr_file(const std::string& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes.error();
    return read_qvr_bytes(*bytes, path);
}

Result<std::string> read_qvr_metadata_text(const std::string& path) {
    auto f = InputFile::open(path);
    if (!f) return f.error();
    std::uint32_t c = 0;
    auto head = read_head(*f, c);
    if (!head) return head.error();
    auto all = read_exact(*f, c, std::move(*head));
    if (!all) return all.error();
    auto mb = read_qvr_metadata_bytes(*all);
    if (!mb) return mb.error();
    // The JSON reader's own UTF-8 check gives the decoding error text.
    auto check = json::from_bytes<json::BufferedValue>(std::span<const std::uint8_t>(mb->first));
    std::string text(mb->first.begin(), mb->first.end());
    if (!check && check.error().kind == json::ErrorKind::InvalidUnicode) return meta_error(check.error().text());
    return text;
}

Result<QvrSummary> read_qvr_summary(const std::string& path) {
    auto f = InputFile::open(path);
    if (!f) return f.error();
    std::uint32_t c = 0;
    auto head = read_head(*f, c);
    if (!head) return head.error();
    auto bytes = read_exact(*f, std::size_t(c) + 12, std::move(*head));
    if (!bytes) return bytes.error();
    auto mb = read_qvr_metadata_bytes(*bytes);
    if (!mb) return mb.error();
    auto meta = parse_meta(mb->first);
    if (!meta) return meta.error();

    std::optional<double> first, last;
    if (const auto* s = std::get_if<qvr::Segments>(&meta->time)) {
        for (const auto& [start, step, count] : s->value)
            if (count) {
                first = start;
                break;
            }
        for (auto it = s->value.rbegin(); it != s->value.rend(); ++it)
            if (const auto& [start, step, count] = *it; count) {
                const double prod = step * static_cast<double>(count - 1);
                last = start + prod;
                break;
            }
    } else if (std::holds_alternative<qvr::Array>(meta->time)) {
        std::size_t p = mb->second + 4;
        if (p + 4 > bytes->size()) return truncated_file();
        const std::uint32_t bc = load_u32_le(bytes->data() + p);
        auto all = read_exact(*f, bc, std::move(*bytes));
        if (!all) return all.error();
        auto raw = read_qvr_blob(*all, p);
        if (!raw) return raw.error();
        const auto t = qvr_decode_f64_blob(*raw);
        if (!t.empty()) {
            first = t.front();
            last = t.back();
        }
    }
    QvrSummary out;
    if (first && last) {
        if (const auto s = qvr_start_utc(*meta, first)) {
            out.utc_start = *s + *first;
            out.utc_end = *s + *last;
        }
    }
    out.video = std::move(meta->video);
    return out;
}

} // namespace vorn
