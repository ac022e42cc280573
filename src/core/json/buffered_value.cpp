/*
 * Builds a value tree from JSON by pulling tokens from a Reader, and writes such a tree back
 * through a Writer. Reading picks the kind from the next byte and recurses for elements and member
 * values; writing recurses the same way through a visitor on the variant. The first error stays in
 * the Reader, so a false return simply unwinds the recursion, and the document functions then
 * fetch that error instead of the partly filled tree.
 */
#include "core/json/buffered_value.h"

namespace vorn::json {

// Integers above 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992. Booleans
// count as no number.
std::optional<double> BufferedValue::number() const {
    if (const auto* u = std::get_if<std::uint64_t>(&node)) return static_cast<double>(*u);
    if (const auto* i = std::get_if<std::int64_t>(&node)) return static_cast<double>(*i);
    if (const auto* f = std::get_if<double>(&node)) return *f;
    return std::nullopt;
}

const BufferedValue* BufferedValue::find(std::string_view name) const {
    if (const auto* obj = object())
        for (const auto& m : *obj)
            if (m.name == name) return &m.value;
    return nullptr;
}

bool BufferedValue::operator==(const BufferedValue& o) const { return node == o.node; }

bool read_buffered(Reader& r, BufferedValue& out) {
    const int c = r.peek_ws();
    switch (c) {
    case Reader::kEnd: return r.fail(ErrorKind::EofValue);
    case 'n':
        out.node = std::monostate{};
        return r.read_null();
    case 't':
    case 'f': {
        bool b = false;
        if (!r.read_bool(b)) return false;
        out.node = b;
        return true;
    }
    case '"': {
        std::string_view s;
        if (!r.read_string(s)) return false;
        // The view may point into the reader's scratch buffer, which the next escaped string
        // overwrites, so the tree needs its own copy.
        out.node = std::string(s);
        return true;
    }
    case '[': {
        // The level is taken before descending, which bounds the recursion. The failure paths
        // below do not give it back, as the failed read goes no further.
        if (!r.take_level()) return false;
        r.bump();
        auto& items = out.node.emplace<BufferedValue::Array>();
        bool first = true, more = false;
        for (;;) {
            if (!r.next_element(first, more)) return false;
            if (!more) break;
            if (!read_buffered(r, items.emplace_back())) return false;
        }
        if (!r.end_array()) return false;
        r.give_level();
        return true;
    }
    case '{': {
        if (!r.take_level()) return false;
        r.bump();
        auto& members = out.node.emplace<BufferedValue::Object>();
        bool first = true, more = false;
        std::string_view key;
        for (;;) {
            if (!r.next_key(first, more, key)) return false;
            if (!more) break;
            auto& m = members.emplace_back();
            // The key is copied before the value is read, because reading a string there may
            // overwrite the buffer behind the view.
            m.name.assign(key.data(), key.size());
            if (!r.expect_colon() || !read_buffered(r, m.value)) return false;
        }
        // next_key reports the end while still standing on the closing brace, so it is consumed
        // here; for arrays end_array does that.
        r.bump();
        r.give_level();
        return true;
    }
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            Number n;
            if (!r.read_number(n)) return false;
            if (n.kind == Number::UInt) out.node = n.u;
            else if (n.kind == Number::NegInt) out.node = n.i;
            else out.node = n.f;
            return true;
        }
        return r.fail(ErrorKind::ExpectedValue);
    }
}

void write_buffered(Writer& w, const BufferedValue& v) {
    struct Visit {
        Writer& w;
        void operator()(std::monostate) const { w.null(); }
        void operator()(bool b) const { w.boolean(b); }
        void operator()(std::uint64_t u) const { w.u64(u); }
        void operator()(std::int64_t i) const { w.i64(i); }
        void operator()(double f) const { w.f64(f); }
        void operator()(const std::string& s) const { w.string(s); }
        void operator()(const BufferedValue::Array& a) const {
            w.begin_array();
            for (const auto& e : a) write_buffered(w, e);
            w.end_array();
        }
        void operator()(const BufferedValue::Object& o) const {
            w.begin_object();
            for (const auto& m : o) {
                w.key(m.name);
                write_buffered(w, m.value);
            }
            w.end_object();
        }
    };
    std::visit(Visit{w}, v.node);
}

namespace {

Parsed<BufferedValue> read_value_document(std::string_view data, Input mode) {
    Reader r(data, mode);
    BufferedValue v;
    // finish makes leftovers an error: "1 2" reads the 1, then fails on the 2.
    if (!read_buffered(r, v) || !r.finish()) return r.take_error();
    return v;
}

} // namespace

Parsed<BufferedValue> value_from_text(std::string_view text) { return read_value_document(text, Input::Text); }
Parsed<BufferedValue> value_from_bytes(std::string_view bytes) { return read_value_document(bytes, Input::Bytes); }

} // namespace vorn::json
