#pragma once
// What the QVR metadata viewer shows: a file's metadata document as a tree
// and as pretty text, the filter over the tree, and the texts of its rows.
// Drawing is the application's; everything here is plain data a test can see.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/buffered_value.h"

namespace vorn {

enum class MetaViewMode : std::uint8_t { Tree = 0, Text = 1 };

// A document read: the tree in file order and its pretty text.
struct MetaLoaded {
    json::BufferedValue value;
    std::string pretty;
};
// The read's error text, already in the user's language.
struct MetaError {
    std::string text;
};

struct MetaViewer {
    std::string filter;                        // kept while the window is closed
    std::optional<std::filesystem::path> path;  // the file shown
    std::variant<std::monostate, MetaError, MetaLoaded> content;
    bool open = false;
    MetaViewMode mode = MetaViewMode::Tree;
};

// Reads `path`'s metadata into the viewer, replacing what it showed, and
// opens it; a failure becomes the content's error text, never an exception.
void open_qvr_metadata_viewer(MetaViewer& viewer, std::filesystem::path path);

// Two-space indentation, one member or element per line, members in document order.
std::string pretty_json(const json::BufferedValue& value);

// One child of a node as the tree lists it.
struct JsonChild {
    std::string key;
    const json::BufferedValue* value;
};
// An object's members in document order (repeated keys kept).
std::vector<JsonChild> json_object_entries(const json::BufferedValue::Object& members);
// The top level's array elements: the index, or "{} · {}" with the element's
// string member "name".
std::vector<std::string> json_array_child_labels(const json::BufferedValue::Array& items);
// The children the tree lists under the top value: members, labelled
// elements, or nothing for a scalar.
std::vector<JsonChild> json_top_children(const json::BufferedValue& top);
// Nested children: members, or elements keyed by their index.
std::vector<JsonChild> json_children(const json::BufferedValue& value);

// A non-empty array or object (a collapsible header); anything else is a leaf.
bool json_is_branch(const json::BufferedValue& value);
// A leaf's value as a JSON literal: "[]", "{}", null, true, false, the
// number in its shortest form, or the quoted and escaped string.
std::string json_value_text(const json::BufferedValue& value);
// A branch's size: "[3]" for an array, "{5}" for an object.
std::string json_branch_summary(const json::BufferedValue& value);

// The filter as it is matched: trimmed of white space, lower-cased.
std::string meta_filter_key(std::string_view typed);
// Whether a node shows under the (already keyed) filter: always without one;
// else its key, a leaf's value text (both lower-cased) or any descendant
// contains it.
bool json_node_matches(std::string_view key, const json::BufferedValue& value, std::string_view filter);
bool json_key_matches(std::string_view key, std::string_view filter);

// The UTC date of an "epoch…" key's number of seconds since 1970, cut to the
// millisecond: "%Y-%m-%d %H:%M:%S%.3f UTC". None for other keys, other
// values, and seconds outside the calendar (huge or not finite).
std::optional<std::string> epoch_date_text(std::string_view key, const json::BufferedValue& value);

} // namespace vorn
