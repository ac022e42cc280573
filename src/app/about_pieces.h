#pragma once
// The about window's own pieces: the identity header, the technical lines
// (this program's and ffmpeg's processor architectures) and the user-guide
// button. The lines are worked out apart from their drawing so that a test
// can give any machine's report.
#include <functional>
#include <string>
#include <vector>

#include "app/build_number.h"
#include "core/video/ffmpeg_locate.h"
#include "framework/fonts.h"
#include "framework/licences.h"

namespace vorn {

// The application's about record.
struct AboutRecord {
    std::string version;  // shown after "v"
    std::string name;
    std::string note;     // an optional line under the header
};

inline constexpr const char* kFrameworkVersion = "0.5.0";

// The build number with at least four digits ("0299").
std::string about_version();
// The one-sentence description under the header, in the current language.
const char* about_description();
// What this build ships, after the framework's own rows: the program, the
// framework, the libraries the core links, then ffmpeg and GStreamer as the
// system installs them. The same in both languages.
std::vector<ui::LicenceEntry> about_component_rows();
// The services and data read over the network, with their terms.
const std::vector<ui::LicenceEntry>& about_service_rows();

// One technical line: a caption pair, its value, and whether the value is
// flagged (drawn in the palette's last colour).
struct AboutInfoLine {
    const char* caption_fr;
    const char* caption_en;
    std::string value;
    bool flagged = false;
};
struct AboutInfoText {
    std::vector<AboutInfoLine> lines;  // "Application :" then "ffmpeg :"
    bool translation_warning = false;  // the paragraph about binaries run translated
};

// The lines for an architecture report, in the current language.
AboutInfoText about_info_lines(const video::ArchReport& report);

// The paragraph shown under the lines when something runs translated.
const char* about_translation_warning();

// One technical line: the caption in the dimmed style, then the value in
// `value_font`, in palette entry 47 when `highlight` is set.
void about_info_row(const char* caption_fr, const char* caption_en, const std::string& value, ui::FontId value_font,
                    bool highlight);

// Name, "v{version}", "VornFramework 0.5.0" and the note when there is one,
// each line centred.
void about_header(const AboutRecord& about);

// The lines of `info`, each centred, then the paragraph when it is due
// (what `App::about_info_text` draws for this machine).
void draw_about_info(const AboutInfoText& info);

// The technical lines (`info_text` draws them), then the "Guide d'utilisation"
// button; true when it was clicked.
bool about_technical_block(const std::function<void()>& info_text);

} // namespace vorn
