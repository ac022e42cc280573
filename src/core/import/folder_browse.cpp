/*
 * Lists one folder for the browser and puts recording dates into a common form. list_browse_rows
 * walks the direct entries, keeps those that is_browsable_entry accepts, has detect_file_meta
 * describe each one and then sorts by name. browse_date_text works separately on a date text and
 * hands back unchanged whatever it does not recognise.
 */
#include "core/import/folder_browse.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/name_order.h"
#include "core/text_case.h"

namespace vorn {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> kBrowsedExtensions = {"csv", "pds", "mat", "zip", "ztx", "qvr", "ld", "vbo"};

// A leading dot does not start an extension, so a file named just ".csv" has none and is not
// matched by it.
bool has_browsed_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    if (ext.empty()) return false;
    ext.erase(0, 1);  // the dot
    if (!valid_utf8(ext)) return false;
    const std::string lower = to_lower(ext);
    return std::find(kBrowsedExtensions.begin(), kBrowsedExtensions.end(), lower) != kBrowsedExtensions.end();
}

} // namespace

bool is_browsable_entry(const fs::path& path, bool is_directory) {
    // The name is tested first because it needs no disk access; the header file is looked up only
    // for folders whose name does not match.
    if (has_browsed_extension(path)) return true;
    if (!is_directory) return false;
    // A WinTAX run folder is known by its header file; only its presence is asked.
    std::error_code ec;
    const fs::file_status header = fs::status(path / "RunLapHeader.xml", ec);
    return !ec && fs::exists(header);
}

std::vector<BrowseRow> list_browse_rows(const fs::path& folder) {
    std::vector<BrowseRow> rows;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The error-code forms keep the walk from throwing on file system errors. If a step fails, the
    // loop ends and the rows gathered so far are still returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code kind_ec;
        const bool dir = entry.is_directory(kind_ec);
        if (kind_ec) continue;
        if (!is_browsable_entry(entry.path(), dir)) continue;
        std::string name = entry.path().filename().string();
        if (!valid_utf8(name)) name.clear();
        rows.push_back({entry.path(), std::move(name), detect_file_meta(entry.path())});
    }
    // One lower-casing per row, not per comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(name_sort_key(rows[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BrowseRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once in the keys, so no row is moved from twice.
    for (const auto& k : keys) sorted.push_back(std::move(rows[k.second]));
    return sorted;
}

namespace {
// A run of 1 to `most` ASCII digits, read as a number; -1 otherwise.
int digits_value(std::string_view t, std::size_t least, std::size_t most) {
    if (t.size() < least || t.size() > most) return -1;
    int v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}
} // namespace

std::string browse_date_text(std::string_view date) {
    const std::size_t end = std::min(date.find(' '), date.size());
    const std::string_view day_first = date.substr(0, end);
    // Without a first slash, b takes over a's npos, so one test covers both missing slashes.
    const std::size_t a = day_first.find('/'), b = a == std::string_view::npos ? a : day_first.find('/', a + 1);
    if (b == std::string_view::npos) return std::string(date);
    const int day = digits_value(day_first.substr(0, a), 1, 2);
    const int month = digits_value(day_first.substr(a + 1, b - a - 1), 1, 2);
    const int year = digits_value(day_first.substr(b + 1), 4, 4);
    // For "01/08/2025 14:00:12" the slashes are at 2 and 5, giving day 1, month 8, year 2025, and
    // the text from the space on is appended. A date already year first, such as "2025-08-01", has
    // no slashes and returned earlier. A third slash makes the year unreadable, so that text is
    // kept too.
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 0) return std::string(date);
    return fmt::format("{:04}-{:02}-{:02}", year, month, day) + std::string(date.substr(end));
}

} // namespace vorn
