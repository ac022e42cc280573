// Every character of the program's texts is drawn from a font: the French and
// English pairs, and every other text, are string literals of its sources,
// and each of their characters must lie in the ranges the atlas loads and,
// where the fonts are there, have a glyph in every family. A character the
// atlas lacks is drawn as "?" ("1ʳᵉ" showed "1??").
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "framework/fonts.h"
#include "framework/framework_harness.h"
#include "support/testdata.h"

namespace vorn::ui {
namespace {

namespace fs = std::filesystem;

struct Literal {
    std::string text;  // as the compiler reads it: escapes resolved, UTF-8
    int line = 0;
};

bool ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The body of an ordinary literal, from after its opening quote; `i` ends on
// the closing quote.
std::string read_escaped(std::string_view s, std::size_t& i) {
    std::string out;
    while (i < s.size() && s[i] != '"' && s[i] != '\n') {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i++];
            continue;
        }
        const char e = s[i + 1];
        i += 2;
        if (e == 'x') {
            unsigned v = 0;
            while (i < s.size() && hex_value(s[i]) >= 0) v = v * 16 + unsigned(hex_value(s[i++]));
            out += char(v & 0xFF);
        } else if (e == 'u' || e == 'U') {
            char32_t v = 0;
            for (int n = e == 'u' ? 4 : 8; n > 0 && i < s.size() && hex_value(s[i]) >= 0; --n)
                v = v * 16 + char32_t(hex_value(s[i++]));
            append_utf8(out, v);
        } else if (e >= '0' && e <= '7') {
            unsigned v = unsigned(e - '0');
            for (int n = 2; n > 0 && i < s.size() && s[i] >= '0' && s[i] <= '7'; --n) v = v * 8 + unsigned(s[i++] - '0');
            out += char(v & 0xFF);
        } else {
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            default: out += e; break;  // \\ \" \' \?
            }
        }
    }
    return out;
}

// The identifier that ends just before `at` (a literal's prefix, or the
// digits before a digit separator).
std::string_view word_before(std::string_view s, std::size_t at) {
    std::size_t b = at;
    while (b > 0 && ident_char(s[b - 1])) --b;
    return s.substr(b, at - b);
}

// The string literals of a C++ source, comments and character literals left
// out; a quote after a number is a digit separator.
std::vector<Literal> string_literals(std::string_view s) {
    std::vector<Literal> out;
    int line = 1;
    std::size_t i = 0;
    const auto advance_to = [&](std::size_t to) {
        for (; i < to && i < s.size(); ++i)
            if (s[i] == '\n') ++line;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (s.substr(i, 2) == "//") {
            advance_to(s.find('\n', i) == std::string_view::npos ? s.size() : s.find('\n', i));
        } else if (s.substr(i, 2) == "/*") {
            const std::size_t end = s.find("*/", i + 2);
            advance_to(end == std::string_view::npos ? s.size() : end + 2);
        } else if (c == '"') {
            const std::string_view prefix = word_before(s, i);
            const int at_line = line;
            if (!prefix.empty() && prefix.back() == 'R') {
                const std::size_t open = s.find('(', i);
                const std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
                const std::size_t end = s.find(close, open);
                if (open == std::string_view::npos || end == std::string_view::npos) break;
                out.push_back({std::string(s.substr(open + 1, end - open - 1)), at_line});
                advance_to(end + close.size());
            } else {
                std::size_t j = i + 1;
                out.push_back({read_escaped(s, j), at_line});
                advance_to(j + 1);
            }
        } else if (c == '\'') {
            const std::string_view before = word_before(s, i);
            const bool separator = !before.empty() && before != "u" && before != "U" && before != "L" && before != "u8";
            std::size_t j = i + 1;
            if (!separator) {
                while (j < s.size() && s[j] != '\'' && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
                ++j;
            }
            advance_to(j);
        } else {
            advance_to(i + 1);
        }
    }
    return out;
}

// The code points of a UTF-8 text; false when it is not UTF-8 (then it is
// bytes, such as a file signature, not a text).
bool code_points(const std::string& text, std::vector<char32_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + std::size_t(n) > text.size()) return false;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((cont & 0xC0) != 0x80) return false;
            c = (c << 6) | (cont & 0x3F);
        }
        out.push_back(c);
        i += std::size_t(n);
    }
    return true;
}

// Characters of the sources that are no text to draw: the byte-order mark the
// readers strip, the replacement character that stands for bytes a file could
// not decode (ImGui's own fallback glyph), and the blank icon slot each font
// is given.
bool drawn(char32_t c) { return c >= 0x20 && c != 0x7F && c != 0xFEFF && c != 0xFFFD && c != kIconSlotGlyph; }

struct TextChar {
    char32_t c;
    std::string where;  // file:line
};

// Every drawn character of every string literal of the program's sources.
std::vector<TextChar> program_text_chars() {
    std::vector<TextChar> chars;
    std::vector<char32_t> cps;
    for (const char* folder : {"src", "VornFramework/src", "libs"}) {
        const fs::path root = test::source_tree(folder);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (const Literal& lit : string_literals(src)) {
                if (!code_points(lit.text, cps)) continue;
                for (char32_t c : cps)
                    if (drawn(c))
                        chars.push_back({c, fmt::format("{}:{}", fs::relative(entry.path(), test::source_tree("")).string(),
                                                        lit.line)});
            }
        }
    }
    return chars;
}

std::string describe(const TextChar& t) {
    std::string ch;
    append_utf8(ch, t.c);
    return fmt::format("U+{:04X} \"{}\" at {}", unsigned(t.c), ch, t.where);
}

TEST(InterfaceText, LiteralsAreReadAsTheCompilerReadsThem) {
    const struct {
        const char* source;
        std::vector<std::string> literals;
    } cases[] = {
        {"tr(\"1\xCA\xB3\xE1\xB5\x89 s\\u00e9lection\", \"first\");", {"1\xCA\xB3\xE1\xB5\x89 s\xC3\xA9lection", "first"}},
        {"// \"in a comment\"\nx = \"a\";", {"a"}},
        {"/* \"in a\n block\" */ \"b\"", {"b"}},
        {"\"\\xE2\\x88\\x92 \\U0001F511 \\101\\n\"", {"\xE2\x88\x92 \xF0\x9F\x94\x91 A\n"}},
        {"\"\\x89PNG\"", {"\x89PNG"}},
        {"R\"sep(a \"quoted\" )\" b)sep\" \"c\"", {"a \"quoted\" )\" b", "c"}},
        {"u8R\"(x)\"", {"x"}},
        {"c = '\"'; d = '\\''; \"e\"", {"e"}},
        {"n = 1'000'000; m = 0xFF'FF; \"f\"", {"f"}},
        {"\"g\\\"h\" u8\"i\" L\"j\" \"k\"sv", {"g\"h", "i", "j", "k"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const Literal& l : string_literals(c.source)) got.push_back(l.text);
        EXPECT_EQ(got, c.literals) << c.source;
    }
    const std::vector<Literal> lines = string_literals("\"a\"\n/* x\n y */ \"b\"\n// \"c\"\nR\"(d\ne)\" \"f\"");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].line, 3);
    EXPECT_EQ(lines[2].line, 5);
    EXPECT_EQ(lines[3].line, 6) << "after a raw literal over two lines";
    std::vector<char32_t> cps;
    EXPECT_FALSE(code_points("\x89PNG", cps)) << "a file signature is bytes, not text";
    ASSERT_TRUE(code_points("1\xCA\xB3", cps));
    EXPECT_EQ(cps, (std::vector<char32_t>{U'1', 0x02B3}));
    EXPECT_FALSE(glyph_range_loaded(0x02B3)) << "a superscript letter the atlas never loads";
    EXPECT_FALSE(glyph_range_loaded(0x1F511)) << "an emoji";
    EXPECT_TRUE(glyph_range_loaded(U'\u00e9'));
    EXPECT_TRUE(glyph_range_loaded(0x2212)) << "the minus sign of French numbers";
}

// Runs without the Geist fonts too: the ranges are the program's own.
TEST(InterfaceText, EveryCharacterLiesInTheRangesTheAtlasLoads) {
    const std::vector<TextChar> chars = program_text_chars();
    ASSERT_FALSE(chars.empty()) << "no literal read under " << test::source_tree("src");
    for (const TextChar& t : chars) EXPECT_TRUE(glyph_range_loaded(t.c)) << describe(t);
}

TEST(InterfaceText, EveryCharacterHasAGlyphInEveryFamily) {
    test::FrameworkImGui gui;
    if (!have_embedded_fonts())
        GTEST_SKIP() << "built without the Geist fonts (ImGui's own font stands in for them); the ranges are checked "
                        "by EveryCharacterLiesInTheRangesTheAtlasLoads";
    if (text_face_bytes(FontFamily::Proportional).fallback.empty())
        GTEST_SKIP() << "no fallback font on this system (fonts-dejavu-core): the glyphs the faces lack have no source";
    const std::vector<TextChar> chars = program_text_chars();
    for (FontFamily f : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Medium, FontFamily::SemiBold,
                         FontFamily::MonoMedium}) {
        ImFont* baked = font(FontId{13, f});
        ASSERT_NE(baked, nullptr);
        std::vector<char32_t> reported;
        for (const TextChar& t : chars) {
            const bool has = t.c <= IM_UNICODE_CODEPOINT_MAX && baked->FindGlyphNoFallback(ImWchar(t.c));
            if (has || std::find(reported.begin(), reported.end(), t.c) != reported.end())
                continue;
            reported.push_back(t.c);
            ADD_FAILURE() << family_name(f) << " has no glyph for " << describe(t);
        }
    }
}

} // namespace
} // namespace vorn::ui
