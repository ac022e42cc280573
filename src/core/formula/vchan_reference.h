#pragma once
// The formula language's reference as the user reads it: how channels are
// named, the constants, the operators, every function and a few recipes, in
// both languages, and the search over it.
#include <span>
#include <string_view>
#include <vector>

namespace vorn {

struct ReferenceRow {
    const char* syntax;
    const char* fr;
    const char* en;
    const char* example;  // empty for the recipes
};

struct ReferenceSection {
    const char* fr;
    const char* en;
    std::span<const ReferenceRow> rows;
};

// The nine sections, in reading order.
std::span<const ReferenceSection> vchan_reference_sections();

// The rows whose lower-cased syntax or description (either language) holds
// `search`, already lower-cased; all rows for an empty search. The example
// is not searched.
std::vector<const ReferenceRow*> filter_reference_rows(std::span<const ReferenceRow> rows, std::string_view search);

} // namespace vorn
