#pragma once
// The one error value of the saved-document reader: what went wrong, the
// reader's own wording, and where (line from 1, column in bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.h"

namespace vorn::json {

enum class ErrorKind : std::uint8_t {
    EofValue,
    EofList,
    EofObject,
    EofString,
    ExpectedColon,
    ExpectedCommaOrBracket,
    ExpectedCommaOrBrace,
    ExpectedIdent,
    ExpectedValue,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicode,
    ControlCharacter,
    KeyMustBeString,
    LoneSurrogate,
    TrailingComma,
    TrailingCharacters,
    EndOfHexEscape,
    RecursionLimit,
    InvalidType,
    InvalidValue,
    InvalidLength,
    UnknownVariant,
    MissingField,
    DuplicateField,
};

struct Error {
    ErrorKind kind = ErrorKind::ExpectedValue;
    std::string message;  // without the position
    std::size_t line = 1;
    std::size_t column = 0;

    // "missing field `format` at line 1 column 312"
    std::string text() const;
    // The reader's wording is the same in both languages; the caller puts its
    // own bilingual context in front ("Méta QVR : " / "QVR metadata: ").
    Msg to_msg(std::string_view fr_context = {}, std::string_view en_context = {}) const;
};

// A whole document read: the value, or the error that ended the read.
template <class T>
class [[nodiscard]] Parsed {
public:
    Parsed(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Parsed(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }

    Result<T> to_result(std::string_view fr_context = {}, std::string_view en_context = {}) && {
        if (ok()) return Result<T>(std::get<0>(std::move(v_)));
        return Result<T>(error().to_msg(fr_context, en_context));
    }

private:
    std::variant<T, Error> v_;
};

} // namespace vorn::json
