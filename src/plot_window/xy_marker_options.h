#pragma once
// The marker section of an X/Y graph's settings: the point shape, diameter
// and fill used while the graph draws its pairs as a scatter.
#include "core/docs/window_doc.h"

namespace vorn {

// The shape's label, its glyph first ("● Cercle" / "● Circle" …).
const char* xy_marker_label(XyMarker marker);

// Draws the section under the "Nuage de points" box and writes the user's
// changes straight into the three settings. While `enabled` (the window's
// xy_points) is false everything is greyed and ignores input but still shows
// the current values. Choosing a shape keeps the enclosing menu open.
void xy_marker_options_ui(bool enabled, XyMarker& xy_marker, float& xy_point_radius, bool& xy_point_filled);

} // namespace vorn
