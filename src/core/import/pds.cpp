/*
 * Decodes a telemetry file held in memory into a dataset of channels with their own time axes. A
 * directory leads to the name table and the master index; index records become blocks grouped by
 * channel id, and the conversions found in the same bytes supply gain, offset and sometimes the
 * sample type. Sample sizes must be known before the block offsets are repaired, and the repair
 * must run before samples are decoded, since decoding trusts the offsets in the block map. Damage
 * is tolerated where something can still be read: short reads give zero, unusable blocks are
 * skipped, and truncation ends up as a warning.
 */
#include "core/import/pds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/import/file_read.h"
#include "core/import/pds_formulas.h"
#include "tesk-utf8/utf8.h"

namespace vorn {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

// The directory is 256 entries of 32 bytes from byte 144, so it ends at byte 8336.
constexpr std::size_t kDirOffset = 144;
constexpr std::size_t kDirEntry = 32;
constexpr std::size_t kDirEntries = 256;
// A directory entry claiming more records than this is ignored, which also keeps record offsets
// (count times record size) far from 64-bit overflow.
constexpr std::uint64_t kMaxTableRecords = 9999999;
constexpr std::size_t kNameRecord = 304;
constexpr std::size_t kIndexRecord = 64;
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Reads that run past the end of the file give 0.
std::uint16_t checked_le16(ByteSpan b, std::uint64_t at) {
    return at + 2 <= b.size() ? std::uint16_t(b[at] | (b[at + 1] << 8)) : 0;
}
std::uint32_t checked_le32(ByteSpan b, std::uint64_t at) {
    if (at + 4 > b.size()) return 0;
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}
std::uint64_t checked_le64(ByteSpan b, std::uint64_t at) {
    return at + 8 <= b.size() ? std::uint64_t(checked_le32(b, at)) | (std::uint64_t(checked_le32(b, at + 4)) << 32) : 0;
}

struct NameRecord {
    std::string name;
    std::string second;
    std::optional<PdsDataType> type;
};

// One run of evenly spaced samples of a single channel. Sample k lies at start + k * period, and
// its bytes at offset + k * the element size.
struct Block {
    std::uint64_t start = 0;   // 100 ns
    std::uint32_t period = 0;  // 100 ns
    std::uint32_t count = 0;
    std::uint32_t offset = 0;  // of the samples in the file
    std::uint64_t rank = 0;    // position in the master data index
};

// Codes 1 to 6 map onto the enumerators by position, so this relies on their declared order. For
// any other code the caller falls back to the conversion's type, then to UInt16.
std::optional<PdsDataType> type_from_code(std::uint8_t code) {
    if (code >= 1 && code <= 6) return PdsDataType(code - 1);
    return std::nullopt;
}

// The table of the given kind: the entry with the most records, the earlier
// one on equal counts.
struct Table {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
};

// Scans the directory for the wanted kind and sub-kind. Entries whose table would start outside
// the file are passed over, so the returned offset lies inside the file, though the table may
// still run past its end.
std::optional<Table> find_table(ByteSpan file, std::uint32_t kind, std::uint32_t sub_kind) {
    std::optional<Table> best;
    for (std::size_t k = 0; k < kDirEntries; ++k) {
        const std::uint64_t at = kDirOffset + kDirEntry * k;
        if (at + 4 > file.size()) break;
        const std::uint64_t count = checked_le64(file, at + 8), offset = checked_le64(file, at + 16);
        if (checked_le32(file, at) == kind && checked_le32(file, at + 4) == sub_kind && count <= kMaxTableRecords &&
            offset < file.size() && (!best || count > best->count))
            best = Table{count, offset};
        // Goes on only if the next entry fits whole in the file; a half entry would otherwise be
        // read with zeros in its missing fields.
        if (at + kDirEntry + kDirEntry > file.size()) break;
    }
    return best;
}

// The signed types go through a cast of the same width, so 0xFFFF read as Int16 gives -1 and not
// 65535. The widths read here must agree with pds_type_size, which sets the stride between
// samples.
double read_sample(ByteSpan file, std::size_t at, PdsDataType type) {
    switch (type) {
    case PdsDataType::Byte: return file[at];
    case PdsDataType::Int16: return std::int16_t(checked_le16(file, at));
    case PdsDataType::UInt16: return checked_le16(file, at);
    case PdsDataType::Int32: return std::int32_t(checked_le32(file, at));
    case PdsDataType::UInt32: return checked_le32(file, at);
    case PdsDataType::Single: {
        const std::uint32_t bits = checked_le32(file, at);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    }
    return 0.0;
}

std::uint32_t saturate_u32(std::uint64_t v) { return v > kU32Max ? kU32Max : std::uint32_t(v); }

// Some files give a run of consecutive blocks the data offset of the block
// before them instead of their own. Such a run shows in the blocks sorted by
// offset as gaps that match the previous block's length rather than each
// block's own; its blocks are moved one block on.
void repair_lagged_offsets(std::unordered_map<std::uint32_t, std::vector<Block>>& blocks,
                           const std::unordered_map<std::uint32_t, std::size_t>& elem_size) {
    // A flat copy of a block's placement, its length in bytes. The id and pos lead back to the
    // block in the map, so offsets can be corrected there while this list keeps the values as
    // read.
    struct Ref {
        std::uint32_t offset, length, id;
        std::size_t pos;
        std::uint64_t rank;
    };
    std::vector<Ref> l;
    for (const auto& [id, list] : blocks)
        for (std::size_t p = 0; p < list.size(); ++p)
            l.push_back({list[p].offset, saturate_u32(std::uint64_t(list[p].count) * elem_size.at(id)), id, p,
                         list[p].rank});
    // Equal offsets keep the master index's order.
    std::sort(l.begin(), l.end(),
              [](const Ref& a, const Ref& b) { return a.offset != b.offset ? a.offset < b.offset : a.rank < b.rank; });
    const std::size_t n = l.size();
    // Distance in bytes from block m to the next one in offset order; m must be at most n - 2.
    auto gap = [&](std::size_t m) -> std::uint64_t {
        return l[m + 1].offset >= l[m].offset ? l[m + 1].offset - l[m].offset : 0;
    };
    std::size_t a = 1;
    while (a + 1 < n) {
        // A lagged block holds its predecessor's offset, so the gap after it equals the
        // predecessor's length. With lengths 10, 20, 30, 40 and stored offsets 100, 100, 110, 130,
        // gap(1) is 10 and gap(2) is 20, the lengths of blocks 0 and 1.
        if (gap(a) != l[a - 1].length) {
            ++a;
            continue;
        }
        std::size_t b = a;
        while (b + 1 <= n - 2 && gap(b + 1) == l[b].length) ++b;
        const std::size_t last_tested = b;
        // The last block has no gap after it to test, so it joins a run that reaches the block
        // before it.
        if (b == n - 2) b = n - 1;
        // When the blocks have equal lengths, the gaps match both the lagged and the correct
        // reading. Without one gap that contradicts a block's own length there is no evidence of a
        // lag, and the offsets stay as they are.
        bool differs = false;
        for (std::size_t m = a; m <= last_tested; ++m) differs = differs || gap(m) != l[m].length;
        // Runs shorter than three blocks are left alone as possible coincidence. In the example
        // above the three blocks move to 110, 130 and 160. The sums use the stored offsets in l,
        // so one correction does not feed into the next.
        if (b - a + 1 >= 3 && differs)
            for (std::size_t m = a; m <= b; ++m)
                blocks[l[m].id][l[m].pos].offset = saturate_u32(std::uint64_t(l[m].offset) + l[m - 1].length);
        a = b + 1;
    }
}

} // namespace

// Works on whole 16-bit units, so an odd last byte is ignored. Trimming comes last, on the UTF-8
// result.
std::string read_utf16_field(std::span<const std::uint8_t> field) {
    std::string out;
    auto put = [&](std::uint32_t cp) { tesk::append_utf8(out, cp); };
    const std::size_t units = field.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = field[2 * i] | (field[2 * i + 1] << 8);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const std::uint32_t lo = field[2 * i + 2] | (field[2 * i + 3] << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // extra increment steps over the low half, which would otherwise be read again as
                // unpaired.
                put(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    return std::string(trim_unicode_space(out));
}

std::optional<double> pds_header_time(std::span<const std::uint8_t> file) {
    if (file.size() < 40) return std::nullopt;
    // Bytes 28 and 29 hold the SYSTEMTIME day of the week, which the date makes redundant, so they
    // are skipped.
    const unsigned year = checked_le16(file, 24), month = checked_le16(file, 26), day = checked_le16(file, 30), hour = checked_le16(file, 32),
                   minute = checked_le16(file, 34), second = checked_le16(file, 36), ms = checked_le16(file, 38);
    if (year < 2000 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (std::uint64_t(ms) * 1000000 > kU32Max) return std::nullopt;
    // Values from 1000 to 1999 are accepted at second 59 and carry over in the sum below: 23:59:59
    // with 1500 ms becomes 00:00:00.5 of the next day.
    if (ms >= 1000 && (second != 59 || ms > 1999)) return std::nullopt;  // only as a leap second
    const std::int64_t days = days_from_civil(year, month, day);
    // Summed in whole microseconds, so rounding can occur only in the final conversion to seconds.
    const std::int64_t us = (days * 86400 + hour * 3600 + minute * 60 + second) * 1000000 + std::int64_t(ms) * 1000;
    return double(us) / 1e6;
}

Result<Dataset> read_pds_file(const std::string& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes.error();
    return read_pds_bytes(*bytes, path);
}

Result<Dataset> read_pds_bytes(std::span<const std::uint8_t> file, const std::string& source) {
    const std::size_t size = file.size();
    if (size < 4 || checked_le32(file, 0) != 1)
        return fail("Fichier PDS non reconnu (magic ≠ 1).", "Unrecognised PDS file (magic ≠ 1).");
    const auto names_table = find_table(file, 1, 3);
    if (!names_table) return fail("Table des noms (1/3) introuvable.", "Table des noms (1/3) introuvable.");
    const auto index_table = find_table(file, 1, 1);
    if (!index_table)
        return fail("Index maître des données (1/1) introuvable.", "Master data index (1/1) not found.");

    // Only the records that start inside the file are held; the ones the
    // table declares past its end read as empty records without costing
    // memory (a tiny file may declare millions).
    const std::uint64_t name_count = names_table->count;
    std::vector<NameRecord> names;
    for (std::uint64_t i = 0; i < name_count; ++i) {
        const std::uint64_t rec = names_table->offset + kNameRecord * i;
        if (rec >= size) break;
        NameRecord r;
        // Each field is checked against the file's end on its own, so a record cut by the end
        // keeps the fields that fit.
        if (rec + 168 <= size) r.name = read_utf16_field(file.subspan(rec + 8, 160));
        if (rec + 296 <= size) r.second = read_utf16_field(file.subspan(rec + 176, 120));
        if (rec + 208 < size) r.type = type_from_code(file[rec + 208]);
        names.push_back(std::move(r));
    }
    const NameRecord kEmptyRecord;
    // Tells two cases apart: an id beyond the declared count has no record (null) and gets a
    // made-up name, while a declared id whose record lies past the end gets the empty record. The
    // loop above stops at the first record outside the file, so an id indexes names directly.
    auto name_record = [&](std::uint32_t id) -> const NameRecord* {
        if (id >= name_count) return nullptr;
        return id < names.size() ? &names[id] : &kEmptyRecord;
    };
    std::unordered_set<std::string> name_set;
    name_set.reserve(names.size() + 1);
    for (const NameRecord& r : names) name_set.insert(r.name);
    if (names.size() < name_count) name_set.insert(std::string());

    const PdsConversionMap conversions = read_pds_conversions(file);

    std::unordered_map<std::uint32_t, std::vector<Block>> blocks;
    // Ids in order of first appearance in the index. The hash map has no stable order, so this
    // list decides the order of the dataset's channels.
    std::vector<std::uint32_t> order;
    std::vector<Block> all;
    std::uint64_t t0 = std::numeric_limits<std::uint64_t>::max();
    // Counts the index records reached, including those skipped as unusable, so a shortfall
    // against the declared count means the file ended early.
    std::uint64_t index_read = 0;
    for (std::uint64_t i = 0; i < index_table->count; ++i, ++index_read) {
        const std::uint64_t rec = index_table->offset + 8 + kIndexRecord * i;
        // Reading stops once a record's start time does not fit. A record cut before the end of
        // its period or count reads that field as 0 and is dropped just below.
        if (rec + 16 > size) break;
        Block b{checked_le64(file, rec + 8), checked_le32(file, rec + 16), checked_le32(file, rec + 20), checked_le32(file, rec + 48), i};
        // Dropping empty blocks here also keeps count - 1 in the duration from wrapping around.
        if (b.period == 0 || b.count == 0) continue;
        const std::uint32_t id = checked_le32(file, rec + 60);
        // The common zero of all channels. Blocks discarded later still count, so the first sample
        // kept may lie after 0.
        t0 = std::min(t0, b.start);
        auto [it, added] = blocks.try_emplace(id);
        if (added) order.push_back(id);
        it->second.push_back(b);
        all.push_back(b);
    }
    if (all.empty()) return fail("Aucun canal loggé exploitable dans le PDS.", "No usable logged channel in the PDS.");

    auto conversion_for = [&](const std::string& name) -> const PdsConversion* {
        auto it = conversions.find(name);
        return it == conversions.end() ? nullptr : &it->second;
    };
    // Bytes per sample for each id: the type in the name record first, then the conversion's, then
    // UInt16. For ids with a name record the decoding loop below uses the same order; change both
    // together, or repaired offsets and decoded samples would disagree.
    std::unordered_map<std::uint32_t, std::size_t> elem_size;
    for (std::uint32_t id : order) {
        const NameRecord* r = name_record(id);
        PdsDataType type = PdsDataType::UInt16;
        if (r && r->type) type = *r->type;
        else if (const PdsConversion* c = conversion_for(r ? r->name : std::string())) type = c->type;
        elem_size[id] = pds_type_size(type);
    }
    repair_lagged_offsets(blocks, elem_size);

    // The floor keeps the span from being zero when there is one lone sample. A block starting 2 s
    // after t0 with period 100000 (0.01 s) and 101 samples ends at 2 + 0.01 * 100 = 3 s.
    double duration = 1e-6;
    for (const Block& b : all)
        duration = std::max(duration, (double(b.start - t0) + double(b.period) * double(b.count - 1)) * 1e-7);

    Dataset ds;
    std::unordered_map<std::string, std::size_t> uses;
    std::size_t past_end = 0;
    for (std::uint32_t id : order) {
        std::vector<Block> list = blocks[id];
        std::uint32_t p = kU32Max;
        for (const Block& b : list) p = std::min(p, b.period);
        // Only blocks at the channel's shortest period are kept, so its samples come at a single
        // rate; slower blocks are dropped and not merged.
        std::erase_if(list, [p](const Block& b) { return b.period != p; });
        // For equal starts the longer block goes first. A shorter duplicate then adds nothing,
        // because its times are not later than the last one taken, but it still serves if the
        // longer one lies past the end of the file.
        std::stable_sort(list.begin(), list.end(), [](const Block& a, const Block& b) {
            return a.start != b.start ? a.start < b.start : a.count > b.count;
        });

        const NameRecord* r = name_record(id);
        const std::string name = r ? r->name : fmt::format("chan_{}", id);
        double gain = 1.0, offset = 0.0;
        PdsDataType type = PdsDataType::UInt16;
        if (const PdsConversion* c = conversion_for(name)) {
            gain = c->gain;
            offset = c->offset;
            type = r && r->type ? *r->type : c->type;
        } else if (r && r->type) {
            type = *r->type;
        }
        // A gain that is a power of ten times π/180 converts to radians;
        // engineers read these channels in degrees.
        constexpr double kRad = std::numbers::pi / 180.0;
        // A gain of 0.000174533 gives g = 0.01, an exact power of ten, so the channel becomes
        // degrees with gain 0.01 and a raw 1234 reads 12.34. The offset is in radians too and must
        // be divided by the same factor.
        const double g = gain / kRad;
        // Zero and NaN have no usable logarithm and skip the test.
        if (g != 0 && !std::isnan(g)) {
            const double ratio = g / std::pow(10.0, std::round(std::log10(std::abs(g))));
            if (std::abs(ratio - 1.0) < 1e-6) {
                gain = g;
                offset /= kRad;
            }
        }

        const std::size_t esize = pds_type_size(type);
        // Reserve for the samples the file really holds, never for what a
        // damaged count claims.
        std::uint64_t present = 0;
        for (const Block& b : list)
            if (std::uint64_t(b.offset) + std::uint64_t(esize) * b.count <= size) present += b.count;
        std::vector<double> values, times;
        // Blocks may overlap in the file, so their total can exceed its size; a sample takes at
        // least one byte, hence the cap.
        values.reserve(std::size_t(std::min<std::uint64_t>(present, size)));
        times.reserve(values.capacity());
        for (const Block& b : list) {
            // A block that runs past the end is skipped whole, even if its first samples are
            // present.
            if (std::uint64_t(b.offset) + std::uint64_t(esize) * b.count > size) {
                ++past_end;
                continue;
            }
            const double base = double(b.start - t0) * 1e-7, step = double(b.period) * 1e-7;
            for (std::uint32_t l = 0; l < b.count; ++l) {
                const double t = base + double(l) * step;
                // Keeps the times strictly increasing. Where blocks overlap in time, the samples
                // already taken win and the later block contributes only what lies beyond them.
                if (!times.empty() && !(t > times.back())) continue;
                times.push_back(t);
                values.push_back(offset + gain * read_sample(file, b.offset + std::size_t(l) * esize, type));
            }
        }
        if (values.empty()) continue;

        std::string display = name;
        if (display.empty()) display = fmt::format("chan_{}", id);
        // "Raw Speed Rx" is shown as "Speed", but only if the name table also holds "Speed". The 7
        // is the length of the prefix and suffix together.
        if (display.size() >= 7 && display.rfind("Raw ", 0) == 0 && display.ends_with(" Rx")) {
            std::string inner = display.substr(4, display.size() - 7);
            if (name_set.count(inner)) display = std::move(inner);
        }
        if (r && !r->second.empty()) display = fmt::format("{} ({})", display, r->second);
        // The first channel keeps the plain name; later ones with the same name get their id
        // appended, as in "Speed #42".
        if (uses[display]++ > 0) display = fmt::format("{} #{}", display, id);

        Channel ch;
        ch.name = std::move(display);
        ch.values = std::move(values);
        ch.time = std::move(times);
        ds.channels.push_back(std::move(ch));
    }
    if (ds.channels.empty()) return fail("Aucun échantillon lisible dans le PDS.", "No readable sample in the PDS.");

    // A cut-off file still loads what it holds, but says so.
    if (index_read < index_table->count)
        ds.warnings.push_back(is_english()
                                  ? fmt::format("Truncated PDS file: {} of the {} index records read.", index_read,
                                                index_table->count)
                                  : fmt::format("Fichier PDS tronqué : {} enregistrements d'index lus sur {}.",
                                                index_read, index_table->count));
    if (past_end > 0)
        ds.warnings.push_back(is_english()
                                  ? fmt::format("Truncated PDS file: {} data block(s) past its end skipped.",
                                                past_end)
                                  : fmt::format("Fichier PDS tronqué : {} bloc(s) de données au-delà de la fin ignoré(s).",
                                                past_end));
    // Stays empty when the header date is invalid; the recording loads all the same.
    ds.utc_hint = pds_header_time(file);
    ds.source = source;
    // Two points that state the span only; the samples are placed by their channels' own times.
    ds.time = {0.0, duration};
    return ds;
}

} // namespace vorn
