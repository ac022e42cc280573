#include "core/import/logger_csv.h"
#include "base/sys_error.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/import/file_read.h"
#include "core/import/reader_blocks.h"
#include "platform/memory.h"
#include "base/numbers.h"
#include "base/threads.h"
#include "tesk-text/last_line.h"

namespace vorn {
namespace {

constexpr std::size_t kMinBlock = std::size_t(4) << 20;
constexpr std::size_t kPieceBytes = std::size_t(512) << 10;  // smallest share of a block worth a thread
constexpr std::int64_t kYear2000Us = 946'684'800'000'000;

inline bool is_eol(char c) { return c == '\n' || c == '\r'; }
inline bool is_delim(char c) { return c == ',' || c == '\n' || c == '\r'; }
inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

const char* field_end(const char* p, const char* end) {
    while (p < end && !is_delim(*p)) ++p;
    return p;
}

// One field of a record, the general way: a quoted field (doubled quotes
// stand for one; commas and line ends are data; text after the closing quote
// is kept as it is) lands in `scratch`, a plain one is viewed in place.
// Returns the position of the delimiter that ends it, or `end`.
const char* read_field(const char* p, const char* end, std::string& scratch, std::string_view& text, bool& utf8_ok,
                       bool& open_quote) {
    if (p < end && *p == '"') {
        scratch.clear();
        ++p;
        for (;;) {
            auto q = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
            if (!q) {  // a quote left open runs to the end of the file
                scratch.append(p, end);
                p = end;
                open_quote = true;
                break;
            }
            scratch.append(p, q);
            p = q + 1;
            if (p < end && *p == '"') {
                scratch.push_back('"');
                ++p;
                continue;
            }
            break;
        }
        const char* q = field_end(p, end);
        scratch.append(p, q);
        text = scratch;
        utf8_ok = valid_utf8(scratch);
        return q;
    }
    const char* q = field_end(p, end);
    text = std::string_view(p, std::size_t(q - p));
    utf8_ok = valid_utf8(p, q);
    return q;
}

// The end of the record starting at p (its terminator, or `end`), quotes honoured.
const char* skip_record(const char* p, const char* end) {
    for (;;) {
        if (p < end && *p == '"') {
            ++p;
            for (;;) {
                auto q = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
                if (!q) return end;
                p = q + 1;
                if (p < end && *p == '"') {
                    ++p;
                    continue;
                }
                break;
            }
        }
        p = field_end(p, end);
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        return p;
    }
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Folds the run of digits at q into m (m·10^n + value) and returns n. Eight
// bytes are looked at with one load, so a number's length costs no branch per
// digit: a byte is a digit when ('0' ^ byte) < 10, and the digits are summed
// with three multiplications (the way fast_float reads eight digits).
inline unsigned digit_run(const char*& q, const char* end, std::uint64_t& m) {
    unsigned count = 0;
    while (end - q >= 8) {
        std::uint64_t w;
        std::memcpy(&w, q, 8);
        const std::uint64_t x = w ^ 0x3030303030303030ull;
        const std::uint64_t non_digit =
            (((x & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | x) & 0x8080808080808080ull;
        const unsigned n = non_digit ? unsigned(__builtin_ctzll(non_digit)) >> 3 : 8;
        if (n == 0) return count;
        std::uint64_t d = x << (8 * (8 - n));  // the n digits, high bytes; zeros before them
        d = d * 10 + (d >> 8);
        d = (((d & 0x000000FF000000FFull) * 0x000F424000000064ull) +
             (((d >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >> 32;
        m = m * kPow10Int[n] + std::uint32_t(d);
        q += n;
        count += n;
        if (n < 8) return count;
    }
    while (q < end && unsigned(*q - '0') < 10) {
        m = m * 10 + unsigned(*q++ - '0');
        ++count;
    }
    return count;
}

// The cell a logger writes: [-]digits[.digits] and a delimiter right after.
// With at most 19 digits whose value fits in 53 bits, dividing by an exact
// power of ten (≤ 10^19) gives the correctly rounded double (Clinger's fast
// path), the very value fast_float returns, at a fraction of its cost.
inline bool plain_decimal(const char*& p, const char* end, double& v) {
    const char* q = p;
    const bool negative = q < end && *q == '-';
    q += negative;
    std::uint64_t m = 0;
    const unsigned whole = digit_run(q, end, m);
    unsigned frac = 0;
    if (q < end && *q == '.') {
        ++q;
        frac = digit_run(q, end, m);
    }
    const unsigned count = whole + frac;
    if (count == 0 || count > 19 || m > (std::uint64_t(1) << 53)) return false;
    if (q < end && !is_delim(*q)) return false;
    const double d = double(m) / kPow10[frac];
    v = negative ? -d : d;
    p = q;
    return true;
}

// The usual cell: ASCII blanks around a number fast_float reads whole.
inline bool fast_value(const char*& p, const char* end, double& v) {
    if (plain_decimal(p, end, v)) return true;
    const char* q = p;
    while (q < end && is_space_or_tab(*q)) ++q;
    if (q == end) return false;
    auto r = fast_float::from_chars(q, end, v);
    if (r.ec != std::errc()) return false;
    q = r.ptr;
    while (q < end && is_space_or_tab(*q)) ++q;
    if (q != end && !is_delim(*q)) return false;
    p = q;
    return true;
}

// The logger's canonical stamp "YYYY-MM-DD HH:MM:SS[.f…]". Rows share their
// date, so the day number is kept from the previous row when the ten date
// bytes are the same; anything else takes the general reader.
struct StampReader {
    char date[10] = {};
    std::int64_t day_us = 0;
    bool has_date = false;

    static bool digits(const char* q, int n) {
        for (int i = 0; i < n; ++i)
            if (unsigned(q[i] - '0') >= 10) return false;
        return true;
    }
    static int two(const char* q) { return (q[0] - '0') * 10 + (q[1] - '0'); }

    bool canonical(const char*& p, const char* end, std::int64_t& stamp) {
        const char* q = p;
        if (end - q < 19 || q[4] != '-' || q[7] != '-' || q[10] != ' ' || q[13] != ':' || q[16] != ':' ||
            !digits(q, 4) || !digits(q + 5, 2) || !digits(q + 8, 2) || !digits(q + 11, 2) || !digits(q + 14, 2) ||
            !digits(q + 17, 2))
            return false;
        const int h = two(q + 11), mi = two(q + 14), sec = two(q + 17);
        if (h > 23 || mi > 59 || sec > 60) return false;
        if (!has_date || std::memcmp(date, q, 10) != 0) {
            const char* d = q;
            auto t = parse_logger_datetime_prefix(d, q + 10 + 9);  // validates the calendar date
            if (!t) return false;
            std::memcpy(date, q, 10);
            day_us = *t - (std::int64_t(h) * 3600 + mi * 60 + sec) * 1'000'000;
            has_date = true;
        }
        q += 19;
        std::int64_t micros = 0;
        if (q < end && *q == '.') {
            ++q;
            int n = 0;
            for (; q < end && unsigned(*q - '0') < 10; ++q, ++n)
                if (n < 6) micros = micros * 10 + (*q - '0');
            if (n == 0) return false;
            static constexpr int kScale[] = {1, 100000, 10000, 1000, 100, 10, 1};
            micros *= kScale[std::min(n, 6)];
        }
        if (q < end && !is_delim(*q)) return false;
        stamp = day_us + (std::int64_t(h) * 3600 + mi * 60 + sec) * 1'000'000 + micros;
        p = q;
        return true;
    }

    bool read(const char*& p, const char* end, std::int64_t& stamp) {
        if (canonical(p, end, stamp)) return true;
        const char* q = p;
        while (q < end && is_space_or_tab(*q)) ++q;
        auto t = parse_logger_datetime_prefix(q, end);
        if (!t) return false;
        while (q < end && is_space_or_tab(*q)) ++q;
        if (q != end && !is_delim(*q)) return false;
        stamp = *t;
        p = q;
        return true;
    }
};

// The columns are large and written once, front to back: backed by huge pages
// where the system allows, and mapped in one call each rather than by one
// page fault per 4 KiB, which costs a lot on virtual machines.
void prefault(void* p, std::size_t bytes) {
    platform::advise_huge_pages(p, bytes);
    platform::prefault_for_write(p, bytes);
}

struct Columns {
    std::vector<std::int64_t> stamps;         // kNoStamp where the time cell is unreadable
    std::vector<std::vector<double>> values;  // one per channel
    // The number in each unreadable time cell, kept in case no cell of the
    // column is a date-time and the column is a channel after all. Filled
    // only from the first such row on; rows past its end are NaN.
    std::vector<double> first;

    void keep_first(double v) {
        first.resize(stamps.size() - 1, kNaN);
        first.push_back(v);
    }

    // Room for `rows` plus `spare`; only the expected rows are mapped now, so
    // an estimate on the high side costs no memory that is never written.
    void reserve(std::size_t rows, std::size_t spare = 0) {
        stamps.reserve(rows + spare);
        prefault(stamps.data(), rows * sizeof(std::int64_t));
        for (auto& v : values) {
            v.reserve(rows + spare);
            prefault(v.data(), rows * sizeof(double));
        }
    }
};

// Writes a piece's rows straight into their final place in columns sized
// beforehand; a piece that turns out longer or shorter than counted is
// noticed, never written past.
template <class T>
struct SlotWriter {
    T* p = nullptr;
    T* end = nullptr;
    bool overflow = false;
    void push_back(T v) {
        if (p != end) *p++ = v;
        else overflow = true;
    }
    bool filled() const { return p == end && !overflow; }
};

struct ColumnsAt {
    SlotWriter<std::int64_t> stamps;
    std::vector<SlotWriter<double>> values;
    const std::int64_t* begin = nullptr;
    std::vector<double> first;  // as Columns::first, rows counted from this piece's first

    ColumnsAt(Columns& cols, std::size_t at, std::size_t rows) {
        begin = cols.stamps.data() + at;
        stamps = {cols.stamps.data() + at, cols.stamps.data() + at + rows};
        values.reserve(cols.values.size());
        for (auto& v : cols.values) values.push_back({v.data() + at, v.data() + at + rows});
    }
    void keep_first(double v) {
        if (stamps.overflow) return;  // the piece is parsed again the other way
        first.resize(std::size_t(stamps.p - begin) - 1, kNaN);
        first.push_back(v);
    }
    bool filled() const {
        return stamps.filled() && std::all_of(values.begin(), values.end(), [](const auto& w) { return w.filled(); });
    }
};


// Records in [p, end) of a text without quotes: runs of bytes between line
// ends, as parse_piece reads them.
std::size_t count_records(const char* p, const char* end) {
    std::size_t n = 0;
    bool in_record = false;
    for (; p < end; ++p) {
        const bool eol = is_eol(*p);
        n += !eol && !in_record;
        in_record = !eol;
    }
    return n;
}

// The block buffer: left uninitialised, since every byte is read into it
// before it is looked at (zeroing it first would only touch its pages twice).
class ReadBuffer {
public:
    explicit ReadBuffer(std::size_t n) : data_(std::make_unique_for_overwrite<char[]>(n)), size_(n) {}
    char* data() { return data_.get(); }
    char operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }
    void resize(std::size_t n, std::size_t keep) {
        auto grown = std::make_unique_for_overwrite<char[]>(n);
        std::memcpy(grown.get(), data_.get(), keep);
        data_ = std::move(grown);
        size_ = n;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_;
};

// A record whose field count is not the header's, or that is not UTF-8
// text: its row, and the count (kNotText).
struct OddRecord {
    std::size_t row;
    std::size_t fields;
};
constexpr std::size_t kNotText = std::size_t(-1);

struct PieceResult {
    std::size_t records = 0;
    std::size_t last_fields = 0;     // fields of the last record
    bool last_open_quote = false;
    std::vector<OddRecord> odd;      // rows counted from the piece's first
};

// Parses the whole records of [p, end) onto the columns (appended, or written
// into their slots).
template <class Out>
PieceResult parse_piece(const char* p, const char* end, Out& out) {
    const std::size_t nch = out.values.size();
    std::string scratch;
    std::string_view text;
    bool ok = true;
    PieceResult res;
    StampReader stamps;
    while (p < end) {
        if (is_eol(*p)) {  // line ends, and blank lines
            ++p;
            continue;
        }
        bool open_quote = false, text_ok = true;
        std::int64_t stamp = kNoStamp;
        if (!stamps.read(p, end, stamp)) {
            p = read_field(p, end, scratch, text, ok, open_quote);
            text_ok &= ok;
            if (auto t = parse_logger_datetime(trim_unicode_space(text))) stamp = *t;
        }
        out.stamps.push_back(stamp);
        if (stamp == kNoStamp) out.keep_first(parse_decimal_cell(trim_unicode_space(text)).value_or(kNaN));
        std::size_t fields = 1, k = 0;
        for (; k < nch && p < end && *p == ','; ++k) {
            ++p;
            ++fields;
            double v;
            if (!fast_value(p, end, v)) {
                p = read_field(p, end, scratch, text, ok, open_quote);
                text_ok &= ok;
                auto d = parse_decimal_cell(trim_unicode_space(text));
                v = d ? *d : kNaN;
            }
            out.values[k].push_back(v);
        }
        for (; p < end && *p == ','; ++fields) {  // fields past the last channel: checked, then ignored
            p = read_field(p + 1, end, scratch, text, ok, open_quote);
            text_ok &= ok;
        }
        for (; k < nch; ++k) out.values[k].push_back(kNaN);
        // A record that is not UTF-8 text holds a damaged byte (a bit
        // flipped, a byte added): it is left out, the rest of the file read.
        if (!text_ok) res.odd.push_back({res.records, kNotText});
        else if (fields != nch + 1) res.odd.push_back({res.records, fields});
        ++res.records;
        res.last_fields = fields;
        res.last_open_quote = open_quote;
    }
    return res;
}

// End of the last complete record in [first, last) (just past its
// terminator), or `first` when there is none.
const char* find_cut(const char* first, const char* last, bool quotes) {
    if (!quotes) {
        for (const char* p = last; p > first; --p)
            if (is_eol(p[-1])) return p;
        return first;
    }
    const char* cut = first;
    const char* p = first;
    while (p < last) {
        if (is_eol(*p)) {
            cut = ++p;
            continue;
        }
        p = skip_record(p, last);
        if (p == last) break;
        cut = ++p;
    }
    return cut;
}

// k + 1 record boundaries splitting [first, last) into k nearly equal pieces.
// A piece may start on a line-end byte; parse_piece skips it.
std::vector<const char*> split_points(const char* first, const char* last, unsigned k, bool quotes) {
    std::vector<const char*> cuts(k + 1, last);
    cuts[0] = first;
    const std::size_t bytes = std::size_t(last - first);
    auto target = [&](unsigned i) { return first + bytes / k * i; };
    if (!quotes) {
        for (unsigned i = 1; i < k; ++i) {
            const char* p = std::max(target(i), cuts[i - 1]);
            while (p < last && !is_eol(*p)) ++p;
            cuts[i] = p;
        }
        return cuts;
    }
    unsigned i = 1;
    const char* p = first;
    while (p < last && i < k) {
        if (!is_eol(*p)) p = skip_record(p, last);
        while (i < k && p >= target(i)) cuts[i++] = p;
        if (p < last) ++p;
    }
    return cuts;
}

// A piece's kept first-column numbers, put at row `at` of the whole.
void place_first(Columns& out, std::size_t at, const std::vector<double>& piece) {
    if (piece.empty()) return;
    if (out.first.size() < at + piece.size()) out.first.resize(at + piece.size(), kNaN);
    std::copy(piece.begin(), piece.end(), out.first.begin() + std::ptrdiff_t(at));
}

// Parses [first, last) on up to `threads` threads and appends in file order.
// Records of `piece` whose field count is not the header's, moved to `odd`
// with their rows counted from `base`.
void take_odd(PieceResult& piece, std::size_t base, std::vector<OddRecord>& odd) {
    for (const OddRecord& r : piece.odd) odd.push_back({base + r.row, r.fields});
    piece.odd.clear();
}

PieceResult parse_region(const char* first, const char* last, bool quotes, unsigned threads, Columns& out,
                         std::size_t row_bytes, std::vector<OddRecord>& odd) {
    const std::size_t bytes = std::size_t(last - first);
    const unsigned k = unsigned(std::min<std::size_t>(threads, bytes / kPieceBytes));
    if (k <= 1) {
        const std::size_t base = out.stamps.size();
        PieceResult r = parse_piece(first, last, out);
        take_odd(r, base, odd);
        return r;
    }

    const std::vector<const char*> cuts = split_points(first, last, k, quotes);
    std::vector<PieceResult> results(k);
    auto last_with_records = [&]() {
        PieceResult tail;
        for (const PieceResult& r : results)
            if (r.records) tail = r;
        return tail;
    };

    // Without quotes a record is a line, so each piece's rows can be counted
    // first and parsed straight into the columns: no copy of the block's
    // values is held beside them.
    if (!quotes) {
        std::vector<std::size_t> counts(k);
        on_threads(k, [&](unsigned i) { counts[i] = count_records(cuts[i], cuts[i + 1]); });
        const std::size_t base = out.stamps.size();
        std::vector<std::size_t> at(k + 1, base);
        for (unsigned i = 0; i < k; ++i) at[i + 1] = at[i] + counts[i];
        out.stamps.resize(at[k]);
        for (auto& v : out.values) v.resize(at[k]);
        std::vector<ColumnsAt> slots;
        slots.reserve(k);
        for (unsigned i = 0; i < k; ++i) slots.emplace_back(out, at[i], counts[i]);
        on_threads(k, [&](unsigned i) { results[i] = parse_piece(cuts[i], cuts[i + 1], slots[i]); });
        if (std::all_of(slots.begin(), slots.end(), [](const ColumnsAt& c) { return c.filled(); })) {
            for (unsigned i = 0; i < k; ++i) {
                place_first(out, at[i], slots[i].first);
                take_odd(results[i], at[i], odd);
            }
            return last_with_records();
        }
        // A count that does not match what was parsed: do it again the other way.
        out.stamps.resize(base);
        for (auto& v : out.values) v.resize(base);
    }

    std::vector<Columns> parts(k);
    on_threads(k, [&](unsigned i) {
        parts[i].values.resize(out.values.size());
        parts[i].reserve(std::size_t(cuts[i + 1] - cuts[i]) / std::max<std::size_t>(row_bytes, 8) + 64);
        results[i] = parse_piece(cuts[i], cuts[i + 1], parts[i]);
    });
    const PieceResult tail = last_with_records();
    for (unsigned i = 0; i < k; ++i) {
        const Columns& part = parts[i];
        take_odd(results[i], out.stamps.size(), odd);
        place_first(out, out.stamps.size(), part.first);
        out.stamps.insert(out.stamps.end(), part.stamps.begin(), part.stamps.end());
    }
    // Channels are appended in parallel, each thread owning every k-th one.
    on_threads(k, [&](unsigned t) {
        for (std::size_t c = t; c < out.values.size(); c += k)
            for (const Columns& part : parts)
                out.values[c].insert(out.values[c].end(), part.values[c].begin(), part.values[c].end());
    });
    return tail;
}

// Rows before a last line without its line end that judge whether it was
// cut short: those in the last 64 KiB before it.
constexpr std::size_t kJudgeBytes = std::size_t(64) << 10;

// Start of the whole lines among the last `bytes` bytes of [first, last).
// Only a quoted cell holding a line end can make it start inside a record,
// which only blurs the comparison of the column's earlier values.
const char* recent_lines(const char* first, const char* last, std::size_t bytes) {
    if (std::size_t(last - first) <= bytes) return first;
    const char* p = last - bytes;
    while (p < last && !is_eol(p[-1])) ++p;
    return p;
}

// Calls f(fields, last field) for each record of [p, end), the field
// trimmed (a view valid until the next call).
template <class F>
void each_record_end(const char* p, const char* end, F f) {
    std::string scratch;
    std::string_view text;
    bool ok = true, open_quote = false;
    while (p < end) {
        if (is_eol(*p)) {
            ++p;
            continue;
        }
        std::size_t fields = 0;
        for (;;) {
            p = read_field(p, end, scratch, text, ok, open_quote);
            ++fields;
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            break;
        }
        f(fields, trim_unicode_space(text));
    }
}

// Whether the last record, which the file ends inside of, was cut short: a
// quote left open, fewer fields than the header, or a last value shorter
// than its column's in the rows before it, or out of line with them where
// the characters it lost would put it in line (`earlier`, whole records of
// an earlier block, then those of [region, end), the block holding the last
// record). A record cut just after a comma holds an empty last value: cut,
// unless that column holds empty values in other rows too. A record that is
// whole is a row like any other: a writer or an editor may leave out the
// last line end.
bool last_record_cut(std::string_view earlier, const char* region, const char* end, bool quotes,
                     const PieceResult& tail, std::size_t header_fields) {
    if (tail.last_open_quote || tail.last_fields < header_fields) return true;
    tesk::text::ColumnShapes column;
    const auto add = [&](std::size_t fields, std::string_view value) {
        if (fields == tail.last_fields)
            column.add(tesk::text::value_shape(value), parse_decimal_cell(value).value_or(kNaN));
    };
    // Without quotes a record is a line, so the walk may start at any line
    // near the end; with them it starts at the block's first record.
    const char* from = quotes ? region : recent_lines(region, end, kJudgeBytes);
    if (std::size_t(end - region) < kJudgeBytes) each_record_end(earlier.data(), earlier.data() + earlier.size(), add);
    // The record before is added once the next one is seen, so that the last
    // one stays out; its text is kept, as the walk's view does not last.
    std::string last;
    std::size_t last_fields = 0;
    bool any = false;
    each_record_end(from, end, [&](std::size_t fields, std::string_view value) {
        if (any) add(last_fields, last);
        last.assign(value);
        last_fields = fields;
        any = true;
    });
    // Only the rows before show how a column is written: without them, a
    // record may be cut anywhere.
    if (!any) return true;
    return !column.known() || column.cut_short(tesk::text::value_shape(last), last);
}

// A block lost inside a line joins the head of one record to the tail of
// another, and every cell after the join lands in another column. When more
// than half the records carry the header's field count, the records carrying
// another are left out and counted in a notice. A file whose records
// commonly carry another count (a writer that drops trailing empty cells) or
// disagree without a majority stays as read. Records that are not UTF-8 text
// are left out and counted in a notice of their own, whatever the others.
std::vector<std::string> drop_damaged_records(Columns& cols, const std::vector<OddRecord>& odd,
                                              std::size_t header_fields) {
    const std::size_t rows = cols.stamps.size();
    const auto not_text = std::size_t(
        std::count_if(odd.begin(), odd.end(), [](const OddRecord& r) { return r.fields == kNotText; }));
    const std::size_t counts = odd.size() - not_text, texts = rows - not_text;
    const bool drop_counts = counts > 0 && 2 * (texts - counts) > texts;
    if (not_text == 0 && !drop_counts) return {};
    std::vector<char> keep(rows, 1);
    for (const OddRecord& r : odd)
        if (r.fields == kNotText || drop_counts) keep[r.row] = 0;
    const auto compact = [&](auto& v) {
        std::size_t w = 0;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (keep[i]) v[w++] = v[i];
        v.resize(w);
    };
    compact(cols.stamps);
    for (auto& v : cols.values) compact(v);
    compact(cols.first);  // filled only up to the last row that needed it
    std::vector<std::string> notices;
    if (drop_counts) notices.push_back(damaged_lines_notice(counts, header_fields));
    if (not_text)
        notices.push_back(fmt::format(
            fmt::runtime(tr("Import partiel : {} ligne(s) abîmée(s) ignorée(s) (texte qui n'est pas de l'UTF-8).",
                            "Partial import: {} damaged line(s) left out (text that is not UTF-8).")),
            not_text));
    return notices;
}

Msg header_error(const std::string& detail_fr, const std::string& detail_en) {
    return fail(fmt::format("En-tête illisible : {}", detail_fr), fmt::format("Unreadable header: {}", detail_en));
}

Msg row_error(const std::string& detail_fr, const std::string& detail_en) {
    return fail(fmt::format("Ligne illisible : {}", detail_fr), fmt::format("Unreadable row: {}", detail_en));
}

} // namespace

Result<Dataset> read_csv_log(const std::string& path, const CsvReadOptions& options) {
    auto file = InputFile::open(path);
    if (!file) return file.error();
    const std::uint64_t file_size = file->size_hint();

    unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, 64u);

    // The buffer always starts on a record boundary; [pos, len) is unparsed.
    // A small file gets a buffer of its size; a file that grows meanwhile, or
    // a record longer than the buffer, makes it grow.
    const std::size_t block = std::max(kMinBlock, std::size_t(threads) * kPieceBytes);
    ReadBuffer buf(std::size_t(std::clamp<std::uint64_t>(file_size + 1, 4096, block)));
    std::size_t pos = 0, len = 0;
    std::uint64_t buf_offset = 0;  // file offset of buf[0]
    bool eof = false;
    int read_errno = 0;
    auto fill = [&]() {
        if (eof || len == buf.size()) return true;
        const std::size_t want = buf.size() - len;
        const std::size_t got = file->read(buf.data() + len, want, read_errno);
        len += got;
        eof = got < want;
        return read_errno == 0;
    };
    auto compact = [&] {
        if (pos) {
            std::memmove(buf.data(), buf.data() + pos, len - pos);
            buf_offset += pos;
            len -= pos;
            pos = 0;
        }
        if (len == buf.size()) buf.resize(buf.size() * 2, len);  // one record longer than the buffer
        else if (buf.size() < block) buf.resize(block, len);     // more than the file's size said
    };

    // Header.
    if (!fill()) return header_error(sys_error(read_errno).fr, sys_error(read_errno).en);
    if (len >= 3 && std::memcmp(buf.data(), "\xEF\xBB\xBF", 3) == 0) pos = 3;
    std::vector<std::string> header;
    for (;;) {
        while (pos < len && is_eol(buf[pos])) ++pos;
        const char* first = buf.data() + pos;
        const char* last = buf.data() + len;
        const char* stop = pos < len ? skip_record(first, last) : last;
        if (stop == last && !eof) {
            compact();
            if (!fill()) return header_error(sys_error(read_errno).fr, sys_error(read_errno).en);
            continue;
        }
        if (pos == len) break;  // nothing but blank lines
        std::string scratch;
        std::string_view text;
        bool ok = true, open_quote = false;
        for (const char* p = first;;) {
            p = read_field(p, stop, scratch, text, ok, open_quote);
            if (!ok) return header_error("UTF-8 invalide", "invalid UTF-8");
            header.emplace_back(text);
            if (p < stop && *p == ',') {
                ++p;
                continue;
            }
            break;
        }
        pos = std::size_t(stop - buf.data());
        break;
    }
    if (header.size() < 2)
        return fail("Le CSV doit contenir une colonne temps et au moins un canal.",
                    "The CSV needs a time column and at least one channel.");

    // Data records.
    Columns cols;
    cols.values.resize(header.size() - 1);
    std::vector<OddRecord> odd;
    std::size_t row_bytes = 0;  // average record length, from a sample
    PieceResult tail;
    std::string earlier;        // whole records of earlier blocks, their last 64 KiB at most
    std::size_t region_at = 0;  // where the last block parsed starts in the buffer
    bool region_quotes = false;
    for (;;) {
        const char* first = buf.data() + pos;
        const char* last = buf.data() + len;
        const bool quotes = std::memchr(first, '"', std::size_t(last - first)) != nullptr;
        const char* cut = eof ? last : find_cut(first, last, quotes);
        if (cut > first) {
            if (!row_bytes) {
                // Size the columns once for the whole file from the first 256 KiB.
                const char* sample_end = first + std::min<std::size_t>(std::size_t(cut - first), 256 << 10);
                const std::size_t lines = std::size_t(std::count(first, sample_end, '\n'));
                row_bytes = lines ? std::size_t(sample_end - first) / lines : std::size_t(cut - first) + 1;
                const std::uint64_t left = file_size > buf_offset + pos ? file_size - buf_offset - pos : 0;
                const std::size_t rows = std::size_t(left / std::max<std::size_t>(row_bytes, 1));
                cols.reserve(rows, rows * 3 / 100 + 64);
            }
            const PieceResult r = parse_region(first, cut, quotes, threads, cols, row_bytes, odd);
            if (r.records) tail = r;
            region_at = pos;
            region_quotes = quotes;
            pos = std::size_t(cut - buf.data());
        }
        if (eof) break;
        if (cut > first) {
            // The buffer moves on: its last rows stay at hand to judge a last
            // line that the next block may end inside of.
            const char* keep = recent_lines(first, cut, kJudgeBytes);
            if (keep > first) earlier.clear();
            earlier.append(keep, cut);
            if (earlier.size() > 2 * kJudgeBytes)
                earlier.erase(0, std::size_t(recent_lines(earlier.data(), earlier.data() + earlier.size(), kJudgeBytes) -
                                             earlier.data()));
        }
        compact();
        if (!fill()) return row_error(sys_error(read_errno).fr, sys_error(read_errno).en);
    }
    // A last record that the file ends inside of (no line end, or a quote
    // left open) may be cut short: its cut cell would read as a wrong number
    // ("25" of "250"), so such a record is left out, and said so. A whole one
    // is kept.
    std::optional<std::string> cut_notice;
    if (!cols.stamps.empty() && len > 0 && (tail.last_open_quote || !is_eol(buf[len - 1])) &&
        last_record_cut(earlier, buf.data() + region_at, buf.data() + len, region_quotes, tail, header.size())) {
        // Cut just after its last comma, the record has every value before
        // that comma whole and its last one already reads as none: only that
        // value is lost, so the row stays.
        if (!tail.last_open_quote && tail.last_fields == header.size() && buf[len - 1] == ',') {
            cut_notice = cut_last_value_notice(header.back());
        } else {
            cut_notice = cut_last_line_notice(tail.last_fields, header.size());
            cols.stamps.pop_back();
            for (auto& v : cols.values) v.pop_back();
            if (cols.first.size() > cols.stamps.size()) cols.first.resize(cols.stamps.size());
            if (!odd.empty() && odd.back().row == cols.stamps.size()) odd.pop_back();
        }
    }
    std::vector<std::string> damaged_notices = drop_damaged_records(cols, odd, header.size());
    const std::size_t rows = cols.stamps.size();
    if (rows == 0) {
        if (cut_notice)
            return fail(fmt::format("Aucune donnée exploitable dans le fichier : sa seule ligne de données est coupée "
                                    "({} valeur(s) sur {}).",
                                    tail.last_fields, header.size()),
                        fmt::format("No usable data in the file: its only data line is cut short ({} of {} values).",
                                    tail.last_fields, header.size()));
        return fail("Aucune donnée exploitable dans le fichier.", "No usable data in the file.");
    }

    Dataset ds;
    ds.source = path;
    if (cut_notice) ds.warnings.push_back(std::move(*cut_notice));
    for (std::string& n : damaged_notices) ds.warnings.push_back(std::move(n));

    // Time axis. The clock repair closes jumps of more than 30 days; then every
    // row whose stamp is unreadable, or breaks the order, gets a time between
    // its neighbours', so the axis never decreases.
    std::vector<std::int64_t>& stamps = cols.stamps;
    const bool has_clock = std::any_of(stamps.begin(), stamps.end(), [](std::int64_t s) { return s != kNoStamp; });
    repair_clock_jumps(stamps);
    const std::size_t repaired = fill_unordered_stamps(stamps, typical_clock_step(stamps));
    ds.time.resize(rows);
    if (has_clock) {
        const std::int64_t t0 = stamps[0];
        for (std::size_t i = 0; i < rows; ++i) ds.time[i] = double(__int128(stamps[i]) - t0) / 1e6;
        if (t0 > kYear2000Us) ds.start_utc = double(t0) / 1e6;
    } else {
        // No date-time at all: the rows are numbered, and the user is told
        // that a second on the axis is one row.
        for (std::size_t i = 0; i < rows; ++i) ds.time[i] = double(i);
        ds.warnings.push_back(tr("Pas de date-heure dans la première colonne : le temps est le numéro de ligne "
                                 "(1 ligne = 1 s).",
                                 "No date-time in the first column: time is the row number (1 row = 1 s)."));
    }
    if (repaired)
        ds.warnings.push_back(fmt::format(
            fmt::runtime(tr("{} ligne(s) à l'horodatage illisible ou en recul : heure interpolée entre les lignes "
                            "voisines.",
                            "{} row(s) with an unreadable or backward time stamp: time interpolated between the "
                            "neighbouring rows.")),
            repaired));

    // Without a clock the first column is no time column: it stays, as the
    // channel it then is (numbers where its cells hold them).
    const std::size_t skip = has_clock ? 1 : 0;
    ds.channels = new_csv_channels_from_names(std::vector<std::string>(header.begin() + std::ptrdiff_t(skip), header.end()));
    if (!has_clock) {
        cols.first.resize(rows, kNaN);
        ds.channels[0].values = std::move(cols.first);
    }
    for (std::size_t c = 0; c < cols.values.size(); ++c) ds.channels[c + 1 - skip].values = std::move(cols.values[c]);
    return ds;
}

} // namespace vorn
