#pragma once
// The preferences document (".vorn3d_viewer_prefs.json"): the appearance, the
// language, the last file and a few start-up choices, written pretty whenever
// one of them changes. Also the interface language shared with the layout and
// the sound-analyser record that the layout carries.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appearance.h"
#include "core/docs/lap_doc.h"
#include "core/json/json_schema.h"
#include "base/result.h"

namespace vorn {

enum class Lang : std::uint8_t { Fr, En };

inline const auto& json_schema(json::Tag<Lang>) {
    static const auto s = json::enumeration<Lang>("Lang", "Fr", "En");
    return s;
}
inline const auto& json_schema(json::Tag<Theme>) {
    static const auto s = json::enumeration<Theme>("Theme", "System", "Paper", "Night", "Oscilloscope", "Lab", "Draft");
    return s;
}
inline const auto& json_schema(json::Tag<ButtonStyle>) {
    static const auto s = json::enumeration<ButtonStyle>("ButtonStyle", "Filled", "Hairline");
    return s;
}
// An "appearance" object read without a key keeps Settings{}'s value (theme
// Paper); the framework clamps font size and scale when it applies them.
inline const auto& json_schema(json::Tag<Settings>) {
    static const auto s = json::record<Settings>("Settings",  //
        json::field("theme", &Settings::theme),
        json::field("font_size", &Settings::font_size),
        json::field("buttons", &Settings::buttons),
        json::field("scale", &Settings::scale));
    return s;
}

// The appearance of a fresh installation, and of a preferences document without "appearance".
inline const Settings kBuiltinAppearance{Theme::Night, 13.0f, ButtonStyle::Filled, 1.0f};

inline bool same_appearance(const Settings& a, const Settings& b) {
    return a.theme == b.theme && a.font_size == b.font_size && a.buttons == b.buttons && a.scale == b.scale;
}

// Sound analyser that estimates engine speed from a video's sound track.
enum class AnalyseurMode : std::uint8_t { Instantane, Rainfall };

struct AnalyseurConfig {
    bool open = false;
    AnalyseurMode mode = AnalyseurMode::Instantane;
    std::uint64_t nfft = 2048;
    double duree_s = 10.0;       // rainfall depth
    float plage_db = 80.0f;      // level range shown
    double pics_min = 30.0;      // Hz, band searched for peaks
    double pics_max = 300.0;
    double saut_max_pct = 20.0;  // largest change of the tracked frequency per 50 ms step
    bool estimer_regime = false; // compute RPM_VIDEO from the video's sound
    std::uint32_t cylindres = 4; // four-stroke: rpm = f × 120 / cylinders

    bool operator==(const AnalyseurConfig&) const = default;
};

inline const auto& json_schema(json::Tag<AnalyseurMode>) {
    static const auto s = json::enumeration<AnalyseurMode>("AnalyseurMode", "Instantane", "Rainfall");
    return s;
}
inline const auto& json_schema(json::Tag<AnalyseurConfig>) {
    static const auto s = json::record<AnalyseurConfig>("AnalyseurConfig",  //
        json::field("open", &AnalyseurConfig::open),
        json::field("mode", &AnalyseurConfig::mode),
        json::field("nfft", &AnalyseurConfig::nfft),
        json::field("duree_s", &AnalyseurConfig::duree_s),
        json::field("plage_db", &AnalyseurConfig::plage_db),
        json::field("pics_min", &AnalyseurConfig::pics_min),
        json::field("pics_max", &AnalyseurConfig::pics_max),
        json::field("saut_max_pct", &AnalyseurConfig::saut_max_pct),
        json::field("estimer_regime", &AnalyseurConfig::estimer_regime),
        json::field("cylindres", &AnalyseurConfig::cylindres));
    return s;
}

struct Prefs {
    Settings appearance = kBuiltinAppearance;
    std::optional<std::string> theme;  // former place of the theme name: read, never written
    Lang lang = Lang::Fr;
    std::optional<std::string> last_file;
    double vbo_utc_offset_h = 0.0;
    bool hide_about_on_startup = false;
    std::optional<Lap0Config> lap0;
    std::vector<float> analyse_colonnes;       // folder-analysis column widths; left out when empty
    std::optional<std::string> moteur_video;   // "ffmpeg" or "GStreamer"; left out when absent
    std::optional<std::string> accel_ffmpeg;   // "auto", "carte" or "processeur"; left out when absent
};

// The preferences document, pretty, without a trailing newline.
std::string prefs_to_text(const Prefs& prefs);
// Reads a whole preferences text: the record, then nothing but whitespace.
json::Parsed<Prefs> prefs_from_text(std::string_view text);

// The legacy theme names, "Light" and "Dark" included; nothing for any other text.
std::optional<Theme> legacy_theme(std::string_view text);
// A legacy "theme" text chooses the theme only while the appearance is still
// the built-in one; an unknown text leaves Night.
void apply_legacy_theme(Prefs& prefs);

enum class VideoEngine : std::uint8_t { Ffmpeg, GStreamer };
enum class FfmpegAccel : std::uint8_t { Auto, Carte, Processeur };

// "ffmpeg" or "gstreamer", surrounding white space and letter case ignored.
std::optional<VideoEngine> parse_video_engine(std::string_view text);
// "auto", "carte", "processeur" after trimming, exact case; anything else is auto.
FfmpegAccel resolve_ffmpeg_accel(const Prefs& prefs);

// Home + ".vorn3d_viewer_prefs.json", or "vorn3d_prefs.json" in the working
// folder when no home folder is known; the layout file beside it likewise.
std::filesystem::path default_prefs_path();
std::filesystem::path default_layout_path();

struct PrefsLoad {
    Prefs prefs;
    // Set when a file could not be used: say it in the status bar.
    std::optional<Msg> notice;
};

// Start-up: the preferences file; when it is missing or unusable, the
// defaults with the language and legacy theme of the layout file. A file
// that exists but does not read is renamed with ".bad" (so that the next
// save does not overwrite it) and reported in `notice`.
PrefsLoad load_prefs(const std::filesystem::path& prefs_path, const std::filesystem::path& layout_path);

// Writes the document atomically.
Result<void> save_prefs(const std::filesystem::path& path, const Prefs& prefs);

} // namespace vorn

template <>
struct vorn::json::Codec<vorn::Prefs> {
    static bool read(Reader& r, Prefs& out);
    static void write(Writer& w, const Prefs& v);
};
