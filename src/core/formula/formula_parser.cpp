/*
 * Turns the token list into an expression tree by recursive descent, binding names to channel
 * positions on the way. parse_formula sets up the state and enters at parse_or; control sinks
 * through one function per precedence level to parse_unary and parse_primary, while parentheses
 * and call arguments go back up to parse_or. They share one FormulaParser, whose `pos` only moves
 * forward and marks the next unread token. A failure is handed up as it is, and the partial tree
 * is freed with its owning pointers.
 */
#include "core/formula/formula_parser.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "core/text_case.h"

namespace vorn {
namespace {

struct FunctionEntry {
    // In lower case, because the lookup compares it with a name already lowered.
    std::string_view name;
    std::size_t arity;
};

// The size must match the list: a larger one would leave entries with an empty name and arity 0.
// Arity must stay within 1 to 3, the range kByArity can map to a node kind.
constexpr std::array<FunctionEntry, 35> kFunctions{{
    {"abs", 1},   {"sqrt", 1},  {"sin", 1},   {"cos", 1},   {"tan", 1},   {"asin", 1},  {"acos", 1},
    {"atan", 1},  {"exp", 1},   {"ln", 1},    {"log", 1},   {"log10", 1}, {"floor", 1}, {"ceil", 1},
    {"round", 1}, {"sign", 1},  {"deg", 1},   {"rad", 1},   {"deriv", 1}, {"integ", 1}, {"chavg", 1},
    {"chmin", 1}, {"chmax", 1}, {"chstd", 1}, {"atan2", 2}, {"pow", 2},   {"min", 2},   {"max", 2},
    {"lag", 2},   {"lead", 2},  {"mavg", 2},  {"lp", 2},    {"hp", 2},    {"clamp", 3}, {"if", 3},
}};

// Serves both limits: the parser's stack depth and the height of the tree.
Msg too_deep() {
    const std::string n = std::to_string(kMaxFormulaDepth);
    return fail("Formule trop imbriquée (plus de " + n + " niveaux)",
                "Formula nested too deeply (more than " + n + " levels)");
}

Msg quoted(const char* fr, const char* en, const std::string& what) {
    return fail(std::string(fr) + " « " + what + " »", std::string(en) + " « " + what + " »");
}

// Makes a childless node of height 1. It returns no error, which is why callers take `.value()`
// without a test.
Result<FormulaExprPtr> leaf(ExprKind kind) {
    auto e = std::make_unique<FormulaExpr>();
    e->kind = kind;
    return e;
}

// Joins children under a new node, refusing a tree taller than the cap.
Result<FormulaExprPtr> node(ExprKind kind, std::vector<FormulaExprPtr> args) {
    auto e = std::make_unique<FormulaExpr>();
    e->kind = kind;
    // Height catches what the depth counter cannot. `1+1+1` is read in a loop at constant stack
    // depth, yet each operator adds a level, so a sum of 256 terms reaches height 256 and a 257th
    // term is refused.
    std::size_t h = 0;
    for (const auto& a : args) h = std::max(h, a->height);
    e->height = h + 1;
    if (e->height > kMaxFormulaDepth) return too_deep();
    e->args = std::move(args);
    return e;
}

Result<FormulaExprPtr> binop(std::string op, FormulaExprPtr lhs, FormulaExprPtr rhs) {
    std::vector<FormulaExprPtr> args;
    args.push_back(std::move(lhs));
    args.push_back(std::move(rhs));
    auto r = node(ExprKind::BinOp, std::move(args));
    if (r) r.value()->op = std::move(op);
    return r;
}

// Null once the tokens are used up. The pointer stays good while parsing, since the token list
// does not change.
const FormulaToken* peek(const FormulaParser& p) { return p.pos < p.tokens.size() ? &p.tokens[p.pos] : nullptr; }

bool next_is(const FormulaParser& p, std::string_view sym) {
    const FormulaToken* t = peek(p);
    return t && t->is_symbol(sym);
}

// One left-associative level: operands from `operand`, joined by any of `ops`.
template <class Operand>
Result<FormulaExprPtr> left_assoc(FormulaParser& p, std::initializer_list<std::string_view> ops, Operand operand) {
    auto lhs = operand(p);
    if (!lhs) return lhs;
    for (;;) {
        const FormulaToken* t = peek(p);
        if (!t || t->kind != FormulaTokenKind::SymbolToken) return lhs;
        if (std::find(ops.begin(), ops.end(), std::string_view(t->text)) == ops.end()) return lhs;
        std::string op = t->text;
        ++p.pos;
        auto rhs = operand(p);
        if (!rhs) return rhs;
        // The tree so far becomes the left child, so `8-3-2` means (8-3)-2 = 3 and not 8-(3-2) =
        // 7.
        lhs = binop(std::move(op), std::move(lhs).value(), std::move(rhs).value());
        if (!lhs) return lhs;
    }
}

Result<void> expect_close(FormulaParser& p) {
    if (!next_is(p, ")")) return quoted("Attendu", "Expected", ")");
    ++p.pos;
    return {};
}

// Channels come before constants, so a channel named `g` hides the constant of that name. An exact
// match wins over one that ignores case, and among equals the first in the table is taken. The
// tree keeps the position, not the name, so it holds only while the channel table keeps its order.
Result<FormulaExprPtr> resolve_name(FormulaParser& p, const std::string& name) {
    const auto& chans = p.dataset.channels;
    auto found = std::find_if(chans.begin(), chans.end(), [&](const Channel& c) { return c.name == name; });
    if (found == chans.end())
        found = std::find_if(chans.begin(), chans.end(), [&](const Channel& c) { return ascii_iequal(c.name, name); });
    if (found != chans.end()) {
        const auto index = static_cast<std::size_t>(found - chans.begin());
        // For `a + b * a` this leaves two entries, a and then b.
        if (std::find(p.refs.begin(), p.refs.end(), index) == p.refs.end()) p.refs.push_back(index);
        auto e = leaf(ExprKind::ChannelRef);
        e.value()->index = index;
        return e;
    }
    const std::string lower = formula_lower(name);
    double constant = 0.0;
    if (lower == "pi") constant = 3.141592653589793;
    else if (lower == "e") constant = 2.718281828459045;
    else if (lower == "g") constant = 9.80665;
    else if (lower == "t" || lower == "time") return leaf(ExprKind::TimeRef);
    else return quoted("Canal inconnu", "Unknown channel", name);
    auto e = leaf(ExprKind::Const);
    e.value()->value = constant;
    return e;
}

// Entered with the `(` already consumed. An argument is read before any `)` is looked for, so
// `abs()` ends in the unexpected-symbol message. The argument count is checked only after the
// closing parenthesis.
Result<FormulaExprPtr> parse_call(FormulaParser& p, const std::string& written_name) {
    std::vector<FormulaExprPtr> args;
    for (;;) {
        auto arg = parse_or(p);
        if (!arg) return arg;
        args.push_back(std::move(arg).value());
        if (!next_is(p, ",")) break;
        ++p.pos;
    }
    if (auto closed = expect_close(p); !closed) return closed.error();
    return build_function_call(formula_lower(written_name), std::move(args));
}

// Needs a token at `pos`; parse_unary has made sure of it before calling.
Result<FormulaExprPtr> parse_primary(FormulaParser& p) {
    const FormulaToken& t = p.tokens[p.pos];
    switch (t.kind) {
    case FormulaTokenKind::NumberToken: {
        ++p.pos;
        auto e = leaf(ExprKind::Const);
        e.value()->value = t.number;
        return e;
    }
    case FormulaTokenKind::NameToken: {
        ++p.pos;
        // A `(` after a name makes it a call even if a channel bears that name; without it, `max`
        // is looked up as a channel.
        if (next_is(p, "(")) {
            ++p.pos;
            return parse_call(p, t.text);
        }
        return resolve_name(p, t.text);
    }
    case FormulaTokenKind::SymbolToken:
        break;
    }
    // An operator or `)` standing where a value is due ends here, such as the `*` in `2 + * 3`.
    if (t.text != "(") return quoted("Symbole inattendu", "Unexpected symbol", t.text);
    ++p.pos;
    auto inner = parse_or(p);
    if (!inner) return inner;
    if (auto closed = expect_close(p); !closed) return closed.error();
    return inner;
}

// Counts parse_unary frames on the stack; every kind of nesting passes here.
struct DepthGuard {
    std::size_t& depth;
    // The destructor also runs on error returns, so the count is right again however parse_unary
    // ends.
    explicit DepthGuard(std::size_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

Result<FormulaExprPtr> parse_or(FormulaParser& p) { return left_assoc(p, {"||"}, parse_and); }
Result<FormulaExprPtr> parse_and(FormulaParser& p) { return left_assoc(p, {"&&"}, parse_comparison); }
// Comparisons chain to the left: `5 > 4 > 3` is `(5 > 4) > 3`, which compares the first result
// with 3 and does not test a range.
Result<FormulaExprPtr> parse_comparison(FormulaParser& p) {
    return left_assoc(p, {"<", "<=", ">", ">=", "==", "!="}, parse_additive);
}
Result<FormulaExprPtr> parse_additive(FormulaParser& p) { return left_assoc(p, {"+", "-"}, parse_multiplicative); }
Result<FormulaExprPtr> parse_multiplicative(FormulaParser& p) { return left_assoc(p, {"*", "/", "%"}, parse_unary); }

Result<FormulaExprPtr> parse_unary(FormulaParser& p) {
    DepthGuard guard(p.depth);
    // The guard has already counted this call, so the 256th nested one passes and the 257th is
    // refused.
    if (p.depth > kMaxFormulaDepth) return too_deep();
    const FormulaToken* t = peek(p);
    if (!t) return fail("Expression incomplète", "Incomplete expression");
    if (t->is_symbol("!") || t->is_symbol("-")) {
        const ExprKind kind = t->is_symbol("!") ? ExprKind::Not : ExprKind::Neg;
        ++p.pos;
        auto operand = parse_unary(p);
        if (!operand) return operand;
        std::vector<FormulaExprPtr> args;
        args.push_back(std::move(operand).value());
        return node(kind, std::move(args));
    }
    auto base = parse_primary(p);
    if (!base || !next_is(p, "^")) return base;
    ++p.pos;
    // Reading the exponent with parse_unary allows `2^-1` and makes `2^3^2` mean 2^(3^2) = 512
    // rather than 8^2 = 64.
    auto exponent = parse_unary(p);
    if (!exponent) return exponent;
    return binop("^", std::move(base).value(), std::move(exponent).value());
}

Result<FormulaExprPtr> build_function_call(std::string name, std::vector<FormulaExprPtr> args) {
    const auto entry = std::find_if(kFunctions.begin(), kFunctions.end(),
                                    [&](const FunctionEntry& f) { return f.name == name; });
    if (entry == kFunctions.end()) return quoted("Fonction inconnue", "Unknown function", name);
    if (args.size() != entry->arity) {
        if (entry->arity == 1) return fail(name + " : 1 argument attendu", name + " : 1 argument expected");
        const std::string n = std::to_string(entry->arity);
        return fail(name + " : " + n + " arguments attendus", name + " : " + n + " arguments expected");
    }
    // Indexed by arity; slot 0 only fills the place, as no table entry has arity 0. `if` takes
    // three arguments too, but gets a kind of its own and carries no name.
    static constexpr ExprKind kByArity[] = {ExprKind::Const, ExprKind::Call1, ExprKind::Call2, ExprKind::Call3};
    const ExprKind kind = name == "if" ? ExprKind::If : kByArity[entry->arity];
    auto e = node(kind, std::move(args));
    if (e && kind != ExprKind::If) e.value()->name = std::move(name);
    return e;
}

Result<ParsedFormula> parse_formula(std::string_view text, const Dataset& dataset) {
    auto tokens = tokenize_formula(text);
    if (!tokens) return tokens.error();
    if (tokens->empty()) return fail("Formule vide", "Empty formula");
    // The state owns the tokens but only refers to the dataset, which must outlive the parse.
    FormulaParser p{std::move(tokens).value(), {}, dataset};
    auto expr = parse_or(p);
    if (!expr) return expr.error();
    // parse_or stops without an error at a token it cannot use, so leftovers such as the second
    // number in `2 3` are caught here.
    if (p.pos < p.tokens.size())
        return fail("Symboles en trop après l'expression", "Trailing symbols after the expression");
    return ParsedFormula{std::move(expr).value(), std::move(p.refs)};
}

} // namespace vorn
