#pragma once
// The channel glossary: a description per channel name, the list of names the
// glossary dialog shows, and the JSON file users exchange it through (an array
// of {"channel", "description"} objects).
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/dataset.h"
#include "core/docs/channel_doc.h"

namespace vorn {

using Glossary = std::map<std::string, std::string>;

// Every (name, description) pair, by name in byte order.
std::vector<GlossaryEntry> glossary_pairs(const Glossary& glossary);

// The recording's channel names (none without a recording) and the glossary's
// names, each once, in byte order. The views point into both.
std::vector<std::string_view> glossary_names(const Dataset* recording, const Glossary& glossary);

// The names whose lower case holds the trimmed, lower-cased search text, in
// their order; all of them when the search is blank. `out` is refilled.
void filter_glossary_names(std::span<const std::string_view> names, std::string_view search,
                           std::vector<std::string_view>& out);

// A description field's new text: stored as typed unless it is blank, which
// takes the name out of the glossary.
void set_glossary_description(Glossary& glossary, std::string_view name, std::string text);

// The file's entries in file order, each replacing the description of its
// name (a later entry of a name wins), taken as they are.
void apply_glossary_entries(Glossary& glossary, std::span<const GlossaryEntry> entries);

// The whole glossary as the exchange file: pretty, two-space indents, by name.
std::string glossary_file_text(const Glossary& glossary);

// Writes the file through a temporary one, so a failed export leaves the file
// it would replace as it was. The message names the file and the reason.
Result<void> export_glossary_file(const std::filesystem::path& path, const Glossary& glossary);
// The entries of an exchange file; a file that cannot be read or is not such
// an array gives a message naming the file and the reason, and no entry.
Result<std::vector<GlossaryEntry>> read_glossary_file(const std::filesystem::path& path);

} // namespace vorn
