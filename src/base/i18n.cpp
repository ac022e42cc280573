#include "base/i18n.h"

#include <cwctype>
#include <vector>

namespace vorn {
namespace {

// Decodes UTF-8 into code points; an invalid byte is kept as its own value so
// that encoding it back reproduces the input.
struct CodePoint { char32_t c; std::uint8_t len; bool raw; };

std::vector<CodePoint> decode_utf8(const std::string& s) {
    std::vector<CodePoint> out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = s[i];
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= s.size();
        char32_t c = 0;
        if (ok) {
            c = len == 1 ? b : (b & (0x7F >> len));
            for (int k = 1; k < len; ++k) {
                unsigned char cb = s[i + k];
                if ((cb & 0xC0) != 0x80) { ok = false; break; }
                c = (c << 6) | (cb & 0x3F);
            }
        }
        if (!ok) {
            out.push_back({b, 1, true});
            i += 1;
        } else {
            out.push_back({c, std::uint8_t(len), false});
            i += len;
        }
    }
    return out;
}

bool is_ascii_digit(const CodePoint* p) { return p && !p->raw && p->c >= '0' && p->c <= '9'; }

// Unicode alphabetic or numeric, as the hyphen rule needs ("é", "²", "٣").
// iswalnum depends on the C locale; code points above ASCII that are letters or
// digits in common scripts are judged by range so the answer never depends on
// the process locale.
bool is_unicode_alnum(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == 0xB2 || c == 0xB3 || c == 0xB9 || (c >= 0xBC && c <= 0xBE)) return true; // superscripts, fractions
    if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
    if (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) return true; // Latin-1 and Latin Extended
    if (c >= 0x250 && c <= 0x2AF) return true;   // IPA
    if (c >= 0x370 && c <= 0x3FF && c != 0x37E && c != 0x387) return true; // Greek
    if (c >= 0x400 && c <= 0x52F) return true;   // Cyrillic
    if (c >= 0x5D0 && c <= 0x5EA) return true;   // Hebrew letters
    if (c >= 0x620 && c <= 0x64A) return true;   // Arabic letters
    if (c >= 0x660 && c <= 0x669) return true;   // Arabic-Indic digits
    if (c >= 0x6F0 && c <= 0x6F9) return true;
    if (c >= 0x966 && c <= 0x96F) return true;   // Devanagari digits
    if (c >= 0x2070 && c <= 0x2079 && c != 0x2072 && c != 0x2073) return true; // superscript digits
    if (c >= 0x2080 && c <= 0x2089) return true; // subscript digits
    if (c >= 0x2150 && c <= 0x2189) return true; // number forms
    if (c >= 0x2460 && c <= 0x249B) return true; // enclosed numbers
    if (c >= 0x3040 && c <= 0x30FF) return true; // kana
    if (c >= 0x4E00 && c <= 0x9FFF) return true; // CJK ideographs
    if (c >= 0xAC00 && c <= 0xD7A3) return true; // Hangul
    if (c >= 0xFF10 && c <= 0xFF19) return true; // full-width digits
    if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return true;
    return std::iswalnum(static_cast<wint_t>(c)) != 0;
}

void append_utf8(std::string& out, const std::string& src, size_t byte_pos, const CodePoint& cp) {
    out.append(src, byte_pos, cp.len);
}

} // namespace

std::string localize_number_text(std::string text) {
    if (is_english()) return text;
    std::vector<CodePoint> cps = decode_utf8(text);
    std::string out;
    out.reserve(text.size() + 4);
    size_t byte_pos = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        const CodePoint& cp = cps[i];
        const CodePoint* p = i > 0 ? &cps[i - 1] : nullptr;
        const CodePoint* n = i + 1 < cps.size() ? &cps[i + 1] : nullptr;
        const CodePoint* nn = i + 2 < cps.size() ? &cps[i + 2] : nullptr;
        if (!cp.raw && cp.c == '.' && is_ascii_digit(p) && is_ascii_digit(n)) {
            out.push_back(',');
        } else if (!cp.raw && cp.c == '-') {
            bool before_number = is_ascii_digit(n) || (n && !n->raw && n->c == '.' && is_ascii_digit(nn));
            bool after_separator = !p || (!p->raw && !is_unicode_alnum(p->c) && p->c != '-' && p->c != '.' && p->c != '_')
                                   || (p->raw);
            if (before_number && after_separator)
                out += "\xE2\x88\x92";
            else
                out.push_back('-');
        } else {
            append_utf8(out, text, byte_pos, cp);
        }
        byte_pos += cp.len;
    }
    return out;
}

} // namespace vorn
