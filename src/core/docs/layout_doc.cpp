/*
 * Reads and writes the layout as JSON text and repairs what it reads. Both load entry points run
 * the same path: read the file, parse it, hand an older map key to the secret store, then reset
 * non-finite numbers. The result carries a layout, a notice, both or neither, and a failed read or
 * parse leaves the layout unset. The codec at the end uses separate key lists for reading and
 * writing.
 */
#include "core/docs/layout_doc.h"

#include <cmath>
#include <system_error>

#include <fmt/format.h>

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

// A new setting belongs in this list and in the read list: a key missing here is dropped at the
// next save, and one missing there is not restored.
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

// Takes an older layout's map-tile key over into the store. It leaves the
// record only once the store keeps it for good; otherwise the record keeps
// it, and the notice says so.
std::optional<Msg> take_legacy_key(LayoutConfig& layout, SecretStore& store) {
    switch (adopt_legacy_map_key(store, layout.maptiler_key.value)) {
    // The key stays in the record here, so the next save writes it again; clearing it would lose
    // it when the session ends.
    case LegacyKeyFate::SessionOnly: return legacy_key_session_notice();
    case LegacyKeyFate::Stored:
    case LegacyKeyFate::None: layout.maptiler_key.value.clear(); break;
    }
    return std::nullopt;
}

// Keeps both notices when there are two, the earlier one first, in each language; without an
// earlier one, b passes through unchanged.
Msg joined(std::optional<Msg> a, Msg b) {
    if (!a) return b;
    return fail(a->fr + " \u00b7 " + b.fr, a->en + " \u00b7 " + b.en);
}

// Puts `v` back to `fallback` when it is not finite; 1 when it did.
std::size_t reset_if_non_finite(double& v, double fallback) {
    // NaN and both infinities count as non-finite. The 0 or 1 returned lets callers add up the
    // number of resets.
    if (std::isfinite(v)) return 0;
    v = fallback;
    return 1;
}
// An optional has no default number to return to, so a non-finite value becomes absent. One
// already absent counts as 0.
std::size_t reset_if_non_finite(std::optional<double>& v) {
    if (!v || std::isfinite(*v)) return 0;
    v.reset();
    return 1;
}

// X curves of X/Y windows are stored apart from the others, so both lists are walked.
std::size_t reset_curve_shifts(std::vector<WindowConfig>& windows) {
    std::size_t n = 0;
    for (WindowConfig& w : windows) {
        for (CurveConfig& c : w.curves) n += reset_if_non_finite(c.shift_x, 0.0);
        for (CurveConfig& c : w.xy_x_curves) n += reset_if_non_finite(c.shift_x, 0.0);
    }
    return n;
}

// With set_aside, a missing file is no fault and text that fails to parse is moved aside; without
// it, either one only ends in a notice.
LayoutLoad load(const std::filesystem::path& path, SecretStore& store, bool set_aside) {
    LayoutLoad out;
    std::error_code ec;
    // The error_code overload does not throw. If the check itself fails it returns false, and the
    // load ends as for a missing file, with no layout and no notice.
    if (set_aside && !std::filesystem::exists(path, ec)) return out;
    auto text = read_file_text(path);
    std::optional<Msg> fault;
    if (!text) {
        fault = text.error();
    } else {
        auto parsed = layout_from_text(*text);
        if (parsed) {
            out.layout = std::move(parsed).value();
            out.notice = take_legacy_key(*out.layout, store);
            // Runs after the key has been handled, so that its notice comes first and is joined,
            // not overwritten. A count of 0 leaves the notice as it was.
            if (const std::size_t reset = reset_non_finite_settings(*out.layout))
                out.notice = joined(std::move(out.notice), non_finite_settings_notice(reset));
            return out;
        }
        fault = parsed.error().to_msg("Disposition illisible : ", "Unreadable layout: ");
    }
    // Only a file that was read but not parsed is set aside; after a failed read it stays where it
    // is.
    if (set_aside && text) {
        if (auto bad = keep_aside_as_bad(path)) {
            out.notice = fail(fault->fr + " (gardée sous « " + bad->filename().string() + " »)",
                              fault->en + " (kept as \"" + bad->filename().string() + "\")");
            return out;
        }
    }
    // Reached without set_aside, after a failed read, or when the file could not be set aside; the
    // notice then gives the fault alone.
    out.notice = std::move(fault);
    return out;
}

} // namespace

std::string layout_to_compact(const LayoutConfig& layout, std::size_t size_hint) {
    return json::to_compact(layout, size_hint);
}

std::string layout_to_pretty(const LayoutConfig& layout) { return json::to_pretty(layout); }

json::Parsed<LayoutConfig> layout_from_text(std::string_view text) { return json::from_text<LayoutConfig>(text); }

// Scale falls back to 1 and offset to 0, which leave a value unchanged. With both non-finite the
// count is 2.
std::size_t reset_non_finite_settings(ChannelCal& cal) {
    return reset_if_non_finite(cal.scale, 1.0) + reset_if_non_finite(cal.offset, 0.0);
}

std::size_t reset_non_finite_settings(std::vector<AliasConfig>& aliases) {
    std::size_t n = 0;
    for (AliasConfig& a : aliases)
        for (AliasCandidate& c : a.candidates) n += reset_if_non_finite(c.scale, 1.0) + reset_if_non_finite(c.offset, 0.0);
    return n;
}

std::size_t reset_non_finite_settings(LapConfig& laps) {
    // A non-finite cut has no useful default, so it is removed: 12.5, NaN, 80 becomes 12.5, 80 and
    // counts 1. The order of the remaining cuts is kept.
    return std::erase_if(laps.manual, [](double t) { return !std::isfinite(t); });
}

// Adds up the resets of all the parts below; the total is the number shown in the notice. A new
// setting that must be finite has to be added here, or it is loaded as read.
std::size_t reset_non_finite_settings(LayoutConfig& layout) {
    std::size_t n = 0;
    for (ChannelCalConfig& c : layout.channel_cals)
        n += reset_if_non_finite(c.scale, 1.0) + reset_if_non_finite(c.offset, 0.0);
    n += reset_non_finite_settings(layout.aliases);
    n += reset_non_finite_settings(layout.laps);
    // Windows sit both inside tabs and directly in the layout, and each place needs its own pass.
    for (TabConfig& t : layout.tabs) n += reset_curve_shifts(t.windows);
    n += reset_curve_shifts(layout.windows);
    // Without a video record there is nothing to reset. The offset returns to 0, while the epoch
    // and the duration become absent.
    if (VideoConfig* v = layout.video ? &*layout.video : nullptr)
        n += reset_if_non_finite(v->offset_s, 0.0) + reset_if_non_finite(v->epoch_utc) + reset_if_non_finite(v->duration_s);
    return n;
}

Msg non_finite_settings_notice(std::size_t count) {
    return fail(fmt::format("{} réglage(s) non fini(s) (décalage, échelle, coupe) remis à leur valeur par défaut.", count),
                fmt::format("{} non-finite setting(s) (offset, scale, cut) put back to their default.", count));
}

Msg legacy_key_session_notice() {
    return fail("Clé MapTiler de la disposition gardée pour cette session seulement (aucun trousseau ne répond) : "
                "elle reste dans le fichier de disposition.",
                "MapTiler key of the layout kept for this session only (no keyring answers): it stays in the layout "
                "file.");
}

LayoutLoad load_layout_autosave(const std::filesystem::path& path, SecretStore& store) {
    return load(path, store, true);
}

LayoutLoad load_layout_file(const std::filesystem::path& path, SecretStore& store) { return load(path, store, false); }

// Writes the indented form and returns the outcome of the write to the caller. The layout is saved
// as it stands, with no reset of non-finite numbers on this path.
Result<void> save_layout_file(const std::filesystem::path& path, const LayoutConfig& layout) {
    return write_file_atomic(path, layout_to_pretty(layout));
}

} // namespace vorn

namespace vorn::json {

// Reading accepts "theme", so the field is filled from a file that has it, though the next save
// leaves it out.
bool Codec<LayoutConfig>::read(Reader& r, LayoutConfig& out) {
    return read_record(r, out, layout_read_schema(), Label{"struct ", {}, "LayoutConfig"});
}

void Codec<LayoutConfig>::write(Writer& w, const LayoutConfig& v) { write_record(w, v, layout_write_schema()); }

} // namespace vorn::json
