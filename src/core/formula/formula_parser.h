#pragma once
// Parser of the formula language: a formula text and the recording's channel
// table give an expression tree plus the channels it reads. It evaluates
// nothing and never changes the recording.
//
// Precedence, loosest first: || ; && ; comparisons ; + - ; * / % ; prefix ! - ;
// ^ (right-associative, binds tighter than the prefix operators: -2^2 = -(2^2)).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "core/formula/formula_lexer.h"
#include "base/result.h"

namespace vorn {

// Formulas also come from saved files, so nesting (parentheses, prefix
// operators, powers, call arguments) and the height of the tree are capped:
// a hostile or damaged formula gets a message instead of exhausting the stack
// in the parser, the evaluator or the tree's destructor.
inline constexpr std::size_t kMaxFormulaDepth = 256;

enum class ExprKind : unsigned char { Const, TimeRef, ChannelRef, BinOp, Neg, Not, Call1, Call2, Call3, If };

struct FormulaExpr;
using FormulaExprPtr = std::unique_ptr<FormulaExpr>;

struct FormulaExpr {
    ExprKind kind = ExprKind::Const;
    double value = 0.0;     // Const
    std::size_t index = 0;  // ChannelRef: position in the recording's channel table
    std::string op;         // BinOp: "||", "&&", "<", "<=", ">", ">=", "==", "!=", "+", "-", "*", "/", "%", "^"
    std::string name;       // Call1/2/3: lower-cased function name
    // Children in written order: BinOp lhs, rhs; Neg/Not operand; Call
    // arguments; If cond, then, otherwise.
    std::vector<FormulaExprPtr> args;
    std::size_t height = 1; // levels in this subtree, leaves count 1
};

struct ParsedFormula {
    FormulaExprPtr expr;
    std::vector<std::size_t> refs; // each channel read once, in order of first appearance
};

// The parser's state while one formula is parsed.
struct FormulaParser {
    std::vector<FormulaToken> tokens;
    std::vector<std::size_t> refs;
    const Dataset& dataset;
    std::size_t pos = 0;
    std::size_t depth = 0; // parse_unary calls on the stack
};

// The first error ends the parse; the message carries both languages.
Result<ParsedFormula> parse_formula(std::string_view text, const Dataset& dataset);

// One function per precedence level, loosest first.
Result<FormulaExprPtr> parse_or(FormulaParser& p);
Result<FormulaExprPtr> parse_and(FormulaParser& p);
Result<FormulaExprPtr> parse_comparison(FormulaParser& p);
Result<FormulaExprPtr> parse_additive(FormulaParser& p);
Result<FormulaExprPtr> parse_multiplicative(FormulaParser& p);
Result<FormulaExprPtr> parse_unary(FormulaParser& p);
// `name` already lower-cased; checks it against the function table and its arity.
Result<FormulaExprPtr> build_function_call(std::string name, std::vector<FormulaExprPtr> args);

} // namespace vorn
