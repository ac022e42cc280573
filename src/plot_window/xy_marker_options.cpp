/*
 * Draws the controls for the shape, size and fill of scatter points and gives each shape its
 * translated label. The controls edit the caller's variables through references, so no separate
 * apply step is needed.
 */
#include "plot_window/xy_marker_options.h"

#include <imgui.h>

#include "base/i18n.h"
#include "framework/widgets.h"
#include "plot_window/view_pieces.h"

namespace vorn {

namespace {

// The order of the entries in the menu; a shape left out here cannot be picked.
constexpr XyMarker kShapes[] = {XyMarker::Circle, XyMarker::Diamond, XyMarker::Square,
                                XyMarker::Cross,  XyMarker::Plus,    XyMarker::Asterisk};

} // namespace

const char* xy_marker_label(XyMarker marker) {
    switch (marker) {
    case XyMarker::Circle: return tr("\u25cf Cercle", "\u25cf Circle");
    case XyMarker::Diamond: return tr("\u2666 Diamant", "\u2666 Diamond");
    case XyMarker::Square: return tr("\u25a0 Carr\u00e9", "\u25a0 Square");
    case XyMarker::Cross: return tr("\u2716 Croix", "\u2716 Cross");
    case XyMarker::Plus: return "+ Plus";
    case XyMarker::Asterisk: return tr("\u2733 Ast\u00e9risque", "\u2733 Asterisk");
    }
    // Reached for a value no case names; callers get an empty text, never null.
    return "";
}

void xy_marker_options_ui(bool enabled, XyMarker& xy_marker, float& xy_point_radius, bool& xy_point_filled) {
    ui::EnableScope scope(enabled);
    ImGui::Separator();
    ImGui::TextUnformatted(tr("Forme", "Shape"));
    for (const XyMarker m : kShapes) {
        // The ID comes from the shape's value, so an entry keeps its identity when the language
        // changes its label.
        ImGui::PushID(static_cast<int>(m));
        if (ImGui::Selectable(xy_marker_label(m), xy_marker == m, ImGuiSelectableFlags_DontClosePopups))
            xy_marker = m;
        ImGui::PopID();
    }
    ImGui::Separator();
    scatter_point_diameter(xy_point_radius);
    ImGui::Checkbox(tr("Plein", "Filled"), &xy_point_filled);
}

} // namespace vorn
