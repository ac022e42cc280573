/*
 * Sorts out what a path holds from its extension, then reads just enough of the contents to fill
 * in the descriptive fields. A folder is looked at first and counts only when it holds the WinTAX
 * run header. For files, each extension has its own branch in detect_file_meta, and the helpers
 * above it cut text out of fixed-width headers, small XML texts, zip members or a first line.
 * Unreadable input gives empty strings or a bare format name, except for MoTeC logs, where a
 * refusal is reported through the fault field.
 */
#include "core/import/file_meta.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/import/cells.h"
#include "core/import/file_read.h"
#include "core/import/importer.h"
#include "core/import/motec.h"
#include "core/io/zip.h"
#include "core/qvr/qvr_reader.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// At most `limit` bytes from the start of the file; none when it cannot be opened.
std::optional<std::string> read_head(const fs::path& p, std::size_t limit) {
    // A file shorter than the limit sets the stream's fail bit but not its bad bit, so a short
    // read still counts as success. With a limit of 1600, a 300-byte file comes back as exactly
    // 300 bytes, because gcount trims the buffer. Callers must check the size before indexing.
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string out(limit, '\0');
    in.read(out.data(), std::streamsize(limit));
    if (in.bad()) return std::nullopt;
    out.resize(std::size_t(in.gcount()));
    return out;
}

// A companion text: empty when missing, unreadable or not UTF-8.
std::string read_text_file(const fs::path& p) {
    auto bytes = read_file_bytes(p.string());
    if (!bytes) return {};
    std::string s(bytes->begin(), bytes->end());
    return valid_utf8(s) ? s : std::string();
}

// Reads a fixed-width text field: cut at the first NUL, decode, then trim. A block that ends
// inside the field gives the part that is there, and one that ends before the offset gives an
// empty string. The trimmed view points into a temporary, so it is copied within the same
// expression.
std::string header_field(std::string_view block, std::size_t offset, std::size_t width) {
    if (block.size() < offset) return {};
    std::string_view f = block.substr(offset, width);
    f = f.substr(0, f.find('\0'));
    return std::string(trim_unicode_space(lossy_utf8(f)));
}

// Plain text search for the first exact opening tag, so a tag carrying attributes does not match.
// In "<Name>A</Name>" the opening tag is 6 characters and the closing one is found at 7, which
// leaves one character, "A". The closing tag is searched for after the opening one.
std::string element_text(std::string_view text, std::string_view tag) {
    const std::string open = fmt::format("<{}>", tag), close = fmt::format("</{}>", tag);
    const std::size_t a = text.find(open);
    if (a == std::string_view::npos) return {};
    const std::size_t b = text.find(close, a + open.size());
    if (b == std::string_view::npos) return {};
    return std::string(trim_unicode_space(text.substr(a + open.size(), b - a - open.size())));
}

// "<Name>K</Name>", optional white space, then "<Data>…</Data>".
std::string named_value(std::string_view text, std::string_view key) {
    const std::string name = fmt::format("<Name>{}</Name>", key);
    const std::size_t a = text.find(name);
    if (a == std::string_view::npos) return {};
    std::string_view rest = text.substr(a + name.size());
    const std::string_view trimmed = trim_unicode_space(rest);  // only its start matters
    // The trimmed view lies in the same buffer as rest, so the pointer difference is the number of
    // white space bytes to skip. It must be taken before rest changes.
    rest = rest.substr(std::size_t(trimmed.data() - rest.data()));
    if (rest.substr(0, 6) != "<Data>") return {};
    const std::size_t end = rest.find("</Data>", 6);
    if (end == std::string_view::npos) return {};
    return std::string(trim_unicode_space(rest.substr(6, end - 6)));
}

// Shared by run folders and zip archives, which differ only in where the three texts come from.
// Any of them may be empty, and its fields then stay empty too. Run "12" with session name
// "Practice" gives "Run 12 — Practice"; with one of the two missing, the other stands alone.
FileMeta wintax_meta(std::string_view header, std::string_view session, std::string_view car) {
    FileMeta m;
    m.format = "WinTAX";
    m.track = element_text(session, "Track");
    m.car = element_text(car, "Name");
    m.driver = element_text(car, "DriverName");
    const std::string r = named_value(header, "Run"), s = element_text(session, "Name");
    if (!r.empty() && !s.empty()) m.run = fmt::format("Run {} \u2014 {}", r, s);
    else if (!r.empty()) m.run = fmt::format("Run {}", r);
    else m.run = s;
    m.date = named_value(header, "LapDate");
    return m;
}

// ASCII only and independent of the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The first member whose path, '\' as '/' and lower-cased, ends with `name`.
std::string zip_member_text(ByteView archive, const std::vector<ZipEntry>& entries, std::string_view name) {
    // The wanted name must be given in lower case, since only the member's path is folded.
    // Matching the end of the path finds "Run1\RunLapHeader.xml" inside a folder. The first match
    // decides: if it cannot be extracted or is not UTF-8, the result is empty and later members
    // are not tried.
    for (const ZipEntry& e : entries) {
        std::string n = e.name;
        for (char& c : n) c = c == '\\' ? '/' : lower(c);
        if (!n.ends_with(name)) continue;
        auto data = extract_zip_member(archive, e);
        if (!data) return {};
        std::string s(data->begin(), data->end());
        return valid_utf8(s) ? s : std::string();
    }
    return {};
}

FileMeta only_format(std::string format) {
    FileMeta m;
    m.format = std::move(format);
    return m;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Checks the characters and the length, not the value. Twelve characters leave room for a time
// with milliseconds, such as "09:55:20.123".
bool date_or_time_token(std::string_view t, char sep) {
    if (t.empty() || t.size() > 12) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == sep || c == '.')) return false;
    return true;
}

// A VBOX log's first line says when the logger wrote it, "File created on
// 31/07/2006 at 09:55:20" (newer loggers write "@" for "at"): the date and
// the time as written, "31/07/2006 09:55:20". Empty when the line says
// anything else.
std::string vbo_created(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    constexpr std::string_view kLead = "File created on";
    if (line.size() < kLead.size() || !ascii_iequal(line.substr(0, kLead.size()), kLead)) return {};
    std::vector<std::string_view> words;
    for (std::string_view rest = line.substr(kLead.size()); !rest.empty();) {
        const std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // The last word has no blank after it; find then gives npos, which min turns into the rest
        // of the line.
        const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
        words.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    if (words.empty() || !date_or_time_token(words[0], '/')) return {};
    std::string date(words[0]);
    // For "31/07/2006 at 09:55:20" the words are the date, "at" and the time, so the time is at
    // index 2; without the joining word it is at index 1. A missing or malformed time leaves the
    // date by itself.
    const std::size_t time_at = words.size() > 2 && (ascii_iequal(words[1], "at") || words[1] == "@") ? 2 : 1;
    if (words.size() > time_at && date_or_time_token(words[time_at], ':')) date += " " + std::string(words[time_at]);
    return date;
}

} // namespace

FileMeta detect_file_meta(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        if (!fs::exists(path / "RunLapHeader.xml", ec)) return {};
        return wintax_meta(read_text_file(path / "RunLapHeader.xml"), read_text_file(path / "Session.xml"),
                           read_text_file(path / "Car.xml"));
    }
    const std::string name = path.filename().string();
    // The text after the last dot decides the format. A name without a dot, or with an extension
    // that is not UTF-8, gives an entirely empty result.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    if (!valid_utf8(ext)) return {};
    for (char& c : ext) c = lower(c);
    std::string upper = ext;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    // The fallback for unknown extensions and for files whose contents do not help: "run.xyz"
    // gives the format "XYZ" and nothing else.
    const FileMeta generic = only_format(upper);

    if (ext == "ld") {
        // The farthest field read below ends at byte 1508 + 64 = 1572, so 1600 bytes cover them
        // all.
        auto head = read_head(path, 1600);
        if (!head || head->size() < 484) return generic;
        const auto* b = reinterpret_cast<const std::uint8_t*>(head->data());
        // The first four bytes are put together as a little-endian number, whatever the machine's
        // own byte order, and must give 64. Otherwise the file is shown under its bare extension.
        if ((std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
             (std::uint32_t(b[3]) << 24)) != 64)
            return generic;
        FileMeta m;
        m.format = "MoTeC";
        // A log the reader refuses must not look as if it would open.
        const auto* u = reinterpret_cast<const std::uint8_t*>(head->data());
        const std::uint64_t need = motec_head_size(std::span(u, head->size()));
        std::error_code ec;
        const std::uint64_t size = fs::file_size(path, ec);
        // The header check may need more than the first 1600 bytes, in which case the head is read
        // again at the required length. A stated need above 64 MiB is not followed, since
        // read_head allocates its whole limit up front; the short head goes to the check instead.
        // When head is moved from here, it must not be used until first is moved back into it.
        std::optional<std::string> first = need <= head->size() || need > (std::uint64_t(64) << 20)
                                               ? std::move(head)
                                               : read_head(path, std::size_t(need));
        if (ec || !first) {
            m.fault = fail("Fichier MoTeC illisible.", "Unreadable MoTeC file.");
            return m;
        }
        const auto* f = reinterpret_cast<const std::uint8_t*>(first->data());
        if (auto fault = motec_header_fault(std::span(f, first->size()), size)) {
            m.fault = std::move(*fault);
            return m;
        }
        head = std::move(first);
        m.driver = header_field(*head, 158, 64);
        m.run = header_field(*head, 1508, 64);
        m.track = header_field(*head, 350, 64);
        m.car = header_field(*head, 222, 64);
        // Two separate fields joined by a space. The outer trim removes that space when either is
        // empty, so two empty fields give an empty date.
        m.date = std::string(trim_unicode_space(header_field(*head, 94, 16) + " " + header_field(*head, 126, 16)));
        return m;
    }
    if (ext == "zip") {
        // A zip keeps its directory at the end, so reading just the head would not do. Without a
        // WinTAX entry the archive is taken as Pi Toolbox before its directory is read.
        auto bytes = read_file_bytes(path.string());
        if (!bytes) return generic;
        if (!zip_has_wintax_entry(*bytes)) return only_format("Pi Toolbox");
        auto entries = read_zip_directory(*bytes);
        if (!entries) return generic;
        return wintax_meta(zip_member_text(*bytes, *entries, "runlapheader.xml"),
                           zip_member_text(*bytes, *entries, "session.xml"),
                           zip_member_text(*bytes, *entries, "car.xml"));
    }
    if (ext == "ztx") return only_format("WinTAX");
    if (ext == "mat") return only_format("Pi Toolbox");
    if (ext == "qvr") {
        // The recording's UTC start, from the saved metadata (and for some
        // writers the first time of the axis): the file's date, in UTC.
        FileMeta m = only_format("QVR");
        const Result<QvrSummary> summary = read_qvr_summary(path.string());
        // A summary that cannot be read, a missing start or one outside the formatter's range
        // leaves the date empty, but the format still stands.
        if (summary && summary->utc_start)
            if (const auto text = format_utc_seconds_iso(*summary->utc_start)) m.date = *text + " UTC";
        return m;
    }
    if (ext == "vbo") {
        FileMeta m = generic;
        if (const auto head = read_head(path, 256)) m.date = vbo_created(*head);
        return m;
    }
    if (ext == "pds") {
        auto head = read_head(path, 64);
        if (!head) return generic;
        FileMeta m = only_format("Cosworth PDS");
        // The last value starts at byte 34 and takes two bytes, hence the minimum of 36. Values
        // are little-endian: bytes E8 07 give 232 + 7 × 256 = 2024. A year, month or day out of
        // range leaves the date empty.
        if (head->size() >= 36) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(head->data());
            auto u16 = [&](std::size_t at) { return unsigned(b[at] | (b[at + 1] << 8)); };
            const unsigned year = u16(24), month = u16(26), day = u16(30), hour = u16(32), minute = u16(34);
            if (year >= 2000 && year <= 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31)
                m.date = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", year, month, day, hour, minute);
        }
        return m;
    }
    if (ext == "csv") {
        auto head = read_head(path, 4096);
        if (!head) return generic;
        FileMeta m = only_format("CSV");
        // The head may stop in the middle of a character, so it is decoded leniently rather than
        // refused.
        const std::string text = lossy_utf8(*head);
        const std::size_t first_end = text.find('\n');
        // The date is looked for in the first cell of the second line. If the first line does not
        // end within the 4096 bytes, there is no date.
        if (first_end == std::string::npos) return m;
        std::string_view row = std::string_view(text).substr(first_end + 1);
        row = row.substr(0, row.find('\n'));
        if (row.ends_with('\r')) row.remove_suffix(1);
        const std::string_view cell = trim_unicode_space(row.substr(0, row.find(',')));
        // The length test comes first, as it makes reading index 4 valid.
        if (cell.size() >= 10 && cell[4] == '-') {
            // The first 16 characters: "2024-03-23 14:05" of "2024-03-23 14:05:12.250".
            std::size_t bytes = 0;
            for (int chars = 0; bytes < cell.size() && chars < 16; ++chars) {
                // Takes one lead byte and then its continuation bytes, so the cut falls between
                // characters. A shorter cell such as "2024-03-23" is kept whole.
                ++bytes;
                while (bytes < cell.size() && (std::uint8_t(cell[bytes]) & 0xC0) == 0x80) ++bytes;
            }
            m.date = std::string(cell.substr(0, bytes));
        }
        return m;
    }
    return generic;
}

} // namespace vorn
