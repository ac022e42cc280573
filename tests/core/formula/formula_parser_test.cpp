/*
 * Checks the formula parser without evaluating anything: accepted texts are compared as trees,
 * refused ones by their French and English messages. The helper show turns a tree back into fully
 * bracketed text, so precedence and grouping can be read in the expected strings. Most tests share
 * one constant channel table whose order fixes the indices that the trees and reference lists
 * carry. The remaining tests cover name lookup, the list of referenced channels and the limit on
 * nesting depth.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/formula/formula_parser.h"

namespace vorn {
namespace {

// Only names are filled in, because parsing reads no samples. A name's position in the list
// becomes the index stored in the tree.
Dataset channels(std::vector<std::string> names) {
    Dataset ds;
    for (auto& n : names) {
        Channel ch;
        ch.name = std::move(n);
        ds.channels.push_back(std::move(ch));
    }
    return ds;
}

// Fully parenthesised text of a tree, channels by name.
std::string show(const FormulaExpr& e, const Dataset& ds) {
    // fmt rather than string concatenation: g++ 12 warns falsely on "x" + std::string&&.
    auto arg = [&](std::size_t i) { return show(*e.args[i], ds); };
    // Channel nodes hold an index, not a name, so show must be given the same dataset the formula
    // was parsed with. Operands are rendered only in the branch that uses them, since args has
    // just as many entries as the node kind needs.
    switch (e.kind) {
    case ExprKind::Const: return fmt::format("{}", e.value);
    case ExprKind::TimeRef: return "time";
    case ExprKind::ChannelRef: return fmt::format("[{}]", ds.channels[e.index].name);
    case ExprKind::BinOp: return fmt::format("({} {} {})", arg(0), e.op, arg(1));
    case ExprKind::Neg: return fmt::format("-{}", arg(0));
    case ExprKind::Not: return fmt::format("!{}", arg(0));
    case ExprKind::Call1: return fmt::format("{}({})", e.name, arg(0));
    case ExprKind::Call2: return fmt::format("{}({}, {})", e.name, arg(0), arg(1));
    case ExprKind::Call3: return fmt::format("{}({}, {}, {})", e.name, arg(0), arg(1), arg(2));
    case ExprKind::If: return fmt::format("if({}, {}, {})", arg(0), arg(1), arg(2));
    }
    // Reached only if kind holds a value outside the cases above.
    return "?";
}

// The order matters: b is index 2 and a is index 1 in the reference-list test. No entry is called
// e, g, pi, t or time, even in another case, because it would shadow the constant or the time
// base. "Speed FL" and the name with a colon are written in brackets in the formulas; the dotted
// and accented names are also readable bare.
const Dataset kChannels = channels({"x", "a", "b", "c", "Speed FL", "GoPro:gps_speed_kmh", "gps.speed_2", "vitesse_é"});

TEST(FormulaParser, BuildsTreesWithPrecedenceAndAssociativity) {
    // Power groups to the right and binds tighter than a minus or ! on its left, yet its exponent
    // may start with a minus: -2^2 is -(2^2), while 2^-1 is accepted. Single & and | mean the same
    // as the doubled forms. Function names come out in lower case whatever was typed, 1e999
    // overflows to infinity without an error, and the last row shows that Unicode spaces are
    // skipped like ordinary ones.
    const struct {
        const char* formula;
        const char* tree;
    } cases[] = {
        {"a == b", "([a] == [b])"},
        {"a & b", "([a] && [b])"},
        {"a | b && c", "([a] || ([b] && [c]))"},
        {"2^3^2", "(2 ^ (3 ^ 2))"},
        {"-2^2", "-(2 ^ 2)"},
        {"!x^2", "!([x] ^ 2)"},
        {"2^-1", "(2 ^ -1)"},
        {"--x", "--[x]"},
        {"a - b - c", "(([a] - [b]) - [c])"},
        {"1 < 2 < 3", "((1 < 2) < 3)"},
        {"a + b * c % 2", "([a] + (([b] * [c]) % 2))"},
        {"a < b + 1 && b >= c || x != 0", "((([a] < ([b] + 1)) && ([b] >= [c])) || ([x] != 0))"},
        {"(a + b) ^ 2", "(([a] + [b]) ^ 2)"},
        {"abs(x)^2", "(abs([x]) ^ 2)"},
        {".5 + 1. + 1e3 + 2.5E-3", "(((0.5 + 1) + 1000) + 0.0025)"},
        {"1e+2 * 1e999", "(100 * inf)"},
        {"[ Speed FL ] * 3.6", "([Speed FL] * 3.6)"},
        {"[GoPro:gps_speed_kmh] / 3.6", "([GoPro:gps_speed_kmh] / 3.6)"},
        {"gps.speed_2 + vitesse_é", "([gps.speed_2] + [vitesse_é])"},
        {"SQRT(4) + Max(a, b)", "(sqrt(4) + max([a], [b]))"},
        {"clamp(x, 0, 1)", "clamp([x], 0, 1)"},
        {"IF(x > 0, a, 0/0)", "if(([x] > 0), [a], (0 / 0))"},
        {"PI + Pi + e + G", "(((3.141592653589793 + 3.141592653589793) + 2.718281828459045) + 9.80665)"},
        {"t + TIME", "(time + time)"},
        {"\u00a0x\u3000*\t2\u2028", "([x] * 2)"},
    };
    for (const auto& c : cases) {
        const auto r = parse_formula(c.formula, kChannels);
        // Stops the test before r->expr is read from a failed result.
        ASSERT_TRUE(r.ok()) << c.formula << ": " << r.error().en;
        EXPECT_EQ(show(*r->expr, kChannels), c.tree) << c.formula;
    }
}

TEST(FormulaParser, ReportsTheFirstFaultInBothLanguages) {
    // The rows fix which fault wins. "1e" reads as the number 1 followed by a stray name, and
    // "2pi" fails likewise because there is no implied multiplication. A function name without a
    // parenthesis is looked up as a channel. Channel matching folds ASCII letters only, so
    // "Vitesse_É" misses "vitesse_é", although the message for "ÉCART(1)" shows the function name
    // fully lowered. A byte that is not valid UTF-8 is reported as the replacement character.
    const struct {
        const char* formula;
        const char* fr;
        const char* en;
    } cases[] = {
        {"", "Formule vide", "Empty formula"},
        {" \t ", "Formule vide", "Empty formula"},
        {"x +", "Expression incomplète", "Incomplete expression"},
        {"x y", "Symboles en trop après l'expression", "Trailing symbols after the expression"},
        {"1e", "Symboles en trop après l'expression", "Trailing symbols after the expression"},
        {"2pi", "Symboles en trop après l'expression", "Trailing symbols after the expression"},
        {"(x", "Attendu « ) »", "Expected « ) »"},
        {"abs(x", "Attendu « ) »", "Expected « ) »"},
        {"abs(x y)", "Attendu « ) »", "Expected « ) »"},
        {"abs()", "Symbole inattendu « ) »", "Unexpected symbol « ) »"},
        {"+x", "Symbole inattendu « + »", "Unexpected symbol « + »"},
        {"x * , 2", "Symbole inattendu « , »", "Unexpected symbol « , »"},
        {"a = b", "« = » : utilisez « == » pour comparer", "“=”: use “==” to compare"},
        {"1.2.3", "Nombre illisible : 1.2.3", "Unreadable number : 1.2.3"},
        {".", "Caractère inattendu « . »", "Unexpected character « . »"},
        {"x ~ 2", "Caractère inattendu « ~ »", "Unexpected character « ~ »"},
        {"x + 5€", "Caractère inattendu « € »", "Unexpected character « € »"},
        {"x\xff", "Caractère inattendu « \uFFFD »", "Unexpected character « \uFFFD »"},
        {"[abc", "« ] » manquant", "Missing “]”"},
        {"x + [", "« ] » manquant", "Missing “]”"},
        {"[]", "Canal inconnu «  »", "Unknown channel «  »"},
        {"abs", "Canal inconnu « abs »", "Unknown channel « abs »"},
        {"Vitesse_É", "Canal inconnu « Vitesse_É »", "Unknown channel « Vitesse_É »"},
        {"foo(1)", "Fonction inconnue « foo »", "Unknown function « foo »"},
        {"ÉCART(1)", "Fonction inconnue « écart »", "Unknown function « écart »"},
        {"foo(1 +", "Expression incomplète", "Incomplete expression"}, // arguments before the name
        {"sqrt(1, 2)", "sqrt : 1 argument attendu", "sqrt : 1 argument expected"},
        {"MAX(1)", "max : 2 arguments attendus", "max : 2 arguments expected"},
        {"clamp(1, 2)", "clamp : 3 arguments attendus", "clamp : 3 arguments expected"},
        {"if(a, b)", "if : 3 arguments attendus", "if : 3 arguments expected"},
    };
    for (const auto& c : cases) {
        const auto r = parse_formula(c.formula, kChannels);
        ASSERT_FALSE(r.ok()) << c.formula;
        EXPECT_EQ(r.error().fr, c.fr) << c.formula;
        EXPECT_EQ(r.error().en, c.en) << c.formula;
    }
}

TEST(FormulaParser, ResolvesExactNameFirstThenAsciiCaseFold) {
    // The names differ only in case, so "speed" has to reach index 1 by exact match although index
    // 0 would also fit once case is ignored.
    const Dataset both = channels({"Speed", "speed"});
    auto r = parse_formula("speed", both);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->expr->index, 1u);
    r = parse_formula("SPEED", both);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->expr->index, 0u); // first case-folded match in table order

    // Channel names shadow constants and time.
    const Dataset shadow = channels({"e", "T"});
    r = parse_formula("e + t", shadow);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(show(*r->expr, shadow), "([e] + [T])");

    // The part after "Source:" is not enough: the full name is needed.
    EXPECT_FALSE(parse_formula("gps_speed_kmh", kChannels).ok());
}

TEST(FormulaParser, ListsEachReferencedChannelOnceInOrderOfAppearance) {
    auto r = parse_formula("x * x + x", kChannels);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->refs, (std::vector<std::size_t>{0}));
    // B folds to the same channel as b and is not listed again, and time is not a channel. What
    // remains is b then a, or {2, 1}.
    r = parse_formula("b + a + B + time", kChannels);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->refs, (std::vector<std::size_t>{2, 1}));
}

TEST(FormulaParser, CapsNestingInsteadOfExhaustingTheStack) {
    const char* fr = "Formule trop imbriquée (plus de 256 niveaux)";
    const char* en = "Formula nested too deeply (more than 256 levels)";
    // Each text grows deep in another way: brackets, prefix operators, a right-grouped chain, a
    // left-grouped chain and nested calls. The sum has no nested syntax, but left grouping makes
    // its tree one level deeper per term, so the cap must count tree depth as well. The last text
    // never closes its calls, and the depth message still comes before any complaint about that.
    const std::string hostile[] = {
        std::string(20000, '(') + "x" + std::string(20000, ')'),
        std::string(20000, '-') + "x",
        [] { std::string s = "x"; for (int i = 0; i < 20000; ++i) s += "^x"; return s; }(),
        [] { std::string s = "x"; for (int i = 0; i < 20000; ++i) s += "+x"; return s; }(),
        [] { std::string s; for (int i = 0; i < 20000; ++i) s += "abs("; return s; }(),
    };
    for (const auto& f : hostile) {
        const auto r = parse_formula(f, kChannels);
        // The prefix keeps a failure message readable, as the inputs are tens of thousands of
        // characters long.
        ASSERT_FALSE(r.ok()) << f.substr(0, 20);
        EXPECT_EQ(r.error().fr, fr);
        EXPECT_EQ(r.error().en, en);
    }
    // Generous for anything a person writes.
    const std::string deep = std::string(200, '(') + "x" + std::string(200, ')');
    EXPECT_TRUE(parse_formula(deep, kChannels).ok());
    std::string sum = "x";
    // 200 additions build a tree about 200 levels deep, under the limit of 256, so an ordinary
    // long sum is still accepted.
    for (int i = 0; i < 200; ++i) sum += " + a";
    EXPECT_TRUE(parse_formula(sum, kChannels).ok());
}

} // namespace
} // namespace vorn
