#pragma once
// The conversion formulas a Pi ".pds" file embeds as XML records: each
// formula tree is reduced to a straight line (gain, offset) from the raw
// logged value to the engineering value. Found by a plain byte search, not
// an XML parser, so a damaged file still yields what it can.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vorn {

enum class PdsDataType : std::uint8_t { Byte, Int16, UInt16, Int32, UInt32, Single };

std::size_t pds_type_size(PdsDataType type);

struct PdsConversion {
    double gain = 1.0;
    double offset = 0.0;  // value = offset + gain × raw
    PdsDataType type = PdsDataType::UInt16;
};

using PdsConversionMap = std::unordered_map<std::string, PdsConversion>;

struct MathNode {
    enum class Kind : std::uint8_t { Constant, Input, Add, Subtract, Multiply, Negate, Unknown };
    Kind kind = Kind::Unknown;
    double value = 0.0;  // Constant
    std::unique_ptr<MathNode> a, b;
};

// Each record under its "keyInputTag" and its "name"; the first record to
// bring a key keeps it.
PdsConversionMap read_pds_conversions(std::span<const std::uint8_t> file);

// The text after `name="` up to the next quote; first occurrence wins, even
// as the tail of a longer attribute name.
std::optional<std::string_view> find_attribute_value(std::string_view text, std::string_view name);

// The element starting at the next '<' from `pos`, and where it ends.
std::optional<std::pair<MathNode, std::size_t>> parse_math_node(std::string_view text, std::size_t pos, int depth);

double pds_expr_eval(const MathNode& node, double x);
bool pds_expr_is_simple(const MathNode& node);

} // namespace vorn
