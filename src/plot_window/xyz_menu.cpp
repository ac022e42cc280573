// The right-click menu of the X/Y/Z view: one submenu per axis (channel,
// filter, linearisation), the Z axis added or removed, the view's options.
#include <imgui.h>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot_window/channel_entries.h"
#include "plot_window/channel_picker.h"
#include "plot_window/curves.h"
#include "plot_window/xyz.h"

namespace vorn {

namespace {

// The axis title: the channel's label, "(aucun)" without a curve.
std::string axis_title(const Dataset& ds, const std::vector<PlotCurve>& curves, std::size_t index) {
    if (index >= curves.size()) return tr("(aucun)", "(none)");
    return channel_label(ds, curves[index].channel_index);
}

// The three entries over curve `index` of `curves`; an edit of the channel's
// linearisation becomes the window's pending one.
void axis_entries(PlotWindow& w, const Dataset& ds, std::vector<PlotCurve>& curves, std::size_t index) {
    channel_picker_submenu(ds, tr("Canal\u2026", "Channel\u2026"), curves, index);
    if (index >= curves.size()) return;
    curve_filter_menu_entry(ds, curves[index]);
    if (std::optional<CalibrationEdit> edit = linearization_menu_entry(ds, curves[index].channel_index))
        w.calibration_request = edit;
}

// The submenu of the first curve of `curves`, which gets a placeholder on the
// recording's first channel as soon as it is shown, so that its entries
// always act on a curve.
void first_axis_submenu(PlotWindow& w, const Dataset& ds, const char* name, std::vector<PlotCurve>& curves,
                        std::size_t palette_index, const char* id) {
    const std::string title = fmt::format("{} \u2014 {}###{}", name, axis_title(ds, curves, 0), id);
    if (!ui::begin_submenu(title.c_str())) return;
    if (curves.empty()) {
        curves.push_back(PlotCurve::for_channel(0, curve_palette_colour(palette_index)));
        curves.back().refresh(ds);
    }
    axis_entries(w, ds, curves, 0);
    ui::end_submenu();
}

} // namespace

void add_channel_curve_menu(std::vector<PlotCurve>& curves, std::size_t palette_index, const Dataset& ds) {
    if (const std::optional<std::size_t> picked = channel_picker_ui("add_curve", ds, std::nullopt)) {
        curves.push_back(PlotCurve::for_channel(*picked, curve_palette_colour(palette_index)));
        curves.back().refresh(ds);
    }
}

void xyz_menu_ui(PlotWindow& w, const Dataset& ds) {
    ui::text_label(tr("Fen\u00eatre XYZ (3D)", "XYZ window (3D)"), ui::text_style(ui::TextStyle::Small),
                   ui::palette().text_weak);
    ImGui::TextUnformatted(tr("Glisser : pivoter \u00b7 molette : zoom \u00b7 clic : curseur",
                              "Drag: rotate \u00b7 wheel: zoom \u00b7 click: cursor"));
    ImGui::Separator();
    ui::menu_section_label("Axes");
    first_axis_submenu(w, ds, tr("Axe X", "X axis"), w.xy_x_curves, 0, "xyz_x");
    first_axis_submenu(w, ds, tr("Axe Y", "Y axis"), w.curves, 1, "xyz_y");
    if (w.curves.size() < 2) {
        const std::string add = fmt::format("{}###xyz_add_z", tr("Ajouter un axe Z\u2026", "Add a Z axis\u2026"));
        if (ui::begin_submenu(add.c_str())) {
            add_channel_curve_menu(w.curves, 2, ds);
            ui::end_submenu();
        }
    } else {
        const std::string z =
            fmt::format("{} \u2014 {}###xyz_z", tr("Axe Z", "Z axis"), axis_title(ds, w.curves, 1));
        if (ui::begin_submenu(z.c_str())) {
            axis_entries(w, ds, w.curves, 1);
            if (ImGui::Button(tr("Retirer l'axe Z", "Remove Z axis"))) {
                w.curves.resize(1);
                ImGui::CloseCurrentPopup();
            }
            ui::end_submenu();
        }
    }
    ImGui::Separator();
    ImGui::Checkbox(tr("Perspective (sinon orthographique)", "Perspective (else orthographic)"), &w.xyz_persp);
    ImGui::Checkbox(tr("Relier les points (chronologie)", "Connect points (time order)"), &w.xyz_connect);
    ImGui::Checkbox(tr("Suivre le zoom (p\u00e9riode visible)", "Follow zoom (visible period)"), &w.xyz_follow);
    if (ImGui::Button(tr("R\u00e9initialiser la vue", "Reset view"))) {
        w.xyz_yaw = 0.7f;
        w.xyz_pitch = 0.42f;
        w.xyz_zoom = 1.0f;
    }
}

} // namespace vorn
