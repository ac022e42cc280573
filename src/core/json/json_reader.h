#pragma once
// The strict JSON reader of the saved documents (RFC 8259, nothing more): the
// reading state of one document and the primitives the typed readers of
// json_schema.h are built from. Every primitive returns false on failure after
// recording the one error of the read; the caller then returns false at once,
// so the first error is the one reported and nothing read survives it.
//
// Two input modes share every rule: Text (the caller already holds valid UTF-8)
// and Bytes (strings that are read are checked to be UTF-8).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_error.h"

namespace vorn::json {

enum class Input : std::uint8_t { Text, Bytes };

// A JSON number as the grammar classifies it: an integer without fraction or
// exponent that fits 64 bits (unsigned, or negative signed), else a float.
struct Number {
    enum Kind : std::uint8_t { UInt, NegInt, Float } kind = UInt;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;

    double as_f64() const;
    std::string describe() const;  // "integer `-1`", "floating point `7.0`"
};

class Reader {
public:
    static constexpr int kEnd = -1;
    static constexpr int kNestingBudget = 128;

    Reader(std::string_view input, Input mode);

    // Whitespace is exactly space, tab, line feed, carriage return. Returns
    // the next byte without consuming it, or kEnd.
    int peek_ws() {
        while (pos_ < size_) {
            const unsigned char c = data_[pos_];
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                ++pos_;
                continue;
            }
            return c;
        }
        return kEnd;
    }
    void bump() { ++pos_; }
    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= size_; }

    // One unit of the nesting budget per object or array read into a value.
    bool take_level();
    void give_level() { ++budget_; }

    // At the opening quote. The view points into the input, or into the
    // scratch buffer when the string holds escapes (valid until the next read).
    bool read_string(std::string_view& out);
    // At '-' or a digit.
    bool read_number(Number& out);
    // At 't', 'f' or 'n': the exact literal, else "expected ident".
    bool read_bool(bool& out);
    bool read_null();

    // Any well-formed value, dropped. Uses its own bracket stack instead of the
    // call stack and no nesting budget, so a skipped value may nest to any depth.
    bool skip_value();

    // After '[' (first = true before the first element): tells whether another
    // element follows, consuming the comma between elements.
    bool next_element(bool& first, bool& more);
    // After '{': tells whether another entry follows and reads its key.
    bool next_key(bool& first, bool& more, std::string_view& key);
    bool expect_colon();
    // Closes an array whose expected elements are all read: "]" (extra
    // elements are "trailing characters", ",]" a "trailing comma").
    bool end_array();

    // Errors. Each returns false so a reader can `return r.fail(...)`.
    bool fail(ErrorKind kind, std::string message = {});
    bool fail_at(std::size_t pos, ErrorKind kind, std::string message = {});
    // Names what stands at the current position and what was expected:
    // "invalid type: null, expected f64". Falls back to the syntax error when
    // no value starts here.
    bool invalid_type(std::string_view expected);
    bool invalid_type_found(std::size_t at, std::string_view found, std::string_view expected);
    bool invalid_value(std::size_t at, const Number& n, std::string_view expected);
    bool invalid_length(std::size_t count, std::string_view expected);
    bool missing_field(std::string_view key);
    bool duplicate_field(std::string_view key);
    bool unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);
    // A value is due at the current position and none is there.
    bool no_value();

    bool failed() const { return failed_; }
    Error take_error() const;

    // Used by whole-document reads: nothing but whitespace after the root.
    bool finish();

private:
    bool scan_string(bool keep, std::string_view* out);
    bool read_escape(bool keep);
    bool read_hex4(std::uint32_t& out);
    bool read_literal(std::string_view word);
    bool skip_number();
    bool skip_key_colon();

    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    int budget_ = kNestingBudget;
    Input mode_;
    bool failed_ = false;
    ErrorKind err_kind_ = ErrorKind::ExpectedValue;
    std::size_t err_pos_ = 0;
    std::string err_message_;
    std::string scratch_;
    std::vector<char> skip_stack_;
};

// Escapes a text the way the unexpected-string description shows it.
std::string describe_string(std::string_view s);
bool valid_utf8(std::string_view s);

} // namespace vorn::json
