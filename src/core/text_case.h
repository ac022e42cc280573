#pragma once
// The program's one Unicode case mapping of UTF-8 text, independent of the
// process locale: "é" → "É", "ß" → "SS", "İ" → "i̇" (the lower case can be
// longer in bytes than the original). Invalid UTF-8 comes back unchanged.
// Every case-free comparison (searches, name orders, captions) goes through
// these two, so that one name never matches in one list and not in another.
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// Unicode white space trimmed at both ends.
std::string_view trim_unicode(std::string_view text);
// ASCII white space (space, tab, CR, LF, FF, VT) trimmed at both ends.
std::string_view trim_ascii(std::string_view text);
// Only the ASCII letters lowered, every other byte kept.
std::string lower_ascii(std::string text);

// Equal once the ASCII letters are folded, every other byte compared as is:
// for names whose rules are ASCII-only (file extensions, formula channel names).
bool ascii_iequal(std::string_view a, std::string_view b);

// The pieces of `text` between the separators, empty ones included (a text
// without one is one piece).
std::vector<std::string_view> split_at(std::string_view text, char sep);

// Appends `text` to `out` with every ':' as '_' (the separator of a merged
// source's prefix); every other byte, multi-byte characters included, as is.
void replace_colons(std::string_view text, std::string& out);

} // namespace vorn
