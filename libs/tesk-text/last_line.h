#pragma once
// Whether the last line of a text log, when the file ends inside it (no line
// end after it), was cut short or is whole. A logger losing power or a copy
// cut off ends a file inside a line; a writer or an editor that leaves out
// the last line end does too, with nothing lost. The line's last value tells
// them apart: a cut one is shorter than its column's values in the other
// rows. Header-only so that the format libraries and the core share the rule
// without depending on each other.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// The values of one column in the rows before the last, against which the
// last row's value is judged.
class ColumnShapes {
public:
    // A value of another row; one of width 0 tells nothing.
    void add(ValueShape s) {
        if (s.width == 0) return;
        narrowest_ = std::min(narrowest_, s.width);
        any_ = true;
        ++tails_[s.tail];
    }

    // A last value is cut short when it is shorter than the column's. A cut
    // takes characters off the end, so with decimals in the column it leaves
    // fewer after the decimal point than most ("+4.62767" of
    // "+4.627670E-01", "164.9" of "164.92", "164" of "164.92"), whatever the
    // value's own width ("99.99" in a column of "164.92" is whole); in a
    // column of whole numbers it leaves fewer characters than the narrowest
    // ("25" of "250"). No value at all is cut short. With no other value to
    // compare with, a value is whole.
    bool cut_short(ValueShape last) const {
        if (last.width == 0) return true;
        if (!any_) return false;
        const auto usual_tail = std::max_element(tails_.begin(), tails_.end()) - tails_.begin();
        return usual_tail > 0 ? last.tail < usual_tail : last.width < narrowest_;
    }

    // Whether any value of another row was added.
    bool known() const { return any_; }

private:
    std::uint8_t narrowest_ = 255;
    bool any_ = false;
    std::array<std::uint32_t, 256> tails_{};
};

} // namespace tesk::text
