#pragma once
// An untyped JSON value tree, for readers that must see a whole value before
// they know its type (a studio element's content names its variant under any
// key) and for documents shown or searched as they are (QVR metadata, web
// answers). Objects keep their members in input order, duplicates included.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace vorn::json {

struct BufferedMember;

struct BufferedValue {
    using Array = std::vector<BufferedValue>;
    using Object = std::vector<BufferedMember>;
    // null; boolean; unsigned integer; negative integer; float; text; array; object
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> node;

    bool is_null() const { return node.index() == 0; }
    // Any number as a 64-bit float; nothing for the other kinds.
    std::optional<double> number() const;
    const std::string* text() const { return std::get_if<std::string>(&node); }
    const Array* array() const { return std::get_if<Array>(&node); }
    const Object* object() const { return std::get_if<Object>(&node); }
    // The first member of that name, when this is an object holding one.
    const BufferedValue* find(std::string_view name) const;

    bool operator==(const BufferedValue& o) const;
};

struct BufferedMember {
    std::string name;
    BufferedValue value;

    bool operator==(const BufferedMember& o) const { return name == o.name && value == o.value; }
};

// Reads any value; arrays and objects take nesting levels like every value read.
bool read_buffered(Reader& r, BufferedValue& out);
void write_buffered(Writer& w, const BufferedValue& v);

template <class V>
struct Codec;

template <>
struct Codec<BufferedValue> {
    static bool read(Reader& r, BufferedValue& out) { return read_buffered(r, out); }
    static void write(Writer& w, const BufferedValue& v) { write_buffered(w, v); }
};

// A whole document into a tree: from text or from bytes (strings checked to be UTF-8).
Parsed<BufferedValue> value_from_text(std::string_view text);
Parsed<BufferedValue> value_from_bytes(std::string_view bytes);

} // namespace vorn::json
