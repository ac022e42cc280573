// The map's header row and its two menus: background, and the channels, car,
// corner split and colour scale the map uses.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/gps_pairs.h"
#include "framework/fonts.h"
#include "framework/header_buttons.h"
#include "framework/icons.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/widget_states.h"
#include "map/map_state.h"
#include "plot_window/channel_picker.h"
#include "plot_window/value_editors.h"

namespace vorn::map {

namespace {

// The text serves both as the menu row and as the header button's caption. A value outside the
// three enumerators falls through the switch to an empty label.
const char* background_label(MapBackground b) {
    switch (b) {
    case MapBackground::Plan: return tr("Plan", "Map");
    case MapBackground::Satellite: return "Satellite";
    case MapBackground::Aucun: return tr("Aucun fond", "No background");
    }
    return "";
}

// Hovering is tested on the item submitted last, so this call must directly follow its control.
// Passing the text through "%s" keeps a percent sign in it from being read as a format.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

std::optional<std::size_t> current_index(const Dataset& ds, const std::optional<std::string>& name) {
    return name ? ds.find_channel(*name) : std::nullopt;
}

// Edits the name in place and reports the rest through changes: the caller learns that the
// position data must follow and that the choice was manual. The flags are raised just when the
// picker returns an index.
void position_picker(const char* id, const Dataset& ds, std::string& name, MapSettingsChanges& changes) {
    if (auto i = channel_picker_ui(id, ds, ds.find_channel(name))) {
        name = ds.channels[*i].name;
        changes.picked_by_hand = true;
        changes.positions_changed = true;
    }
}

void slip_picker(std::optional<std::string>& slip, const Dataset& ds) {
    // The flag keeps the menu open after the click, so the effect can be seen and another channel
    // tried at once.
    if (ImGui::Selectable(tr("(aucun)", "(none)"), !slip, ImGuiSelectableFlags_DontClosePopups)) slip.reset();
    if (auto i = channel_picker_ui("slip_picker", ds, current_index(ds, slip))) slip = ds.channels[*i].name;
}

// Unlike the slip choice, a new colour channel is reported in changes so that the caller can act
// on it after the menu. Clicking the uniform row raises the flag even if no channel was set.
void color_picker(std::optional<std::string>& color, MapSettingsChanges& changes, const Dataset& ds) {
    if (ImGui::Selectable(tr("(uniforme)", "(uniform)"), !color, ImGuiSelectableFlags_DontClosePopups)) {
        color.reset();
        changes.color_changed = true;
    }
    if (auto i = channel_picker_ui("color_picker", ds, current_index(ds, color))) {
        color = ds.channels[*i].name;
        changes.color_changed = true;
    }
}

// The header's rows, filled right to left from the top one: a control that
// does not fit in what is left of a row starts the next one (a control
// alone in its row stays there, cut, when the row is narrower than it).
class MapHeaderRows {
public:
    MapHeaderRows(float left, float right, float gap, float pitch)
        : left_(left), right_(right), gap_(gap), pitch_(pitch), x_(right) {}
    // Where a control `width` wide goes: its left edge and its row's offset below the first.
    ImVec2 place(float width) {
        // With left 0, right 200 and a gap of 8, controls 50 wide land at 150, 92 and 34. That
        // leaves x_ at 26, too little for a fourth, which goes to 150 on the next row.
        fit(width);
        x_ -= width;
        const ImVec2 at(x_, float(row_) * pitch_);
        // The gap is taken after the position is computed, so it separates this control from the
        // next one on its left and adds no margin at the right end.
        x_ -= gap_;
        used_ = true;
        return at;
    }
    // Keeps `width` free at the left end of the row, starting a row when needed;
    // gives that row's offset.
    float reserve(float width) {
        // Moves to a new row if it must but takes no width, so free_right() afterwards still gives
        // the full free span for the text.
        fit(width);
        return float(row_) * pitch_;
    }
    // The right end of what is free in the current row.
    float free_right() const { return x_; }
    // The pitch includes the spacing between rows, but the last row counts by its height alone:
    // three rows of 20 at a pitch of 24 give 68, not 72.
    float height(float row_height) const { return float(row_) * pitch_ + row_height; }

private:
    void fit(float width) {
        // Without the used_ test, a control wider than the whole row would skip an empty row and
        // leave a blank line above itself.
        if (used_ && x_ - width < left_) {
            ++row_;
            x_ = right_;
            used_ = false;
        }
    }
    float left_, right_, gap_, pitch_, x_;
    int row_ = 0;
    bool used_ = false;
};

} // namespace

void map_background_menu_ui(MapBackground& background) {
    // Built anew on each call rather than kept static, so the tips are looked up through tr() each
    // time the menu is shown.
    const struct {
        MapBackground value;
        const char* tip;
    } rows[] = {
        {MapBackground::Plan, tr("Plan OpenStreetMap", "OpenStreetMap map")},
        {MapBackground::Satellite, tr("Vue aérienne (Esri)", "Aerial view (Esri)")},
        {MapBackground::Aucun, tr("Pas de fond de carte : la trace seule, sur le fond de fenêtre du thème",
                                  "No map background: the track alone, on the theme's window background")},
    };
    for (const auto& r : rows) {
        if (ImGui::Selectable(background_label(r.value), background == r.value)) background = r.value;
        tooltip(r.tip);
    }
}

// Simple settings are written straight into the map state. Changes of position or colour channel
// are also flagged in changes, which the caller applies once the menu has been drawn.
void map_settings_menu_ui(MapState& m, const Dataset& ds, MapSettingsChanges& changes) {
    const ui::Palette& p = ui::palette();
    ui::menu_section_label(tr("Canaux de position (degrés)", "Position channels (degrees)"));
    // The source is judged from the latitude channel alone. A channel that belongs to no known
    // source shows "?" in the label.
    const GpsSourceKind kind = gps_pair_kind(ds, m.lat);
    const std::string automatic =
        fmt::format(fmt::runtime(tr("Automatique : la plus fiable (ici {})", "Automatic: the most reliable (here {})")),
                    kind == GpsSourceKind::None ? "?" : gps_source_label(kind));
    if (ImGui::Selectable(automatic.c_str(), m.gps_auto, ImGuiSelectableFlags_DontClosePopups)) {
        m.gps_auto = true;
        // Latitude and longitude are replaced together, so the automatic choice does not leave a
        // pair drawn from two sources.
        std::tie(m.lat, m.lng) = gps_channel_names(ds);
        changes.positions_changed = true;
    }
    tooltip(tr("Ordre de préférence : boîtier Vorn3D recalé en RTK, boîtier Vorn3D, autre enregistreur, VBOX, GoPro. "
               "Suit un recalage RTK calculé après coup. Choisir un canal à la main arrête le choix automatique.",
               "Order of preference: Vorn3D box RTK-corrected, Vorn3D box, other logger, VBOX, GoPro. Follows an RTK "
               "correction computed later. Picking a channel by hand stops the automatic choice."));
    // ImGui takes the identity from the part after ###, so the visible channel name can change
    // while the submenu is open without closing it. The longitude, slip and colour submenus rely
    // on the same rule.
    const std::string lat_label = fmt::format("{} : {}###lat_menu", "Latitude", m.lat);
    if (ui::begin_submenu(lat_label.c_str())) {
        position_picker("lat_picker", ds, m.lat, changes);
        ui::end_submenu();
    }
    const std::string lng_label = fmt::format("{} : {}###lng_menu", "Longitude", m.lng);
    if (ui::begin_submenu(lng_label.c_str())) {
        position_picker("lng_picker", ds, m.lng, changes);
        ui::end_submenu();
    }
    ImGui::Separator();

    ui::menu_section_label(tr("Voiture", "Car"));
    ImGui::Checkbox(tr("Silhouette (sinon point)", "Silhouette (else dot)"), &m.car);
    const std::string slip_label =
        fmt::format("{} : {}###slip_menu", tr("Dérive", "Slip"), m.slip ? *m.slip : tr("(aucun)", "(none)"));
    // The open state is kept so that the tooltip can be attached to the submenu's own row. Once
    // the picker inside has been drawn, the last item would be one of its rows. end_submenu() is
    // called just when the submenu opened.
    const bool slip_open = ui::begin_submenu(slip_label.c_str());
    tooltip(tr("Canal d'angle de dérive β (degrés) : oriente la silhouette par rapport à la trajectoire",
               "Slip angle channel β (degrees): rotates the silhouette relative to the trajectory"));
    if (slip_open) {
        slip_picker(m.slip, ds);
        ui::end_submenu();
    }
    // The sign itself is the stored setting and the checkbox a view of it; it is rewritten on a
    // click alone, as -1 or 1.
    bool inverted = m.slip_sign < 0;
    if (ImGui::Checkbox(tr("Inverser la dérive", "Invert slip"), &inverted)) m.slip_sign = inverted ? -1.0 : 1.0;
    tooltip(tr("Selon la convention du canal (route−cap ou cap−route)",
               "Depending on the channel convention (course−heading or heading−course)"));
    ImGui::Separator();

    ui::menu_section_label(tr("Découpage par virage", "Corner detection"));
    // The three editors write directly into the configuration, so a copy taken first shows whether
    // any of them changed it. The corner cache is emptied in that case alone; clearing it each
    // frame would defeat it, and keeping it would retain results of the old thresholds.
    const CornerConfig before = m.corner_cfg;
    // Dragged or typed, each within its bounds.
    corner_radius_editor(m.corner_cfg.r_enter);
    corner_angle_editor(m.corner_cfg.min_angle_deg);
    corner_merge_editor(m.corner_cfg.merge_gap_m);
    if (!(m.corner_cfg == before)) m.corner_cache.clear();
    ImGui::Separator();

    ui::menu_section_label(tr("Couleur de la trace", "Track colour"));
    ui::add_icon(ui::icon("palette", p.slot(20), 14.0f));
    ImGui::SameLine();
    const std::string color_label =
        fmt::format("{}###color_menu", m.color ? *m.color : std::string(tr("(uniforme)", "(uniform)")));
    const bool color_open = ui::begin_submenu(color_label.c_str());
    tooltip(tr("Colore le trajet selon un canal (bleu = bas, rouge = haut) : vitesse, freinage, dérive, écart de temps…",
               "Colour the track by a channel (blue = low, red = high): speed, braking, slip, time delta…"));
    if (color_open) {
        color_picker(m.color, changes, ds);
        ui::end_submenu();
    }
    if (m.color) {
        // The checkbox has already flipped color_auto when the second test reads it, so the data
        // range is copied on switching on. Switching off keeps the current bounds as the starting
        // point for the manual editor.
        if (ImGui::Checkbox(tr("Échelle auto", "Auto scale"), &m.color_auto) && m.color_auto) {
            m.color_lo = m.color_data_lo;
            m.color_hi = m.color_data_hi;
        }
        if (!m.color_auto) min_max_editor(m.color_lo, m.color_hi);
    }
}

// Draws the header and handles its clicks in one pass per frame. Controls are placed from the
// right edge, so the order of the calls is the order from right to left, and close stays in the
// corner. The title comes last because its room is whatever the controls leave. The layout cursor
// is moved by hand throughout and set right at the end.
void map_header_ui(MapState& m, const Dataset& ds) {
    const float side = ui::header_button_side(ImGui::GetFrameHeight());
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const float pad = ImGui::GetStyle().FramePadding.x * 2;
    // Rows are as tall as the taller of the square buttons and the ordinary frame, so neither kind
    // overlaps the row below.
    const float h = std::max(side, ImGui::GetFrameHeight());
    const float line_pitch = h + ImGui::GetStyle().ItemSpacing.y;
    const float icon_px = ui::pt(14);
    MapHeaderRows rows(start.x, right, gap, line_pitch);
    // Right to left: each control takes its width off the row's right end, or
    // starts a row below when the tile is too narrow for it, so that every
    // control stays whole and reachable.
    const auto place = [&](float width) {
        // The returned x is already a screen position, because the rows were built from screen
        // edges, while y is an offset below the header's top and needs start.y added.
        const ImVec2 at = rows.place(width);
        ImGui::SetCursorScreenPos(ImVec2(at.x, start.y + at.y));
    };

    place(side);
    if (ui::close_cross_button("##map_close").clicked) m.open = false;
    tooltip(tr("Fermer", "Close"));
    place(side);
    if (ui::maximize_square_button("##map_max").clicked) m.maximize_request = true;
    tooltip(tr("Agrandir au maximum", "Maximize"));

    place(ImGui::CalcTextSize("Auto-zoom").x + pad);
    if (ImGui::Button("Auto-zoom")) m.fitted = false;
    tooltip(tr("Recadrer la carte sur tout le trajet", "Fit the map to the whole track"));

    // Toggles as selectable buttons of the buttons' height, text centred.
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    // The result tells whether the button was clicked in this frame, not whether the option is on;
    // the caller flips the setting itself. The width must be measured first, since place() may
    // have to change rows.
    const auto toggle = [&](const char* label, bool on) {
        const ImVec2 size(ImGui::CalcTextSize(label).x + pad, ImGui::GetFrameHeight());
        place(size.x);
        return ImGui::Selectable(label, on, 0, size);
    };
    const char* centre = tr("Centrage", "Center");
    if (toggle(centre, m.follow_car)) m.follow_car = !m.follow_car;
    tooltip(tr("Garder la voiture au centre de l'écran (suit le curseur)",
               "Keep the car centered on screen (follows the cursor)"));

    const char* corners = tr("Virages", "Corners");
    if (toggle(corners, m.corners)) {
        // Emptied on switching either way, so corners are worked out afresh when the display comes
        // back.
        m.corner_cache.clear();
        m.corners = !m.corners;
    }
    tooltip(tr("Découper le circuit en virages : chacun dans sa couleur, avec sa vitesse minimale de passage. En "
               "Comparaison, une vitesse par tour coché.",
               "Split the circuit into corners: each in its own colour, with its minimum speed. In Comparison, one "
               "speed per ticked lap."));
    ImGui::PopStyleVar();

    const std::string bg = fmt::format("{}###map_bg", background_label(m.background));
    // The width is measured on the visible label, without the ### suffix, which ImGui does not
    // display. The suffix keeps the button's identity fixed when the background changes.
    place(ImGui::CalcTextSize(background_label(m.background)).x + pad);
    if (ImGui::Button(bg.c_str())) ImGui::OpenPopup("map_bg_menu");
    tooltip(tr("Fond de carte", "Map background"));
    if (ui::begin_menu_popup("map_bg_menu")) {
        map_background_menu_ui(m.background);
        ui::end_menu_popup();
    }

    place(icon_px + pad);
    // Read before the button is submitted, since that moves the cursor. The icon is then painted
    // over the unlabelled button from this corner, half the padding in and centred in height.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::Button("##map_settings", ImVec2(icon_px + pad, ImGui::GetFrameHeight())))
        ImGui::OpenPopup("map_settings_menu");
    tooltip(tr("Choisir les canaux latitude / longitude", "Pick the latitude / longitude channels"));
    ui::draw_icon(ImGui::GetWindowDrawList(), ImVec2(at.x + pad / 2, at.y + (ImGui::GetFrameHeight() - icon_px) / 2),
                  ui::icon("settings", ui::palette().slot(20), 14.0f));
    // Starts blank on each frame, so a change is applied in the frame it was made and is not
    // repeated in the next.
    MapSettingsChanges changes;
    if (ui::begin_menu_popup("map_settings_menu")) {
        map_settings_menu_ui(m, ds, changes);
        ui::end_menu_popup();
    }
    apply_settings_changes(m, ds, changes);

    // The title takes what is left at the left end of the last row, or a row
    // of its own when that is too short for it.
    const char* title = tr("Carte GPS", "GPS map");
    const ui::FontId title_font{14.0f, ui::FontFamily::Proportional};
    const float title_px = ui::font_px(title_font);
    ImFont* font = ui::font(title_font);
    const float inset = ui::pt(4);
    // The reserved width counts the inset as well as the text; leaving it out could keep a title
    // on a row where its end would be cut.
    const float title_top = start.y + rows.reserve(inset + font->CalcTextSizeA(title_px, 1e9f, 0.0f, title).x);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Clips the title at the nearest control when even a row of its own is too narrow. The max
    // keeps the right edge from passing left of the start, and the last argument keeps the
    // window's own clipping in force.
    dl->PushClipRect(ImVec2(start.x, title_top), ImVec2(std::max(rows.free_right(), start.x), title_top + h), true);
    dl->AddText(font, title_px, ImVec2(start.x + inset, title_top + (h - title_px) / 2),
                ui::to_imgui(ui::palette().slot(41)), title);
    dl->PopClipRect();
    // The controls were positioned by hand, which left the cursor wherever the last one ended.
    // Returning to the start and submitting one blank item as large as the rows makes the content
    // that follows begin below the header, even when the controls wrapped.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(right - start.x, 1.0f), rows.height(h)));
}

} // namespace vorn::map
