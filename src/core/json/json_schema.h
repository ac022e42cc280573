#pragma once
// Saved records declared once, as tables, and read and written by one generic
// reader and writer in both forms (object keyed by field name, or array of
// the fields in declaration order) and both inputs (text, bytes).
//
//   struct Gate { std::string name; double width = 12.0; std::optional<double> lat; };
//   inline const auto& json_schema(json::Tag<Gate>) {
//       static const auto s = json::record<Gate>("Gate",
//           json::required("name", &Gate::name),
//           json::field("width", &Gate::width),     // missing: the value in Gate{}
//           json::field("lat", &Gate::lat));        // optional: null or missing = absent
//       return s;
//   }
//   enum class Lang : std::uint8_t { Fr, En };
//   inline const auto& json_schema(json::Tag<Lang>) {
//       static const auto s = json::enumeration<Lang>("Lang", "Fr", "En");
//       return s;
//   }
//   json::from_text<Gate>(text), json::from_bytes<Gate>(bytes), json::to_pretty(gate)
//
// json_schema is found by argument-dependent lookup, so it is declared beside
// its record, in the record's namespace. Field kinds follow the member's type:
// bool, double (f64), float (f32), uint8_t, uint16_t, uint32_t, uint64_t/size_t,
// int64_t, std::string, std::optional, std::vector (list), std::array (fixed
// array), std::pair and std::tuple, records, enumerations, and BufferedValue.
// An enumeration is a C++ enum (unit variants only) or a std::variant whose
// alternatives are empty structs (unit), structs with one member `value`
// (newtype), or described records (struct variants). A type with other rules
// gets its own Codec<T> specialisation with read and write.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace vorn::json {

template <class T>
struct Tag {};

// ---------------------------------------------------------------------------
// Tables

template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
    bool required = false;
    bool omit_if_empty = false;
    std::optional<M> fallback;  // the default when not T{}'s own value

    // Written only when it holds something (an absent optional, an empty list
    // or text is left out). Reading is unchanged: missing takes the default.
    Field omitted_when_empty() const {
        Field f = *this;
        f.omit_if_empty = true;
        return f;
    }
};

// Missing from an object, or left out of a short array: a read error.
template <class T, class M>
Field<T, M> required(std::string_view key, M T::*member) {
    return Field<T, M>{key, member, true, false, std::nullopt};
}
// Missing: keeps the value a default-constructed record has.
template <class T, class M>
Field<T, M> field(std::string_view key, M T::*member) {
    return Field<T, M>{key, member, false, false, std::nullopt};
}
// Missing: takes `fallback`.
template <class T, class M, class D>
Field<T, M> field(std::string_view key, M T::*member, D&& fallback) {
    return Field<T, M>{key, member, false, false, M(std::forward<D>(fallback))};
}

template <class T, class... F>
struct RecordSchema {
    static constexpr bool is_record = true;
    static constexpr std::size_t size = sizeof...(F);
    std::string_view name;
    std::tuple<F...> fields;
};

template <class T, class... F>
RecordSchema<T, F...> record(std::string_view name, F... fields) {
    return RecordSchema<T, F...>{name, std::tuple<F...>(std::move(fields)...)};
}

template <class E, std::size_t N>
struct EnumSchema {
    static constexpr bool is_enum = true;
    static constexpr std::size_t size = N;
    std::string_view name;
    std::array<std::string_view, N> names;
};

// Variant names in declaration order; the position is the variant's identity.
template <class E, class... S>
EnumSchema<E, sizeof...(S)> enumeration(std::string_view name, S... names) {
    return EnumSchema<E, sizeof...(S)>{name, {std::string_view(names)...}};
}

template <class T>
concept Described = requires { json_schema(Tag<T>{}); };
template <class T>
using SchemaOf = std::remove_cvref_t<decltype(json_schema(Tag<T>{}))>;
template <class T>
concept RecordType = Described<T> && requires { SchemaOf<T>::is_record; };
template <class T>
concept EnumType = Described<T> && requires { SchemaOf<T>::is_enum; };

template <class V>
struct Codec;

// ---------------------------------------------------------------------------
// Expected texts of the errors, built only when an error is raised.

struct Label {
    std::string_view prefix;  // "struct " or "struct variant "
    std::string_view owner;   // the enumeration of a struct variant
    std::string_view name;

    std::string text() const {
        std::string s(prefix);
        if (!owner.empty()) {
            s += owner;
            s += "::";
        }
        s += name;
        return s;
    }
    std::string with_length(std::size_t n) const {
        return text() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
    }
};

namespace detail {

template <class V>
bool is_empty_value(const V& v) {
    if constexpr (requires { v.has_value(); }) return !v.has_value();
    else if constexpr (requires { v.empty(); }) return v.empty();
    else return false;
}

template <class S, std::size_t... I>
std::size_t find_field(const S& s, std::string_view key, std::index_sequence<I...>) {
    std::size_t idx = sizeof...(I);
    (void)((std::get<I>(s.fields).key == key ? (idx = I, true) : false) || ...);
    return idx;
}

template <class T, class S, std::size_t I>
bool read_field(Reader& r, T& out, const S& s) {
    const auto& f = std::get<I>(s.fields);
    using M = std::remove_cvref_t<decltype(out.*(f.member))>;
    return Codec<M>::read(r, out.*(f.member));
}

template <class T, class S, std::size_t... I>
constexpr auto field_readers(std::index_sequence<I...>) {
    using Fn = bool (*)(Reader&, T&, const S&);
    return std::array<Fn, sizeof...(I)>{&read_field<T, S, I>...};
}

template <class S, std::size_t... I>
constexpr std::array<bool, sizeof...(I)> required_flags(const S& s, std::index_sequence<I...>) {
    return {std::get<I>(s.fields).required...};
}

template <class T, class S, std::size_t... I>
void apply_fallbacks(T& out, const S& s, std::index_sequence<I...>) {
    (
        [&] {
            const auto& f = std::get<I>(s.fields);
            if (f.fallback) out.*(f.member) = *f.fallback;
        }(),
        ...);
}

template <class T, class S>
bool read_record_map(Reader& r, T& out, const S& s) {
    constexpr std::size_t N = S::size;
    constexpr auto seq = std::make_index_sequence<N>{};
    static constexpr auto readers = field_readers<T, S>(seq);
    if (!r.take_level()) return false;
    r.bump();
    std::array<bool, N> seen{};
    bool first = true, more = false;
    std::string_view key;
    for (;;) {
        if (!r.next_key(first, more, key)) return false;
        if (!more) break;
        const std::size_t idx = find_field(s, key, seq);
        if (idx == N) {
            // Keys the record does not know are dropped with their values.
            if (!r.expect_colon() || !r.skip_value()) return false;
            continue;
        }
        if (seen[idx]) return r.duplicate_field(key);
        seen[idx] = true;
        if (!r.expect_colon() || !readers[idx](r, out, s)) return false;
    }
    r.bump();
    r.give_level();
    const auto req = required_flags(s, seq);
    std::size_t missing = N;
    for (std::size_t k = 0; k < N && missing == N; ++k)
        if (req[k] && !seen[k]) missing = k;
    if (missing < N) {
        std::string_view name;
        std::size_t k = 0;
        std::apply([&](const auto&... f) { ((k++ == missing ? (void)(name = f.key) : (void)0), ...); }, s.fields);
        return r.missing_field(name);
    }
    return true;
}

template <class T, class S>
bool read_record_seq(Reader& r, T& out, const S& s, const Label& label) {
    constexpr std::size_t N = S::size;
    constexpr auto seq = std::make_index_sequence<N>{};
    static constexpr auto readers = field_readers<T, S>(seq);
    if (!r.take_level()) return false;
    r.bump();
    const auto req = required_flags(s, seq);
    bool first = true, more = false;
    for (std::size_t k = 0; k < N; ++k) {
        if (!r.next_element(first, more)) return false;
        if (!more) {
            // A short array: the fields left out take their defaults unless
            // one of them is required.
            for (std::size_t j = k; j < N; ++j)
                if (req[j]) return r.invalid_length(j, label.with_length(N));
            break;
        }
        if (!readers[k](r, out, s)) return false;
    }
    if (!r.end_array()) return false;
    r.give_level();
    return true;
}

} // namespace detail

// Reads a record in either form into `out`, which starts from T{} and the
// table's explicit defaults.
template <class T, class S>
bool read_record(Reader& r, T& out, const S& s, const Label& label) {
    const int c = r.peek_ws();
    if (c != '{' && c != '[') return r.invalid_type(label.text());
    out = T{};
    detail::apply_fallbacks(out, s, std::make_index_sequence<S::size>{});
    return c == '{' ? detail::read_record_map(r, out, s) : detail::read_record_seq(r, out, s, label);
}

// A record whose array form must hold fields that its object form may leave
// out: the two forms read by two tables of the same fields.
template <class T, class SO, class SA>
bool read_record_by_form(Reader& r, T& out, const SO& object_form, const SA& array_form, const Label& label) {
    if (r.peek_ws() == '[') return read_record(r, out, array_form, label);
    return read_record(r, out, object_form, label);
}

template <class T, class S>
void write_record(Writer& w, const T& v, const S& s) {
    w.begin_object();
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    const auto& m = v.*(f.member);
                    if (f.omit_if_empty && detail::is_empty_value(m)) return;
                    w.key(f.key);
                    Codec<std::remove_cvref_t<decltype(m)>>::write(w, m);
                }(),
                ...);
        },
        s.fields);
    w.end_object();
}

// ---------------------------------------------------------------------------
// Scalars

template <>
struct Codec<bool> {
    static bool read(Reader& r, bool& out) {
        const int c = r.peek_ws();
        if (c == 't' || c == 'f') return r.read_bool(out);
        return r.invalid_type("a boolean");
    }
    static void write(Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<std::string> {
    static bool read(Reader& r, std::string& out) {
        if (r.peek_ws() != '"') return r.invalid_type("a string");
        std::string_view s;
        if (!r.read_string(s)) return false;
        out.assign(s.data(), s.size());
        return true;
    }
    static void write(Writer& w, const std::string& v) { w.string(v); }
};

namespace detail {

// A plain float field reads null back as NaN: the writer puts null for every
// non-finite value, and a document holding one must still load.
inline bool read_f64(Reader& r, double& out, std::string_view expected) {
    const int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.read_number(n)) return false;
        out = n.as_f64();
        return true;
    }
    if (c == 'n') {
        if (!r.read_null()) return false;
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return r.invalid_type(expected);
}

// Rounds to the nearest 32-bit float; beyond its range, the infinity of that
// sign (a plain cast would be undefined there).
inline float narrow_f32(double d) {
    constexpr double kOverflow = 0x1.ffffffp127;  // halfway past the largest float
    if (d >= kOverflow) return std::numeric_limits<float>::infinity();
    if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

template <class U>
bool read_unsigned(Reader& r, U& out, std::string_view expected) {
    const int c = r.peek_ws();
    if (c != '-' && !(c >= '0' && c <= '9')) return r.invalid_type(expected);
    const std::size_t at = r.pos();
    Number n;
    if (!r.read_number(n)) return false;
    if (n.kind == Number::Float) return r.invalid_type_found(at, n.describe(), expected);
    if (n.kind == Number::NegInt || n.u > std::numeric_limits<U>::max()) return r.invalid_value(at, n, expected);
    out = static_cast<U>(n.u);
    return true;
}

} // namespace detail

template <>
struct Codec<double> {
    static bool read(Reader& r, double& out) { return detail::read_f64(r, out, "f64"); }
    static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<float> {
    static bool read(Reader& r, float& out) {
        double d = 0.0;
        if (!detail::read_f64(r, d, "f32")) return false;
        out = detail::narrow_f32(d);
        return true;
    }
    static void write(Writer& w, float v) { w.f32(v); }
};

template <>
struct Codec<std::uint8_t> {
    static bool read(Reader& r, std::uint8_t& out) { return detail::read_unsigned(r, out, "u8"); }
    static void write(Writer& w, std::uint8_t v) { w.u64(v); }
};
template <>
struct Codec<std::uint16_t> {
    static bool read(Reader& r, std::uint16_t& out) { return detail::read_unsigned(r, out, "u16"); }
    static void write(Writer& w, std::uint16_t v) { w.u64(v); }
};
template <>
struct Codec<std::uint32_t> {
    static bool read(Reader& r, std::uint32_t& out) { return detail::read_unsigned(r, out, "u32"); }
    static void write(Writer& w, std::uint32_t v) { w.u64(v); }
};
template <>
struct Codec<std::uint64_t> {
    static bool read(Reader& r, std::uint64_t& out) { return detail::read_unsigned(r, out, "usize"); }
    static void write(Writer& w, std::uint64_t v) { w.u64(v); }
};

template <>
struct Codec<std::int64_t> {
    static bool read(Reader& r, std::int64_t& out) {
        const int c = r.peek_ws();
        if (c != '-' && !(c >= '0' && c <= '9')) return r.invalid_type("i64");
        const std::size_t at = r.pos();
        Number n;
        if (!r.read_number(n)) return false;
        if (n.kind == Number::Float) return r.invalid_type_found(at, n.describe(), "i64");
        if (n.kind == Number::UInt) {
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return r.invalid_value(at, n, "i64");
            out = static_cast<std::int64_t>(n.u);
        } else {
            out = n.i;
        }
        return true;
    }
    static void write(Writer& w, std::int64_t v) { w.i64(v); }
};

// ---------------------------------------------------------------------------
// Containers

// After the "[" of a list: its elements up to (not including) the "]".
template <class V>
bool read_record_list(Reader& r, std::vector<V>& out) {
    out.clear();
    bool first = true, more = false;
    for (;;) {
        if (!r.next_element(first, more)) return false;
        if (!more) return true;
        if constexpr (std::is_same_v<V, bool>) {
            bool b = false;
            if (!Codec<bool>::read(r, b)) return false;
            out.push_back(b);
        } else {
            if (!Codec<V>::read(r, out.emplace_back())) return false;
        }
    }
}


// null is the one absent form; anything else is read as the inner kind.
template <class V>
struct Codec<std::optional<V>> {
    static bool read(Reader& r, std::optional<V>& out) {
        if (r.peek_ws() == 'n') {
            if (!r.read_null()) return false;
            out.reset();
            return true;
        }
        return Codec<V>::read(r, out.emplace());
    }
    static void write(Writer& w, const std::optional<V>& v) {
        if (v) Codec<V>::write(w, *v);
        else w.null();
    }
};

template <class V>
struct Codec<std::vector<V>> {
    static bool read(Reader& r, std::vector<V>& out) {
        if (r.peek_ws() != '[') return r.invalid_type("a sequence");
        if (!r.take_level()) return false;
        r.bump();
        if (!read_record_list(r, out) || !r.end_array()) return false;
        r.give_level();
        return true;
    }
    static void write(Writer& w, const std::vector<V>& v) {
        w.begin_array();
        for (const auto& e : v) Codec<V>::write(w, e);
        w.end_array();
    }
};

namespace detail {

// A JSON array of exactly as many elements as the tuple-like value has.
template <class Tup, std::size_t... I>
bool read_fixed(Reader& r, Tup& out, std::string_view expected, std::index_sequence<I...>) {
    if (r.peek_ws() != '[') return r.invalid_type(expected);
    if (!r.take_level()) return false;
    r.bump();
    bool first = true, more = false;
    std::size_t k = 0;
    bool ok = true;
    (void)((ok = [&] {
                if (!r.next_element(first, more)) return false;
                if (!more) return r.invalid_length(k, expected);
                ++k;
                using E = std::remove_cvref_t<decltype(std::get<I>(out))>;
                return Codec<E>::read(r, std::get<I>(out));
            }()) && ...);
    if (!ok || !r.end_array()) return false;
    r.give_level();
    return true;
}

template <class Tup, std::size_t... I>
void write_fixed(Writer& w, const Tup& v, std::index_sequence<I...>) {
    w.begin_array();
    (Codec<std::remove_cvref_t<decltype(std::get<I>(v))>>::write(w, std::get<I>(v)), ...);
    w.end_array();
}

} // namespace detail

template <class V, std::size_t N>
struct Codec<std::array<V, N>> {
    static bool read(Reader& r, std::array<V, N>& out) {
        static const std::string expected = "an array of length " + std::to_string(N);
        return detail::read_fixed(r, out, expected, std::make_index_sequence<N>{});
    }
    static void write(Writer& w, const std::array<V, N>& v) {
        detail::write_fixed(w, v, std::make_index_sequence<N>{});
    }
};

template <class... V>
struct Codec<std::tuple<V...>> {
    static bool read(Reader& r, std::tuple<V...>& out) {
        static const std::string expected = "a tuple of size " + std::to_string(sizeof...(V));
        return detail::read_fixed(r, out, expected, std::index_sequence_for<V...>{});
    }
    static void write(Writer& w, const std::tuple<V...>& v) {
        detail::write_fixed(w, v, std::index_sequence_for<V...>{});
    }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
    static bool read(Reader& r, std::pair<A, B>& out) {
        return detail::read_fixed(r, out, "a tuple of size 2", std::make_index_sequence<2>{});
    }
    static void write(Writer& w, const std::pair<A, B>& v) {
        detail::write_fixed(w, v, std::make_index_sequence<2>{});
    }
};

// ---------------------------------------------------------------------------
// Records

template <RecordType T>
struct Codec<T> {
    static bool read(Reader& r, T& out) {
        const auto& s = json_schema(Tag<T>{});
        return read_record(r, out, s, Label{"struct ", {}, s.name});
    }
    static void write(Writer& w, const T& v) { write_record(w, v, json_schema(Tag<T>{})); }
};

// ---------------------------------------------------------------------------
// Enumerations

namespace detail {

template <std::size_t N>
bool match_variant(Reader& r, std::string_view name, const std::array<std::string_view, N>& names, std::size_t& idx) {
    for (std::size_t k = 0; k < N; ++k) {
        if (names[k] == name) {
            idx = k;
            return true;
        }
    }
    return r.unknown_variant(name, names.data(), N);
}

// The single key of an enumeration in object form, after its "{", and the colon.
template <std::size_t N>
bool read_variant_key(Reader& r, const std::array<std::string_view, N>& names, std::size_t& idx) {
    const int c = r.peek_ws();
    if (c == Reader::kEnd) return r.fail(ErrorKind::EofObject);
    if (c == '}') return r.fail(ErrorKind::ExpectedValue);
    if (c != '"') return r.fail(ErrorKind::KeyMustBeString);
    std::string_view name;
    if (!r.read_string(name)) return false;
    // An unknown name fails before the colon is looked for.
    if (!match_variant(r, name, names, idx)) return false;
    return r.expect_colon();
}

// The object of one key must close right after its value.
inline bool close_variant_object(Reader& r) {
    const int c = r.peek_ws();
    if (c == '}') {
        r.bump();
        r.give_level();
        return true;
    }
    if (c == Reader::kEnd) return r.fail(ErrorKind::EofObject);
    return r.fail(ErrorKind::ExpectedValue);
}

inline bool read_unit_payload(Reader& r) {
    if (r.peek_ws() == 'n') return r.read_null();
    return r.invalid_type("unit");
}

template <class Alt>
constexpr int variant_shape() {  // 0 unit, 1 newtype, 2 struct
    if constexpr (RecordType<Alt>) return 2;
    else if constexpr (std::is_empty_v<Alt>) return 0;
    else return 1;
}

template <class V, std::size_t I>
bool read_variant_alt(Reader& r, V& out, bool bare, std::size_t at) {
    using Alt = std::variant_alternative_t<I, V>;
    constexpr int shape = variant_shape<Alt>();
    if (bare) {
        if constexpr (shape == 0) {
            out.template emplace<I>();
            return true;
        } else {
            return r.invalid_type_found(at, "unit variant", shape == 1 ? "newtype variant" : "struct variant");
        }
    }
    if constexpr (shape == 0) {
        if (!read_unit_payload(r)) return false;
        out.template emplace<I>();
        return true;
    } else if constexpr (shape == 1) {
        auto& alt = out.template emplace<I>();
        return Codec<std::remove_cvref_t<decltype(alt.value)>>::read(r, alt.value);
    } else {
        const auto& es = json_schema(Tag<V>{});
        auto& alt = out.template emplace<I>();
        return read_record(r, alt, json_schema(Tag<Alt>{}), Label{"struct variant ", es.name, es.names[I]});
    }
}

template <class V, std::size_t... I>
constexpr auto variant_readers(std::index_sequence<I...>) {
    using Fn = bool (*)(Reader&, V&, bool, std::size_t);
    return std::array<Fn, sizeof...(I)>{&read_variant_alt<V, I>...};
}

template <class V, std::size_t I>
void write_variant_alt(Writer& w, const V& v) {
    using Alt = std::variant_alternative_t<I, V>;
    constexpr int shape = variant_shape<Alt>();
    const std::string_view name = json_schema(Tag<V>{}).names[I];
    if constexpr (shape == 0) {
        w.string(name);
    } else {
        w.begin_object();
        w.key(name);
        const auto& alt = std::get<I>(v);
        if constexpr (shape == 1) Codec<std::remove_cvref_t<decltype(alt.value)>>::write(w, alt.value);
        else write_record(w, alt, json_schema(Tag<Alt>{}));
        w.end_object();
    }
}

template <class V, std::size_t... I>
constexpr auto variant_writers(std::index_sequence<I...>) {
    using Fn = void (*)(Writer&, const V&);
    return std::array<Fn, sizeof...(I)>{&write_variant_alt<V, I>...};
}

} // namespace detail

// A C++ enum: unit variants only, written as the bare name.
template <EnumType E>
    requires std::is_enum_v<E>
struct Codec<E> {
    static bool read(Reader& r, E& out) {
        const auto& s = json_schema(Tag<E>{});
        const int c = r.peek_ws();
        std::size_t idx = 0;
        if (c == '"') {
            std::string_view name;
            if (!r.read_string(name) || !detail::match_variant(r, name, s.names, idx)) return false;
        } else if (c == '{') {
            if (!r.take_level()) return false;
            r.bump();
            if (!detail::read_variant_key(r, s.names, idx) || !detail::read_unit_payload(r) ||
                !detail::close_variant_object(r))
                return false;
        } else {
            return r.no_value();
        }
        out = static_cast<E>(idx);
        return true;
    }
    static void write(Writer& w, E v) {
        const auto& s = json_schema(Tag<E>{});
        const auto idx = static_cast<std::size_t>(v);
        if (idx < s.names.size()) w.string(s.names[idx]);
        else w.null();  // a stored value no variant names
    }
};

template <class... Alts>
    requires EnumType<std::variant<Alts...>>
struct Codec<std::variant<Alts...>> {
    using V = std::variant<Alts...>;
    static bool read(Reader& r, V& out) {
        const auto& s = json_schema(Tag<V>{});
        static_assert(SchemaOf<V>::size == sizeof...(Alts), "one name per alternative");
        static constexpr auto readers = detail::variant_readers<V>(std::index_sequence_for<Alts...>{});
        const int c = r.peek_ws();
        const std::size_t at = r.pos();
        std::size_t idx = 0;
        if (c == '"') {
            std::string_view name;
            if (!r.read_string(name) || !detail::match_variant(r, name, s.names, idx)) return false;
            return readers[idx](r, out, true, at);
        }
        if (c == '{') {
            if (!r.take_level()) return false;
            r.bump();
            return detail::read_variant_key(r, s.names, idx) && readers[idx](r, out, false, at) &&
                   detail::close_variant_object(r);
        }
        return r.no_value();
    }
    static void write(Writer& w, const V& v) {
        static constexpr auto writers = detail::variant_writers<V>(std::index_sequence_for<Alts...>{});
        if (v.valueless_by_exception()) w.null();
        else writers[v.index()](w, v);
    }
};

// ---------------------------------------------------------------------------
// Documents

// One value of T, then nothing but whitespace.
template <class T>
Parsed<T> read_document(std::string_view data, Input mode) {
    Reader r(data, mode);
    T value{};
    if (!Codec<T>::read(r, value) || !r.finish()) return r.take_error();
    return value;
}

// A document the caller read as text (already valid UTF-8).
template <class T>
Parsed<T> from_text(std::string_view text) {
    return read_document<T>(text, Input::Text);
}
// A document as raw bytes: strings are checked to be UTF-8.
template <class T>
Parsed<T> from_bytes(std::string_view bytes) {
    return read_document<T>(bytes, Input::Bytes);
}
template <class T>
Parsed<T> from_bytes(std::span<const std::uint8_t> bytes) {
    return read_document<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                            Input::Bytes);
}

// `size_hint`: room to reserve, for instance the size of the last text of the
// same document; a large text then grows without copies.
template <class T>
std::string to_json(const T& v, Style style, std::size_t size_hint = 0) {
    Writer w(style);
    if (size_hint) w.reserve(size_hint);
    Codec<T>::write(w, v);
    return w.take();
}
template <class T>
std::string to_pretty(const T& v, std::size_t size_hint = 0) {
    return to_json(v, Style::Pretty, size_hint);
}
template <class T>
std::string to_compact(const T& v, std::size_t size_hint = 0) {
    return to_json(v, Style::Compact, size_hint);
}

} // namespace vorn::json
