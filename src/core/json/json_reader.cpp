/*
 * Pulls JSON values straight out of a byte range held by the caller, moving one position forward
 * as it goes. Callers drive arrays and objects step by step with next_element, next_key and
 * expect_colon, read scalars with the read functions, or pass over a value with skip_value.
 * Failures go through fail_at, which keeps the first error and returns false; line and column are
 * worked out later, in take_error. Strings without escapes are handed out as views of the input,
 * the others as views of one shared scratch buffer, so a view has to be used or copied before the
 * next string is read.
 */
#include "core/json/json_reader.h"

#include <cmath>
#include <cstring>

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include "core/json/json_writer.h"
#include "tesk-utf8/utf8.h"

namespace vorn::json {

namespace {

const char* default_message(ErrorKind k) {
    switch (k) {
    case ErrorKind::EofValue: return "EOF while parsing a value";
    case ErrorKind::EofList: return "EOF while parsing a list";
    case ErrorKind::EofObject: return "EOF while parsing an object";
    case ErrorKind::EofString: return "EOF while parsing a string";
    case ErrorKind::ExpectedColon: return "expected `:`";
    case ErrorKind::ExpectedCommaOrBracket: return "expected `,` or `]`";
    case ErrorKind::ExpectedCommaOrBrace: return "expected `,` or `}`";
    case ErrorKind::ExpectedIdent: return "expected ident";
    case ErrorKind::ExpectedValue: return "expected value";
    case ErrorKind::InvalidEscape: return "invalid escape";
    case ErrorKind::InvalidNumber: return "invalid number";
    case ErrorKind::NumberOutOfRange: return "number out of range";
    case ErrorKind::InvalidUnicode: return "invalid unicode code point";
    case ErrorKind::ControlCharacter: return "control character (\\u0000-\\u001F) found while parsing a string";
    case ErrorKind::KeyMustBeString: return "key must be a string";
    case ErrorKind::LoneSurrogate: return "lone leading surrogate in hex escape";
    case ErrorKind::TrailingComma: return "trailing comma";
    case ErrorKind::TrailingCharacters: return "trailing characters";
    case ErrorKind::EndOfHexEscape: return "unexpected end of hex escape";
    case ErrorKind::RecursionLimit: return "recursion limit exceeded";
    // The remaining kinds have no fixed wording; the functions at the end of the reader format
    // their messages with the names and values involved.
    default: return "";
    }
}

// Bytes a string may hold without a closer look: not the quote, not the
// backslash, not a control byte, plain ASCII.
struct StringTable {
    bool plain[256];
    constexpr StringTable() : plain() {
        for (int i = 0; i < 256; ++i) plain[i] = i >= 0x20 && i < 0x80 && i != '"' && i != '\\';
    }
};
// Built at compile time, so the scan loop in scan_string needs one lookup per byte to run over
// plain text.
constexpr StringTable kString;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

} // namespace

std::string Error::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

Msg Error::to_msg(std::string_view fr_context, std::string_view en_context) const {
    const std::string t = text();
    return Msg{std::string(fr_context) + t, std::string(en_context) + t};
}

double Number::as_f64() const {
    switch (kind) {
    case UInt: return static_cast<double>(u);
    case NegInt: return static_cast<double>(i);
    default: return f;
    }
}

std::string Number::describe() const {
    switch (kind) {
    case UInt: return fmt::format("integer `{}`", u);
    case NegInt: return fmt::format("integer `{}`", i);
    // Floats go through the writer's own number formatting instead of fmt's.
    default: {
        std::string s = "floating point `";
        append_f64(s, f);
        s += '`';
        return s;
    }
    }
}

std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) out += fmt::format("\\u{{{:x}}}", c);
            else out += ch;
        }
    }
    out += '"';
    return out;
}

// Decodes each sequence to its code point and then checks the range. For C3 A9, n is 1 and cp
// starts as 3; the second byte adds 0x29, giving 0xE9. An empty string is valid.
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        std::uint32_t cp;
        // The lead bytes C0 and C1 could only start overlong forms, and F5 and above would pass
        // U+10FFFF, so they fall through to the rejection.
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        // A sequence needs n + 1 bytes in all. This test must come before the loop, which reads up
        // to p[n].
        if (end - p <= n) return false;
        for (int k = 1; k <= n; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

// Only the pointer and size are kept, so the input must outlive the reader and the string views
// taken from it.
Reader::Reader(std::string_view input, Input mode) : data_(input.data()), size_(input.size()), mode_(mode) {}

bool Reader::take_level() {
    // The last unit of the budget is never handed out: a budget of 3 allows two open levels, and
    // the third request fails.
    if (budget_ <= 1) return fail(ErrorKind::RecursionLimit);
    --budget_;
    return true;
}

// The result is false in all cases, so a caller can report and leave in one statement with return
// fail(...).
bool Reader::fail(ErrorKind kind, std::string message) { return fail_at(pos_, kind, std::move(message)); }

bool Reader::fail_at(std::size_t pos, ErrorKind kind, std::string message) {
    if (failed_) return false;  // the first error is the one the read reports
    failed_ = true;
    err_kind_ = kind;
    err_pos_ = pos;
    err_message_ = message.empty() ? default_message(kind) : std::move(message);
    return false;
}

Error Reader::take_error() const {
    Error e;
    e.kind = err_kind_;
    e.message = err_message_;
    const std::size_t at = err_pos_ < size_ ? err_pos_ : size_;
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < at; ++k) {
        if (data_[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    e.line = line;
    // The column counts the bytes of the line up to and including the byte
    // where reading stopped; at the end of the input, the bytes of the line.
    e.column = err_pos_ < size_ ? err_pos_ - line_start + 1 : size_ - line_start;
    return e;
}

bool Reader::finish() {
    // Without this test, an earlier failure that happened to stop at the end of the input would
    // pass as success.
    if (failed_) return false;
    if (peek_ws() != kEnd) return fail(ErrorKind::TrailingCharacters);
    return true;
}

bool Reader::no_value() {
    if (at_end()) return fail(ErrorKind::EofValue);
    return fail(ErrorKind::ExpectedValue);
}

// Stops on the first byte that differs, so the error points at it: "nulx" fails at the x, while
// "nul" at the end of the input is an EOF error. What follows the word is not examined; "nullx"
// passes here, and the x is left to the next call.
bool Reader::read_literal(std::string_view word) {
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (pos_ >= size_) return fail(ErrorKind::EofValue);
        if (data_[pos_] != word[k]) return fail(ErrorKind::ExpectedIdent);
        ++pos_;
    }
    return true;
}

bool Reader::read_bool(bool& out) {
    if (pos_ < size_ && data_[pos_] == 't') {
        out = true;
        return read_literal("true");
    }
    // Whatever does not start with t is matched against "false", so callers look at the first byte
    // before coming here.
    out = false;
    return read_literal("false");
}

bool Reader::read_null() { return read_literal("null"); }

bool Reader::read_hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (pos_ >= size_) return fail(ErrorKind::EofString);
        const char c = data_[pos_];
        std::uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
        else return fail(ErrorKind::InvalidEscape);
        // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 14, then 14 * 16 +
        // 9 = 233.
        out = out * 16 + d;
        ++pos_;
    }
    return true;
}

// At the byte after a backslash; appends the decoded character to the scratch
// buffer when `keep`, else only checks the escape.
bool Reader::read_escape(bool keep) {
    if (pos_ >= size_) return fail(ErrorKind::EofString);
    const char c = data_[pos_++];
    char plain;
    switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
        std::uint32_t cp;
        if (!read_hex4(cp)) return false;
        // When skipping, four valid hex digits are enough; the pairing of surrogates is checked
        // only when decoding.
        if (!keep) return true;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(ErrorKind::LoneSurrogate);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= size_ || data_[pos_] != '\\' || data_[pos_ + 1] != 'u')
                return fail(ErrorKind::EndOfHexEscape);
            pos_ += 2;
            std::uint32_t lo;
            if (!read_hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail(ErrorKind::LoneSurrogate);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        tesk::append_utf8(scratch_, cp);
        return true;
    }
    // The position goes back one byte so that the error points at the unknown escape letter.
    default: --pos_; return fail(ErrorKind::InvalidEscape);
    }
    if (keep) scratch_ += plain;
    return true;
}

// At the opening quote. `keep` decodes (for reading), else only checks (for
// skipping: no decoding, no UTF-8 check).
bool Reader::scan_string(bool keep, std::string_view* out) {
    if (pos_ >= size_) return fail(ErrorKind::EofValue);
    if (data_[pos_] != '"') return fail(ErrorKind::ExpectedValue);
    ++pos_;
    const std::size_t start = pos_;
    bool ascii = true;
    bool escaped = false;
    for (;;) {
        // Once an escape has been seen the string is decoded into the scratch
        // buffer, so every later run of plain bytes must be copied there too.
        const std::size_t run = pos_;
        while (pos_ < size_ && kString.plain[static_cast<unsigned char>(data_[pos_])]) ++pos_;
        if (escaped && keep) scratch_.append(data_ + run, pos_ - run);
        if (pos_ >= size_) return fail(ErrorKind::EofString);
        const unsigned char c = static_cast<unsigned char>(data_[pos_]);
        if (c == '"') break;
        if (c >= 0x80) {
            ascii = false;
            if (escaped && keep) scratch_ += static_cast<char>(c);
            ++pos_;
            continue;
        }
        if (c < 0x20) return fail(ErrorKind::ControlCharacter);
        // A backslash: from here on the string is decoded into the scratch buffer.
        if (keep && !escaped) {
            // The first escape copies everything read so far, and assign also drops what an
            // earlier string left in the buffer. For ab\ncd the buffer holds ab, then gains the
            // newline from read_escape, then cd from the next run.
            scratch_.assign(data_ + start, pos_ - start);
        }
        escaped = true;
        ++pos_;
        if (!read_escape(keep)) return false;
    }
    // Taken before the closing quote is consumed, since it bounds the view and is also the
    // position given for invalid UTF-8.
    const std::size_t end = pos_;
    ++pos_;  // closing quote
    if (!keep) return true;
    *out = escaped ? std::string_view(scratch_) : std::string_view(data_ + start, end - start);
    // The check runs on the decoded result, and only in Bytes mode; in Text mode the caller
    // answers for the encoding.
    if (mode_ == Input::Bytes && !ascii && !valid_utf8(*out)) return fail_at(end, ErrorKind::InvalidUnicode);
    return true;
}

// On success the view points into the input or, if the string had an escape, into the scratch
// buffer, where the next escaped string replaces it.
bool Reader::read_string(std::string_view& out) { return scan_string(true, &out); }

// Walks the JSON number grammar while summing up the integer digits, then picks the narrowest
// kind: unsigned, negative, or float for what has a fraction or exponent or does not fit 64 bits.
bool Reader::read_number(Number& out) {
    if (pos_ >= size_) return fail(ErrorKind::EofValue);
    const std::size_t start = pos_;
    bool neg = false;
    if (data_[pos_] == '-') {
        neg = true;
        ++pos_;
    }
    if (pos_ >= size_) return fail(ErrorKind::EofValue);
    std::uint64_t mant = 0;
    bool overflow = false;
    bool is_float = false;
    char c = data_[pos_];
    if (c == '0') {
        ++pos_;
        // JSON allows no leading zeros, so 01 is an error, while 0, 0.5 and 0e1 go on.
        if (pos_ < size_ && is_digit(data_[pos_])) return fail(ErrorKind::InvalidNumber);
    } else if (c >= '1' && c <= '9') {
        while (pos_ < size_ && is_digit(data_[pos_])) {
            const std::uint64_t d = static_cast<std::uint64_t>(data_[pos_] - '0');
            // Tests before multiplying, so mant never wraps. With mant at 1844674407370955161, a
            // digit 5 still fits and gives the 64-bit maximum; a digit 6 sets overflow. From then
            // on mant is not used, but the loop goes on to find the end of the number.
            if (mant > (UINT64_MAX - d) / 10) overflow = true;
            else mant = mant * 10 + d;
            ++pos_;
        }
    } else {
        return fail(ErrorKind::InvalidNumber);
    }
    if (pos_ < size_ && data_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (pos_ >= size_) return fail(ErrorKind::EofValue);
        if (!is_digit(data_[pos_])) return fail(ErrorKind::InvalidNumber);
        while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
    }
    if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
        if (pos_ >= size_) return fail(ErrorKind::EofValue);
        if (!is_digit(data_[pos_])) return fail(ErrorKind::InvalidNumber);
        while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
    }
    // "-0" is the float -0.0, so that the sign survives.
    if (!is_float && !overflow && !(neg && mant == 0)) {
        if (!neg) {
            out.kind = Number::UInt;
            out.u = mant;
            return true;
        }
        // The negative range reaches one further than the positive: -9223372036854775808 is still
        // an integer, and -9223372036854775809 falls through to the float path.
        if (mant <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            out.kind = Number::NegInt;
            // Negating while unsigned avoids signed overflow for the lowest value; for mant 5 the
            // subtraction wraps to the bit pattern of -5.
            out.i = static_cast<std::int64_t>(0 - mant);
            return true;
        }
    }
    double v = 0.0;
    // The whole token is parsed again from its first byte, sign included, so the float is rounded
    // once from the full text. The grammar above has already fixed where it must end.
    const auto res = fast_float::from_chars(data_ + start, data_ + pos_, v);
    if (res.ptr != data_ + pos_) return fail_at(start, ErrorKind::InvalidNumber);
    // A number such as 1e400 is too large for a double and comes back infinite. One too small,
    // such as 1e-400, is accepted as zero.
    if (std::isinf(v)) return fail_at(start, ErrorKind::NumberOutOfRange);
    out.kind = Number::Float;
    out.f = v;
    return true;
}

// The same grammar as read_number without computing a value, so 1e400 passes when skipped though
// reading it fails.
bool Reader::skip_number() {
    if (pos_ >= size_) return fail(ErrorKind::EofValue);
    if (data_[pos_] == '-') ++pos_;
    if (pos_ >= size_) return fail(ErrorKind::EofValue);
    if (data_[pos_] == '0') {
        ++pos_;
        if (pos_ < size_ && is_digit(data_[pos_])) return fail(ErrorKind::InvalidNumber);
    } else if (is_digit(data_[pos_])) {
        while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
    } else {
        return fail(ErrorKind::InvalidNumber);
    }
    if (pos_ < size_ && data_[pos_] == '.') {
        ++pos_;
        if (pos_ >= size_) return fail(ErrorKind::EofValue);
        if (!is_digit(data_[pos_])) return fail(ErrorKind::InvalidNumber);
        while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
    }
    if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
        if (pos_ >= size_) return fail(ErrorKind::EofValue);
        if (!is_digit(data_[pos_])) return fail(ErrorKind::InvalidNumber);
        while (pos_ < size_ && is_digit(data_[pos_])) ++pos_;
    }
    return true;
}

bool Reader::skip_key_colon() {
    if (!scan_string(false, nullptr)) return false;
    return expect_colon();
}

// Passes over one value of any depth, checking its syntax. It keeps its own stack instead of
// recursing and takes no nesting levels, so depth costs one stack entry per open bracket. For
// [1,{"a":2}] it pushes [, skips 1, pushes { after the key, skips 2, then closes both brackets in
// the inner loop.
bool Reader::skip_value() {
    // Open brackets of the value being skipped, innermost last.
    skip_stack_.clear();
    for (;;) {
        // A value is due here.
        const int c = peek_ws();
        switch (c) {
        case kEnd: return fail(ErrorKind::EofValue);
        case '"':
            if (!scan_string(false, nullptr)) return false;
            break;
        case 't':
            if (!read_literal("true")) return false;
            break;
        case 'f':
            if (!read_literal("false")) return false;
            break;
        case 'n':
            if (!read_literal("null")) return false;
            break;
        case '[': {
            ++pos_;
            const int d = peek_ws();
            if (d == ']') {
                ++pos_;
                // An empty array is already complete, so it never goes on the stack and control
                // drops to the closing loop.
                break;
            }
            if (d == kEnd) return fail(ErrorKind::EofList);
            skip_stack_.push_back('[');
            continue;
        }
        case '{': {
            ++pos_;
            const int d = peek_ws();
            if (d == '}') {
                ++pos_;
                break;
            }
            if (d == kEnd) return fail(ErrorKind::EofObject);
            if (d != '"') return fail(ErrorKind::KeyMustBeString);
            if (!skip_key_colon()) return false;
            // The first key and its colon are consumed before the next round, because the outer
            // loop expects to stand at a value.
            skip_stack_.push_back('{');
            continue;
        }
        default:
            if (c == '-' || is_digit(c)) {
                if (!skip_number()) return false;
                break;
            }
            return fail(ErrorKind::ExpectedValue);
        }
        // A value is complete: close what closes, or move to the next value.
        for (;;) {
            // With no bracket open, the value just finished is the one asked for; the position is
            // right behind it.
            if (skip_stack_.empty()) return true;
            const int d = peek_ws();
            if (skip_stack_.back() == '[') {
                if (d == ']') {
                    ++pos_;
                    skip_stack_.pop_back();
                    // Closing a container completes a value of the container around it, so the
                    // same checks run again one level up.
                    continue;
                }
                if (d == ',') {
                    ++pos_;
                    const int e = peek_ws();
                    // An input that ends after the comma is not caught here; the outer loop finds
                    // no value and reports that.
                    if (e == ']') return fail(ErrorKind::TrailingComma);
                    break;
                }
                if (d == kEnd) return fail(ErrorKind::EofList);
                return fail(ErrorKind::ExpectedCommaOrBracket);
            }
            if (d == '}') {
                ++pos_;
                skip_stack_.pop_back();
                continue;
            }
            if (d == ',') {
                ++pos_;
                const int e = peek_ws();
                if (e == '}') return fail(ErrorKind::TrailingComma);
                if (e == kEnd) return fail(ErrorKind::EofValue);
                if (e != '"') return fail(ErrorKind::KeyMustBeString);
                if (!skip_key_colon()) return false;
                break;
            }
            if (d == kEnd) return fail(ErrorKind::EofObject);
            return fail(ErrorKind::ExpectedCommaOrBrace);
        }
    }
}

// Called before each element, with first set to true by the caller at the start. At the end it
// sets more to false but leaves the bracket for end_array. A comma directly after the opening
// bracket is let through here and fails when the element is read.
bool Reader::next_element(bool& first, bool& more) {
    const int c = peek_ws();
    if (c == ']') {
        more = false;
        return true;
    }
    if (c == kEnd) return fail(ErrorKind::EofList);
    if (first) {
        first = false;
        more = true;
        return true;
    }
    if (c != ',') return fail(ErrorKind::ExpectedCommaOrBracket);
    ++pos_;
    const int d = peek_ws();
    if (d == ']') return fail(ErrorKind::TrailingComma);
    if (d == kEnd) return fail(ErrorKind::EofValue);
    more = true;
    return true;
}

// The counterpart for objects, which also reads the key. The caller then calls expect_colon, reads
// the value and comes back; the closing brace stays unconsumed when more is false.
bool Reader::next_key(bool& first, bool& more, std::string_view& key) {
    int c = peek_ws();
    if (c == '}') {
        more = false;
        return true;
    }
    if (c == kEnd) return fail(ErrorKind::EofObject);
    if (first) {
        first = false;
    } else {
        if (c != ',') return fail(ErrorKind::ExpectedCommaOrBrace);
        ++pos_;
        c = peek_ws();
        if (c == '}') return fail(ErrorKind::TrailingComma);
        if (c == kEnd) return fail(ErrorKind::EofValue);
    }
    if (c != '"') return fail(ErrorKind::KeyMustBeString);
    more = true;
    return read_string(key);
}

bool Reader::expect_colon() {
    const int c = peek_ws();
    if (c == ':') {
        ++pos_;
        return true;
    }
    if (c == kEnd) return fail(ErrorKind::EofObject);
    return fail(ErrorKind::ExpectedColon);
}

bool Reader::end_array() {
    const int c = peek_ws();
    if (c == ']') {
        ++pos_;
        return true;
    }
    if (c == kEnd) return fail(ErrorKind::EofList);
    // Reached when the caller stops before next_element has reported the end, as with a fixed
    // number of elements. A comma followed by more data counts as trailing characters.
    if (c == ',') {
        ++pos_;
        if (peek_ws() == ']') return fail(ErrorKind::TrailingComma);
    }
    return fail(ErrorKind::TrailingCharacters);
}

// Reports a well-formed value of the wrong kind. Scalars are read so the message can quote them,
// and a broken one reports its own syntax error instead. Arrays and objects are just named,
// without looking inside.
bool Reader::invalid_type(std::string_view expected) {
    const int c = peek_ws();
    // Saved before the value is consumed, so the error points at its start and not behind it.
    const std::size_t at = pos_;
    std::string found;
    switch (c) {
    case kEnd: return fail(ErrorKind::EofValue);
    case 'n':
        if (!read_null()) return false;
        found = "null";
        break;
    case 't':
    case 'f': {
        bool b;
        if (!read_bool(b)) return false;
        found = b ? "boolean `true`" : "boolean `false`";
        break;
    }
    case '"': {
        std::string_view s;
        if (!read_string(s)) return false;
        found = describe_string(s);
        break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
        if (c == '-' || is_digit(c)) {
            Number n;
            if (!read_number(n)) return false;
            found = n.describe();
            break;
        }
        return fail(ErrorKind::ExpectedValue);
    }
    return invalid_type_found(at, found, expected);
}

bool Reader::invalid_type_found(std::size_t at, std::string_view found, std::string_view expected) {
    return fail_at(at, ErrorKind::InvalidType, fmt::format("invalid type: {}, expected {}", found, expected));
}

// Takes the position from the caller, since the number has been read by now and the reader stands
// behind it.
bool Reader::invalid_value(std::size_t at, const Number& n, std::string_view expected) {
    return fail_at(at, ErrorKind::InvalidValue, fmt::format("invalid value: {}, expected {}", n.describe(), expected));
}

bool Reader::invalid_length(std::size_t count, std::string_view expected) {
    return fail(ErrorKind::InvalidLength, fmt::format("invalid length {}, expected {}", count, expected));
}

// The error carries the current position, as a field that is absent has no place of its own.
bool Reader::missing_field(std::string_view key) {
    return fail(ErrorKind::MissingField, fmt::format("missing field `{}`", key));
}

bool Reader::duplicate_field(std::string_view key) {
    return fail(ErrorKind::DuplicateField, fmt::format("duplicate field `{}`", key));
}

// The wording depends on the count: two names give `a` or `b`, three give one of `a`, `b`, `c`.
// With a count of zero, names is never read.
bool Reader::unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
    std::string list;
    if (count == 0) {
        return fail(ErrorKind::UnknownVariant, fmt::format("unknown variant `{}`, there are no variants", name));
    } else if (count == 1) {
        list = fmt::format("`{}`", names[0]);
    } else if (count == 2) {
        list = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
        list = "one of ";
        for (std::size_t k = 0; k < count; ++k) {
            if (k) list += ", ";
            list += fmt::format("`{}`", names[k]);
        }
    }
    return fail(ErrorKind::UnknownVariant, fmt::format("unknown variant `{}`, expected {}", name, list));
}

} // namespace vorn::json
