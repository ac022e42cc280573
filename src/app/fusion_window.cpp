/*
 * Draws the sensor fusion dock as a wizard of three steps: inputs, noise settings, then a preview
 * with the compute button. The dock function is the entry point: it clamps the step, draws the
 * step tabs and any warnings, then the body of the step in a scrolling child, and last the
 * navigation buttons. Widgets edit the caller's FusionConfig in place, and each helper reports
 * whether it changed something, which is gathered with |= up to the dock. Nothing is computed
 * here; the compute button only raises a flag for the caller.
 */
#include "app/fusion_window.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/dialog_text.h"
#include "base/i18n.h"
#include "core/fusion/fusion_inputs.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/header_buttons.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"
#include "plot_window/channel_picker.h"

namespace vorn {
namespace {

// A bound left out stays empty and means no limit. The lever arm and the channel coefficients rely
// on this, as both may be negative.
ui::DragSpec spec(double speed, std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt,
                  std::string_view suffix = "") {
    ui::DragSpec s;
    s.speed = speed;
    s.min = min;
    s.max = max;
    s.suffix = suffix;
    return s;
}

// Refers to the item submitted just before, so the call must directly follow its widget. The text
// is passed through "%s" so that a percent sign in it is not taken as a format.
void tip(const char* fr, const char* en) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(fr, en));
}

bool checkbox(const char* fr, const char* en, bool& value) {
    return ImGui::Checkbox(tr(fr, en), &value);
}

// Every row names its field "##v", so the label is what tells the ids apart and must be unique
// among rows drawn together. Collapsing headers push no id of their own, so this holds across
// sections too: "σ gyro (rad/s)" and "σ gyro (rad/s/√Hz)" differ only by their unit.
bool row_with(const char* label, double& value, const ui::DragSpec& spec) {
    ImGui::PushID(label);
    const bool changed = ui::drag_value_committed("##v", value, spec);
    ImGui::PopID();
    ImGui::SameLine();
    ImGui::TextUnformatted(label);
    return changed;
}

bool noise(const char* fr, const char* en, double& value) { return fusion_noise_row_ui(tr(fr, en), value); }

bool section(const char* fr, const char* en) {
    // Keyed by the French title, so the open state holds across languages.
    return ImGui::CollapsingHeader(fmt::format("{}###{}", tr(fr, en), fr).c_str());
}

// The call stands on the right of |=, which always evaluates it. Writing `changed || noise(...)`
// instead would skip drawing the remaining rows in the frame where one changes. The same pattern
// is used in the other sections.
bool gnss_noise_ui(FusionConfig& c) {
    bool changed = checkbox("GPS exact (recale la position sur la mesure)", "Exact GPS (snap position to measurement)",
                            c.gps_exact);
    tip("Mode Mono-antenne : considère la position GPS comme exacte \u2192 la trajectoire se recale fortement sur la "
        "mesure (\u03c3 position serré). Sur un GPS précis (PPK) elle colle à la mesure ; sur un GPS bruité, le gating "
        "évite de chasser le bruit. (Le mode Navigation reste piloté par \u03c3 position.)",
        "Mono-antenna mode: treats GPS position as exact \u2192 the trajectory snaps strongly onto the measurement "
        "(tight position \u03c3). On precise GPS (PPK) it hugs the measurement; on noisy GPS the gating avoids chasing "
        "noise. (Navigation mode stays driven by its position \u03c3.)");
    changed |= noise("\u03c3 position horizontale (m)", "\u03c3 horizontal position (m)", c.gnss_horiz_std);
    changed |= noise("\u03c3 position verticale (m)", "\u03c3 vertical position (m)", c.gnss_vert_std);
    changed |= noise("\u03c3 vitesse GNSS (m/s, 0 = désactivé)", "\u03c3 GNSS speed (m/s, 0 = off)", c.gnss_vel_std);
    return changed;
}

// These are the general settings of FusionConfig. The mono-antenna section edits separate fields
// in `c.mono`, partly in other units (rad/s here, rad/s/√Hz there), so changing one set leaves the
// other as it was.
bool imu_noise_ui(FusionConfig& c) {
    bool changed = noise("\u03c3 gyro (rad/s)", "\u03c3 gyro (rad/s)", c.gyro_noise);
    changed |= noise("\u03c3 accéléro (m/s\u00b2)", "\u03c3 accel (m/s\u00b2)", c.accel_noise);
    changed |= noise("\u03c3 biais gyro (rad/s)", "\u03c3 gyro bias (rad/s)", c.gyro_bias_std);
    changed |= noise("\u03c4 biais gyro (s)", "\u03c4 gyro bias (s)", c.gyro_bias_tau);
    changed |= noise("\u03c3 biais accéléro (m/s\u00b2)", "\u03c3 accel bias (m/s\u00b2)", c.accel_bias_std);
    changed |= noise("\u03c4 biais accéléro (s)", "\u03c4 accel bias (s)", c.accel_bias_tau);
    changed |= noise("\u03c3 facteur d'échelle", "\u03c3 scale factor", c.scale_std);
    changed |= noise("\u03c4 facteur d'échelle (s)", "\u03c4 scale factor (s)", c.scale_tau);
    return changed;
}

// The two blocks share their inner widget names; their labels, used as ids, keep them apart.
bool imu_filtering_ui(FusionConfig& c) {
    small_note(tr("Lisse le signal capteur (bruit/vibrations) avant le filtre de Kalman.",
                  "Smooths the sensor signal (noise/vibration) before the Kalman filter."));
    bool changed = fusion_prefilter_ui(tr("Accéléromètre", "Accelerometer"), c.accel_filter);
    changed |= fusion_prefilter_ui("Gyroscope", c.gyro_filter);
    return changed;
}

bool vehicle_ui(FusionConfig& c) {
    bool changed = checkbox("Compenser l'accélération du véhicule (anti-roulis en virage)",
                            "Compensate vehicle acceleration (anti-roll in corners)", c.comp_kinematic);
    tip("Retire l'accélération latérale/longitudinale (vitesse GPS \u00d7 taux de lacet) avant d'utiliser l'accéléro "
        "comme verticale.",
        "Removes lateral/longitudinal acceleration (GPS speed \u00d7 yaw rate) before using the accelerometer as "
        "vertical.");
    // Entered as a share of gravity, not in m/s²: 0.1 stands for about 0.98 m/s².
    changed |= noise("porte accéléro (fraction de g)", "accel gate (fraction of g)", c.accel_gate);
    return changed;
}

// Receives only the nested mono settings, so no row here can alter the general ones. The lever arm
// its note mentions is edited in the inputs step.
bool mono_ui(MonoConfig& m) {
    small_note(tr("Post-traitement (passe avant + lisseur RTS). Bras de levier ci-dessus. Le dérapage \u03b2 vient de "
                  "la NHC latérale modulée par l'accélération latérale mesurée.",
                  "Post-processing (forward pass + RTS smoother). Lever arm above. Sideslip \u03b2 comes from the "
                  "lateral NHC gated by measured lateral acceleration."));
    bool changed = noise("seuil relâche NHC latérale (m/s\u00b2) \u2605", "lateral NHC relax gate (m/s\u00b2) \u2605",
                         m.nhc_lat_accel_gate);
    changed |= noise("inflation variance NHC virage", "NHC variance inflation in corners", m.nhc_lat_inflate);
    ImGui::Separator();
    // Adjacent literals are joined into one string; the cuts after the arrow only keep the
    // following 0 or letter apart from the escape.
    changed |= checkbox("Recalage ligne droite (roll\u2192""0, yaw\u2192""cap GPS)",
                        "Straight-line recal (roll\u2192""0, yaw\u2192GPS course)", m.straight_recal);
    tip("En ligne droite (accél. latérale faible), corrige le roulis vers 0 et le cap vers la route GPS. Gaté sur "
        "l'accél. latérale mesurée : \u03b2 reste libre en virage.",
        "When straight (low lateral accel), pulls roll to 0 and heading to GPS course. Gated on measured lateral "
        "accel: \u03b2 stays free in corners.");
    changed |= noise("seuil ligne droite (m/s\u00b2)", "straight-line gate (m/s\u00b2)", m.straight_lat_gate);
    changed |= noise("vitesse mini cap fiable (m/s)", "min speed for reliable course (m/s)", m.straight_speed);
    // Calls row_with directly because it needs its own limits, 0 to 30 s, and a coarser drag of
    // 0.05; the noise rows are fixed at 0.0005 with an upper limit of 1e9.
    changed |= row_with(tr("temps de relaxation ligne droite \u2605", "straight-line relaxation time \u2605"),
                        m.straight_relax_s, spec(0.05, 0.0, 30.0, " s"));
    small_note(tr("Ligne droite à tenir avant que \u03b2 et le roulis ne retombent à 0.",
                  "Straight running to hold before \u03b2 and roll relax to 0."));
    changed |= noise("\u03c3 recalage cap (\u00b0)", "\u03c3 heading recal (\u00b0)", m.sigma_straight_yaw_deg);
    changed |= noise("\u03c3 recalage roulis (\u00b0)", "\u03c3 roll recal (\u00b0)", m.sigma_straight_roll_deg);
    ImGui::Separator();
    changed |= checkbox("Roulis = intégration gyro seule", "Roll = gyro integration only", m.roll_gyro_only);
    tip("fused_roll calculé par intégration pure du gyroscope (axe avant, dé-biaisé), sans recalage par le filtre. "
        "Capture la dynamique de roulis caisse ; peut dériver lentement.",
        "fused_roll from pure gyro integration (forward axis, de-biased), not corrected by the filter. Captures "
        "body-roll dynamics; may slowly drift.");
    ImGui::Separator();
    changed |= noise("\u03c3 position GPS horizontale (m)", "\u03c3 GPS position horizontal (m)", m.sigma_pos_h);
    changed |= noise("\u03c3 position GPS verticale (m)", "\u03c3 GPS position vertical (m)", m.sigma_pos_v);
    changed |= noise("\u03c3 vitesse GPS horizontale (m/s)", "\u03c3 GPS velocity horizontal (m/s)", m.sigma_vel_h);
    changed |= noise("\u03c3 vitesse GPS verticale (m/s)", "\u03c3 GPS velocity vertical (m/s)", m.sigma_vel_v);
    ImGui::Separator();
    changed |= noise("\u03c3 NHC latérale (m/s)", "\u03c3 NHC lateral (m/s)", m.sigma_nhc_lat);
    changed |= noise("\u03c3 NHC verticale (m/s)", "\u03c3 NHC vertical (m/s)", m.sigma_nhc_vert);
    changed |= noise("\u03c3 ZUPT (m/s)", "\u03c3 ZUPT (m/s)", m.sigma_zupt);
    changed |= noise("seuil arrêt ZUPT (m/s)", "ZUPT speed (m/s)", m.zupt_speed);
    ImGui::Separator();
    changed |= noise("\u03c3 accéléro (m/s\u00b2/\u221aHz)", "\u03c3 accel (m/s\u00b2/\u221aHz)", m.sigma_acc);
    changed |= noise("\u03c3 gyro (rad/s/\u221aHz)", "\u03c3 gyro (rad/s/\u221aHz)", m.sigma_gyro);
    changed |= noise("\u03c3 biais accéléro (m/s\u00b2/\u221as)", "\u03c3 accel bias (m/s\u00b2/\u221as)",
                     m.sigma_acc_bias);
    changed |= noise("\u03c3 biais gyro (rad/s/\u221as)", "\u03c3 gyro bias (rad/s/\u221as)", m.sigma_gyro_bias);
    // As labelled, the threshold counts per degree of freedom: 5 corresponds to a χ² of 15 for a
    // measurement with three components.
    changed |= noise("seuil rejet \u03c7\u00b2/d.o.f.", "\u03c7\u00b2/d.o.f. reject gate", m.gate_chi2);
    return changed;
}

// `changed` is only ever raised here, so what the caller had already gathered in it is kept.
void inputs_step_ui(const Dataset& ds, FusionConfig& c, bool& changed) {
    changed |= fusion_mode_combo_ui(c.mode);
    small_note(tr("Entrées : canal \u00d7 coefficient (\u2192 unités SI ; signe = signe du coeff.). Corps = "
                  "avant/droite/bas (FRD), navigation = nord/est/bas (NED). Par défaut : IMU externe (bno_*) en "
                  "priorité, sinon intégrée (qmi_*) ; accéléro g\u2192m/s\u00b2, gyro \u00b0/s\u2192rad/s. Pas de "
                  "magnétomètre (firmware Vorn3D).",
                  "Inputs: channel \u00d7 coefficient (\u2192 SI units; sign = coeff. sign). Body = "
                  "forward/right/down (FRD), navigation = north/east/down (NED). Defaults: external IMU (bno_*) "
                  "first, else built-in (qmi_*); accel g\u2192m/s\u00b2, gyro \u00b0/s\u2192rad/s. No magnetometer "
                  "(Vorn3D firmware)."));
    // The member pointer lets one loop edit every input of the configuration. A new input needs
    // only one more entry in the table below.
    struct Row {
        const char *fr, *en;
        InputRef FusionConfig::*field;
    };
    // Built once, so it holds the text of both languages. The choice between them is made at each
    // draw, and a change of language therefore shows at once.
    static const Row rows[] = {
        {"Acc avant (m/s\u00b2)", "Acc forward (m/s\u00b2)", &FusionConfig::ax},
        {"Acc droite (m/s\u00b2)", "Acc right (m/s\u00b2)", &FusionConfig::ay},
        {"Acc bas (m/s\u00b2)", "Acc down (m/s\u00b2)", &FusionConfig::az},
        {"Gyro avant (rad/s)", "Gyro forward (rad/s)", &FusionConfig::wx},
        {"Gyro droite (rad/s)", "Gyro right (rad/s)", &FusionConfig::wy},
        {"Gyro bas (rad/s)", "Gyro down (rad/s)", &FusionConfig::wz},
        {"GPS lat (rad)", "GPS lat (rad)", &FusionConfig::gps_lat},
        {"GPS lon (rad)", "GPS lon (rad)", &FusionConfig::gps_lon},
        {"GPS alt (m)", "GPS alt (m)", &FusionConfig::gps_alt},
        {"GPS vitesse (m/s)", "GPS speed (m/s)", &FusionConfig::gps_speed},
        {"GPS cap (\u00b0)", "GPS heading (\u00b0)", &FusionConfig::gps_course},
    };
    if (ImGui::BeginTable("fusion_inputs", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (const Row& r : rows) {
            ImGui::TableNextRow();
            // Every row uses the same names for its picker and coefficient fields, so each needs
            // an id of its own. The French text serves in both languages, which keeps the id
            // stable.
            ImGui::PushID(r.fr);
            changed |= fusion_input_row_ui(tr(r.fr, r.en), ds, c.*r.field);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Separator();
    ImGui::TextUnformatted(tr("Bras de levier antenne GNSS (corps FRD, m)", "GNSS antenna lever arm (FRD body, m)"));
    const char* prefixes[3] = {tr("av ", "fwd "), tr("dr ", "right "), tr("bas ", "down ")};
    for (int i = 0; i < 3; ++i) {
        if (i) ImGui::SameLine();
        // The three fields share the name "##lever"; the index separates them.
        ImGui::PushID(i);
        ImGui::TextUnformatted(prefixes[i]);
        ImGui::SameLine(0, 0);
        // No limits, since the axes point forward, right and down: an antenna 1.2 m above the
        // body's reference point is entered as -1.2 in the last field.
        changed |= ui::drag_value_committed("##lever", c.lever[std::size_t(i)], spec(0.01));
        ImGui::PopID();
    }
}

// The presets come before the sections, so values written by a click already show in the rows of
// the same frame.
void noise_step_ui(FusionConfig& c, bool& changed) {
    ui::strong_label(tr("Préréglage", "Preset"));
    changed |= fusion_imu_preset_ui(c);
    ImGui::Separator();
    changed |= fusion_noise_sections_ui(c);
}

void preview_step_ui(FusionConfig& c, bool& run_clicked) {
    ui::strong_label(tr("Aperçu", "Preview"));
    ImGui::Text("Mode : %s", fusion_mode_label(c.mode));
    // The line reads the same in both languages; only its numbers follow the language.
    const std::string sigma =
        localize_number_text(fmt::format("\u03c3 GPS \u2248 {:.2f} m (H) / {:.2f} m (V) \u00b7 \u03c3 vitesse {:.2f} m/s",
                                         c.gnss_horiz_std, c.gnss_vert_std, c.gnss_vel_std));
    // With the tactical preset the line reads "σ GPS ≈ 0.50 m (H) / 1.00 m (V) · σ vitesse 0.10
    // m/s" before its numbers are localised. The pushed font must be popped right after it, or the
    // rest of the dock would use it.
    ImGui::PushFont(ui::font(ui::mono_font(ui::text_style(ui::TextStyle::Small).size)));
    ImGui::TextUnformatted(sigma.c_str());
    ImGui::PopFont();
    ImGui::Separator();
    small_note(tr("Sortie : fused_lat/lon/alt, fused_vn/ve/vd (NED), fused_roll/pitch/yaw. La position suit le GPS "
                  "(couplage lâche).",
                  "Output: fused_lat/lon/alt, fused_vn/ve/vd (NED), fused_roll/pitch/yaw. Position follows GPS "
                  "(loosely coupled)."));
    // The flag is raised but never lowered here; the dock starts it at false each frame.
    if (ui::icon_button("rotate-cw", tr("Calculer la fusion", "Compute fusion"), ui::palette().accent).clicked)
        run_clicked = true;
    tip("Lance le calcul et injecte les canaux fused_* (visibles ensuite dans le panneau Canaux, la carte et les "
        "tracés).",
        "Runs the computation and injects the fused_* channels (then visible in the channel panel, map and plots).");
}

} // namespace

const char* fusion_mode_label(FusionMode mode) {
    switch (mode) {
    case FusionMode::MonoAntenna: return tr("Dérive / roulis / tangage (RTS)", "Sideslip / roll / pitch (RTS)");
    case FusionMode::Navigation: return tr("Navigation GNSS/INS", "GNSS/INS navigation");
    // Covers Orientation and also any value outside the enumeration, so a label is always
    // returned.
    default: return tr("Orientation (IMU + cap GPS)", "Orientation (IMU + GPS heading)");
    }
}

bool fusion_mode_combo_ui(FusionMode& mode) {
    ui::strong_label(tr("Mode :", "Mode:"));
    ImGui::SameLine();
    bool changed = false;
    if (ui::begin_combo("##fusion_mode", fusion_mode_label(mode))) {
        for (FusionMode m : {FusionMode::MonoAntenna, FusionMode::Navigation, FusionMode::Orientation}) {
            // Picking the mode already in use closes the list without reporting a change.
            if (ImGui::Selectable(fusion_mode_label(m), m == mode) && m != mode) {
                mode = m;
                changed = true;
            }
        }
        ui::end_combo();
    }
    return changed;
}

// Each button overwrites only the fields it lists and leaves all other settings alone. The last
// one touches just the GNSS values, so it can complete an IMU preset: tactical, then PPK, gives
// gyro 0.002, accel 0.05 and GNSS 0.05 / 0.1 / 0.05. In the reverse order the tactical preset
// replaces the PPK values with 0.5 / 1.0 / 0.1.
bool fusion_imu_preset_ui(FusionConfig& c) {
    bool changed = false;
    if (ImGui::Button(tr("IMU grand public (BNO055)", "Consumer IMU (BNO055)"))) {
        c.gyro_noise = 0.02;
        c.accel_noise = 0.3;
        c.gnss_horiz_std = 1.5;
        c.gnss_vert_std = 3.0;
        c.gnss_vel_std = 0.3;
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("IMU tactique", "Tactical IMU"))) {
        c.gyro_noise = 0.002;
        c.accel_noise = 0.05;
        c.gnss_horiz_std = 0.5;
        c.gnss_vert_std = 1.0;
        c.gnss_vel_std = 0.1;
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("GNSS PPK précis", "Precise PPK GNSS"))) {
        c.gnss_horiz_std = 0.05;
        c.gnss_vert_std = 0.1;
        c.gnss_vel_std = 0.05;
        changed = true;
    }
    return changed;
}

// Fills the three cells of a table row the caller has already started: label, channel,
// coefficient. The caller also pushes the id that separates this row's widgets from those of the
// others.
bool fusion_input_row_ui(const char* label, const Dataset& ds, InputRef& input) {
    bool changed = false;
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(ui::pt(140));
    const std::string shown = input.channel ? *input.channel : "\u2014";
    if (ui::begin_combo(fmt::format("##{}", label).c_str(), shown.c_str())) {
        if (ImGui::Selectable("\u2014", !input.channel)) {
            input.channel.reset();
            changed = true;
        }
        // The input keeps its channel by name, not by index, so it does not depend on the channel
        // order of one dataset. The index is looked up only while the list is open, to show the
        // picker the current choice.
        std::optional<std::size_t> current;
        if (input.channel) current = ds.find_channel(*input.channel);
        // The index is checked against the dataset before it is used to read the name.
        if (const auto picked = channel_picker_ui("fusion_input_picker", ds, current);
            picked && *picked < ds.channels.size()) {
            input.channel = ds.channels[*picked].name;
            changed = true;
        }
        ui::end_combo();
    }
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("\u00d7 ");
    ImGui::SameLine(0, 0);
    // Converts the channel to SI units, and a negative value flips the axis. The fine drag step
    // suits small factors such as 0.01745 for °/s to rad/s, while an acceleration in g takes
    // 9.80665.
    changed |= ui::drag_value_committed("##mult", input.mult, spec(0.0001));
    return changed;
}

// The filter's single value changes meaning with its kind: a cutoff in Hz for the low-pass, a
// window in ms for the moving average. Changing kind therefore replaces the whole filter with a
// fresh one, 5 Hz or 100 ms, since a cutoff of 5 Hz carried over would become a window of 5 ms.
bool fusion_prefilter_ui(const char* label, Filter& filter) {
    ImGui::PushID(label);
    bool changed = false;
    const char* kinds[3] = {tr("Aucun", "None"), tr("Passe-bas", "Low-pass"), tr("Moyenne mobile", "Moving avg")};
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(130));
    // The kind's numeric value indexes the labels, so `kinds` must follow the order of FilterKind
    // and grow with it.
    if (ui::begin_combo(fmt::format("##{}", label).c_str(), kinds[std::size_t(filter.kind)])) {
        if (ImGui::Selectable(kinds[0], filter.kind == FilterKind::None)) {
            filter = Filter::none();
            changed = true;
        }
        // Choosing the low-pass again while it is active is ignored; otherwise a tuned cutoff
        // would fall back to 5 Hz. The moving average is guarded in the same way.
        if (ImGui::Selectable(kinds[1], filter.kind == FilterKind::LowPass) && filter.kind != FilterKind::LowPass) {
            filter = Filter::low_pass(5.0);
            changed = true;
        }
        if (ImGui::Selectable(kinds[2], filter.kind == FilterKind::MovingAverage) &&
            filter.kind != FilterKind::MovingAverage) {
            filter = Filter::moving_average(100.0);
            changed = true;
        }
        ui::end_combo();
    }
    // Tested after the list, so a kind picked in this frame shows its own field and unit straight
    // away.
    if (filter.kind == FilterKind::LowPass) {
        ImGui::SameLine();
        changed |= ui::drag_value_committed("##cutoff", filter.value, spec(0.1, 0.01, 1000.0, " Hz"));
    } else if (filter.kind == FilterKind::MovingAverage) {
        ImGui::SameLine();
        changed |= ui::drag_value_committed("##window", filter.value, spec(1.0, 1.0, 60000.0, " ms"));
    }
    ImGui::PopID();
    return changed;
}

// The lower limit of 0 is a usable setting, for instance to turn off the GNSS speed, whose label
// gives 0 as off.
bool fusion_noise_row_ui(const char* label, double& value) {
    return row_with(label, value, spec(0.0005, 0.0, 1e9));
}

// Rows are built only for the sections that are open; settings in a closed one keep their values.
// All sections are offered whatever the mode, so some of the settings may concern a mode other
// than the chosen one.
bool fusion_noise_sections_ui(FusionConfig& c) {
    bool changed = false;
    if (section("Bruits GNSS", "GNSS noise")) changed |= gnss_noise_ui(c);
    if (section("Bruits IMU", "IMU noise")) changed |= imu_noise_ui(c);
    if (section("Filtrage IMU (avant fusion)", "IMU filtering (before fusion)")) changed |= imu_filtering_ui(c);
    if (section("Véhicule (modes orientation)", "Vehicle (orientation modes)")) changed |= vehicle_ui(c);
    if (section("Mono-antenne (RTS)", "Mono-antenna (RTS)")) changed |= mono_ui(c.mono);
    if (section("Initialisation", "Initialization"))
        changed |= noise("seuil vitesse cap initial (m/s)", "initial heading speed gate (m/s)", c.init_speed_gate);
    return changed;
}

void fusion_wizard_steps_ui(std::uint8_t& step) {
    const char* labels[3] = {tr("1 \u00b7 Entrées", "1 \u00b7 Inputs"), tr("2 \u00b7 Bruits", "2 \u00b7 Noise"),
                             tr("3 \u00b7 Aperçu", "3 \u00b7 Preview")};
    for (std::uint8_t i = 0; i < 3; ++i) {
        if (i) ImGui::SameLine();
        // A Selectable given no width takes all that remains on the line, so each tab is sized to
        // its text to let the three stand side by side.
        const ImVec2 size(ImGui::CalcTextSize(labels[i]).x, 0);
        // Any step can be reached directly, with no condition on the earlier ones. The body is
        // drawn later in the frame and already follows the new step.
        if (ImGui::Selectable(labels[i], step == i, ImGuiSelectableFlags_None, size)) step = i;
    }
}

// Any step above 1 shows the preview, which edits no setting, so the result is false there and a
// click is reported through `run_clicked` alone.
bool fusion_wizard_body_ui(std::uint8_t step, const Dataset& ds, FusionConfig& c, bool& run_clicked) {
    bool changed = false;
    if (step == 0) inputs_step_ui(ds, c, changed);
    else if (step == 1) noise_step_ui(c, changed);
    else preview_step_ui(c, run_clicked);
    return changed;
}

// Keeps the step within 0 to 2: there is no way back from 0 and no way on from 2. After a click on
// the back button at step 2 the step is already 1, so the next button appears in that same frame.
void fusion_wizard_nav_ui(std::uint8_t& step) {
    if (step > 0) {
        if (ui::icon_button("chevron-left", tr("Précédent", "Back"), ui::palette().text_secondary).clicked) --step;
        if (step < 2) ImGui::SameLine();
    }
    if (step < 2 && ImGui::Button(tr("Suivant \u25b6", "Next \u25b6"))) ++step;
}

// Works on a local copy of the step and writes it back at the end. `close_requested` is only
// raised, never cleared, so the caller has to reset it. `last_fault` may be null, meaning there is
// nothing to report.
bool fusion_dock_content_ui(std::uint8_t& step_ref, bool& close_requested, const Dataset& ds, FusionConfig& c,
                            const Msg* last_fault) {
    // A stored step out of range lands on the preview: 7 becomes 2.
    std::uint8_t step = std::min<std::uint8_t>(step_ref, 2);
    ImGui::Dummy(ImVec2(0, 4));
    ui::strong_label(tr("\u03a3  Fusion GNSS/INS", "\u03a3  GNSS/INS fusion"));
    ImGui::SameLine();
    // Takes the width of the close button, so that the button ends at the right edge of the title
    // line.
    ui::align_right(ui::header_button_side(ImGui::GetFrameHeight()));
    if (ui::close_cross_button("fusion_dock_close").clicked) close_requested = true;
    tip("Fermer", "Close");
    ImGui::Separator();
    fusion_wizard_steps_ui(step);
    ImGui::Separator();
    // What the mode cannot run without, on every step: a run would make
    // nothing and say the same on the status line.
    if (const std::optional<Msg> missing = fusion_missing_inputs(ds, c, c.mode, false)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().danger));
        ImGui::TextWrapped("%s", missing->text().c_str());
        ImGui::PopStyleColor();
        ImGui::Separator();
    }
    // What the last run could not vouch for: its channels stay, but they are
    // not to be read as the settings' answer.
    if (last_fault) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().danger));
        ImGui::TextWrapped("%s", last_fault->text().c_str());
        ImGui::PopStyleColor();
        ImGui::Separator();
    }
    bool run_clicked = false, changed = false;
    // Height kept free under the body for the separator and the navigation buttons. With a frame
    // height of 20 and a spacing of 4 it is 24 + 4 = 28; passed as a negative height, it makes the
    // child fill everything but that.
    const float nav_h = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    // BeginChild may return false when the child is clipped, yet EndChild must still be called,
    // unlike EndTable after a failed BeginTable.
    if (ImGui::BeginChild("fusion_body", ImVec2(0, -nav_h), false)) changed = fusion_wizard_body_ui(step, ds, c, run_clicked);
    ImGui::EndChild();
    ImGui::Separator();
    // Drawn after the body, so a click here shows the other step from the next frame on, whereas a
    // click on a tab above acts at once.
    fusion_wizard_nav_ui(step);
    step_ref = step;
    // True for an edited setting as well as for a click on the compute button; the caller receives
    // both as the same answer.
    return changed || run_clicked;
}

} // namespace vorn
