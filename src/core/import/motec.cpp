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
#include "core/import/motec_step.h"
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

std::size_t sample_bytes(SampleKind kind) { return kind == SampleKind::I16 || kind == SampleKind::F16 ? 2 : 4; }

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
    std::optional<std::int64_t> list_shift;  // bytes added (positive) or lost in the channel list
    std::uint64_t list_damage_from = 0;      // where, at the earliest
    bool chain_broken = false;               // by damage, not by a file cut short in its channel list
    std::optional<std::size_t> suspect_record;  // the descriptor whose record may hold the damage
    std::uint64_t r = first, expected_back = 0;
    for (;;) {
        if (r + kRecordSize > len) {
            chain_broken = len >= data_area;
            ds.warnings.push_back(note(
                fmt::format("Liste des canaux coupée à {:#x} (fichier tronqué) ; canaux lus avant : {}.", r,
                            descs.size()),
                fmt::format("Channel list cut at {:#x} (truncated file); channels read before it: {}.", r,
                            descs.size())));
            break;
        }
        const std::uint32_t back = le32(file, r);
        if (back != expected_back) {
            chain_broken = true;
            ds.warnings.push_back(note(
                fmt::format("Chaînage des canaux incohérent à {:#x} (retour {:#x}, attendu {:#x}) ; canaux lus "
                            "avant : {}.",
                            r, back, expected_back, descs.size()),
                fmt::format("Inconsistent channel chain at {:#x} (back-pointer {:#x}, expected {:#x}); channels read "
                            "before it: {}.",
                            r, back, expected_back, descs.size())));
            // The record sought sits a few bytes off where the chain points:
            // bytes were lost or added in or after the previous record, or
            // the pointer itself is wrong; the samples tell which below.
            for (std::int64_t d = 1; d <= 7 && !list_shift; ++d)
                for (const std::int64_t at : {std::int64_t(r) - d, std::int64_t(r) + d})
                    if (at > std::int64_t(expected_back) && std::uint64_t(at) + kRecordSize <= len &&
                        le32(file, std::size_t(at)) == expected_back) {
                        list_shift = at - std::int64_t(r);
                        list_damage_from = expected_back;
                        suspect_record = descs.empty() ? std::nullopt : std::optional<std::size_t>(descs.size() - 1);
                        break;
                    }
            // Or this record itself took the damage in its first bytes: the
            // next one, a record's length further on as the list goes, then
            // sits a few bytes off and points back here.
            const std::uint64_t stride = r - expected_back;
            if (!list_shift && expected_back != 0 && stride >= kRecordSize)
                for (std::int64_t d = 1; d <= 7 && !list_shift; ++d)
                    for (const std::int64_t at : {std::int64_t(r + stride) - d, std::int64_t(r + stride) + d})
                        if (std::uint64_t(at) + kRecordSize <= len && le32(file, std::size_t(at)) == r) {
                            list_shift = at - std::int64_t(r + stride);
                            list_damage_from = r;
                            break;
                        }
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
            chain_broken = true;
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
        std::uint32_t count;  // samples read: fewer than declared in a channel the file ends inside
    };
    std::vector<SampleKind> kinds(descs.size());
    for (std::size_t i = 0; i < descs.size(); ++i)
        kinds[i] = sample_kind(descs[i].kind, descs[i].sample_size, descs[i].type_code);

    // Where the samples of every readable channel end, whether it is shown or
    // not: a file a few bytes off that mark lost or gained them somewhere.
    std::vector<std::size_t> by_data;
    std::uint64_t expected_end = 0;
    for (std::size_t i = 0; i < descs.size(); ++i) {
        if (descs[i].count == 0 || kinds[i] == SampleKind::Unknown) continue;
        by_data.push_back(i);
        expected_end =
            std::max(expected_end, std::uint64_t(descs[i].data_offset) + std::uint64_t(descs[i].count) * descs[i].sample_size);
    }
    std::stable_sort(by_data.begin(), by_data.end(),
                     [&](std::size_t a, std::size_t b) { return descs[a].data_offset < descs[b].data_offset; });
    const std::int64_t off_by = std::int64_t(len) - std::int64_t(expected_end);
    constexpr std::int64_t kFewBytes = 7;
    // Bytes lost or added in the channel list put every sample stored after
    // them out of step by as many bytes, which their first samples tell. A
    // chain broken with the next record a few bytes off says how many, unless
    // only a pointer is wrong: the samples decide. A chain broken otherwise,
    // or one that ends before the count the header declares, is tried with
    // every small shift.
    // How the channels' first samples read with `shift`: +1 out of step,
    // -1 in step, 0 when they do not clearly tell.
    const auto data_step = [&](std::int64_t shift) {
        constexpr std::uint64_t kProbeSamples = 4096;
        std::vector<MotecSpan> probe;
        for (std::size_t i : by_data) {
            const Descriptor& d = descs[i];
            probe.push_back({d.data_offset, std::min<std::uint64_t>(d.count, kProbeSamples),
                             std::uint16_t(sample_bytes(kinds[i])),
                             kinds[i] == SampleKind::F16 || kinds[i] == SampleKind::F32});
        }
        const MotecDamage found = motec_locate_damage(file, probe, shift);
        std::size_t in_step = 0, shifted = 0;
        for (const MotecStep step : found.steps) {
            in_step += step == MotecStep::InStep || step == MotecStep::HeadInStep;
            shifted += step == MotecStep::Shifted || step == MotecStep::TailShifted || step == MotecStep::Broken;
        }
        const std::size_t enough = std::min<std::size_t>(2, probe.size());
        if (shifted >= enough && shifted > 3 * in_step) return 1;
        if (in_step >= enough && in_step > 3 * shifted) return -1;
        return 0;
    };
    // The samples overrule the records only when they clearly read in step.
    if (list_shift && !by_data.empty() && data_step(*list_shift) < 0) list_shift.reset(), suspect_record.reset();
    if ((chain_broken || le16(file, 86) > descs.size()) && !list_shift && !by_data.empty())
        for (std::int64_t k = 1; k <= kFewBytes && !list_shift; ++k)
            for (const std::int64_t shift : {-k, k})
                if (data_step(shift) > 0) {
                    list_shift = shift;
                    list_damage_from = descs.empty() ? first : descs.back().record;
                    break;
                }

    std::vector<char> trusted(descs.size(), 1);
    std::optional<Msg> damage_note;
    if (list_shift) {
        // Samples stored after the damage read out of step: none is shown,
        // nor the channel whose record may hold it.
        std::size_t left_out = 0;
        if (suspect_record) {
            trusted[*suspect_record] = 0, ++left_out;
            ds.warnings.push_back(
                note(fmt::format("Canal « {} » ignoré : son enregistrement est abîmé.", descs[*suspect_record].name),
                     fmt::format("Channel \u201c{}\u201d skipped: its record is damaged.", descs[*suspect_record].name)));
        }
        for (std::size_t i = 0; i < descs.size(); ++i)
            if (trusted[i] && descs[i].count && descs[i].data_offset >= list_damage_from) trusted[i] = 0, ++left_out;
        const std::uint64_t k = std::uint64_t(*list_shift < 0 ? -*list_shift : *list_shift);
        damage_note = fail(
            fmt::format("Fichier MoTeC abîmé dans sa liste des canaux : {} après {:#x}, les données qui suivent sont "
                        "décalées ; {} canal(aux) ignoré(s).",
                        *list_shift < 0 ? fmt::format("{} octet(s) perdu(s)", k) : fmt::format("{} octet(s) en trop", k),
                        list_damage_from, left_out),
            fmt::format("Damaged MoTeC file: {} in its channel list after {:#x}, the data that follows is out of step; "
                        "{} channel(s) left out.",
                        *list_shift < 0 ? fmt::format("{} byte(s) lost", k) : fmt::format("{} byte(s) too many", k),
                        list_damage_from, left_out));
    }
    bool cut_at_end = false;  // a few bytes cut from the end: the channels the file ends inside keep their whole samples
    // Channels whose samples overlap have a record that lies about them:
    // nothing tells where the bytes went, and each is judged on its own.
    bool overlap = false;
    for (std::size_t s = 1; s < by_data.size(); ++s) {
        const Descriptor& prev = descs[by_data[s - 1]];
        overlap |= std::uint64_t(prev.data_offset) + std::uint64_t(prev.count) * prev.sample_size >
                   descs[by_data[s]].data_offset;
    }
    if (!list_shift && !overlap && !by_data.empty() && off_by != 0 && off_by >= -kFewBytes && off_by <= kFewBytes) {
        std::vector<MotecSpan> spans;
        for (std::size_t i : by_data) {
            const Descriptor& d = descs[i];
            const SampleKind kind = kinds[i];
            spans.push_back({d.data_offset, d.count, std::uint16_t(sample_bytes(kind)),
                             kind == SampleKind::F16 || kind == SampleKind::F32});
        }
        const MotecDamage found = motec_locate_damage(file, spans, off_by);
        std::size_t left_out = 0;
        std::optional<std::size_t> first_untrusted;
        for (std::size_t s = 0; s < by_data.size(); ++s) {
            if (found.trusted[s]) continue;
            trusted[by_data[s]] = 0;
            ++left_out;
            if (!first_untrusted) first_untrusted = s;
        }
        cut_at_end = found.after_all && off_by < 0;
        if (left_out) {
            const std::uint64_t k = std::uint64_t(off_by < 0 ? -off_by : off_by);
            const std::string what_fr = off_by < 0 ? fmt::format("{} octet(s) perdu(s)", k)
                                                   : fmt::format("{} octet(s) en trop", k);
            const std::string what_en =
                off_by < 0 ? fmt::format("{} byte(s) lost", k) : fmt::format("{} byte(s) too many", k);
            const std::string& from = descs[by_data[*first_untrusted]].name;
            const auto name_of = [&](std::optional<std::size_t> s) { return descs[by_data[*s]].name; };
            std::string where_fr, where_en;
            if (found.first_after != first_untrusted) {
                // The verdicts only bound the damage: say between which channels.
                if (found.last_before && found.first_after) {
                    where_fr = fmt::format(", quelque part entre le canal « {} » et le canal « {} »",
                                           name_of(found.last_before), name_of(found.first_after));
                    where_en = fmt::format(", somewhere between channel \u201c{}\u201d and channel \u201c{}\u201d",
                                           name_of(found.last_before), name_of(found.first_after));
                } else if (found.first_after) {
                    where_fr = fmt::format(", quelque part avant le canal « {} »", name_of(found.first_after));
                    where_en = fmt::format(", somewhere before channel \u201c{}\u201d", name_of(found.first_after));
                } else if (found.last_before) {
                    where_fr = fmt::format(", quelque part après le canal « {} »", name_of(found.last_before));
                    where_en = fmt::format(", somewhere after channel \u201c{}\u201d", name_of(found.last_before));
                }
            }
            damage_note = fail(fmt::format("Fichier MoTeC abîmé dans sa zone de données : {}{}, les valeurs ne sont "
                                           "plus fiables à partir du canal « {} » ; {} canal(aux) ignoré(s).",
                                           what_fr, where_fr, from, left_out),
                               fmt::format("Damaged MoTeC file: {} in its data area{}, the values can no longer be "
                                           "trusted from channel \u201c{}\u201d on; {} channel(s) left out.",
                                           what_en, where_en, from, left_out));
        }
    }

    // Many bytes short with the channel list whole: no loss of a few bytes
    // explains it, a cut does. The channel the file ends inside keeps its
    // whole samples, as with a cut of a few bytes.
    if (!list_shift && off_by < -kFewBytes) cut_at_end = true;

    std::vector<Job> jobs;
    std::uint64_t total_bytes = 0;
    std::size_t cut_channels = 0;       // channels whose samples run past the end of the file
    std::uint64_t cut_expected_end = 0;
    for (std::size_t i = 0; i < descs.size(); ++i) {
        Descriptor& d = descs[i];
        if (d.count == 0) continue;
        // One channel in an encoding we cannot read must not cost the rest
        // of the log: it is left out, and the user is told which.
        const SampleKind kind = kinds[i];
        if (kind == SampleKind::Unknown) {
            ds.warnings.push_back(
                is_english()
                    ? fmt::format("Channel \u201c{}\u201d skipped: unknown sample type (size {}, kind {}, code {}).",
                                  d.name, d.sample_size, d.kind, d.type_code)
                    : fmt::format("Canal « {} » ignoré : type d'échantillon inconnu (taille {}, genre {}, code {}).",
                                  d.name, d.sample_size, d.kind, d.type_code));
            continue;
        }
        // Read out of step, or not known to lie before the damage: said in
        // the damage note, never shown.
        if (!trusted[i]) continue;
        // A channel that cannot be read whole is left out and named in the
        // notes; the others still load (a log cut short keeps what it holds).
        if (d.rate == 0) {
            ds.warnings.push_back(note(fmt::format("Canal « {} » ignoré : cadence nulle.", d.name),
                                       fmt::format("Channel \u201c{}\u201d skipped: zero sample rate.", d.name)));
            continue;
        }
        const std::uint64_t end = std::uint64_t(d.data_offset) + std::uint64_t(d.count) * d.sample_size;
        std::uint32_t count = d.count;
        if (end > len && cut_at_end && d.data_offset < len && len - d.data_offset >= d.sample_size) {
            // The log was cut short, every channel reading in step up to its
            // end: this channel keeps the samples the file holds whole.
            count = std::uint32_t((len - d.data_offset) / d.sample_size);
            ds.warnings.push_back(note(
                fmt::format("Canal « {} » coupé : {} échantillon(s) lu(s) sur {}, le fichier se termine {} octet(s) "
                            "trop tôt.",
                            d.name, count, d.count, end - len),
                fmt::format("Channel \u201c{}\u201d cut short: {} of {} samples read, the file ends {} byte(s) early.",
                            d.name, count, d.count, end - len)));
        } else if (end > len) {
            ++cut_channels;
            cut_expected_end = std::max(cut_expected_end, end);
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
        jobs.push_back({&d, kind, identity, count});
        total_bytes += std::uint64_t(count) * d.sample_size;
    }

    ds.channels.resize(jobs.size());
    auto decode_channel = [&](std::size_t j) {
        const Job& job = jobs[j];
        Descriptor& d = *job.d;
        const std::size_t n = job.count;
        Channel& ch = ds.channels[j];
        const ByteSpan raw = file.subspan(d.data_offset, std::size_t(n) * d.sample_size);
        ch.values.resize(n);
        double* v = ch.values.data();
        switch (job.kind) {
        case SampleKind::I16: decode_into<std::int16_t>(raw, v, n); break;
        case SampleKind::I32: decode_into<std::int32_t>(raw, v, n); break;
        case SampleKind::F16: decode_f16_into(raw, v, n); break;
        default: decode_into<float>(raw, v, n); break;
        }
        if (!job.identity) {
            const double f = std::pow(10.0, -double(d.decimals)) / double(d.scale);
            const double shift = d.shift, mult = d.multiplier;
            for (std::size_t i = 0; i < n; ++i) v[i] = (v[i] * f + shift) * mult;
        }
        const double period = 1.0 / double(d.rate);
        std::vector<double> t(n);
        for (std::size_t i = 0; i < n; ++i) t[i] = double(i) * period;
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
    for (const Job& job : jobs) longest = std::max(longest, (1.0 / double(job.d->rate)) * double(job.count - 1));
    if (ds.channels.empty() && damage_note) return *damage_note;
    if (damage_note) ds.warnings.push_back(note(damage_note->fr, damage_note->en));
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
