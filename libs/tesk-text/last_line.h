#pragma once
// Whether the last line of a text log, when the file ends inside it (no line
// end after it), was cut short or is whole. A logger losing power or a copy
// cut off ends a file inside a line; a writer or an editor that leaves out
// the last line end does too, with nothing lost. The line's last value tells
// them apart: a cut one is shorter than its column's values in the other
// rows, or reads far out of line with the rows just before it where the
// characters it lost would put it back in line. Header-only so that the
// format libraries and the core share the rule without depending on each
// other.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace tesk::text {

// How a value was written: its characters without a leading sign, and those
// after its decimal point (an exponent included). Width 0: no value.
struct ValueShape {
    std::uint8_t width = 0;
    std::uint8_t tail = 0;
};

inline ValueShape value_shape(std::string_view v) {
    if (v.empty()) return {};
    const std::size_t sign = v[0] == '+' || v[0] == '-';
    const std::size_t dot = v.find('.');
    const std::size_t tail = dot == std::string_view::npos ? 0 : v.size() - dot - 1;
    return {std::uint8_t(std::min<std::size_t>(v.size() - sign, 255)), std::uint8_t(std::min<std::size_t>(tail, 255))};
}

// A plain decimal number ("-11.8", "+0042", "5."), or NaN for anything else
// (an exponent, a word, an empty text).
inline double plain_decimal(std::string_view v) {
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    const std::size_t digits = v.find_first_not_of("-.0123456789");
    if (v.empty() || digits != std::string_view::npos) return std::numeric_limits<double>::quiet_NaN();
    double x = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), x);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::numeric_limits<double>::quiet_NaN();
    return x;
}

// The values of one column in the rows before the last, in row order,
// against which the last row's value is judged.
class ColumnShapes {
public:
    // A value of another row and its number (NaN when it holds none). A value
    // of width 0 (an empty cell) is counted: a column that holds some keeps
    // an empty last value as one of them.
    void add(ValueShape s, double number = std::numeric_limits<double>::quiet_NaN()) {
        if (s.width == 0) {
            ++empty_;
            return;
        }
        narrowest_ = std::min(narrowest_, s.width);
        shortest_tail_ = std::min(shortest_tail_, s.tail);
        ++count_;
        ++tails_[s.tail];
        if (std::isfinite(number)) {
            for (std::size_t i = 0; i + 1 < recent_.size(); ++i) recent_[i] = recent_[i + 1];
            recent_.back() = number;
            recent_count_ = std::min(recent_count_ + 1, recent_.size());
            last_width_ = s.width;
        }
    }

    // A last value is cut short when it is shorter than the column's. A cut
    // takes characters off the end:
    //  - in a column written at a fixed number of decimals it leaves fewer
    //    after the decimal point ("+4.62767" of "+4.627670E-01", "164.9" of
    //    "164.92", "164" of "164.92"), whatever the value's own width ("99.99"
    //    in a column of "164.92" is whole); where the decimals vary (numbers
    //    in their shortest form), fewer than any other row's;
    //  - in a column of whole numbers it leaves fewer characters than the
    //    narrowest ("25" of "250");
    //  - in any column it leaves a value narrower than the row before's that
    //    reads far out of line with the rows just before it, while the
    //    characters it lost would put it in line ("119" of "11990" after
    //    "11985"); a value narrower than the one before and in line with it
    //    ("9" after "10") is whole.
    // No value at all is cut short, unless the column holds empty values in
    // other rows. With no other value to compare with, a value is whole.
    // `text` is the value as written, for its number.
    bool cut_short(ValueShape last, std::string_view text = {}) const {
        if (last.width == 0) return empty_ == 0;
        if (count_ == 0) return false;
        const auto usual = std::size_t(std::max_element(tails_.begin(), tails_.end()) - tails_.begin());
        if (usual > 0) {
            // One value in 32 may stray from the usual decimals (a writer
            // that prints "5" for 5.00 now and then): the decimals are fixed.
            const bool fixed = count_ - tails_[usual] <= count_ / 32;
            if (fixed ? last.tail < usual : last.tail < shortest_tail_) return true;
        } else if (last.width < narrowest_ && !in_line(plain_decimal(text))) {
            return true;
        }
        return out_of_line_where_cut(last, plain_decimal(text));
    }

    // Whether any value of another row was added, empty ones included.
    bool known() const { return count_ + empty_ > 0; }

private:
    // The last number of the rows before, and how far from it a value stays
    // in line: twice the usual step between those rows (the middle of their
    // steps, so that one jump among them does not put every value in line)
    // and one unit of the value's last digit.
    double tolerance(std::uint8_t tail) const {
        std::array<double, 3> steps{};
        std::size_t n = 0;
        for (std::size_t i = recent_.size() - recent_count_ + 1; i < recent_.size(); ++i)
            steps[n++] = std::fabs(recent_[i] - recent_[i - 1]);
        std::sort(steps.begin(), steps.begin() + std::ptrdiff_t(n));
        return 2 * (n ? steps[(n - 1) / 2] : 0) + std::pow(10.0, -double(tail));
    }
    bool in_line(double v) const {
        return std::isfinite(v) && recent_count_ > 0 && std::fabs(v - recent_.back()) <= tolerance(0);
    }

    // Whether `v` (written `last`), narrower than the value before, lies far
    // from it while a longer text that starts with v's would lie beside it.
    bool out_of_line_where_cut(ValueShape last, double v) const {
        if (!std::isfinite(v) || recent_count_ == 0 || last.width >= last_width_) return false;
        const double tol = tolerance(last.tail), unit = std::pow(10.0, -double(last.tail));
        if (std::fabs(v - recent_.back()) <= tol) return false;
        // The numbers whose text starts with v's: more decimals, or (without
        // a decimal part) a point and decimals, or more digits of the whole
        // part, up to one more than the row before has over it.
        const double mag = std::fabs(v), p = std::signbit(v) ? -recent_.back() : recent_.back();
        const auto near = [&](double lo, double hi) { return p >= lo - tol && p <= hi + tol; };
        if (near(mag, mag + unit)) return true;
        if (last.tail == 0) {
            double scale = 1;
            for (int more = 0; more <= std::min(last_width_ - last.width, 18); ++more)
                if (scale *= 10; near(mag * scale, (mag + 1) * scale)) return true;
        }
        return false;
    }

    std::uint8_t narrowest_ = 255;
    std::uint8_t shortest_tail_ = 255;
    std::size_t count_ = 0;
    std::size_t empty_ = 0;
    std::array<std::uint32_t, 256> tails_{};
    // The numbers of the last rows that hold one, oldest first, and the
    // width of the last.
    std::array<double, 4> recent_{};
    std::size_t recent_count_ = 0;
    std::uint8_t last_width_ = 0;
};

} // namespace tesk::text
