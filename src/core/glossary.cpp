/*
 * Keeps channel descriptions editable, searchable and exchangeable as JSON. The name list merges a
 * recording's channels with the glossary, and the search narrows that list without copying names.
 * Export turns the map into sorted entries, then text, then a file. Import stops at parsed
 * entries, which change a glossary when they are applied in a separate call.
 */
#include "core/glossary.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "core/io/atomic_file.h"
#include "core/text_case.h"

namespace vorn {

std::vector<GlossaryEntry> glossary_pairs(const Glossary& glossary) {
    // The map already holds its names in byte order.
    std::vector<GlossaryEntry> out;
    out.reserve(glossary.size());
    for (const auto& [name, description] : glossary) out.push_back({name, description});
    return out;
}

// Recorded names arrive in any order and are sorted here, while the glossary's are sorted already,
// so one linear merge joins the two runs. The views stay valid while the recording and the
// glossary keep their strings, so removing an entry leaves its view dangling.
std::vector<std::string_view> glossary_names(const Dataset* recording, const Glossary& glossary) {
    std::vector<std::string_view> names;
    names.reserve(glossary.size() + (recording ? recording->channels.size() : 0));
    if (recording)
        for (const Channel& ch : recording->channels) names.push_back(ch.name);
    // Marks where the recorded run ends, since the merge needs that boundary after the glossary's
    // names are appended.
    const auto recorded = static_cast<std::ptrdiff_t>(names.size());
    std::sort(names.begin(), names.end());
    for (const auto& entry : glossary) names.push_back(entry.first);
    std::inplace_merge(names.begin(), names.begin() + recorded, names.end());
    // Equal names are neighbours after the merge, so this drops both a channel that is also in the
    // glossary and a name the recording holds twice.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

namespace {

// The lower case of `name` into `buf`: plain ASCII without the Unicode tables,
// which a list of thousands of names redone every frame notices.
std::string_view lower_into(std::string& buf, std::string_view name) {
    // One byte of 0x80 or more sends the whole name through the Unicode lower case. The result is
    // a view into the buffer, valid until the next call with the same buffer.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        buf = to_lower(name);
        return buf;
    }
    buf.assign(name);
    for (char& c : buf)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return buf;
}

bool blank(std::string_view text) { return trim_unicode(text).empty(); }

} // namespace

void filter_glossary_names(std::span<const std::string_view> names, std::string_view search,
                           std::vector<std::string_view>& out) {
    out.clear();
    const std::string needle = to_lower(trim_unicode(search));
    if (needle.empty()) {
        out.assign(names.begin(), names.end());
        return;
    }
    std::string buf;
    // The buffer is reused from name to name to spare allocations, so what goes out is the
    // caller's own view, never the lowered text.
    for (std::string_view name : names)
        if (lower_into(buf, name).find(needle) != std::string_view::npos) out.push_back(name);
}

void set_glossary_description(Glossary& glossary, std::string_view name, std::string text) {
    if (blank(text)) {
        if (auto it = glossary.find(std::string(name)); it != glossary.end()) glossary.erase(it);
        return;
    }
    glossary[std::string(name)] = std::move(text);
}

void apply_glossary_entries(Glossary& glossary, std::span<const GlossaryEntry> entries) {
    // Unlike an edit in the description field, a blank description is stored here and does not
    // remove the name.
    for (const GlossaryEntry& e : entries) glossary[e.channel] = e.description;
}

std::string glossary_file_text(const Glossary& glossary) {
    return serialize_glossary_entries_pretty(glossary_pairs(glossary));
}

Result<void> export_glossary_file(const std::filesystem::path& path, const Glossary& glossary) {
    if (auto written = write_file_atomic(path, glossary_file_text(glossary)); !written) {
        const Msg& why = written.error();
        return fail("Export du glossaire impossible : " + why.fr, "Cannot export the glossary: " + why.en);
    }
    return {};
}

Result<std::vector<GlossaryEntry>> read_glossary_file(const std::filesystem::path& path) {
    // A glossary is a few kilobytes: a file chosen by mistake (a video) is
    // refused before it is read into memory.
    constexpr std::uintmax_t kMaxBytes = 64u << 20;
    std::error_code ec;
    // A size that cannot be obtained is not an error at this point: the read below then reports
    // the reason. A file of exactly 64 MiB still passes.
    if (const std::uintmax_t size = std::filesystem::file_size(path, ec); !ec && size > kMaxBytes) {
        // The size shown is rounded down by the shift: 200,000,000 bytes reads as 190.
        const std::string file = path.filename().string();
        return fail(fmt::format("Fichier glossaire « {} » trop volumineux ({} Mo, 64 au plus).", file, size >> 20),
                    fmt::format("Glossary file \"{}\" too large ({} MB, 64 at most).", file, size >> 20));
    }
    Result<std::string> bytes = read_file_text(path);
    if (!bytes) {
        const Msg& why = bytes.error();
        return fail("Import du glossaire impossible : " + why.fr, "Cannot import the glossary: " + why.en);
    }
    json::Parsed<std::vector<GlossaryEntry>> parsed = json::from_bytes<std::vector<GlossaryEntry>>(*bytes);
    if (!parsed) {
        const std::string file = path.filename().string();
        const std::string why = parsed.error().text();
        return fail(fmt::format("Fichier glossaire « {} » illisible : {}", file, why),
                    fmt::format("Unreadable glossary file \"{}\": {}", file, why));
    }
    return std::move(parsed).value();
}

} // namespace vorn
