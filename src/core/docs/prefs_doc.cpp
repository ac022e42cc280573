/*
 * Loads and saves the preferences, and always gives start-up a usable set of them. Text is parsed
 * through one schema and written through another, which lets an older document's theme name be
 * read, carried into the appearance and then left out of the next save. When the preferences file
 * gives nothing, the language and theme come from the layout file instead, and failing that from
 * the defaults of Prefs. The helpers for the video engine and its acceleration interpret stored
 * text only when asked, so an odd value there does not make the load fail.
 */
#include "core/docs/prefs_doc.h"

#include <system_error>

#include "core/docs/layout_doc.h"
#include "core/io/atomic_file.h"
#include "platform/paths.h"

namespace vorn {

namespace {

// A setting added to Prefs needs a field both here and in the write schema: missing here it is not
// loaded, missing there it is lost at the next save.
const auto& prefs_read_schema() {
    static const auto s = json::record<Prefs>("Prefs",  //
        json::field("appearance", &Prefs::appearance),
        json::field("theme", &Prefs::theme),
        json::field("lang", &Prefs::lang),
        json::field("last_file", &Prefs::last_file),
        json::field("vbo_utc_offset_h", &Prefs::vbo_utc_offset_h),
        json::field("hide_about_on_startup", &Prefs::hide_about_on_startup),
        json::field("lap0", &Prefs::lap0),
        json::field("analyse_colonnes", &Prefs::analyse_colonnes),
        json::field("moteur_video", &Prefs::moteur_video),
        json::field("accel_ffmpeg", &Prefs::accel_ffmpeg));
    return s;
}

// Written without the legacy "theme"; the last three only when they hold something.
const auto& prefs_write_schema() {
    static const auto s = json::record<Prefs>("Prefs",  //
        json::field("appearance", &Prefs::appearance),
        json::field("lang", &Prefs::lang),
        json::field("last_file", &Prefs::last_file),
        json::field("vbo_utc_offset_h", &Prefs::vbo_utc_offset_h),
        json::field("hide_about_on_startup", &Prefs::hide_about_on_startup),
        json::field("lap0", &Prefs::lap0),
        json::field("analyse_colonnes", &Prefs::analyse_colonnes).omitted_when_empty(),
        json::field("moteur_video", &Prefs::moteur_video).omitted_when_empty(),
        json::field("accel_ffmpeg", &Prefs::accel_ffmpeg).omitted_when_empty());
    return s;
}

constexpr std::string_view kWhite = " \t\n\r\f\v";

// Returns a view into the caller's text, valid only as long as that text. For " ffmpeg\n", b is 1
// and e is 6, so 6 characters are kept; blank text gives an empty view.
std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(kWhite);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(kWhite);
    return s.substr(b, e - b + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // Equal sizes also keep b[i] in range in the loop below. Only A to Z are folded; other bytes
    // must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Defaults, with the language and theme a layout file still remembers.
Prefs prefs_from_layout(const std::filesystem::path& layout_path) {
    Prefs prefs;
    auto text = read_file_text(layout_path);
    // A layout that is missing or does not parse is passed over silently here: the caller gets
    // plain defaults, and the file is left as it is for the layout's own loader to report.
    if (!text) return prefs;
    auto layout = layout_from_text(*text);
    if (!layout) return prefs;
    prefs.lang = layout.value().lang;
    if (layout.value().theme)
        prefs.appearance.theme = legacy_theme(*layout.value().theme).value_or(Theme::Night);
    return prefs;
}

std::filesystem::path beside_home(const char* home_name, const char* fallback) {
    if (auto home = platform::home_dir()) return *home / home_name;
    return fallback;
}

} // namespace

std::string prefs_to_text(const Prefs& prefs) { return json::to_pretty(prefs); }

json::Parsed<Prefs> prefs_from_text(std::string_view text) { return json::from_text<Prefs>(text); }

// Case matters: "Dark" gives Night, but "dark" gives nothing and leaves the choice to the caller.
std::optional<Theme> legacy_theme(std::string_view text) {
    if (text == "System") return Theme::System;
    if (text == "Paper" || text == "Light") return Theme::Paper;
    if (text == "Night" || text == "Dark") return Theme::Night;
    if (text == "Oscilloscope") return Theme::Oscilloscope;
    if (text == "Lab") return Theme::Lab;
    if (text == "Draft") return Theme::Draft;
    return std::nullopt;
}

void apply_legacy_theme(Prefs& prefs) {
    // All four appearance fields must still be built in. With "Light" and font size 13 the theme
    // becomes Paper; with font size 14 the user has already chosen an appearance, and the old name
    // is ignored.
    if (!prefs.theme || !same_appearance(prefs.appearance, kBuiltinAppearance)) return;
    prefs.appearance.theme = legacy_theme(*prefs.theme).value_or(Theme::Night);
}

std::optional<VideoEngine> parse_video_engine(std::string_view text) {
    const std::string_view t = trim(text);
    if (equals_ignoring_case(t, "ffmpeg")) return VideoEngine::Ffmpeg;
    if (equals_ignoring_case(t, "gstreamer")) return VideoEngine::GStreamer;
    return std::nullopt;
}

FfmpegAccel resolve_ffmpeg_accel(const Prefs& prefs) {
    // "auto" has no test of its own: it reaches the last return together with unknown words and
    // other spellings such as "Carte".
    if (!prefs.accel_ffmpeg) return FfmpegAccel::Auto;
    const std::string_view t = trim(*prefs.accel_ffmpeg);
    if (t == "carte") return FfmpegAccel::Carte;
    if (t == "processeur") return FfmpegAccel::Processeur;
    return FfmpegAccel::Auto;
}

std::filesystem::path default_prefs_path() { return beside_home(".vorn3d_viewer_prefs.json", "vorn3d_prefs.json"); }

std::filesystem::path default_layout_path() {
    return beside_home(".vorn3d_viewer_layout.json", "vorn3d_layout.json");
}

PrefsLoad load_prefs(const std::filesystem::path& prefs_path, const std::filesystem::path& layout_path) {
    PrefsLoad out;
    std::error_code ec;
    // The overload taking ec does not throw; if the check itself fails it returns false, and the
    // file is treated as missing, without a notice.
    if (!std::filesystem::exists(prefs_path, ec)) {
        out.prefs = prefs_from_layout(layout_path);
        return out;
    }
    auto text = read_file_text(prefs_path);
    // A file that cannot be read is reported but keeps its name; only text that fails to parse is
    // set aside further down.
    if (!text) {
        out.notice = text.error();
        out.prefs = prefs_from_layout(layout_path);
        return out;
    }
    auto parsed = prefs_from_text(*text);
    if (parsed) {
        out.prefs = std::move(parsed).value();
        // Must follow the parse, because it compares the appearance just read with the built-in
        // one.
        apply_legacy_theme(out.prefs);
        return out;
    }
    // Kept aside, so that the next save of the preferences does not erase
    // what the user had.
    Msg msg = parsed.error().to_msg("Préférences illisibles : ", "Unreadable preferences: ");
    // If the rename fails, the notice simply omits the new name and loading continues with the
    // fallback.
    if (auto bad = keep_aside_as_bad(prefs_path)) {
        msg.fr += " (gardées sous « " + bad->filename().string() + " »)";
        msg.en += " (kept as \"" + bad->filename().string() + "\")";
    }
    out.notice = std::move(msg);
    out.prefs = prefs_from_layout(layout_path);
    return out;
}

Result<void> save_prefs(const std::filesystem::path& path, const Prefs& prefs) {
    return write_file_atomic(path, prefs_to_text(prefs));
}

} // namespace vorn

namespace vorn::json {

bool Codec<Prefs>::read(Reader& r, Prefs& out) {
    return read_record(r, out, prefs_read_schema(), Label{"struct ", {}, "Prefs"});
}

void Codec<Prefs>::write(Writer& w, const Prefs& v) { write_record(w, v, prefs_write_schema()); }

} // namespace vorn::json
