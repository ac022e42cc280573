#pragma once
// The framework's icon set: Lucide line drawings held as SVG text, looked up by
// exact name, tinted and sized by the caller. Drawings are rasterised at the
// pixel size they are shown at (size in points times the zoom) into the font
// atlas, so they stay sharp at every zoom step.
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "framework/palette.h"

namespace vorn::ui {

inline constexpr int kIconNameCount = 126;
// The i-th name of the table (ascending byte order).
std::string_view icon_name(int i);

// What an image of the icon is made from: "bytes://lucide/<name>.svg" and the
// static SVG text (referred to, never copied).
struct IconSource {
    std::string uri;
    std::string_view bytes;
};

// None when the name is not in the table (exact bytes, no trimming, case-sensitive).
std::optional<IconSource> icon_source(std::string_view name);
// The SVG document of a name; none without one (or in a build without icons).
std::optional<std::string_view> icon_svg(std::string_view name);

// An icon ready to draw: its source, tint and square size in points.
struct IconImage {
    IconSource source;
    int index = -1;  // into the name table; -1 when the build has no drawing for it
    Rgba tint;
    float size = 14.0f;
};

// Never fails: an unknown name gives "circle-help" with the same tint and size.
IconImage icon(std::string_view name, Rgba tint, float size);

// Paints the icon with its top-left corner at `pos` (pixels), size × zoom wide.
void draw_icon(ImDrawList* dl, ImVec2 pos, const IconImage& img);
// Adds the icon as an item at the cursor; true while hovered.
bool add_icon(const IconImage& img);

// Internal to the font atlas: the drawing's coverage at `px` × `px` pixels,
// row by row (255 = fully covered); empty when it cannot be drawn.
const std::basic_string<unsigned char>& icon_coverage(int index, int px);

} // namespace vorn::ui
