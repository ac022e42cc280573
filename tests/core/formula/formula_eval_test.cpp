/*
 * Checks the formula evaluator by parsing short formula texts, running them over one channel named
 * "x" and comparing the outcome with hand-worked or independently computed values. eval_on does
 * the parsing and evaluation, series_of widens its answer to the length of the time base, and
 * expect_formula_series compares two series with NaN counted as equal to NaN. The tests go from
 * scalar arithmetic to elementwise series, then to functions that look at neighbours, whole
 * channels or time windows. Nearly all of them pin down where NaN spreads and where it is skipped,
 * so a change to one operator's NaN rule shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/filters.h"
#include "core/formula/formula_eval.h"
#include "base/numbers.h"

namespace vorn {
namespace {

void expect_formula_series(const std::vector<double>& got, const std::vector<double>& want) {
    // A fatal assertion returns from this helper only, not from the calling test. It has to come
    // first, because the loop indexes got by the length of want.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // NaN compares unequal to everything, itself included, so a NaN expected value needs its
        // own branch: EXPECT_NEAR could not pass for it.
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "at " << i << ": " << got[i];
        else
            EXPECT_NEAR(got[i], want[i], 1e-9) << "at " << i;
    }
}

// Evaluates `formula` over one channel "x" with the given time base.
EvalValue eval_on(const char* formula, const std::vector<double>& time, const std::vector<double>& x) {
    // The dataset holds just the name, which is all the parser needs to turn "x" into index 0. The
    // samples reach the evaluator separately, through the map below.
    Dataset ds;
    Channel ch;
    ch.name = "x";
    ds.channels.push_back(ch);
    auto parsed = parse_formula(formula, ds);
    EXPECT_TRUE(parsed.ok()) << formula;
    // The failed expectation above does not stop the function, so this return keeps parsed->expr
    // from being read when there is no tree.
    if (!parsed) return EvalValue::scalar(kNaN);
    // The key 0 must match the position of "x" in ds.channels. The span only borrows the caller's
    // vector, so x has to outlive the evaluation.
    const std::unordered_map<std::size_t, std::span<const double>> series{{0, x}};
    return eval_expr(*parsed->expr, EvalContext{time, &series});
}

std::vector<double> series_of(const char* formula, const std::vector<double>& time, const std::vector<double>& x) {
    // A scalar answer is repeated for each time sample. That is how "deriv(3)" can be compared
    // with {0, 0, 0} even though x is empty.
    return EvalValue::broadcast(eval_on(formula, time, x), time.size());
}

TEST(FormulaEval, ScalarFormulas) {
    // Cases worth tracing: 2^3^2 is 2^9 = 512, and 1 < 2 < 3 is (1 < 2) = 1, then 1 < 3 = 1. The
    // remainder takes the sign of the left operand, and round goes away from zero at halves.
    // clamp(5, 3, 1) has crossed bounds and gives the lower one, 3, so the upper bound is applied
    // first. min and max drop a single NaN, while comparisons, logic and if conditions pass it on.
    const struct {
        const char* formula;
        double value;
    } cases[] = {
        {"2^3^2", 512},           {"-2^2", -4},           {"2^-1", 0.5},          {"1 < 2 < 3", 1},
        {"7 % -3", 1},            {"-7 % 3", -1},         {"5 % 0", kNaN},        {"1/0", INFINITY},
        {"0/0", kNaN},            {"round(2.5)", 3},      {"round(-2.5)", -3},    {"round(-0.5)", -1},
        {"sign(-0)", 0},          {"sign(-3)", -1},       {"sign(0/0)", kNaN},    {"abs(-2) + sqrt(16)", 6},
        {"sqrt(-1)", kNaN},       {"log(100) + log10(1000) + ln(e)", 6},         {"exp(0)", 1},
        {"floor(-1.5) + ceil(1.2)", 0},                   {"deg(pi)", 180},       {"rad(180)", M_PI},
        {"atan2(1, 0)", M_PI / 2}, {"atan2(0, -1)", M_PI}, {"pow(2, 10)", 1024},  {"sin(pi/2) + cos(0)", 2},
        {"min(0/0, 2)", 2},       {"max(3, 0/0)", 3},     {"min(0/0, 0/0)", kNaN}, {"max(-1, -2)", -1},
        {"0/0 == 0/0", kNaN},     {"0/0 != 1", kNaN},     {"2 == 2", 1},          {"2 != 2", 0},
        {"1 <= 1", 1},            {"1 > 2", 0},           {"1 >= 0/0", kNaN},     {"!0", 1},
        {"!3", 0},                {"!(0/0)", kNaN},       {"1 && 2", 1},          {"1 && 0", 0},
        {"1 && 0/0", kNaN},       {"0 || 2", 1},          {"0 || 0", 0},          {"0 || 0/0", kNaN},
        {"if(0/0, 1, 2)", kNaN},  {"if(0, 1, 2)", 2},     {"if(-0, 1, 2)", 2},    {"if(1/0, 1, 2)", 1},
        {"clamp(5, 3, 1)", 3},    {"clamp(2, 1, 3)", 2},  {"clamp(0/0, 1, 3)", kNaN}, {"clamp(5, 1, 3)", 3},
        {"2 * pi", 2 * M_PI},     {"g", 9.80665},
    };
    const std::vector<double> time{0, 1, 2};
    for (const auto& c : cases) {
        const EvalValue v = eval_on(c.formula, time, {1, 2, 3});
        // None of these formulas reads x or time, so the answer has to stay a scalar although the
        // time base has three samples.
        ASSERT_TRUE(v.is_scalar()) << c.formula;
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v.as_scalar())) << c.formula << " gave " << v.as_scalar();
        else
            EXPECT_DOUBLE_EQ(v.as_scalar(), c.value) << c.formula;
    }
    // EXPECT_DOUBLE_EQ treats -0 and 0 as equal, so the table cannot tell them apart. The sign bit
    // shows that sign(-0) gives a positive zero.
    EXPECT_FALSE(std::signbit(eval_on("sign(-0)", time, {}).as_scalar()));
}

TEST(FormulaEval, SeriesAndScalarsCombineElementwise) {
    const std::vector<double> t{0, 1, 2, 3};
    // The NaN at index 2 tells the functions apart. max(x, 0) gives 0 there, but if(x > 0, x, 0)
    // gives NaN because the comparison itself is NaN.
    const std::vector<double> x{1, -2, kNaN, 4};
    expect_formula_series(series_of("x * 2 + 1", t, x), {3, -3, kNaN, 9});
    expect_formula_series(series_of("10 - x", t, x), {9, 12, kNaN, 6});
    expect_formula_series(series_of("-x", t, x), {-1, 2, kNaN, -4});
    expect_formula_series(series_of("x > 0", t, x), {1, 0, kNaN, 1});
    expect_formula_series(series_of("!x", t, x), {0, 0, kNaN, 0});
    expect_formula_series(series_of("max(x, 0)", t, x), {1, 0, 0, 4});
    expect_formula_series(series_of("x + time", t, x), {1, -1, kNaN, 7});
    expect_formula_series(series_of("if(x > 0, x, 0)", t, x), {1, 0, kNaN, 4});
    expect_formula_series(series_of("clamp(x, 0, 2)", t, x), {1, 0, kNaN, 2});
    // Two series of different lengths give the shorter length.
    const EvalValue v = combine_values(EvalValue::series({1, 2, 3}), EvalValue::series({10, 20}),
                                       [](double a, double b) { return a - b; });
    expect_formula_series(EvalValue::broadcast(v, 2), {-9, -18});
    // A channel missing from the map is an empty series, padded with NaN at the end.
    FormulaExpr missing;
    // The node is built by hand because the parser refuses names it cannot resolve. The null map
    // passed below has to behave like a map without the key.
    missing.kind = ExprKind::ChannelRef;
    missing.index = 7;
    expect_formula_series(EvalValue::broadcast(eval_expr(missing, EvalContext{t, nullptr}), 2), {kNaN, kNaN});
}

TEST(FormulaEval, DerivativeIsCentredInsideAndOneSidedAtTheEnds) {
    // Inner points use both neighbours and the ends use one. In the second case index 2 is (6 - 1)
    // / (4 - 1) = 5/3, and the last point is (6 - 3) / (4 - 3) = 3.
    expect_formula_series(series_of("deriv(x)", {0, 1, 2, 3}, {5, 5, 5, 5}), {0, 0, 0, 0});
    expect_formula_series(series_of("deriv(x)", {0, 1, 3, 4}, {0, 1, 3, 6}), {1, 1, 5.0 / 3.0, 3});
    expect_formula_series(series_of("deriv(x)", {0, 2}, {1, 5}), {2, 2});
    expect_formula_series(series_of("deriv(x)", {0}, {1}), {kNaN});
    // A step that does not advance, or a non-finite neighbour, gives NaN.
    expect_formula_series(series_of("deriv(x)", {0, 1, 0, 3}, {0, 1, 2, 3}), {1, kNaN, 1, 1.0 / 3.0});
    // The NaN at index 1 spoils its neighbours at 0 and 2, but not its own slot: the central
    // difference there is (2 - 0) / (2 - 0) = 1 and never reads the middle value.
    expect_formula_series(series_of("deriv(x)", {0, 1, 2, 3}, {0, kNaN, 2, 3}), {kNaN, 1, kNaN, 1});
    expect_formula_series(series_of("deriv(3)", {0, 1, 2}, {}), {0, 0, 0});
}

TEST(FormulaEval, IntegralCarriesThroughInvalidSamples) {
    // Both intervals that touch the NaN add nothing, so the total holds at 2 for two samples and
    // then resumes with 2 more. The output itself has no NaN.
    expect_formula_series(series_of("integ(x)", {0, 1, 2, 3, 4}, {2, 2, kNaN, 2, 2}), {0, 2, 2, 2, 4});
    expect_formula_series(series_of("integ(x)", {0, 1, 0.5, 1.5}, {1, 1, 1, 1}), {0, 1, 1, 2}); // backward step adds 0
    expect_formula_series(series_of("integ(1)", {0, 0.5, 1.5}, {}), {0, 0.5, 1.5});
    expect_formula_series(series_of("integ(x)", {}, {}), {});
}

TEST(FormulaEval, AggregatesSkipNonFiniteValues) {
    const std::vector<double> t{0, 1, 2, 3, 4};
    // The finite values are 1, 3 and 8, with mean 4. The deviation divides by n - 1: (9 + 1 + 16)
    // / 2 = 13 under the root. With one finite value that divisor would be 0, and NaN is expected.
    const std::vector<double> x{1, kNaN, 3, INFINITY, 8};
    EXPECT_DOUBLE_EQ(eval_on("chavg(x)", t, x).as_scalar(), 4);
    EXPECT_DOUBLE_EQ(eval_on("chmin(x)", t, x).as_scalar(), 1);
    EXPECT_DOUBLE_EQ(eval_on("chmax(x)", t, x).as_scalar(), 8);
    EXPECT_DOUBLE_EQ(eval_on("chstd(x)", t, x).as_scalar(), std::sqrt((9 + 1 + 16) / 2.0));
    EXPECT_TRUE(std::isnan(eval_on("chstd(x)", t, {kNaN, 2, kNaN, kNaN, kNaN}).as_scalar()));
    for (const char* f : {"chavg(x)", "chmin(x)", "chmax(x)", "chstd(x)"})
        EXPECT_TRUE(std::isnan(eval_on(f, t, {kNaN, kNaN, kNaN, kNaN, kNaN}).as_scalar())) << f;
    // x − chavg(x) subtracts one constant: mean 0 over the finite samples.
    const auto centred = series_of("x - chavg(x)", t, x);
    // Indices 1 and 3 are left out because x is NaN and infinite there. The rest is -3 - 1 + 4 =
    // 0.
    EXPECT_NEAR(centred[0] + centred[2] + centred[4], 0.0, 1e-12);
}

TEST(FormulaEval, WindowFunctions) {
    std::vector<double> t, x;
    for (int i = 0; i <= 20; ++i) {
        t.push_back(i * 0.1);
        x.push_back(10.0 * i);
    }
    // Samples are 0.1 apart and x rises by 10 each, so a shift of 0.5 is five samples, or 50 in
    // value. The first five lag samples and the last five lead samples would need data outside the
    // recording and are NaN.
    const auto lag = series_of("lag(x, 0.5)", t, x);
    const auto lead = series_of("lead(x, 0.5)", t, x);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i < 5) EXPECT_TRUE(std::isnan(lag[i])) << i;
        else EXPECT_NEAR(lag[i], x[i] - 50, 1e-9) << i;
        if (i > 15) EXPECT_TRUE(std::isnan(lead[i])) << i;
        else EXPECT_NEAR(lead[i], x[i] + 50, 1e-9) << i;
    }
    expect_formula_series(series_of("lag(x, 0)", t, x), x);
    expect_formula_series(series_of("lag(x, -1)", t, x), x);
    expect_formula_series(series_of("lead(x, 0/0)", t, x), x);
    // A series parameter counts by its first finite element.
    const auto by_series = series_of("lag(x, if(time > 0.25, 0.5, 0/0))", t, x);
    expect_formula_series(by_series, lag);

    // The formula's window is in seconds and the filter takes milliseconds, hence 0.2 against 200.
    // Expected values come from the filters themselves, so these checks cover the wiring and
    // units, not the filter mathematics.
    expect_formula_series(series_of("mavg(x, 0.2)", t, x), moving_average_filter(t, x, 200));
    const auto low = low_pass_filter(t, x, 2);
    expect_formula_series(series_of("lp(x, 2)", t, x), low);
    std::vector<double> high(x.size());
    // The high-pass output is defined as what the low-pass leaves over, so the two must add up to
    // x.
    for (std::size_t i = 0; i < x.size(); ++i) high[i] = x[i] - low[i];
    expect_formula_series(series_of("hp(x, 2)", t, x), high);
}

} // namespace
} // namespace vorn
