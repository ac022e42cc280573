#pragma once
// Constant data embedded at build time (see VornFramework/cmake/embed_assets.cmake).
// Entries are empty when the build found no assets.
#include <cstddef>

namespace vorn::ui::assets {

struct EmbeddedFont {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// Geist Regular, Geist Medium, Geist SemiBold, Geist Mono Regular, Geist Mono Medium.
inline constexpr int kFontCount = 5;
extern const EmbeddedFont kFonts[kFontCount];

struct IconEntry {
    const char* name;
    const char* svg;  // null when the build has no icon drawings
};

// In ascending byte order of the names.
inline constexpr int kIconCount = 126;
extern const IconEntry kIcons[kIconCount];

} // namespace vorn::ui::assets
