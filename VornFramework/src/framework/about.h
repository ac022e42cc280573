#pragma once
// The lower part of the about window: owner and link, the experimental-software
// notice, the licences list, and the sibling product. The application draws its
// own header above it.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/licences.h"
#include "framework/texture.h"

namespace vorn::ui {

// Web addresses the about box links to: configuration, not drawing code.
struct AboutLinks {
    std::string maker_url = "https://vornviewer.example";
    std::string sibling_url = "https://stintbook.example";
    std::string sibling_text = "stintbook.example";
};

// An empty address draws no link (and no link text).
struct AboutInfo {
    std::string owner_text;
    std::string link_text;  // opens links.maker_url
    std::vector<LicenceEntry> licence_rows;       // after the framework's own
    std::vector<LicenceEntry> online_service_rows;  // no section when empty
    AboutLinks links;
};

// `logo` starts empty; the first call decodes the stored logo into it (a 1 × 1
// transparent image when it does not decode) and later calls reuse it.
// Returns why a link clicked in this frame could not be opened, for the
// caller's status bar.
std::optional<Msg> show_about_content(std::optional<Texture>& logo, const AboutInfo& info);
// The image the logo texture is made from.
RgbaImage decode_logo();
void show_licences_content(const AboutInfo& info);
void licence_heading(const char* text);
void licence_row(const LicenceEntry& row);

} // namespace vorn::ui
