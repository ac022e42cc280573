#include "core/docs/layout_doc.h"

#include <system_error>

#include "core/io/atomic_file.h"
#include "core/secret_store.h"

namespace vorn {

namespace {

// The keys as read, "theme" fifth; written without "theme".
const auto& layout_read_schema() {
    using L = LayoutConfig;
    static const auto s = json::record<L>("LayoutConfig",  //
        json::field("tabs", &L::tabs),
        json::field("active_tab", &L::active_tab),
        json::field("mode", &L::mode),
        json::field("lang", &L::lang),
        json::field("theme", &L::theme),
        json::field("fusion", &L::fusion),
        json::field("vehicle", &L::vehicle),
        json::field("video", &L::video),
        json::field("channel_cals", &L::channel_cals),
        json::field("channel_filters", &L::channel_filters),
        json::field("virtual_channels", &L::virtual_channels),
        json::field("maptiler_key", &L::maptiler_key),
        json::field("laps", &L::laps),
        json::field("channel_sort_az", &L::channel_sort_az),
        json::field("minimap", &L::minimap),
        json::field("analyseur_son", &L::analyseur_son),
        json::field("pins", &L::pins),
        json::field("aliases", &L::aliases),
        json::field("glossary", &L::glossary),
        json::field("windows", &L::windows),
        json::field("map_open", &L::map_open));
    return s;
}

const auto& layout_write_schema() {
    using L = LayoutConfig;
    static const auto s = json::record<L>("LayoutConfig",  //
        json::field("tabs", &L::tabs),
        json::field("active_tab", &L::active_tab),
        json::field("mode", &L::mode),
        json::field("lang", &L::lang),
        json::field("fusion", &L::fusion),
        json::field("vehicle", &L::vehicle),
        json::field("video", &L::video),
        json::field("channel_cals", &L::channel_cals),
        json::field("channel_filters", &L::channel_filters),
        json::field("virtual_channels", &L::virtual_channels),
        json::field("maptiler_key", &L::maptiler_key),
        json::field("laps", &L::laps),
        json::field("channel_sort_az", &L::channel_sort_az),
        json::field("minimap", &L::minimap),
        json::field("analyseur_son", &L::analyseur_son),
        json::field("pins", &L::pins),
        json::field("aliases", &L::aliases),
        json::field("glossary", &L::glossary),
        json::field("windows", &L::windows),
        json::field("map_open", &L::map_open));
    return s;
}

// Takes an older layout's map-tile key into the store and out of the record.
void take_legacy_key(LayoutConfig& layout, SecretStore& store) {
    adopt_legacy_map_key(store, layout.maptiler_key.value);
    layout.maptiler_key.value.clear();
}

LayoutLoad load(const std::filesystem::path& path, SecretStore& store, bool set_aside) {
    LayoutLoad out;
    std::error_code ec;
    if (set_aside && !std::filesystem::exists(path, ec)) return out;
    auto text = read_file_text(path);
    std::optional<Msg> fault;
    if (!text) {
        fault = text.error();
    } else {
        auto parsed = layout_from_text(*text);
        if (parsed) {
            out.layout = std::move(parsed).value();
            take_legacy_key(*out.layout, store);
            return out;
        }
        fault = parsed.error().to_msg("Disposition illisible : ", "Unreadable layout: ");
    }
    if (set_aside && text) {
        if (auto bad = keep_aside_as_bad(path)) {
            out.notice = fail(fault->fr + " (gardée sous « " + bad->filename().string() + " »)",
                              fault->en + " (kept as \"" + bad->filename().string() + "\")");
            return out;
        }
    }
    out.notice = std::move(fault);
    return out;
}

} // namespace

std::string layout_to_compact(const LayoutConfig& layout, std::size_t size_hint) {
    return json::to_compact(layout, size_hint);
}

std::string layout_to_pretty(const LayoutConfig& layout) { return json::to_pretty(layout); }

json::Parsed<LayoutConfig> layout_from_text(std::string_view text) { return json::from_text<LayoutConfig>(text); }

LayoutLoad load_layout_autosave(const std::filesystem::path& path, SecretStore& store) {
    return load(path, store, true);
}

LayoutLoad load_layout_file(const std::filesystem::path& path, SecretStore& store) { return load(path, store, false); }

Result<void> save_layout_file(const std::filesystem::path& path, const LayoutConfig& layout) {
    return write_file_atomic(path, layout_to_pretty(layout));
}

} // namespace vorn

namespace vorn::json {

bool Codec<LayoutConfig>::read(Reader& r, LayoutConfig& out) {
    return read_record(r, out, layout_read_schema(), Label{"struct ", {}, "LayoutConfig"});
}

void Codec<LayoutConfig>::write(Writer& w, const LayoutConfig& v) { write_record(w, v, layout_write_schema()); }

} // namespace vorn::json
