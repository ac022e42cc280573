#include "core/name_order.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "core/text_case.h"

namespace vorn {
namespace {

// The IEEE total order as an unsigned key: negative numbers have every bit
// flipped (larger magnitude → smaller key), positive ones only the sign bit.
std::uint64_t total_order_key(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    return (bits & kSign) ? ~bits : bits | kSign;
}

constexpr double kUnknown = std::numeric_limits<double>::infinity();

double start_or_last(const FolderLinkSide& side) {
    return side.present && side.start_utc ? *side.start_utc : kUnknown;
}

double primary_key(const FolderLinkRowStarts& row) {
    return row.data.present ? start_or_last(row.data) : start_or_last(row.video);
}

} // namespace

std::string name_sort_key(std::string_view name) { return to_lower(name); }

bool names_less_ci(std::string_view a, std::string_view b) { return name_sort_key(a) < name_sort_key(b); }

bool folder_link_rows_less(const FolderLinkRowStarts& a, const FolderLinkRowStarts& b) {
    const std::uint64_t pa = total_order_key(primary_key(a)), pb = total_order_key(primary_key(b));
    if (pa != pb) return pa < pb;
    return total_order_key(start_or_last(a.video)) < total_order_key(start_or_last(b.video));
}

} // namespace vorn
