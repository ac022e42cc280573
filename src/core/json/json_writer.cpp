/*
 * Appends JSON text to one growing string, for numbers and strings through free functions and for
 * whole documents through Writer. Each value goes through the same three steps: before_value
 * places a comma and indentation where needed, the text is appended, and done records that the
 * level is no longer empty. A key writes the separator itself and sets after_key_, so the value
 * that follows adds none. Nesting is held in depth_ and empty_ alone, so calls must come in
 * document order with begin and end paired.
 */
#include "core/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vorn::json {

namespace {

// Lays out the shortest digits that std::to_chars gives in scientific form
// ("d.ddde±XX") in our notation: plain inside [lo_exp, hi_exp], else scientific.
template <class F>
void append_float(std::string& out, F v, int lo_exp, int hi_exp) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    // A double needs at most 17 significant digits in its shortest form, so 32 leaves room. Zero
    // arrives as the single digit 0 with exponent 0 and comes out as "0.0".
    char digits[32];
    int nd = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[nd++] = *p;
        ++p;
    }
    // Reading the exponent as a number drops the leading zero of to_chars: "1e-07" is written back
    // as "1e-7".
    int exp = 0;
    bool exp_neg = false;
    if (p < end) ++p;  // 'e'
    if (p < end && (*p == '-' || *p == '+')) exp_neg = *p++ == '-';
    while (p < end) exp = exp * 10 + (*p++ - '0');
    if (exp_neg) exp = -exp;

    if (exp >= lo_exp && exp <= hi_exp) {
        if (exp >= 0) {
            // With digits 12345 and exponent 3, four digits go before the point: "1234.5". With
            // the single digit 1 and exponent 2, two zeros are filled in: "100.0".
            const int int_digits = exp + 1;
            if (nd <= int_digits) {
                out.append(digits, static_cast<std::size_t>(nd));
                out.append(static_cast<std::size_t>(int_digits - nd), '0');
                out += ".0";
            } else {
                out.append(digits, static_cast<std::size_t>(int_digits));
                out += '.';
                out.append(digits + int_digits, static_cast<std::size_t>(nd - int_digits));
            }
        } else {
            // Digits 12 with exponent -4 get three zeros after the point: "0.00012".
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out.append(digits, static_cast<std::size_t>(nd));
        }
        return;
    }
    out += digits[0];
    if (nd > 1) {
        out += '.';
        out.append(digits + 1, static_cast<std::size_t>(nd - 1));
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    char eb[8];
    const auto er = std::to_chars(eb, eb + sizeof eb, exp < 0 ? -exp : exp);
    out.append(eb, er.ptr);
}

constexpr char kHex[] = "0123456789abcdef";

// Bytes that a JSON string may hold as they are: not a control byte, not the
// quote, not the backslash.
struct EscapeTable {
    bool plain[256];
    constexpr EscapeTable() : plain() {
        for (int i = 0; i < 256; ++i) plain[i] = i >= 0x20 && i != '"' && i != '\\';
    }
};
constexpr EscapeTable kEscape;

} // namespace

void append_f64(std::string& out, double v) { append_float(out, v, -5, 15); }
void append_f32(std::string& out, float v) { append_float(out, v, -6, 12); }

void append_escaped(std::string& out, std::string_view s) {
    out += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        // Plain bytes are copied as one run, so the switch sees just the bytes that need an
        // escape. The cast to unsigned char keeps bytes from 0x80 up from becoming negative
        // indexes.
        const char* run = p;
        while (p < end && kEscape.plain[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(esc, 6);
        }
        }
    }
    out += '"';
}

void Writer::key(std::string_view k) {
    separator();
    append_escaped(out_, k);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void Writer::u64(std::uint64_t v) {
    before_value();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    done();
}

void Writer::i64(std::int64_t v) {
    before_value();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    done();
}

void Writer::open(char c) {
    before_value();
    out_ += c;
    ++depth_;
    // Starts the new level without a comma; the enclosing level needs no saved state, because
    // close marks it as non-empty.
    empty_ = true;
    after_key_ = false;
}

void Writer::close(char c) {
    --depth_;
    // Runs after depth_ has dropped, so the bracket lines up with the line that opened it. An
    // empty container skips it and stays "[]" or "{}".
    if (!empty_ && pretty_) newline(depth_);
    out_ += c;
    // The container just closed is a value of the enclosing one.
    done();
}

} // namespace vorn::json
