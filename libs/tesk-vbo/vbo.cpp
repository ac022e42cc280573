#include "tesk-vbo/vbo.h"
#include "tesk-text/last_line.h"

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace tesk::vbo {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Length of the UTF-8 sequence at s[i] when it is well formed, else 0.
std::size_t utf8_len(std::string_view s, std::size_t i, char32_t* cp = nullptr) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        if (cp) *cp = c;
        return 1;
    }
    std::size_t n = 0;
    char32_t v = 0, min = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, v = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, v = c & 0x07, min = 0x10000;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    if (cp) *cp = v;
    return n;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::size_t wide_space_at(std::string_view s, std::size_t i) {
    char32_t cp = 0;
    const std::size_t n = utf8_len(s, i, &cp);
    return n && is_unicode_space(cp) ? n : 0;
}

// Width of the white-space character at s[i], 0 when there is none. Data
// rows are ASCII: their bytes are told apart here, without decoding.
inline std::size_t space_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return wide_space_at(s, i);
}

std::string_view trim(std::string_view s) {
    std::size_t a = 0;
    while (a < s.size()) {
        const std::size_t n = space_at(s, a);
        if (!n) break;
        a += n;
    }
    std::size_t e = s.size();
    while (e > a) {
        // Step back to the start of the last character, then test it.
        std::size_t k = e - 1;
        while (k > a && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && e - k < 4) --k;
        const std::size_t n = space_at(s, k);
        if (!n || k + n != e) break;
        e = k;
    }
    return s.substr(a, e - a);
}

template <class F>
void for_each_word(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size()) {
            const std::size_t n = space_at(s, i);
            if (!n) break;
            i += n;
        }
        const std::size_t start = i;
        while (i < s.size() && !space_at(s, i)) ++i;
        if (i > start) f(s.substr(start, i - start));
    }
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    for_each_word(s, [&](std::string_view w) { out.push_back(w); });
    return out;
}

// A word without white space at either end as a number.
std::optional<double> word_number(std::string_view t) {
    if (!t.empty() && t[0] == '+') {
        t.remove_prefix(1);
        if (!t.empty() && (t[0] == '-' || t[0] == '+')) return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    double v = 0;
    const auto r = fast_float::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_number(std::string_view t) { return word_number(trim(t)); }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool is_section_header(std::string_view t) { return t.size() >= 2 && t.front() == '[' && t.back() == ']'; }

using Sections = std::unordered_map<std::string, std::vector<std::string_view>>;

const std::vector<std::string_view>* section(const Sections& s, const char* name) {
    const auto it = s.find(name);
    return it == s.end() ? nullptr : &it->second;
}

std::optional<std::size_t> column(const std::vector<VboChannel>& cols, std::string_view lowered) {
    for (std::size_t k = 0; k < cols.size(); ++k)
        if (ascii_lower(cols[k].name) == lowered) return k;
    return std::nullopt;
}

constexpr double kDay = 86400;
// A day change steps from the last hour of one day into the first hour of the next.
constexpr double kMidnightReach = 3600;

// Seconds since midnight of a HHMMSS.ss time, NaN when its fields are no
// time of day (a digit lost turns 195335.36 into 1 h 93 min).
double time_of_day(double v) {
    if (!(v >= 0 && v < 240000)) return kNaN;
    const double h = std::floor(v / 10000);
    const double m = std::floor((v - 10000 * h) / 100);
    const double s = v - 10000 * h - 100 * m;
    if (m >= 60 || s >= 61) return kNaN;  // 60.x is a leap second
    return h * 3600 + m * 60 + s;
}

// The clock of time of day `s` on the row after one at clock `prev` (whose
// day starts at `day`): the same day when it does not step back, the next
// day when it steps from the end of a day to the start of the next, nothing
// for any other step back.
std::optional<double> follow(double prev, double day, double s) {
    const double c = s + day;
    if (!std::isfinite(prev) || c >= prev) return c;
    if (prev - day >= kDay - kMidnightReach && s < kMidnightReach) return c + kDay;
    return std::nullopt;
}

// Clock of every row from its time column. A row whose time is no time of
// day, steps back other than through midnight, or steps out of the sequence
// that the rows on both sides of it keep is damaged: marked in `bad`, with
// no clock. A row without a number keeps its place with no clock, unless
// no row before it has a time.
void clock_from_times(const std::vector<double>& raw, std::vector<double>& clock, std::vector<char>& bad) {
    const std::size_t n = raw.size();
    std::vector<double> tod(n);
    for (std::size_t i = 0; i < n; ++i) {
        tod[i] = std::isfinite(raw[i]) ? time_of_day(raw[i]) : kNaN;
        if (std::isfinite(raw[i]) && std::isnan(tod[i])) bad[i] = 1;
    }
    // The first row with a time at or after i.
    const auto from = [&](std::size_t i) {
        while (i < n && !std::isfinite(tod[i])) ++i;
        return i;
    };
    // The log's clock starts at its first time: rows before it that hold
    // no time are damaged, not a start with no clock.
    if (from(0) < n)
        for (std::size_t i = 0; i < from(0); ++i) bad[i] = 1;
    // The usual step between rows: a jump at either end of the log, where
    // only one neighbour can vouch for a row, is judged against it.
    std::vector<double> steps;
    steps.reserve(n);
    for (std::size_t i = from(0), j; i < n; i = j) {
        j = from(i + 1);
        if (j < n && tod[j] > tod[i]) steps.push_back(tod[j] - tod[i]);
    }
    double usual = 0;
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
        usual = steps[steps.size() / 2];
    }
    const double end_jump = std::max(1.0, 25 * usual);

    // A receiver without a fix yet writes one time (often 000000.000) on
    // every row until it has one: a run of rows standing at one time, far
    // before rows that follow each other closely, is no part of the drive,
    // however long it is. A single such row is judged below.
    std::size_t start = from(0);
    {
        std::size_t j = from(start + 1), run = 1;
        for (; j < n && tod[j] == tod[start]; j = from(j + 1)) ++run;
        const std::size_t k = j < n ? from(j + 1) : n;
        if (run >= 2 && k < n && tod[j] - tod[start] > end_jump && tod[k] >= tod[j] && tod[k] - tod[j] <= end_jump) {
            std::fill(bad.begin() + std::ptrdiff_t(start), bad.begin() + std::ptrdiff_t(j), char(1));
            start = j;
        }
    }

    double prev = kNaN, day = 0;
    for (std::size_t i = start; i < n; i = from(i + 1)) {
        const auto c = follow(prev, day, tod[i]);
        if (!c) {
            bad[i] = 1;
            continue;
        }
        const double cday = *c - tod[i];
        const std::size_t j = from(i + 1);
        const auto cj = j < n ? follow(*c, cday, tod[j]) : std::nullopt;
        bool out_of_place = false;
        if (j < n && !cj) {
            // The next row steps back from this one. This row jumped ahead
            // when the next still moves on from the rows before it and the
            // row after the next does not pass this one either; otherwise
            // the next row is the one out of place (a tie keeps this row: the
            // next one then repeats a time).
            const std::size_t k = from(j + 1);
            const auto ck = k < n ? follow(*c, cday, tod[k]) : std::nullopt;
            const bool k_passes = ck && *ck > *c;
            if (std::isfinite(prev)) {
                const auto back = follow(prev, day, tod[j]);
                out_of_place = back && *back > prev && !k_passes;
            } else {
                out_of_place = k < n && !k_passes && follow(tod[j] + day, day, tod[k]);
            }
        } else if (!std::isfinite(prev) && cj && *cj - *c > end_jump) {
            // A first row far before rows that follow each other closely.
            const std::size_t k = from(j + 1);
            const auto ck = k < n ? follow(*cj, *cj - tod[j], tod[k]) : std::nullopt;
            out_of_place = ck && *ck - *cj <= end_jump;
        } else if (j == n && std::isfinite(prev)) {
            out_of_place = *c - prev > end_jump;  // a last row far after the rest
        }
        if (out_of_place) {
            bad[i] = 1;
            continue;
        }
        clock[i] = *c;
        prev = *c;
        day = cday;
    }
}

std::uint32_t to_index(double v) {
    if (!std::isfinite(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// When more than half the rows fill every column, a row with another token
// count is damaged (1 in `bad`). A log whose rows commonly carry another
// count (a writer that drops trailing columns, or adds one) or disagree
// without a majority stays as read.
void mark_short_rows(std::size_t ncol, const std::vector<std::uint32_t>& counts, std::vector<char>& bad) {
    const auto whole = std::size_t(std::count(counts.begin(), counts.end(), ncol));
    if (2 * whole <= counts.size() || whole == counts.size()) return;
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] != ncol) bad[i] = 1;
}

// One cell as written, for telling damage from data.
struct CellShape {
    std::uint8_t width = 0;  // without its sign; 0 for a cell that holds no number
    std::uint8_t tail = 0;   // characters after the decimal point (exponent included)
};

// How the cells of the data were written, noted as they are read.
struct CellShapes {
    std::size_t ncol = 0;
    std::vector<CellShape> cells;           // row by row
    std::vector<std::uint32_t> padded;      // per column, cells with leading zeros ("012", "+00331.70")
    std::vector<std::uint32_t> zero_ended;  // per column, cells whose decimals end in 0 ("58.400")
    // Widths and decimals (of cells holding a number) over the rows that fill
    // every column, bin by bin: [bin * ncol + column]. One row's cells have
    // widths close to each other's, so its counts share a few cache lines;
    // the bins stop at the widest cell counted.
    std::vector<std::uint32_t> widths, tails;

    explicit CellShapes(std::size_t columns, std::size_t rows)
        : ncol(columns), cells(rows * columns), padded(columns, 0), zero_ended(columns, 0) {}

    CellShape* row(std::size_t i) { return cells.data() + i * ncol; }
    const CellShape* row(std::size_t i) const { return cells.data() + i * ncol; }

    // The number in `tok` (a word: no white space at either end), or nothing;
    // a number's shape is noted in `cell`, column `k`.
    std::optional<double> read(std::size_t k, std::string_view tok, CellShape& cell) {
        const auto v = word_number(tok);
        if (!v) return v;
        const std::size_t signed_ = tok[0] == '+' || tok[0] == '-';
        std::size_t d = signed_;
        while (d < tok.size() && tok[d] >= '0' && tok[d] <= '9') ++d;
        padded[k] += d - signed_ >= 2 && tok[signed_] == '0';
        std::size_t t = 0;
        if (d < tok.size() && tok[d] == '.') {
            t = tok.size() - d - 1;
            std::size_t e = d + 1;
            while (e < tok.size() && tok[e] >= '0' && tok[e] <= '9') ++e;
            zero_ended[k] += e > d + 1 && tok[e - 1] == '0';
        }
        cell.width = std::uint8_t(std::min<std::size_t>(tok.size() - signed_, 255));
        cell.tail = std::uint8_t(std::min<std::size_t>(t, 255));
        return v;
    }
    // Counts (or, with -1, takes back) the cells of row `i`, one that fills every column.
    void count_row(std::size_t i, int step = 1) {
        const CellShape* r = row(i);
        std::size_t top = 0;
        for (std::size_t k = 0; k < ncol; ++k) top = std::max<std::size_t>(top, std::max(r[k].width, r[k].tail));
        if ((top + 1) * ncol > widths.size()) {
            widths.resize((top + 1) * ncol, 0);
            tails.resize((top + 1) * ncol, 0);
        }
        const auto s = std::uint32_t(step);
        for (std::size_t k = 0; k < ncol; ++k) {
            widths[r[k].width * ncol + k] += s;
            tails[r[k].tail * ncol + k] += r[k].width != 0 ? s : 0;
        }
    }
    void drop_last_row() { cells.resize(cells.size() - ncol); }
};

// The token of `line` at position k, empty when the line has fewer.
std::string_view token_at(std::string_view line, std::size_t k) {
    std::string_view out;
    std::size_t at = 0;
    for_each_word(line, [&](std::string_view w) {
        if (at++ == k) out = w;
    });
    return out;
}

// Digits before the decimal point of |v| as written without padding.
int integer_digits(double v) {
    v = std::fabs(v);
    return v < 10 ? 1 : int(std::floor(std::log10(v))) + 1;
}

// True when the k-th word of `line`, a number between neighbours `p` and `q`
// that agree with each other, reads far out of line with them while the same
// text with one digit of its whole part put back or taken out reads in line:
// a digit lost or doubled. A value that really moved (a car pulling away
// below 10 km/h among 40 km/h, satellites 9 among 11, a heading through
// north) has no such one-digit twin beside its neighbours. A twin is in line
// when it lies much nearer both neighbours than the value: a noisy column
// (a position at rest) differs from row to row by more than its neighbours
// differ from each other.
bool digit_lost_or_doubled(std::string_view line, std::size_t k, double v, double p, double q,
                           std::uint8_t decimals) {
    const double near = 2 * std::fabs(p - q) + std::pow(10.0, -double(decimals));
    if (std::fabs(v - p) <= 4 * near || std::fabs(v - q) <= 4 * near) return false;
    const double tol = std::max(near, std::min(std::fabs(v - p), std::fabs(v - q)) / 16);
    const int dv = integer_digits(v), dn = integer_digits(p);
    if (dn != integer_digits(q) || (dv != dn - 1 && dv != dn + 1)) return false;
    // Only now the text: the line is searched for its k-th word.
    const std::string_view tok = token_at(line, k);
    if (tok.find_first_of("eE") != std::string_view::npos) return false;
    const std::size_t sign = tok[0] == '+' || tok[0] == '-';
    std::size_t point = sign;
    while (point < tok.size() && tok[point] >= '0' && tok[point] <= '9') ++point;
    std::string twin;
    const auto in_line = [&] {
        const auto c = parse_number(twin);
        return c && std::fabs(*c - p) <= tol && std::fabs(*c - q) <= tol;
    };
    for (std::size_t at = sign; at <= point; ++at) {
        if (dv < dn) {
            for (char digit = at == sign ? '1' : '0'; digit <= '9'; ++digit) {
                twin.assign(tok).insert(at, 1, digit);
                if (in_line()) return true;
            }
        } else if (at < point && point - sign > 1) {
            twin.assign(tok).erase(at, 1);
            if (in_line()) return true;
        }
    }
    return false;
}

// The largest steps between consecutive rows of one column, three of them,
// so that the largest step apart from a given row's own two is known.
struct BigSteps {
    double size[3] = {-1, -1, -1};
    std::size_t at[3] = {};  // a step from row at to row at + 1

    void add(double step, std::size_t from) {
        if (!(step > size[2])) return;
        std::size_t k = 2;
        for (; k > 0 && step > size[k - 1]; --k) size[k] = size[k - 1], at[k] = at[k - 1];
        size[k] = step, at[k] = from;
    }
    // The largest step that neither leads into row i nor out of it.
    double apart_from(std::size_t i) const {
        for (std::size_t k = 0; k < 3; ++k)
            if (at[k] != i && at[k] + 1 != i) return size[k];
        return -1;
    }
};

// Marks (2 in `bad`) the rows that hold a damaged cell. A width that differs
// is no damage by itself: writers that print "%.3f" or "%d" give "9" among
// "11" and "9.876" among "40.123", and some pad a few columns only. What
// damage does is told apart:
//  - a column that pads its numbers with zeros (it shows them) keeps one
//    width (a sign aside): a cell of another width in a column that keeps one
//    with few exceptions is a digit lost or doubled;
//  - in a log whose writer pads its numbers, a column that keeps one width
//    without showing zeros does too, where one digit put back or taken out
//    would put the cell in line with its neighbours (a writer that pads a
//    few columns only writes "9" among "12" with no such twin);
//  - a column whose decimals end in 0 now and then is written at a fixed number
//    of decimals: a cell with another number of them lost a digit or its point;
//  - a cell far out of line with its neighbours that one digit more or less
//    would put in line lost or doubled that digit, unless the column steps
//    that far between other rows too (a heading at rest jumps about and
//    through north, a brake is tapped now and then);
//  - a cell that holds no number in a column of numbers is damaged.
// A column with more than one exception in 32 rows is not of the kind and
// judges nothing by that rule, nor does a log of fewer than 32 rows. Only
// rows that fill every column are judged.
void mark_damaged_cells(CellShapes& shapes, const std::vector<std::uint32_t>& counts,
                        const std::vector<VboChannel>& cols, std::span<const std::string_view> lines,
                        std::optional<std::size_t> time_col, std::vector<char>& bad) {
    const std::size_t ncol = shapes.ncol, n = counts.size();
    const auto judged_row = [&](std::size_t i) { return counts[i] == ncol && !bad[i]; };
    std::size_t judged = 0;
    for (std::size_t i = 0; i < n; ++i) judged += judged_row(i);
    if (judged == 0) return;
    // One exception in 32 rows at most: a log too short to have that many
    // rows for each exception tells nothing of its widths or decimals.
    const std::size_t tolerance = judged / 32;
    const std::size_t shown = std::max<std::size_t>(1, tolerance);
    // The time column may keep its leading zero where the rest is unpadded.
    bool padded_log = false;
    for (std::size_t k = 0; k < ncol; ++k) padded_log |= k != time_col && shapes.padded[k] > shown;

    // The rows that fill every column were counted as they were read; those
    // already left out are not judged.
    for (std::size_t i = 0; i < n; ++i)
        if (counts[i] == ncol && bad[i]) shapes.count_row(i, -1);
    const auto& widths = shapes.widths;
    const auto& tails = shapes.tails;
    const auto at = [ncol](std::size_t bin, std::size_t k) { return bin * ncol + k; };
    // The most common bin of column k, the first of equals.
    const auto mode = [&](const std::vector<std::uint32_t>& hist, std::size_t k) {
        std::size_t best = 0;
        for (std::size_t b = 1; b < hist.size() / ncol; ++b)
            if (hist[at(b, k)] > hist[at(best, k)]) best = b;
        return std::uint8_t(best);
    };
    // The rows on either side of row i that vouch for its value (the two
    // after the first row, the two before the last), or none in a log of
    // fewer than three rows.
    const auto neighbours = [n](std::size_t i) {
        return std::pair<std::size_t, std::size_t>{i == 0 ? 1 : i == n - 1 ? n - 2 : i - 1,
                                                   i == 0 ? 2 : i == n - 1 ? n - 3 : i + 1};
    };
    // Whether the cell of row i, column k is a digit lost or doubled, judged
    // against its neighbours (the time column's own sequence judges its cells).
    const auto twin_in_line = [&](std::size_t i, std::size_t k) {
        if (n < 3 || k == time_col) return false;
        const auto [a, b] = neighbours(i);
        const std::vector<double>& v = cols[k].values;
        const double x = v[i], p = v[a], q = v[b];
        // The quick test first: most cells sit between or near their neighbours.
        const double spread = std::fabs(p - q);
        if (!(std::fabs(x - p) > 8 * spread && std::fabs(x - q) > 8 * spread)) return false;
        if (!judged_row(i) || !judged_row(a) || !judged_row(b) || !std::isfinite(x) || !std::isfinite(p) ||
            !std::isfinite(q))
            return false;
        return digit_lost_or_doubled(lines[i], k, x, p, q, shapes.row(i)[k].tail);
    };
    // Per column: the width it keeps (or 0), the decimals it keeps (or 255),
    // and whether a cell without a number is damage.
    std::vector<std::uint8_t> width_of(ncol, 0), tail_of(ncol, 255);
    std::vector<char> numeric(ncol, 0), own_zeros(ncol, 0);
    bool any = false;
    for (std::size_t k = 0; k < ncol; ++k) {
        const std::size_t none = widths[at(0, k)];
        numeric[k] = none > 0 && none <= tolerance;
        own_zeros[k] = shapes.padded[k] > shown;
        if (padded_log || own_zeros[k]) {
            const std::uint8_t w = mode(widths, k);
            const std::size_t off = judged - widths[at(w, k)];
            if (w != 0 && off > 0 && off <= tolerance) width_of[k] = w;
        }
        if (shapes.zero_ended[k] >= 2) {
            const std::uint8_t t = mode(tails, k);
            const std::size_t off = judged - none - tails[at(t, k)];
            if (off > 0 && off <= tolerance) tail_of[k] = t;
        }
        any |= numeric[k] || width_of[k] || tail_of[k] != 255;
    }
    if (any)
        for (std::size_t i = 0; i < n; ++i) {
            if (!judged_row(i)) continue;
            const CellShape* r = shapes.row(i);
            for (std::size_t k = 0; k < ncol; ++k)
                if ((width_of[k] && r[k].width != width_of[k] && r[k].width != 0 &&
                     (own_zeros[k] || twin_in_line(i, k))) ||
                    (numeric[k] && r[k].width == 0) ||
                    (tail_of[k] != 255 && r[k].width != 0 && r[k].tail != tail_of[k])) {
                    bad[i] = 2;
                    break;
                }
        }

    // Digits lost or doubled (or a leading zero turned into another digit),
    // judged against the rows on either side and the steps of the rest of
    // the column.
    if (n < 3) return;
    for (std::size_t k = 0; k < ncol; ++k) {
        if (k == time_col) continue;
        const std::vector<double>& v = cols[k].values;
        std::optional<BigSteps> steps;  // made for the first cell out of line only
        for (std::size_t i = 0; i < n; ++i) {
            // The quick test of twin_in_line first, kept here: it runs on every cell.
            const std::size_t a = i == 0 ? 1 : i == n - 1 ? n - 2 : i - 1;
            const std::size_t b = i == 0 ? 2 : i == n - 1 ? n - 3 : i + 1;
            const double spread = std::fabs(v[a] - v[b]);
            if (!(std::fabs(v[i] - v[a]) > 8 * spread && std::fabs(v[i] - v[b]) > 8 * spread)) continue;
            if (bad[i] || !twin_in_line(i, k)) continue;
            if (!steps) {
                steps.emplace();
                for (std::size_t j = 0; j + 1 < n; ++j)
                    if (judged_row(j) && judged_row(j + 1)) steps->add(std::fabs(v[j + 1] - v[j]), j);
            }
            const double jump = std::min(std::fabs(v[i] - v[a]), std::fabs(v[i] - v[b]));
            if (!(steps->apart_from(i) >= jump / 2)) bad[i] = 2;
        }
    }
}

// A last line that the file ends inside of is cut short when it lacks
// values or its last value is shorter than that column's in the other rows,
// or reads out of line with them where it would not uncut
// (tesk::text::ColumnShapes). A line that is whole is a row like any other.
// Made once per log, so kept out of the row loop's function: inlined there,
// it costs the loop a few per cent.
[[gnu::noinline]] bool last_line_cut(const CellShapes& shapes, const std::vector<std::uint32_t>& counts,
                                     const std::vector<double>& values, std::string_view line) {
    const std::size_t ncol = shapes.ncol, last = counts.size() - 1, k = ncol - 1;
    if (counts[last] < ncol) return true;
    tesk::text::ColumnShapes column;
    for (std::size_t i = 0; i < last; ++i) {
        const CellShape c = shapes.row(i)[k];
        if (counts[i] == ncol) column.add({c.width, c.tail}, values[i]);
    }
    const CellShape l = shapes.row(last)[k];
    return column.cut_short({l.width, l.tail}, token_at(line, k));
}

// Leaves out of `v` the rows marked in `bad`.
void drop_marked(std::vector<double>& v, const std::vector<char>& bad) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < bad.size(); ++i)
        if (!bad[i]) v[w++] = v[i];
    v.resize(w);
}

// A [header] line as a column name: letters lowered, spaces as underscores
// ("solution type" is the column solution_type).
std::string header_key(std::string_view line) {
    std::string out;
    for_each_word(line, [&](std::string_view w) {
        if (!out.empty()) out += '_';
        out += ascii_lower(w);
    });
    return out;
}

// The unit of one of the logger's own channels, from its name: the name
// itself, or its last part after "_" for a position, speed or height that a
// logger writes again under a prefix (a second antenna, a reference point).
// The video time is the logger's, but its unit is in the list.
std::string logger_unit(std::string_view name) {
    const std::string n = ascii_lower(name);
    if (n == "avitime") return {};
    std::string u = units_from_column_name(n);
    if (!u.empty()) return u;
    const std::size_t cut = n.rfind('_');
    if (cut == std::string::npos) return {};
    const std::string_view tail = std::string_view(n).substr(cut + 1);
    for (const char* w : {"lat", "long", "heading", "height", "velocity", "vert-vel"})
        if (tail == w) return units_from_column_name(tail);
    return {};
}

// For each column, the line of a units list shorter than the columns that
// belongs to it, or -1. The list gives the units of the channels that follow
// the logger's own in [header] order: its lines go to the last header lines.
// Where [header] and [column names] name those channels alike at the same
// places (or names tell nothing), that is the last columns; where the names
// put them elsewhere, each unit goes to the column of its channel's name, and
// a column that no line names has none from the list (only the unit its own
// name implies).
std::vector<int> unit_owners(const std::vector<VboChannel>& cols, const std::vector<std::string_view>* header,
                             std::size_t nunits, bool& moved) {
    moved = false;
    const std::size_t ncol = cols.size();
    std::vector<int> owner(ncol, -1);
    if (nunits == 0 || nunits >= ncol) return owner;
    // The list is of the channels other than the logger's own, which keep
    // the units their names give: when the last columns take in one of
    // those and the other columns are enough for the list, the lines go to
    // the last of the other columns instead, and a column that no line
    // reaches has none.
    const auto by_position = [&] {
        const auto standard = [&](std::size_t k) {
            if (!logger_unit(cols[k].name).empty()) return true;
            // Satellite counts and status channels have no unit to take.
            const std::string n = ascii_lower(cols[k].name);
            return n.find("sats") != std::string::npos || n.find("satellites") != std::string::npos ||
                   n.find("status") != std::string::npos || n.find("quality") != std::string::npos ||
                   n == "solution_type" || n == "avifileindex";
        };
        bool takes_standard = false;
        std::size_t others = 0;
        for (std::size_t k = 0; k < ncol; ++k) {
            if (k >= ncol - nunits) takes_standard |= standard(k);
            others += !standard(k);
        }
        if (!takes_standard || others < nunits) {
            for (std::size_t u = 0; u < nunits; ++u) owner[ncol - nunits + u] = int(u);
            return owner;
        }
        moved = true;
        std::size_t u = nunits;
        for (std::size_t k = ncol; k-- > 0 && u > 0;)
            if (!standard(k)) owner[k] = int(--u);
        return owner;
    };
    if (!header || header->size() < nunits) return by_position();
    std::vector<std::string> names(ncol);
    for (std::size_t k = 0; k < ncol; ++k) names[k] = ascii_lower(cols[k].name);
    const std::size_t first = header->size() - nunits;
    std::vector<int> named(ncol, -1);
    bool any = false, elsewhere = false;
    for (std::size_t u = 0; u < nunits; ++u) {
        const std::string key = header_key((*header)[first + u]);
        for (std::size_t k = 0; k < ncol; ++k)
            if (named[k] < 0 && names[k] == key) {
                named[k] = int(u);
                any = true;
                elsewhere |= k != first + u || header->size() != ncol;
                break;
            }
    }
    return any && elsewhere ? named : by_position();
}

} // namespace

std::string VboError::text() const {
    switch (kind) {
    case Kind::Io: return detail;
    case Kind::NoData: return "no [data] section: this is not a VBO log";
    case Kind::NoColumns: return "no [column names] or [header] section to name the columns";
    case Kind::NoRows: return "the [data] section holds no usable rows";
    }
    return {};
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = utf8_len(bytes, i);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        // One replacement per maximal prefix of a valid sequence, or per stray byte.
        out.append("\xEF\xBF\xBD");
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t want = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
        std::size_t k = 1;
        while (k < want && i + k < bytes.size() && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80) {
            // Overlong and surrogate leads reject their second byte at once.
            if (k == 1 && ((c == 0xE0 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) ||
                           (c == 0xED && static_cast<unsigned char>(bytes[i + 1]) > 0x9F) ||
                           (c == 0xF0 && static_cast<unsigned char>(bytes[i + 1]) < 0x90) ||
                           (c == 0xF4 && static_cast<unsigned char>(bytes[i + 1]) > 0x8F)))
                break;
            ++k;
        }
        i += k;
    }
    return out;
}

std::string vbo_text(std::string_view bytes) {
    bool valid = true;
    for (std::size_t i = 0, n = 0; i < bytes.size() && valid; i += n) valid = (n = utf8_len(bytes, i)) != 0;
    if (valid) return std::string(bytes);
    // 0x80–0x9F of Windows-1252; the five holes keep their C1 code points.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    // Decided line by line: one damaged byte in a data row says nothing of
    // how the header was written.
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t end = bytes.find('\n', pos);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        const std::string_view line = bytes.substr(pos, end - pos);
        pos = end;
        bool utf8 = true;
        for (std::size_t i = 0, n = 0; i < line.size() && utf8; i += n) utf8 = (n = utf8_len(line, i)) != 0;
        if (utf8) {
            out.append(line);
            continue;
        }
        for (const char ch : line) {
            const unsigned char c = static_cast<unsigned char>(ch);
            const char32_t cp = c < 0x80 ? c : c < 0xA0 ? kHigh[c - 0x80] : c;
            if (cp < 0x80) {
                out.push_back(static_cast<char>(cp));
            } else if (cp < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            }
        }
    }
    return out;
}

std::string units_from_column_name(std::string_view name) {
    const std::string n = ascii_lower(name);
    if (n == "lat" || n == "long" || n == "heading") return "°";
    if (n == "time" || n == "tsample" || n == "sampleperiod") return "s";
    if (n == "height") return "m";
    if (n == "velocity") return "km/h";
    if (n == "vert-vel") return "m/s";
    if (n == "avitime") return "ms";
    return {};
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    return true;
}

std::optional<VboGate> parse_laptiming_line(std::string_view line) {
    std::string name;
    const std::size_t mark = line.find("\xC2\xAC");  // "¬"
    if (mark != std::string_view::npos) {
        name = std::string(trim(line.substr(mark + 2)));
        line = line.substr(0, mark);
    }
    const auto toks = words(line);
    if (toks.empty()) return std::nullopt;
    std::vector<double> nums;
    for (std::size_t i = 1; i < toks.size() && nums.size() < 4; ++i)
        if (const auto v = parse_number(toks[i])) nums.push_back(*v);
    if (nums.size() < 4) return std::nullopt;
    VboGate g;
    g.label = name.empty() ? std::string(toks[0]) : name;
    g.a = {nums[1] / 60, nums[0] / -60};
    g.b = {nums[3] / 60, nums[2] / -60};
    return g;
}

VboResult<VboLog> read_vbo_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return VboError{VboError::Kind::Io, std::error_code(errno, std::generic_category()).message()};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return VboError{VboError::Kind::Io, std::error_code(errno, std::generic_category()).message()};
    return parse_vbo(vbo_text(bytes), path);
}

VboResult<VboLog> parse_vbo(std::string_view text, const std::filesystem::path& path) {
    VboLog log;
    log.source = path;
    // Editors on some systems start a UTF-8 file with a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    // Sections: name → its lines as stored (views into `text`).
    Sections sections;
    std::vector<std::string_view>* current = nullptr;
    // [channel units] holds one line per channel, a blank line for a channel
    // without a unit; only the blank lines just before the next header end it.
    std::vector<std::string_view>* units_list = nullptr;
    const auto drop_trailing_blanks = [](std::vector<std::string_view>* lines) {
        while (lines && !lines->empty() && trim(lines->back()).empty()) lines->pop_back();
    };
    std::size_t pos = 0;
    bool first = true;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        const bool at_end = end == text.size();
        pos = end + 1;
        const std::string_view t = trim(line);
        if (first) {
            first = false;
            if (!is_section_header(t)) {
                if (t.empty() || t.front() != '[') log.title = std::string(t);
                if (at_end) break;
                continue;
            }
        }
        if (t.empty()) {
            if (current && current == units_list) current->push_back(line);
            if (at_end) break;
            continue;
        }
        if (is_section_header(t)) {
            drop_trailing_blanks(units_list);
            const std::string name = ascii_lower(t.substr(1, t.size() - 2));
            current = &sections[name];
            if (name == "channel units") units_list = current;
        } else if (current)
            current->push_back(line);
        if (at_end) break;
    }
    drop_trailing_blanks(units_list);

    const auto* data = section(sections, "data");
    if (!data) return VboError{VboError::Kind::NoData, {}};

    // Column names: [column names] line 1, else the [header] lines.
    std::vector<std::string_view> names;
    if (const auto* cn = section(sections, "column names"); cn && !cn->empty()) names = words(cn->front());
    const auto* header = section(sections, "header");
    if (names.empty() && header)
        for (const auto l : *header) names.push_back(trim(l));
    if (names.empty()) return VboError{VboError::Kind::NoColumns, {}};

    const std::size_t ncol = names.size();
    // Every stored cell takes at least two bytes of text; a table much larger
    // than the file is short rows padded out to a huge column list, which
    // would only exhaust memory.
    const std::size_t cells = ncol * data->size();
    if (cells > (std::size_t(1) << 24) && cells > text.size()) return VboError{VboError::Kind::NoRows, {}};
    log.channels.resize(ncol);
    for (std::size_t k = 0; k < ncol; ++k) {
        auto& c = log.channels[k];
        c.name = std::string(names[k]);
        c.long_name = header && k < header->size() ? std::string(trim((*header)[k])) : c.name;
        c.values.reserve(data->size());
    }

    // The file may end inside its last data line: the text's final line, with
    // no line end after it. That line is read like the others, then judged.
    const std::size_t lines = data->size();
    const bool ends_inside = lines && !text.empty() && text.back() != '\n' && text.back() != '\r' &&
                             data->back().data() + data->back().size() == text.data() + text.size();
    std::vector<std::uint32_t> row_tokens;
    row_tokens.reserve(lines);
    CellShapes shapes(ncol, lines);
    for (std::size_t i = 0; i < lines; ++i) {
        CellShape* row = shapes.row(i);
        std::size_t k = 0;
        for_each_word((*data)[i], [&](std::string_view tok) {
            if (k < ncol) log.channels[k].values.push_back(shapes.read(k, tok, row[k]).value_or(kNaN));
            ++k;
        });
        row_tokens.push_back(std::uint32_t(std::min<std::size_t>(k, UINT32_MAX)));
        if (k == ncol) shapes.count_row(i);
        for (; k < ncol; ++k) log.channels[k].values.push_back(kNaN);
    }
    std::size_t data_rows = lines;
    if (ends_inside && last_line_cut(shapes, row_tokens, log.channels[ncol - 1].values, data->back())) {
        log.cut_last_line = row_tokens.back();
        for (auto& c : log.channels) c.values.pop_back();
        if (row_tokens.back() == ncol) shapes.count_row(lines - 1, -1);
        row_tokens.pop_back();
        shapes.drop_last_row();
        --data_rows;
    }
    {
        std::vector<char> bad(data_rows, 0);
        mark_short_rows(ncol, row_tokens, bad);
        mark_damaged_cells(shapes, row_tokens, log.channels, std::span(data->data(), data_rows),
                           column(log.channels, "time"), bad);
        const auto shape = std::size_t(std::count(bad.begin(), bad.end(), 2));
        log.damaged_lines = std::size_t(std::count(bad.begin(), bad.end(), 1)) + shape;
        log.damaged_cells = shape;
        if (log.damaged_lines)
            for (auto& c : log.channels) drop_marked(c.values, bad);
    }
    const auto& first_col = log.channels[0].values;
    if (std::none_of(first_col.begin(), first_col.end(), [](double v) { return std::isfinite(v); }))
        return VboError{VboError::Kind::NoRows, {}};
    std::size_t rows = first_col.size();

    // Units: a full list, or one matched to the last columns. Some loggers
    // write them all on one line, a word per column, like the column names.
    const auto* units = section(sections, "channel units");
    std::vector<std::string_view> unit_lines = units ? *units : std::vector<std::string_view>{};
    if (unit_lines.size() == 1 && ncol > 1) {
        auto split = words(unit_lines.front());
        if (split.size() == ncol) unit_lines = std::move(split);
    }
    const std::size_t nunits = unit_lines.size();
    bool owners_moved = false;
    const auto owners = unit_owners(log.channels, header, nunits, owners_moved);
    for (std::size_t k = 0; k < ncol; ++k) {
        auto& c = log.channels[k];
        if (nunits >= ncol)
            c.unit = std::string(trim(unit_lines[k]));
        else if (owners[k] >= 0)
            c.unit = std::string(trim(unit_lines[std::size_t(owners[k])]));
        else if (owners_moved)
            c.unit = logger_unit(c.name);
        else
            c.unit = units_from_column_name(c.name);  // the logger's own channels
        if (c.unit == "(null)") c.unit.clear();  // what VBOX software writes for no unit
        if (ascii_lower(c.name) == "avitime") c.unit = "ms";
    }

    if (const auto* cm = section(sections, "comments"))
        for (const auto l : *cm) log.comments.emplace_back(l);

    // Time axis.
    log.clock.resize(rows, kNaN);
    if (const auto tc = column(log.channels, "time")) {
        std::vector<char> bad(rows, 0);
        clock_from_times(log.channels[*tc].values, log.clock, bad);
        if (const auto dropped = std::size_t(std::count(bad.begin(), bad.end(), 1))) {
            log.damaged_lines += dropped;
            log.damaged_times = dropped;
            for (auto& c : log.channels) drop_marked(c.values, bad);
            drop_marked(log.clock, bad);
            rows = log.clock.size();
            if (rows == 0) return VboError{VboError::Kind::NoRows, {}};
        }
    } else {
        double period = 0.1;
        if (const auto ts = column(log.channels, "tsample")) {
            const double p = log.channels[*ts].values[0];
            if (std::isfinite(p) && p > 0) period = p;
        }
        for (std::size_t i = 0; i < rows; ++i) log.clock[i] = double(i) * period;
    }
    log.time.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) log.time[i] = log.clock[i] - log.clock[0];

    // GPS fixes. A missing field is NaN, not a plausible zero; a log with no
    // satellite column gives no reason to doubt its fixes.
    auto lat = column(log.channels, "lat");
    if (!lat) lat = column(log.channels, "latitude");
    auto lon = column(log.channels, "long");
    if (!lon) lon = column(log.channels, "longitude");
    if (lat && lon) {
        const auto vel = column(log.channels, "velocity");
        const auto hgt = column(log.channels, "height");
        const auto vv = column(log.channels, "vert-vel");
        auto sats = column(log.channels, "sats");
        if (!sats) sats = column(log.channels, "satellites");
        const auto at = [&](std::optional<std::size_t> c, std::size_t i) {
            return c ? log.channels[*c].values[i] : kNaN;
        };
        log.gps.reserve(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            GpsFix f;
            f.time = log.time[i];
            f.lat = at(lat, i) / 60;
            f.lon = at(lon, i) / -60;
            f.alt = at(hgt, i);
            const double v = at(vel, i);
            f.speed2d = std::isfinite(v) ? v / 3.6 : kNaN;
            const double up = at(vv, i);
            f.speed3d = std::isfinite(up) ? std::sqrt(f.speed2d * f.speed2d + up * up) : std::fabs(f.speed2d);
            f.dop = kNaN;
            const double n = at(sats, i);
            f.fix = !sats || (std::isfinite(n) && n >= 4) ? 3 : 0;
            f.fix_known = true;
            log.gps.push_back(f);
        }
    }

    if (const auto* lt = section(sections, "laptiming"))
        for (const auto l : *lt)
            if (auto g = parse_laptiming_line(l)) log.gates.push_back(std::move(*g));

    // Video link.
    const auto* avi = section(sections, "avi");
    const auto avitime = column(log.channels, "avitime");
    if (avi && !avi->empty() && avitime) {
        VboVideo v;
        v.prefix = std::string(trim((*avi)[0]));
        if (avi->size() >= 2) {
            std::string_view ext = trim((*avi)[1]);
            while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
            v.extension = std::string(ext);
        } else {
            v.extension = "avi";
        }
        const auto idx = column(log.channels, "avifileindex");
        v.file_index.reserve(rows);
        v.avi_time.reserve(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            const double fi = idx ? log.channels[*idx].values[i] : kNaN;
            v.file_index.push_back(std::isfinite(fi) ? to_index(fi) : 1);
            v.avi_time.push_back(log.channels[*avitime].values[i] / 1000);
        }
        log.video = std::move(v);
    }
    return log;
}

std::vector<std::pair<std::uint32_t, std::string>> VboLog::video_files() const {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    if (!video) return out;
    std::unordered_set<std::uint32_t> seen;
    for (const std::uint32_t i : video->file_index) {
        if (!seen.insert(i).second) continue;
        out.emplace_back(i, fmt::format("{}{:04}.{}", video->prefix, i, video->extension));
    }
    return out;
}

std::optional<std::filesystem::path> VboLog::video_path() const {
    const auto files = video_files();
    if (files.empty() || !is_plain_file_name(files.front().second)) return std::nullopt;
    const std::filesystem::path p = source.parent_path() / std::filesystem::path(files.front().second);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

std::optional<double> VboLog::video_offset() const {
    if (!video) return std::nullopt;
    const std::size_t n = std::min(time.size(), video->avi_time.size());
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(video->avi_time[i])) return video->avi_time[i] - time[i];
    return std::nullopt;
}

} // namespace tesk::vbo
