/*
 * Loads one QVR file's metadata into a viewer state and turns the parsed JSON into what a tree
 * needs: child lists, row texts, filter matches and readable dates. Opening a file fills the
 * viewer with either an error text or the parsed value plus its pretty text. The tree functions
 * then work on that value without changing it, and the child lists they return point into it, so
 * they last only as long as the loaded document. The filter functions expect a filter already
 * passed through meta_filter_key.
 */
#include "core/qvr/qvr_meta_view.h"

#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/import/cells.h"
#include "core/json/json_writer.h"
#include "core/qvr/qvr_reader.h"
#include "core/text_case.h"

namespace vorn {

void open_qvr_metadata_viewer(MetaViewer& viewer, std::filesystem::path path) {
    // Drops the previous document before the new read, so any JsonChild taken from it is dangling
    // from here on.
    viewer.content = std::monostate{};
    // Every failure, the reader's and the parser's, says whose it is.
    const auto error = [](const std::string& why) {
        return MetaError{fmt::format(fmt::runtime(tr("Méta QVR : {}", "QVR metadata: {}")), why)};
    };
    Result<std::string> text = read_qvr_metadata_text(path.string());
    if (!text) {
        viewer.content = error(text.error().text());
    } else if (json::Parsed<json::BufferedValue> doc = json::value_from_text(*text); !doc) {
        viewer.content = error(doc.error().text());
    } else {
        MetaLoaded loaded;
        loaded.value = std::move(doc).value();
        loaded.pretty = pretty_json(loaded.value);
        viewer.content = std::move(loaded);
    }
    // Path and open flag are set after a failure too, so the window shows the error for that file.
    // The move comes last because the read above still needs the path.
    viewer.path = std::move(path);
    viewer.open = true;
}

std::string pretty_json(const json::BufferedValue& value) {
    json::Writer w(json::Style::Pretty);
    json::write_buffered(w, value);
    return w.take();
}

std::vector<JsonChild> json_object_entries(const json::BufferedValue::Object& members) {
    std::vector<JsonChild> out;
    out.reserve(members.size());
    for (const json::BufferedMember& m : members) out.push_back({m.name, &m.value});
    return out;
}

std::vector<std::string> json_array_child_labels(const json::BufferedValue::Array& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Only objects are searched for a name, and one that is not a string counts as absent.
        // Element 2 named "Speed" becomes "2 · Speed"; without a usable name it is just "2".
        const json::BufferedValue* name = items[i].object() ? items[i].find("name") : nullptr;
        if (name && name->text()) out.push_back(fmt::format("{} \u00b7 {}", i, *name->text()));
        else out.push_back(std::to_string(i));
    }
    return out;
}

std::vector<JsonChild> json_top_children(const json::BufferedValue& top) {
    if (const auto* obj = top.object()) return json_object_entries(*obj);
    std::vector<JsonChild> out;
    if (const auto* arr = top.array()) {
        std::vector<std::string> labels = json_array_child_labels(*arr);
        for (std::size_t i = 0; i < arr->size(); ++i) out.push_back({std::move(labels[i]), &(*arr)[i]});
    }
    return out;
}

std::vector<JsonChild> json_children(const json::BufferedValue& value) {
    if (const auto* obj = value.object()) return json_object_entries(*obj);
    std::vector<JsonChild> out;
    if (const auto* arr = value.array())
        for (std::size_t i = 0; i < arr->size(); ++i) out.push_back({std::to_string(i), &(*arr)[i]});
    return out;
}

// Empty containers count as leaves, so json_value_text gives "[]" or "{}" for them and the filter
// searches that text.
bool json_is_branch(const json::BufferedValue& value) {
    if (const auto* arr = value.array()) return !arr->empty();
    if (const auto* obj = value.object()) return !obj->empty();
    return false;
}

std::string json_value_text(const json::BufferedValue& value) {
    if (value.array()) return value.array()->empty() ? "[]" : json_branch_summary(value);
    if (value.object()) return value.object()->empty() ? "{}" : json_branch_summary(value);
    std::string out;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) out = "null";
            else if constexpr (std::is_same_v<T, bool>) out = v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) out = std::to_string(v);
            else if constexpr (std::is_same_v<T, double>) json::append_f64(out, v);
            else if constexpr (std::is_same_v<T, std::string>) json::append_escaped(out, v);
        },
        value.node);
    return out;
}

std::string json_branch_summary(const json::BufferedValue& value) {
    if (const auto* arr = value.array()) return fmt::format("[{}]", arr->size());
    if (const auto* obj = value.object()) return fmt::format("{{{}}}", obj->size());
    return {};
}

std::string meta_filter_key(std::string_view typed) { return to_lower(trim_unicode(typed)); }

// Only the key is lower-cased here; a filter holding capitals would never match.
bool json_key_matches(std::string_view key, std::string_view filter) {
    return filter.empty() || to_lower(key).find(filter) != std::string::npos;
}

// Searches depth first and stops at the first match. Leaves are compared in their JSON form, so
// quotes and escapes of a string take part. Nested array elements are keyed by bare index, so the
// filter "2" matches an array of three or more elements.
bool json_node_matches(std::string_view key, const json::BufferedValue& value, std::string_view filter) {
    if (json_key_matches(key, filter)) return true;
    if (!json_is_branch(value)) return to_lower(json_value_text(value)).find(filter) != std::string::npos;
    for (const JsonChild& c : json_children(value))
        if (json_node_matches(c.key, *c.value, filter)) return true;
    return false;
}

std::optional<std::string> epoch_date_text(std::string_view key, const json::BufferedValue& value) {
    if (key.size() <= 4 || !key.starts_with("epoch")) return std::nullopt;
    const std::optional<double> seconds = value.number();
    // Checked before the product is rounded to an integer: a huge or
    // non-finite value would not fit one. 1e16 s lies past every year the
    // calendar writes, and its milliseconds still fit 64 bits.
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > 1e16) return std::nullopt;
    const auto ms = static_cast<std::int64_t>(std::round(*seconds * 1000.0));  // halves away from zero
    constexpr std::int64_t kMsPerDay = 86'400'000;
    std::int64_t days = ms / kMsPerDay, in_day = ms % kMsPerDay;
    // Division truncates toward zero, so times before 1970 need a borrow from the day. For -0.5 s,
    // ms is -500, giving day 0 and -500, corrected to day -1 and 86399500: 1969-12-31
    // 23:59:59.500.
    if (in_day < 0) {
        in_day += kMsPerDay;
        --days;
    }
    if (days < days_from_civil(-262144, 1, 1) || days > days_from_civil(262143, 12, 31)) return std::nullopt;
    const CivilDate d = civil_from_days(days);
    const std::int64_t s = in_day / 1000;
    // The sign is written apart from the digits because a width of 4 would count it: year -5 gives
    // "-0005", not "-005".
    const std::string year = d.year < 0 ? fmt::format("-{:04}", -d.year) : fmt::format("{:04}", d.year);
    return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} UTC", year, d.month, d.day, s / 3600, s / 60 % 60,
                       s % 60, in_day % 1000);
}

} // namespace vorn
