#include "core/import/motec.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/import/file_read.h"
#include "core/io/le_bytes.h"

namespace vorn {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::size_t kRecordSize = 104;
constexpr std::size_t kNameWidth = 32;
constexpr std::size_t kLongNameWindow = 4200;
constexpr std::size_t kLongNameMax = 256;
// The unit sits at offset 64 of a channel record (16 bytes), or at 72 (12
// bytes) in logs that keep an 8-byte short name at 64.
constexpr std::size_t kShortNameOffset = 64;
constexpr std::size_t kShortNameWidth = 8;
constexpr std::size_t kUnitOffset = 64;
constexpr std::size_t kUnitWidth = 16;
constexpr std::size_t kUnitAfterShortNameOffset = 72;
constexpr std::size_t kUnitAfterShortNameWidth = 12;
constexpr std::uint64_t kMaxThreads = 8;
constexpr std::uint64_t kBytesPerThread = std::uint64_t(4) << 20;

// ISO 8859-1 bytes to UTF-8: each byte is the code point of the same value.
std::string latin1_to_utf8(ByteSpan b) {
    std::string out;
    out.reserve(b.size());
    for (std::uint8_t c : b) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A NUL-terminated text field (the whole field when it holds no NUL).
std::string text_field(ByteSpan file, std::size_t at, std::size_t width) {
    if (at >= file.size()) return {};
    width = std::min(width, file.size() - at);
    ByteSpan f = file.subspan(at, width);
    auto nul = std::find(f.begin(), f.end(), std::uint8_t(0));
    return latin1_to_utf8(f.first(std::size_t(nul - f.begin())));
}

struct Descriptor {
    std::size_t record = 0;  // offset of the channel record
    std::string name;
    std::string unit;
    std::uint32_t data_offset = 0;
    std::uint32_t count = 0;
    std::int16_t shift = 0;
    std::int16_t multiplier = 0;
    std::int16_t scale = 0;
    std::int16_t decimals = 0;
    std::uint16_t kind = 0;  // offset 18: what the samples are
    std::uint16_t sample_size = 0;
    std::uint16_t rate = 0;
    std::uint8_t type_code = 0;
};

// A channel name that fills its 32-byte field may have been cut; some loggers
// write the full name again after the record. Look for it there.
std::string long_name(ByteSpan file, std::size_t r, std::uint32_t next, std::uint32_t data_offset,
                      const std::string& name) {
    const std::size_t len = file.size();
    const std::size_t bound = (next > r && next <= len) ? next : data_offset;
    const std::size_t s = r + kRecordSize;
    const std::size_t e = std::min(r + kLongNameWindow, bound);
    if (s > e || e > len || e - s < kNameWidth) return name;
    const auto* key = reinterpret_cast<const std::uint8_t*>(name.data());
    for (std::size_t p = s; p + kNameWidth <= e; ++p) {
        if (std::memcmp(file.data() + p, key, kNameWidth) != 0) continue;
        const std::size_t stop = std::min(e, p + kLongNameMax + 1);
        for (std::size_t q = p; q < stop; ++q)
            if (file[q] == 0) return latin1_to_utf8(file.subspan(p, q - p));
        return name;
    }
    return name;
}

// Fixed-width numeric fields of a strftime-like pattern: every field is
// 1 to 2 digits except the year (1 to 4); separators must match exactly and
// the whole text must be consumed.
std::optional<std::array<int, 3>> parse_fields(std::string_view text, std::string_view pattern) {
    std::array<int, 3> out{};
    std::size_t field = 0, i = 0;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == '%' && k + 1 < pattern.size()) {
            const std::size_t max_digits = pattern[k + 1] == 'Y' ? 4 : 2;
            std::size_t n = 0;
            int v = 0;
            while (i < text.size() && n < max_digits && text[i] >= '0' && text[i] <= '9') {
                v = v * 10 + (text[i] - '0');
                ++i;
                ++n;
            }
            if (n == 0 || field >= out.size()) return std::nullopt;
            out[field++] = v;
            ++k;
        } else {
            if (i >= text.size() || text[i] != pattern[k]) return std::nullopt;
            ++i;
        }
    }
    if (i != text.size() || field != out.size()) return std::nullopt;
    return out;
}

bool valid_date(int y, int m, int d) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string_view trim_spaces_and_tabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Day/month/year first, month/day/year when that fails; both taken as UTC.
std::optional<double> header_utc_hint(const std::string& date_text, const std::string& time_text) {
    const std::string_view date = trim_spaces_and_tabs(date_text), time = trim_spaces_and_tabs(time_text);
    std::optional<std::array<int, 3>> ymd;
    if (auto f = parse_fields(date, "%d/%m/%Y"); f && valid_date((*f)[2], (*f)[1], (*f)[0]))
        ymd = std::array<int, 3>{(*f)[2], (*f)[1], (*f)[0]};
    else if (auto g = parse_fields(date, "%m/%d/%Y"); g && valid_date((*g)[2], (*g)[0], (*g)[1]))
        ymd = std::array<int, 3>{(*g)[2], (*g)[0], (*g)[1]};
    if (!ymd) return std::nullopt;
    auto hms = parse_fields(time, "%H:%M:%S");
    if (!hms || (*hms)[0] > 23 || (*hms)[1] > 59 || (*hms)[2] > 60) return std::nullopt;
    const std::int64_t days = days_from_civil((*ymd)[0], unsigned((*ymd)[1]), unsigned((*ymd)[2]));
    return double(days * 86400 + (*hms)[0] * 3600 + (*hms)[1] * 60 + (*hms)[2]);
}

template <class T>
void decode_into(ByteSpan bytes, double* out, std::size_t n) {
    // Decoded a block at a time through a small aligned buffer, so the
    // compiler turns the conversion into vector code.
    constexpr std::size_t kBlock = 1024;
    T buf[kBlock];
    for (std::size_t i = 0; i < n; i += kBlock) {
        const std::size_t m = std::min(kBlock, n - i);
        std::memcpy(buf, bytes.data() + i * sizeof(T), m * sizeof(T));
        for (std::size_t k = 0; k < m; ++k) out[i + k] = double(buf[k]);
    }
}

template <class T>
std::vector<double> decode(ByteSpan bytes) {
    const std::size_t n = bytes.size() / sizeof(T);
    std::vector<double> out(n);
    decode_into<T>(bytes, out.data(), n);
    return out;
}

enum class SampleKind { I16, I32, F16, F32, Unknown };

// IEEE 754 half precision to double (subnormals, infinities and NaN kept).
double half_to_double(std::uint16_t h) {
    const int exp = (h >> 10) & 0x1F;
    const int frac = h & 0x3FF;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    if (exp == 0) return sign * std::ldexp(double(frac), -24);
    if (exp == 31) return frac ? std::numeric_limits<double>::quiet_NaN() : sign * HUGE_VAL;
    return sign * std::ldexp(double(frac | 0x400), exp - 25);
}

void decode_f16_into(ByteSpan bytes, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = half_to_double(le16(bytes, 2 * i));
}

// Real logs say what a sample is in the field at offset 18 (0, 3 and 5:
// signed integers; 7: IEEE floats) and how wide it is at offset 20. The
// byte at offset 101 does not: ECUs write 3 there on 16-bit and 32-bit
// integer channels alike. It only decides when the kind field holds
// something else, and then only for the integer codes 0 and 1, the one
// reading of it that real files never contradict.
SampleKind sample_kind(std::uint16_t kind, std::uint16_t size, std::uint8_t code) {
    const bool known_kind = kind == 0 || kind == 3 || kind == 5 || kind == 7;
    const bool is_float = kind == 7;
    const bool is_int = known_kind ? !is_float : (code == 0 || code == 1);
    if (is_int && size == 2) return SampleKind::I16;
    if (is_int && size == 4) return SampleKind::I32;
    if (is_float && size == 2) return SampleKind::F16;
    if (is_float && size == 4) return SampleKind::F32;
    return SampleKind::Unknown;
}

double decode_one(SampleKind kind, const std::uint8_t* at) {
    switch (kind) {
    case SampleKind::I16: { std::int16_t v; std::memcpy(&v, at, 2); return v; }
    case SampleKind::I32: { std::int32_t v; std::memcpy(&v, at, 4); return v; }
    case SampleKind::F16: { std::uint16_t v; std::memcpy(&v, at, 2); return half_to_double(v); }
    default: { float v; std::memcpy(&v, at, 4); return v; }
    }
}

std::size_t sample_bytes(SampleKind kind) { return kind == SampleKind::I16 || kind == SampleKind::F16 ? 2 : 4; }

// How much `m` samples read from `at` jump from one to the next, on average;
// infinite when one is no number. A channel read out of step by a byte or
// three mixes the bytes of neighbouring samples and jumps far more than
// itself read in step.
double roughness(ByteSpan file, std::uint64_t at, std::size_t m, SampleKind kind) {
    const std::size_t size = sample_bytes(kind);
    double sum = 0, prev = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const double v = decode_one(kind, file.data() + at + i * size);
        if (!std::isfinite(v)) return HUGE_VAL;
        if (i) sum += std::fabs(v - prev);
        prev = v;
    }
    return m > 1 ? sum / double(m - 1) : 0;
}

// Bytes lost inside the data area leave a log short by as many bytes, and
// every channel whose samples lie after the loss is read out of step. For a
// file short by `lost` bytes, the first channel (in data order) whose values
// read in step only `lost` bytes earlier: the one from which nothing can be
// trusted. Nothing when the channels tell no such story (a log cut short at
// its end reads in step throughout).
struct Placed {
    Descriptor* d;
    SampleKind kind;
};
std::optional<std::size_t> first_out_of_step(ByteSpan file, const std::vector<Placed>& by_data, std::uint64_t lost) {
    constexpr std::size_t kWindow = 512;
    constexpr double kClear = 4;  // how much smoother one reading must be to tell
    enum Verdict { Undecided, InStep, Shifted };
    const auto judge = [&](const Placed& c, bool head) {
        const std::size_t size = sample_bytes(c.kind);
        const std::uint64_t off = c.d->data_offset;
        if (off < lost || off >= file.size()) return Undecided;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(c.d->count, (file.size() - off) / size));
        const std::size_t m = std::min(n, kWindow);
        if (m < 8) return Undecided;
        const std::uint64_t at = off + (head ? 0 : (n - m) * size);
        const double as_is = roughness(file, at, m, c.kind), earlier = roughness(file, at - lost, m, c.kind);
        if (as_is * kClear < earlier || (std::isfinite(as_is) && !std::isfinite(earlier))) return InStep;
        if (earlier * kClear < as_is || (std::isfinite(earlier) && !std::isfinite(as_is))) return Shifted;
        return Undecided;
    };
    std::optional<std::size_t> from;
    std::size_t after_last_good = 0;
    for (std::size_t i = 0; i < by_data.size(); ++i) {
        const Verdict head = judge(by_data[i], true), tail = judge(by_data[i], false);
        if (!from) {
            if (head == Shifted || tail == Shifted) from = head == InStep ? i : after_last_good;
            else if (tail == InStep) after_last_good = i + 1;
        } else if (head == InStep && tail == InStep) {
            return std::nullopt;  // in step again after the loss: no single loss explains it
        }
    }
    return from;
}

Msg not_motec() {
    return fail("Pas un fichier MoTeC .ld (marqueur ou pointeurs invalides).",
                "Not a MoTeC .ld file (bad marker or pointers).");
}

// A note of the recording, in the language of the interface.
std::string note(const std::string& fr, const std::string& en) { return is_english() ? en : fr; }

} // namespace

std::uint64_t motec_head_size(std::span<const std::uint8_t> first16) {
    if (first16.size() < 16) return 16;
    return std::uint64_t(le32(first16, 8)) + kRecordSize;
}

std::optional<Msg> motec_header_fault(std::span<const std::uint8_t> head, std::uint64_t file_size) {
    if (head.size() < 16 || le32(head, 0) != 0x40) return not_motec();
    const std::uint32_t first = le32(head, 8);
    const std::uint32_t data_area = le32(head, 12);
    // The data area may begin past the end of a log cut short in its channel list.
    if (first < kRecordSize || first >= data_area) return not_motec();
    if (std::uint64_t(first) + kRecordSize > file_size || std::uint64_t(first) + kRecordSize > head.size())
        return fail(
            fmt::format("Fichier MoTeC tronqué : premier enregistrement de canal hors du fichier (offset {:#x}).", first),
            fmt::format("Truncated MoTeC file: the first channel record lies outside the file (offset {:#x}).", first));
    if (le32(head, first) != 0)
        return fail(fmt::format("Chaînage des canaux incohérent à {:#x} (retour {:#x}, attendu 0).", first,
                                le32(head, first)),
                    fmt::format("Inconsistent channel chain at {:#x} (back-pointer {:#x}, expected 0).", first,
                                le32(head, first)));
    return std::nullopt;
}

std::vector<double> motec_decode_i16_samples(std::span<const std::uint8_t> bytes) { return decode<std::int16_t>(bytes); }
std::vector<double> motec_decode_i32_samples(std::span<const std::uint8_t> bytes) { return decode<std::int32_t>(bytes); }
std::vector<double> motec_decode_f32_samples(std::span<const std::uint8_t> bytes) { return decode<float>(bytes); }

Result<Dataset> read_motec_ld(const std::string& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes.error();
    return read_motec_ld_bytes(*bytes, path);
}

Result<Dataset> read_motec_ld_bytes(std::span<const std::uint8_t> file, const std::string& source) {
    const std::size_t len = file.size();
    if (auto fault = motec_header_fault(file, len)) return *fault;
    const std::uint32_t first = le32(file, 8);
    const std::uint32_t data_area = le32(file, 12);

    // Past the first record, a broken chain ends the list: the channels read
    // before it are kept, and the notes say where it broke.
    Dataset ds;
    std::vector<Descriptor> descs;
    std::uint64_t r = first, expected_back = 0;
    for (;;) {
        if (r + kRecordSize > len) {
            ds.warnings.push_back(note(
                fmt::format("Liste des canaux coupée à {:#x} (fichier tronqué) ; canaux lus avant : {}.", r,
                            descs.size()),
                fmt::format("Channel list cut at {:#x} (truncated file); channels read before it: {}.", r,
                            descs.size())));
            break;
        }
        const std::uint32_t back = le32(file, r);
        if (back != expected_back) {
            ds.warnings.push_back(note(
                fmt::format("Chaînage des canaux incohérent à {:#x} (retour {:#x}, attendu {:#x}) ; canaux lus "
                            "avant : {}.",
                            r, back, expected_back, descs.size()),
                fmt::format("Inconsistent channel chain at {:#x} (back-pointer {:#x}, expected {:#x}); channels read "
                            "before it: {}.",
                            r, back, expected_back, descs.size())));
            break;
        }
        const std::uint32_t next = le32(file, r + 4);
        Descriptor d;
        d.name = text_field(file, r + 32, kNameWidth);
        if (d.name.size() == kNameWidth) d.name = long_name(file, r, next, data_area, d.name);
        d.record = std::size_t(r);
        d.data_offset = le32(file, r + 8);
        d.count = le32(file, r + 12);
        d.kind = le16(file, r + 18);
        d.sample_size = le16(file, r + 20);
        d.rate = le16(file, r + 22);
        d.shift = std::int16_t(le16(file, r + 24));
        d.multiplier = std::int16_t(le16(file, r + 26));
        d.scale = std::int16_t(le16(file, r + 28));
        d.decimals = std::int16_t(le16(file, r + 30));
        d.type_code = file[r + 101];
        descs.push_back(std::move(d));
        if (next != 0 && next <= r) {
            ds.warnings.push_back(
                note(fmt::format("Chaînage des canaux non croissant à {:#x} (suivant {:#x}).", r, next),
                     fmt::format("Channel chain does not advance at {:#x} (next {:#x}).", r, next)));
            break;
        }
        if (next == 0) break;
        expected_back = r;
        r = next;
    }

    // A log keeps either the unit at 64, or an 8-byte short name there and
    // the unit at 72. It is of the second kind when a record's field at 64
    // ends within 8 bytes with text after them, or holds its channel's name
    // cut to 7 characters (a log of that kind without any unit).
    const bool short_names = std::any_of(descs.begin(), descs.end(), [&](const Descriptor& d) {
        const std::string at_64 = text_field(file, d.record + kShortNameOffset, kShortNameWidth);
        if (at_64.size() < kShortNameWidth &&
            !text_field(file, d.record + kUnitAfterShortNameOffset, kUnitAfterShortNameWidth).empty())
            return true;
        const std::string name = text_field(file, d.record + 32, kNameWidth);
        return name.size() > kShortNameWidth - 1 && at_64 == name.substr(0, kShortNameWidth - 1);
    });
    for (Descriptor& d : descs)
        d.unit = short_names ? text_field(file, d.record + kUnitAfterShortNameOffset, kUnitAfterShortNameWidth)
                             : text_field(file, d.record + kUnitOffset, kUnitWidth);

    const std::uint16_t declared = le16(file, 86);
    if (declared != 0 && declared != descs.size())
        ds.warnings.push_back(is_english()
                                  ? fmt::format("Header declares {} channels, {} read — the file may be damaged.",
                                                declared, descs.size())
                                  : fmt::format("L'en-tête annonce {} canaux, {} lus — fichier possiblement altéré.",
                                                declared, descs.size()));

    // Check every channel first, in chain order, so the first fault is the
    // one reported; the decoding that follows cannot fail.
    struct Job {
        Descriptor* d;
        SampleKind kind;
        bool identity;
    };
    std::vector<Job> jobs;
    std::uint64_t total_bytes = 0;
    std::size_t cut_channels = 0;       // channels whose samples run past the end of the file
    std::uint64_t cut_expected_end = 0;
    std::vector<std::size_t> cut_notes;  // where their notes stand in the warnings
    std::vector<Placed> placed;          // every channel with readable samples, cut or not
    for (Descriptor& d : descs) {
        if (d.count == 0) continue;
        // One channel in an encoding we cannot read must not cost the rest
        // of the log: it is left out, and the user is told which.
        const SampleKind kind = sample_kind(d.kind, d.sample_size, d.type_code);
        if (kind == SampleKind::Unknown) {
            ds.warnings.push_back(
                is_english()
                    ? fmt::format("Channel \u201c{}\u201d skipped: unknown sample type (size {}, kind {}, code {}).",
                                  d.name, d.sample_size, d.kind, d.type_code)
                    : fmt::format("Canal « {} » ignoré : type d'échantillon inconnu (taille {}, genre {}, code {}).",
                                  d.name, d.sample_size, d.kind, d.type_code));
            continue;
        }
        // A channel that cannot be read whole is left out and named in the
        // notes; the others still load (a log cut short keeps what it holds).
        if (d.rate == 0) {
            ds.warnings.push_back(note(fmt::format("Canal « {} » ignoré : cadence nulle.", d.name),
                                       fmt::format("Channel \u201c{}\u201d skipped: zero sample rate.", d.name)));
            continue;
        }
        const std::uint64_t end = std::uint64_t(d.data_offset) + std::uint64_t(d.count) * d.sample_size;
        placed.push_back({&d, kind});
        if (end > len) {
            ++cut_channels;
            cut_expected_end = std::max(cut_expected_end, end);
            cut_notes.push_back(ds.warnings.size());
            ds.warnings.push_back(
                note(fmt::format("Canal « {} » ignoré : données hors du fichier (fin attendue {:#x}, fichier {:#x}).",
                                 d.name, end, len),
                     fmt::format("Channel \u201c{}\u201d skipped: data lies outside the file (expected end {:#x}, "
                                 "file {:#x}).",
                                 d.name, end, len)));
            continue;
        }
        const bool identity = d.shift == 0 && d.multiplier == 1 && d.scale == 1 && d.decimals == 0;
        if (!identity && d.scale == 0) {
            ds.warnings.push_back(note(fmt::format("Canal « {} » ignoré : facteur d'échelle nul.", d.name),
                                       fmt::format("Channel \u201c{}\u201d skipped: zero scale factor.", d.name)));
            continue;
        }
        jobs.push_back({&d, kind, identity});
        total_bytes += end - d.data_offset;
    }

    // A log short by a few bytes whose channels read in step only that much
    // earlier from some channel on lost them there, not at its end: those
    // channels are left out, not shown as values, and the note says from
    // which the values cannot be trusted.
    std::optional<Msg> lost_note;
    constexpr std::uint64_t kFewBytes = 7;
    if (cut_channels && len >= data_area && cut_expected_end - len <= kFewBytes) {
        const std::uint64_t lost = cut_expected_end - len;
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Placed& a, const Placed& b) { return a.d->data_offset < b.d->data_offset; });
        if (const auto from = first_out_of_step(file, placed, lost)) {
            std::vector<const Descriptor*> untrusted;
            for (std::size_t i = *from; i < placed.size(); ++i) untrusted.push_back(placed[i].d);
            const std::string first_name = placed[*from].d->name;
            jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                                      [&](const Job& j) {
                                          return std::find(untrusted.begin(), untrusted.end(), j.d) != untrusted.end();
                                      }),
                       jobs.end());
            total_bytes = 0;
            for (const Job& j : jobs) total_bytes += std::uint64_t(j.d->count) * j.d->sample_size;
            for (auto it = cut_notes.rbegin(); it != cut_notes.rend(); ++it)
                ds.warnings.erase(ds.warnings.begin() + std::ptrdiff_t(*it));
            lost_note = fail(fmt::format("Fichier MoTeC abîmé dans sa zone de données : {} octet(s) perdu(s), les valeurs "
                                         "ne sont plus fiables à partir du canal « {} » ; {} canal(aux) ignoré(s).",
                                         lost, first_name, untrusted.size()),
                             fmt::format("Damaged MoTeC file: {} byte(s) lost in its data area, the values can no "
                                         "longer be trusted from channel \u201c{}\u201d on; {} channel(s) left out.",
                                         lost, first_name, untrusted.size()));
            cut_channels = 0;
        }
    }

    ds.channels.resize(jobs.size());
    auto decode_channel = [&](std::size_t j) {
        const Job& job = jobs[j];
        Descriptor& d = *job.d;
        Channel& ch = ds.channels[j];
        const ByteSpan raw = file.subspan(d.data_offset, std::size_t(d.count) * d.sample_size);
        ch.values.resize(d.count);
        double* v = ch.values.data();
        switch (job.kind) {
        case SampleKind::I16: decode_into<std::int16_t>(raw, v, d.count); break;
        case SampleKind::I32: decode_into<std::int32_t>(raw, v, d.count); break;
        case SampleKind::F16: decode_f16_into(raw, v, d.count); break;
        default: decode_into<float>(raw, v, d.count); break;
        }
        if (!job.identity) {
            const double f = std::pow(10.0, -double(d.decimals)) / double(d.scale);
            const double shift = d.shift, mult = d.multiplier;
            for (std::size_t i = 0; i < d.count; ++i) v[i] = (v[i] * f + shift) * mult;
        }
        const double period = 1.0 / double(d.rate);
        std::vector<double> t(d.count);
        for (std::size_t i = 0; i < d.count; ++i) t[i] = double(i) * period;
        ch.time = std::move(t);
        ch.name = std::move(d.name);
        if (!d.unit.empty()) ch.cal = ChannelCal{1.0, 0.0, std::move(d.unit)};
    };
    // Most of the time goes into filling fresh memory, which several threads
    // do faster than one; small logs stay on the caller's thread.
    const unsigned threads = unsigned(std::min<std::uint64_t>(
        {std::max(1u, std::thread::hardware_concurrency()), kMaxThreads, total_bytes / kBytesPerThread, jobs.size()}));
    if (threads <= 1) {
        for (std::size_t j = 0; j < jobs.size(); ++j) decode_channel(j);
    } else {
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> pool;
        for (unsigned k = 0; k < threads; ++k)
            pool.emplace_back([&] {
                for (std::size_t j; (j = next.fetch_add(1)) < jobs.size();) decode_channel(j);
            });
    }
    double longest = 0.0;
    for (const Job& job : jobs) longest = std::max(longest, (1.0 / double(job.d->rate)) * double(job.d->count - 1));
    if (ds.channels.empty() && lost_note) return *lost_note;
    if (lost_note) ds.warnings.push_back(note(lost_note->fr, lost_note->en));
    if (ds.channels.empty() && cut_channels && len < data_area)
        return fail(fmt::format("Fichier MoTeC tronqué avant sa zone de données ({:#x}, données à partir de {:#x}) : "
                                "aucun canal exploitable.",
                                len, data_area),
                    fmt::format("Truncated MoTeC file, cut before its data area ({:#x}, data from {:#x}): no usable "
                                "channel.",
                                len, data_area));
    if (ds.channels.empty() && cut_channels)
        return fail(fmt::format("Fichier MoTeC tronqué dans sa zone de données : les échantillons de {} canal(aux) "
                                "dépassent sa fin ({:#x}, fin attendue {:#x}) ; aucun canal exploitable.",
                                cut_channels, len, cut_expected_end),
                    fmt::format("Truncated MoTeC file, cut inside its data area: the samples of {} channel(s) run "
                                "past its end ({:#x}, expected end {:#x}); no usable channel.",
                                cut_channels, len, cut_expected_end));
    if (ds.channels.empty())
        return fail("Aucun canal exploitable dans ce fichier MoTeC.", "No usable channel in this MoTeC file.");
    if (cut_channels)
        ds.warnings.push_back(
            note(fmt::format("Import partiel : fichier MoTeC tronqué dans sa zone de données ({:#x}, fin attendue "
                             "{:#x}) ; {} canal(aux) ignoré(s).",
                             len, cut_expected_end, cut_channels),
                 fmt::format("Partial import: MoTeC file cut inside its data area ({:#x}, expected end {:#x}); {} "
                             "channel(s) left out.",
                             len, cut_expected_end, cut_channels)));

    // Names as read are counted, so "Speed", "Speed", "Speed" gives
    // "Speed", "Speed (2)", "Speed (3)".
    std::unordered_map<std::string, std::size_t> seen;
    for (Channel& ch : ds.channels) {
        const std::size_t k = ++seen[ch.name];
        if (k < 2) continue;
        std::string renamed = fmt::format("{} ({})", ch.name, k);
        ds.warnings.push_back(
            is_english()
                ? fmt::format("Two channels named \u201c{0}\u201d: the duplicate becomes \u201c{0} ({1})\u201d.",
                              ch.name, k)
                : fmt::format("Deux canaux nommés « {0} » : le doublon devient « {0} ({1}) ».", ch.name, k));
        ch.name = std::move(renamed);
    }

    ds.utc_hint = header_utc_hint(text_field(file, 94, 16), text_field(file, 126, 16));
    ds.source = source;
    ds.time = {0.0, std::max(1e-6, longest)};
    return ds;
}

} // namespace vorn
