#pragma once
// Tokenizer of the formula language of computed channels. One linear scan of
// the text (UTF-8, taken code point by code point); the first fault ends it
// with a French/English message.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorn {

enum class FormulaTokenKind : unsigned char { NumberToken, NameToken, SymbolToken };

struct FormulaToken {
    FormulaTokenKind kind = FormulaTokenKind::SymbolToken;
    double number = 0.0; // NumberToken
    std::string text;    // NameToken: the name (brackets trimmed); SymbolToken: "(", "<=", "&&"…

    bool is_symbol(std::string_view s) const { return kind == FormulaTokenKind::SymbolToken && text == s; }
};

Result<std::vector<FormulaToken>> tokenize_formula(std::string_view text);

// Unicode lower case, code point by code point (function names and constants
// are matched after it). Invalid UTF-8 bytes pass through unchanged.
std::string formula_lower(std::string_view text);

} // namespace vorn
