/*
 * Cuts a formula's text into numbers, names and symbols for the parser, and lower-cases names for
 * it. The scan holds a byte position; each round decodes one code point there, and its class picks
 * the branch that consumes bytes and moves the position on. Each branch either advances or returns
 * a failure, so the loop comes to an end. White space yields no token, and tokens do not record
 * where they stood. The letter tests and the lower-casing share one locale handle.
 */
#include "core/formula/formula_lexer.h"

#include <fast_float/fast_float.h>
#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include "tesk-utf8/utf8.h"

namespace vorn {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// `len` is the number of bytes to step over, at least 1 even for a bad byte, so a loop that adds
// it moves on. `valid` tells a bad byte from a U+FFFD really written in the text.
struct CodePoint {
    char32_t cp = 0;
    std::size_t len = 1;
    bool valid = true;
};

// Decodes one UTF-8 sequence at `i`. A malformed one counts as a single byte
// holding U+FFFD, so a formula read from a damaged file still scans to the end.
CodePoint decode_at(std::string_view s, std::size_t i) {
    // `i` must be below s.size().
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
    else return {kReplacement, 1, false};
    // A sequence cut off by the end of the text is refused before its absent bytes would be read.
    if (i + len > s.size()) return {kReplacement, 1, false};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {kReplacement, 1, false};
        // Each continuation byte adds six bits: C3 A9 starts as 0x03, then (0x03 << 6) | 0x29
        // gives 0xE9, the letter é.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Each length has a smallest value it may carry: C0 AF would give 0x2F, which fits in one
    // byte, so it is refused.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1, false};
    return {cp, len, true};
}

// Unicode classification comes from the C library's UTF-8 locale, opened once
// and never made global, so the program's own locale settings do not matter.
// Without it only ASCII letters count.
locale_t unicode_locale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_letter(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c);
    const locale_t loc = unicode_locale();
    // U+FFFD is turned away, so a damaged byte neither starts a name nor, in is_name_char,
    // continues one.
    return loc && c != kReplacement && iswalpha_l(static_cast<wint_t>(c), loc);
}

// Digits and dots may follow the first character though they cannot start a name: `log10` and
// `a.b` are one name each.
bool is_name_char(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.';
    const locale_t loc = unicode_locale();
    return loc && c != kReplacement && iswalnum_l(static_cast<wint_t>(c), loc);
}

// Returns a view into `s`, so the text behind it must outlive the result. The backward pass steps
// over continuation bytes to the start of the last character, then decodes it forwards; unless its
// length lands exactly on the end, the tail is damaged and stays.
std::string_view trim_white(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b) {
        const CodePoint c = decode_at(s, a);
        if (!is_white_space(c.cp)) break;
        a += c.len;
    }
    while (b > a) {
        std::size_t start = b - 1;
        while (start > a && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const CodePoint c = decode_at(s, start);
        if (start + c.len != b || !is_white_space(c.cp)) break;
        b = start;
    }
    return s.substr(a, b - a);
}

FormulaToken symbol(std::string_view s) { return {FormulaTokenKind::SymbolToken, 0.0, std::string(s)}; }

} // namespace

std::string formula_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const locale_t loc = unicode_locale();
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint c = decode_at(text, i);
        if (!c.valid) {
            out += text[i];
        } else if (c.cp < 0x80) {
            out += static_cast<char>(c.cp >= 'A' && c.cp <= 'Z' ? c.cp + ('a' - 'A') : c.cp);
        } else {
            // The lower-case form can take a different number of bytes, so the text is rebuilt by
            // appending.
            tesk::append_utf8(out, loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c.cp), loc)) : c.cp);
        }
        i += c.len;
    }
    return out;
}

Result<std::vector<FormulaToken>> tokenize_formula(std::string_view s) {
    std::vector<FormulaToken> tokens;
    std::size_t i = 0;
    // Both look-aheads accept positions past the end, which spares the number scan its own bounds
    // tests.
    auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    auto digit_at = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };

    while (i < s.size()) {
        const CodePoint c = decode_at(s, i);
        if (is_white_space(c.cp)) {
            i += c.len;
            continue;
        }
        // A dot starts a number only when a digit follows: `.5` is one, a lone `.` ends in the
        // unexpected-character message.
        if (is_ascii_digit(c.cp) || (c.cp == '.' && digit_at(i + 1))) {
            std::size_t j = i;
            while (j < s.size() && (digit_at(j) || s[j] == '.')) ++j;
            // The exponent is taken only if a digit follows the `e` and its optional sign. `2e-3`
            // is one number, while `2e` stops after `2` and leaves `e` to be read as a name.
            if (at(j) == 'e' || at(j) == 'E') {
                std::size_t k = j + 1;
                if (at(k) == '+' || at(k) == '-') ++k;
                if (digit_at(k)) {
                    while (digit_at(k)) ++k;
                    j = k;
                }
            }
            const std::string_view num = s.substr(i, j - i);
            double value = 0.0;
            const auto r = fast_float::from_chars(num.data(), num.data() + num.size(), value);
            // An out-of-range number passes with the value fast_float stores, so `1e999` becomes
            // infinity. The pointer test catches text read only in part: in `1.2.3` the conversion
            // stops after `1.2`.
            const bool refused = (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
                                 r.ptr != num.data() + num.size();
            if (refused)
                return fail("Nombre illisible : " + std::string(num), "Unreadable number : " + std::string(num));
            tokens.push_back({FormulaTokenKind::NumberToken, value, {}});
            i = j;
            continue;
        }
        if (is_letter(c.cp) || c.cp == '_') {
            std::size_t j = i + c.len;
            while (j < s.size()) {
                const CodePoint d = decode_at(s, j);
                if (!is_name_char(d.cp)) break;
                j += d.len;
            }
            tokens.push_back({FormulaTokenKind::NameToken, 0.0, std::string(s.substr(i, j - i))});
            i = j;
            continue;
        }
        // The first `]` ends the name, whatever stands before it. `[ Speed FL ]` gives `Speed FL`,
        // in the same kind of token as a bare name.
        if (c.cp == '[') {
            const std::size_t close = s.find(']', i + 1);
            if (close == std::string_view::npos) return fail("« ] » manquant", "Missing “]”");
            tokens.push_back({FormulaTokenKind::NameToken, 0.0, std::string(trim_white(s.substr(i + 1, close - i - 1)))});
            i = close + 1;
            continue;
        }
        // Pairs are tried before single symbols; otherwise `<=` would split into `<` and a refused
        // `=`.
        if (i + 1 < s.size()) {
            const std::string_view pair = s.substr(i, 2);
            if (pair == "<=" || pair == ">=" || pair == "==" || pair == "!=" || pair == "&&" || pair == "||") {
                tokens.push_back(symbol(pair));
                i += 2;
                continue;
            }
        }
        switch (c.cp) {
        case '(': case ')': case ',': case '+': case '-': case '*':
        case '/': case '%': case '^': case '!': case '<': case '>':
            tokens.push_back(symbol(s.substr(i, 1)));
            ++i;
            continue;
        // A single `&` or `|` is stored doubled, so the parser has one spelling to handle.
        case '&':
            tokens.push_back(symbol("&&"));
            ++i;
            continue;
        case '|':
            tokens.push_back(symbol("||"));
            ++i;
            continue;
        case '=':
            return fail("« = » : utilisez « == » pour comparer", "“=”: use “==” to compare");
        default: {
            std::string ch;
            tesk::append_utf8(ch, c.cp);
            return fail("Caractère inattendu « " + ch + " »", "Unexpected character « " + ch + " »");
        }
        }
    }
    return tokens;
}

} // namespace vorn
