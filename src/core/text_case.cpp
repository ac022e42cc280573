/*
 * Changes case, trims, compares and splits text. The functions built on GLib decode UTF-8 and
 * return invalid input unchanged, while the others work byte by byte; that does not split
 * characters, since every byte of a multi-byte UTF-8 character lies outside ASCII. The trims and
 * split_at return views into the caller's text, which must outlive them.
 */
#include "core/text_case.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace vorn {
namespace {

struct GFreeDeleter {
    void operator()(gchar* p) const { g_free(p); }
};

template <class F>
std::string map_case(std::string_view text, F map) {
    // The length is passed explicitly because a view need not end in a nul. Validation also
    // rejects nul bytes inside the text, so building the result from a C string below cannot cut
    // it short.
    if (text.empty() || !g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return std::string(text);
    std::unique_ptr<gchar, GFreeDeleter> out(map(text.data(), gssize(text.size())));
    return out ? std::string(out.get()) : std::string(text);
}

} // namespace

// GLib's mapping follows the special-casing rules of the Unicode data; its only
// locale-dependent cases (Turkish and Lithuanian) need a locale the program
// never sets.
std::string to_upper(std::string_view text) { return map_case(text, g_utf8_strup); }
std::string to_lower(std::string_view text) { return map_case(text, g_utf8_strdown); }

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::string_view trim_ascii(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trim_unicode(std::string_view text) {
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return text;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (begin < end) {
        // Steps back one whole character, not one byte, and gives null when there is none at or
        // after `begin`.
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !g_unichar_isspace(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string_view(begin, size_t(end - begin));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

void replace_colons(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    for (char c : text) out.push_back(c == ':' ? '_' : c);
}

std::vector<std::string_view> split_at(std::string_view line, char sep) {
    std::vector<std::string_view> out;
    std::size_t b = 0;
    // The loop runs one step past the last character so that the end closes the final piece:
    // "a,,b" split at ',' gives "a", "" and "b".
    for (std::size_t i = 0; i <= line.size(); ++i)
        if (i == line.size() || line[i] == sep) {
            out.push_back(line.substr(b, i - b));
            b = i + 1;
        }
    return out;
}

} // namespace vorn
