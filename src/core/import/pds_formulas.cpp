/*
 * Finds the XML conversion records embedded in a binary file and reduces each formula to a gain
 * and an offset. The scan cuts out one record at a time, the recursive parser turns its formula
 * into a tree, and the tree is evaluated at 0 and 1 to obtain the two numbers. A formula that
 * cannot be parsed or holds an unknown node leaves the default gain and offset, but the record's
 * data type is still kept. Results are stored by name for the channel reader to look up.
 */
#include "core/import/pds_formulas.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/import/cells.h"

namespace vorn {
namespace {

constexpr std::string_view kStart = "<PcodeRecord";
constexpr std::string_view kEnd = "</PcodeRecord>";
constexpr std::size_t kMaxRecord = 200000;
// Bounds the recursion, so deeply nested input cannot exhaust the stack.
constexpr int kMaxDepth = 64;
constexpr std::size_t npos = std::string_view::npos;

// The match is exact and case-sensitive; a missing or unrecognised name counts as UInt16.
PdsDataType type_from_name(std::optional<std::string_view> v) {
    if (!v) return PdsDataType::UInt16;
    if (*v == "Byte") return PdsDataType::Byte;
    if (*v == "Int16") return PdsDataType::Int16;
    if (*v == "UInt16") return PdsDataType::UInt16;
    if (*v == "Int32") return PdsDataType::Int32;
    if (*v == "UInt32") return PdsDataType::UInt32;
    if (*v == "Single") return PdsDataType::Single;
    return PdsDataType::UInt16;
}

bool is_formula_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

MathNode leaf(MathNode::Kind kind, double value = 0.0) {
    MathNode n;
    n.kind = kind;
    n.value = value;
    return n;
}

} // namespace

std::size_t pds_type_size(PdsDataType type) {
    switch (type) {
    case PdsDataType::Byte: return 1;
    case PdsDataType::Int16:
    case PdsDataType::UInt16: return 2;
    default: return 4;
    }
}

// Takes the first occurrence in the text and returns the raw characters between the quotes, with
// no entity decoding. The view points into text, which must outlive it.
std::optional<std::string_view> find_attribute_value(std::string_view text, std::string_view name) {
    std::string key(name);
    key += "=\"";
    const std::size_t at = text.find(key);
    if (at == npos) return std::nullopt;
    const std::size_t from = at + key.size();
    const std::size_t quote = text.find('"', from);
    if (quote == npos) return std::nullopt;
    return text.substr(from, quote - from);
}

// Parses the element at or after pos and returns it with the position just behind it, where the
// caller looks for the next sibling. None means malformed text and makes the whole formula fail,
// while an element that is merely not understood becomes an Unknown node.
std::optional<std::pair<MathNode, std::size_t>> parse_math_node(std::string_view text, std::size_t pos, int depth) {
    // Reporting the end of the text as the next position makes the enclosing levels finish at once
    // instead of parsing on.
    if (depth > kMaxDepth) return std::pair{leaf(MathNode::Kind::Unknown), text.size()};
    const std::size_t lt = text.find('<', pos);
    if (lt == npos || text.substr(lt, 2) == "</") return std::nullopt;
    const std::size_t gt = text.find('>', lt);
    if (gt == npos) return std::nullopt;
    const std::string_view tag = text.substr(lt + 1, gt - lt - 1);
    const auto type = find_attribute_value(tag, "xsi:type");
    const auto op = find_attribute_value(tag, "mathOperator");

    if (!tag.empty() && tag.back() == '/') {
        if (type == "ConstNode") {
            // A constant whose value is missing or unreadable counts as 0.
            double v = 0.0;
            if (auto s = find_attribute_value(tag, "value"))
                v = parse_decimal_cell(trim_unicode_space(*s)).value_or(0.0);
            return std::pair{leaf(MathNode::Kind::Constant, v), gt + 1};
        }
        if (type == "ChannelNode") return std::pair{leaf(MathNode::Kind::Input), gt + 1};
        return std::pair{leaf(MathNode::Kind::Unknown), gt + 1};
    }

    std::vector<MathNode> children;
    std::size_t p = gt + 1, end = text.size();
    for (;;) {
        while (p < text.size() && is_formula_blank(text[p])) ++p;
        // Text that ends before the closing tag still completes the node with the children read so
        // far.
        if (p >= text.size()) {
            end = text.size();
            break;
        }
        // Any closing tag ends the current node; its name is not compared with the opening one.
        if (text.substr(p, 2) == "</") {
            const std::size_t close = text.find('>', p);
            if (close == npos) return std::nullopt;
            end = close + 1;
            break;
        }
        auto child = parse_math_node(text, p, depth + 1);
        if (!child) return std::nullopt;
        children.push_back(std::move(child->first));
        p = child->second;
    }

    MathNode n;
    // Moves the parsed children into the node. The conditions below fix their number, so a is set
    // for each operator and b for the binary ones, as the evaluation requires.
    auto take = [&](MathNode::Kind kind) {
        n.kind = kind;
        n.a = std::make_unique<MathNode>(std::move(children[0]));
        if (children.size() > 1) n.b = std::make_unique<MathNode>(std::move(children[1]));
    };
    if (type == "UnaryNode" && op == "neg" && children.size() == 1) take(MathNode::Kind::Negate);
    else if (type == "BinaryNode" && children.size() == 2 && op == "plus") take(MathNode::Kind::Add);
    else if (type == "BinaryNode" && children.size() == 2 && op == "minus") take(MathNode::Kind::Subtract);
    else if (type == "BinaryNode" && children.size() == 2 && op == "mult") take(MathNode::Kind::Multiply);
    return std::pair{std::move(n), end};
}

double pds_expr_eval(const MathNode& n, double x) {
    switch (n.kind) {
    case MathNode::Kind::Constant: return n.value;
    case MathNode::Kind::Input: return x;
    case MathNode::Kind::Add: return pds_expr_eval(*n.a, x) + pds_expr_eval(*n.b, x);
    case MathNode::Kind::Subtract: return pds_expr_eval(*n.a, x) - pds_expr_eval(*n.b, x);
    case MathNode::Kind::Multiply: return pds_expr_eval(*n.a, x) * pds_expr_eval(*n.b, x);
    case MathNode::Kind::Negate: return -pds_expr_eval(*n.a, x);
    case MathNode::Kind::Unknown: break;
    }
    // NaN spreads through the arithmetic, so one unknown node spoils the entire result.
    return std::numeric_limits<double>::quiet_NaN();
}

// True when the tree holds no Unknown node, so that a partly understood formula is not applied.
bool pds_expr_is_simple(const MathNode& n) {
    switch (n.kind) {
    case MathNode::Kind::Constant:
    case MathNode::Kind::Input: return true;
    case MathNode::Kind::Add:
    case MathNode::Kind::Subtract:
    case MathNode::Kind::Multiply: return pds_expr_is_simple(*n.a) && pds_expr_is_simple(*n.b);
    case MathNode::Kind::Negate: return pds_expr_is_simple(*n.a);
    case MathNode::Kind::Unknown: break;
    }
    return false;
}

PdsConversionMap read_pds_conversions(std::span<const std::uint8_t> file) {
    PdsConversionMap map;
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    std::size_t at = 0;
    // The end tag found for an earlier start serves every later start before
    // it, so a file full of unterminated starts is still scanned once.
    std::size_t e = 0;
    bool have_end = false;
    while (at + kStart.size() <= bytes.size()) {
        const std::size_t s = bytes.find(kStart, at);
        if (s == npos) break;
        // Moves past the start tag only, not past the whole record, so a start inside a skipped or
        // unterminated record is still found.
        at = s + kStart.size();
        if (s + kEnd.size() > bytes.size()) continue;
        if (!have_end || e < s) {
            e = bytes.find(kEnd, s);
            have_end = true;
        }
        if (e == npos) break;  // no later start has an end either
        const std::size_t len = e + kEnd.size() - s;
        // The shared end may belong to a later record, which makes this span too long; a start
        // closer to that end can still qualify.
        if (len > kMaxRecord) continue;
        const std::string text = lossy_utf8(bytes.substr(s, len));

        PdsConversion conv;
        conv.type = type_from_name(find_attribute_value(text, "dataType"));
        const std::size_t root = text.find("<mathNode");
        if (root != npos) {
            if (auto tree = parse_math_node(text, root, 0); tree && pds_expr_is_simple(tree->first)) {
                // For a linear formula the value at 0 is the offset and the rise from 0 to 1 is
                // the gain: x * 0.1 - 40 gives -40 and -39.9, hence offset -40 and gain 0.1.
                const double a = pds_expr_eval(tree->first, 0.0), b = pds_expr_eval(tree->first, 1.0);
                if (std::isfinite(a) && std::isfinite(b)) {
                    conv.offset = a;
                    conv.gain = b - a;
                }
            }
        }
        // One record can be found under both its input tag and its name. emplace does not
        // overwrite, so the first record in the file to claim a key keeps it.
        if (auto key = find_attribute_value(text, "keyInputTag")) map.emplace(std::string(*key), conv);
        if (auto name = find_attribute_value(text, "name")) map.emplace(std::string(*name), conv);
    }
    return map;
}

} // namespace vorn
