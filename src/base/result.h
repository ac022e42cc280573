#pragma once
// "A value or a French/English message": what every reader and action that can
// fail returns. No exception crosses a module boundary; the message reaches the
// status bar or the caller in the language of the moment.
#include <string>
#include <utility>
#include <variant>

#include "base/i18n.h"

namespace vorn {

struct Msg {
    std::string fr;
    std::string en;

    const std::string& text() const { return is_english() ? en : fr; }
    bool operator==(const Msg&) const = default;
};

// A text that reads the same in both languages (a library's own words, a
// name, the few texts that exist in one language only).
inline Msg same_text(std::string text) { return Msg{text, text}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Msg error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Msg& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Msg> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Msg error) : err_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Msg& error() const { return err_; }

private:
    Msg err_;
    bool failed_ = false;
};

inline Msg fail(std::string fr, std::string en) { return Msg{std::move(fr), std::move(en)}; }

} // namespace vorn
