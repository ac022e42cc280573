// The splat window's rows: the control row (import, drawing, replay,
// overlays, recording), the placement row and the scale ruler.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/inputs.h"
#include "framework/palette.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"
#include "plot_window/playback_speed.h"
#include "view3d/splat_window.h"

namespace vorn {

namespace {

// Applies to the item submitted just before it, so each call must come straight after its widget.
// AllowWhenDisabled keeps the explanation on greyed controls, such as play while a replay is
// running. The text goes through "%s", so a percent sign in a translation is not read as a format.
void splat_tooltip(const char* fr, const char* en) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(fr, en));
}

// Keeps the next item on this line when it fits, else starts a new one.
void splat_wrap(float next_width) {
    // SameLine has to come first: it puts the cursor after the previous item, so the available
    // width measured next is what remains of that row. NewLine then cancels it when the remainder
    // is too small. With 60 units left, a request for 70 starts a new row and one for 50 stays.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < next_width) ImGui::NewLine();
}

// A toggle drawn selected while `on`; true on a click.
bool splat_toggle(const char* label, bool on) {
    // The highlight depends on the value passed in, and callers flip their flag after the return,
    // so the push and the pop agree and the new state shows on the next frame.
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool clicked = ImGui::Button(label);
    if (on) ImGui::PopStyleColor();
    return clicked;
}

// Reads the mesh when there is no splat scene, so one of the two must be loaded. The georeference
// row tests model_shown() before calling it.
std::filesystem::path splat_model_folder(const SplatWindow& w) {
    const std::string& p = w.splat_scene ? w.splat_scene->path : w.mesh->path;
    return std::filesystem::path(p).parent_path();
}

} // namespace

// Edits the window's fields in place and leaves the longer work to others: import just stores a
// dialog request, and recording goes through toggle_recording(). Every group calls splat_wrap with
// an estimate of its width before drawing, which lets the row fold in a narrow window.
void splat_control_bar_ui(SplatWindow& w, double& cursor) {
    const ui::Rgba tint = ui::palette().slot(20);
    if (ui::icon_button("folder-open", tr("Importer\u2026", "Import\u2026"), tint).clicked)
        w.dialog_request = SplatDialogRequest{SplatDialog::Model, std::nullopt};
    splat_tooltip("Environnement 3D : .ply (3DGS), .splat, ou .obj (maillage texturé + .mtl)",
                  "3D environment: .ply (3DGS), .splat, or .obj (textured mesh + .mtl)");
    if (w.load_pending()) {
        splat_wrap(ui::pt(90));
        ui::busy_spinner();
        ImGui::SameLine();
        ImGui::TextUnformatted(tr("Chargement\u2026", "Loading\u2026"));
    }
    // Budget and splat size apply to a splat scene alone; with a textured mesh these two controls
    // are left out. The combo writes display_budget, and refresh_splat_order compares it with the
    // current subset's budget to decide whether to choose the splats again.
    if (w.splat_scene) {
        splat_wrap(ui::pt(70));
        ImGui::SetNextItemWidth(ui::pt(70));
        if (ui::begin_combo("##splat_budget", splat_budget_label(w.display_budget))) {
            for (const SplatBudgetChoice& c : SPLAT_BUDGET_CHOICES)
                if (ImGui::Selectable(c.label, c.value == w.display_budget)) w.display_budget = c.value;
            ui::end_combo();
        }
        splat_tooltip("Gaussiennes affichées (appliqué en direct)", "Displayed gaussians (applied live)");
        splat_wrap(ui::pt(150));
        ImGui::TextUnformatted(tr("taille", "size"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ui::pt(100));
        ImGui::SliderFloat("##splat_size", &w.size_multiplier, 0.5f, 2.0f, "%.2f");
        splat_tooltip("Multiplicateur de la taille des taches (1 = fidèle)", "Splat size multiplier (1 = faithful)");
    }
    splat_wrap(ui::pt(60));
    if (splat_toggle(tr("Suivre", "Follow"), w.follow)) w.follow = !w.follow;
    splat_tooltip("Garder la voiture au centre (rejeu au curseur)", "Keep the car centered (cursor replay)");

    splat_wrap(ui::pt(60));
    {
        // The braces end the enable scope right after the button, so the tooltip and the pause
        // button that follow are not greyed with it. Play and pause use opposite conditions, so
        // one of them is enabled at a time.
        ui::EnableScope enable(!w.playing);
        if (ui::icon_button("play", "", tint).clicked) {
            // The cursor is checked against the track's two ends before playback starts. The clock
            // is reset on each start, so the replay does not go on from timing left by an earlier
            // run.
            splat_play_rewinds(cursor, w.track_start, w.track_end);
            w.playing = true;
            w.replay_clock.reset();
        }
    }
    splat_tooltip("Rejouer (temps réel)", "Play (real time)");
    ImGui::SameLine();
    {
        ui::EnableScope enable(w.playing);
        if (ui::icon_button("pause", "", tint).clicked) w.playing = false;
    }
    splat_tooltip("Pause", "Pause");

    splat_wrap(ui::pt(56));
    ImGui::SetNextItemWidth(ui::pt(56));
    if (ui::begin_combo("##splat_speed", playback_speed_label(w.replay_speed).c_str())) {
        playback_speed_choices(w.replay_speed);
        ui::end_combo();
    }
    splat_tooltip("Vitesse de lecture", "Playback speed");

    splat_wrap(ui::pt(50));
    if (splat_toggle("HUD", w.hud)) w.hud = !w.hud;
    splat_tooltip("Surimpression : temps, compteur de vitesse, diagramme g-g",
                  "Overlay: time, speedometer, g-g diagram");

    splat_wrap(ui::pt(160));
    ImGui::TextUnformatted(tr("lissage", "smoothing"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(100));
    ImGui::SliderFloat("##splat_smoothing", &w.trajectory_smoothing, 0.0f, 2.0f, "%.2f s");
    splat_tooltip("Fenêtre de lissage de la trajectoire de rejeu : plus large = plus fluide, mais arrondit les "
                  "épingles",
                  "Replay trajectory smoothing window: wider = smoother, but rounds off hairpins");

    splat_wrap(ui::pt(70));
    if (splat_toggle(tr("Sol 3D", "3D ground"), w.ground_3d)) {
        w.ground_3d = !w.ground_3d;
        // Done on switching on, not off. The all-ones value stands for a generation that an
        // ordinary counter does not reach, so a ground result kept from before no longer counts as
        // current.
        if (w.ground_3d) w.ground_generation = ~std::uint64_t(0);
    }
    splat_tooltip("Poser la voiture (et la trace) sur le sol du modèle 3D, au lieu de l'altitude GPS",
                  "Rest the car (and the track) on the 3D model's ground, instead of the GPS altitude");

    splat_wrap(ui::pt(40));
    {
        // Both states are read once, before the button. A click can change the recorder, and the
        // style and disabled pushes must be undone under the same conditions that made them, which
        // is also why toggle_recording() waits until both are popped.
        const bool rec = w.recorder.has_value();
        const bool finishing = w.finishing_recorder.has_value();
        if (rec) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (finishing) ImGui::BeginDisabled();
        const bool clicked = ui::icon_button("circle-dot", "", tint).clicked;
        if (finishing) ImGui::EndDisabled();
        if (rec) ImGui::PopStyleColor();
        if (clicked) w.toggle_recording();
    }
    splat_tooltip("Enregistrer la vue 3D en vidéo MP4 (H.264, 30 im/s)",
                  "Record the 3D view as an MP4 video (H.264, 30 fps)");
    // Progress takes precedence over the message: while a video is being finished,
    // recorder_message stays hidden even if it is set.
    if (w.finishing_recorder) {
        const char* text = tr("Finalisation de la vidéo…", "Finishing the video…");
        splat_wrap(ImGui::CalcTextSize(text).x);
        ImGui::TextDisabled("%s", text);
    } else if (w.recorder_message) {
        splat_wrap(ui::pt(120));
        ImGui::TextUnformatted(w.recorder_message->c_str());
    }
    // The text is built before wrapping because its length varies with the counts; the wrap then
    // uses its measured width rather than a fixed estimate.
    if (w.splat_scene) {
        const std::string stats =
            splat_stats_text(w.display_budget, w.splat_scene->centres.size(), w.splat_scene->total_in_file);
        splat_wrap(ImGui::CalcTextSize(stats.c_str()).x);
        ImGui::TextDisabled("%s", stats.c_str());
    }
    if (w.mesh) {
        const std::string stats = mesh_stats_text(w.mesh->indices.size(), w.mesh->textures.size());
        splat_wrap(ImGui::CalcTextSize(stats.c_str()).x);
        ImGui::TextDisabled("%s", stats.c_str());
    }
}

// Edits w.placement directly through g. The horizontal position appears either as metres from the
// track's start or as raw degrees, depending on whether a track origin exists; height, angles,
// scale and axes follow in both cases.
void splat_georef_ui(SplatWindow& w) {
    GeoRef& g = w.placement;
    const ui::Rgba tint = ui::palette().slot(20);
    ImGui::TextUnformatted(tr("Géoréf", "Georef"));
    // Draws a label and its number field as one group and returns whether the value was changed.
    // The spec gives the drag step, the optional lower and upper bounds, and the unit shown after
    // the number.
    const auto drag = [](const char* label, const char* id, double& v, ui::DragSpec spec) {
        splat_wrap(ui::pt(110));
        ImGui::TextUnformatted(label);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ui::pt(80));
        return ui::drag_value(id, v, spec);
    };
    if (w.track_origin) {
        const auto [lat0, lon0] = *w.track_origin;
        // The offset is derived afresh from lat and lon each frame, so latitude and longitude stay
        // the stored truth and the metres are a view of them.
        auto en = local_plane_offset(lat0, lon0, g.lat, g.lon);
        bool moved = drag("E", "##splat_e", en[0], {0.5, std::nullopt, std::nullopt, " m"});
        // The field stands on the left of the "or" on purpose: written the other way round, a
        // change of E would short-circuit the call and N would not be drawn that frame.
        moved = drag("N", "##splat_n", en[1], {0.5, std::nullopt, std::nullopt, " m"}) || moved;
        // Converted back to degrees only after an edit. Doing it every frame would let rounding in
        // the two conversions creep into the stored position.
        if (moved) {
            const auto ll = local_plane_inverse(lat0, lon0, en[0], en[1]);
            g.lat = ll[0];
            g.lon = ll[1];
        }
        splat_wrap(ui::pt(120));
        // Writes latitude and longitude here, so E and N read zero on the next frame, then
        // recentres on the model at its new place.
        if (ImGui::Button(tr("Poser sur la trace", "Snap to track"))) {
            g.lat = lat0;
            g.lon = lon0;
            w.recentre_on_model();
        }
        splat_tooltip("Place l'origine du modèle sur le départ de la trace", "Put the model origin at the track start");
    } else {
        // With no track there is no origin to measure metres from, so degrees are edited directly.
        // A step of 0.00001 degree is about 1.1 m of latitude.
        drag("lat", "##splat_lat", g.lat, {0.00001, std::nullopt, std::nullopt, {}});
        drag("lon", "##splat_lon", g.lon, {0.00001, std::nullopt, std::nullopt, {}});
    }
    splat_wrap(ui::pt(120));
    // Taken once so the label, the action and the tooltip agree within the frame, even if the
    // click changes metadata_path.
    const bool known = w.metadata_path.has_value();
    if (ui::icon_button("file-code", known ? "metadata.xml" : "metadata.xml\u2026", tint).clicked) {
        if (known) {
            w.apply_metadata_file(*w.metadata_path, false);
        } else {
            // Stays empty when no model is shown, which also keeps splat_model_folder from reading
            // a scene and a mesh that are both absent.
            std::optional<std::filesystem::path> folder;
            if (w.model_shown()) folder = splat_model_folder(w);
            w.dialog_request = SplatDialogRequest{SplatDialog::MetadataXml, folder};
        }
    }
    if (known)
        splat_tooltip("Replacer le modèle d'après le metadata.xml de l'export (repère ENU local : nord vrai, échelle "
                      "métrique, Z haut). L'altitude se cale sur le premier fix GPS — corrigez « U » si les datums "
                      "verticaux diffèrent.",
                      "Reposition the model from the export's metadata.xml (local ENU frame: true north, metric "
                      "scale, Z up). Altitude is tied to the first GPS fix — correct \u201cU\u201d if the vertical "
                      "datums differ.");
    else
        splat_tooltip("Aucun metadata.xml trouvé près du modèle — cliquez pour le désigner (export MipMap ou "
                      "ContextCapture).",
                      "No metadata.xml found next to the model — click to pick one (MipMap or ContextCapture "
                      "export).");
    drag("U", "##splat_u", g.alt, {0.2, std::nullopt, std::nullopt, " m"});
    drag(tr("lacet", "yaw"), "##splat_yaw", g.yaw_deg, {0.5, std::nullopt, std::nullopt, "°"});
    drag(tr("tang.", "pitch"), "##splat_pitch", g.pitch_deg, {0.2, std::nullopt, std::nullopt, "°"});
    drag(tr("roulis", "roll"), "##splat_roll", g.roll_deg, {0.2, std::nullopt, std::nullopt, "°"});
    // The bounds leave out zero and negative values: a zero scale would flatten the model to a
    // point, and a negative one would mirror it.
    drag(tr("échelle", "scale"), "##splat_scale", g.scale, {0.01, 0.001, 1000.0, {}});

    splat_wrap(ui::pt(70));
    // The combo shows the convention in effect, as worked out from the whole placement, rather
    // than the raw axes field.
    const AxisConvention axes = effective_axes(g);
    const char* closed = axes == AxisConvention::ZUp ? "Z\u2191" : axes == AxisConvention::YUp ? "Y\u2191"
                                                                                                 : tr("Y bas", "Y down");
    ImGui::SetNextItemWidth(ui::pt(70));
    if (ui::begin_combo("##splat_axes", closed)) {
        const struct {
            AxisConvention value;
            const char* fr;
            const char* en;
        } choices[] = {{AxisConvention::YDown, "Y bas (3DGS)", "Y down (3DGS)"},
                       {AxisConvention::ZUp, "Z haut", "Z up"},
                       {AxisConvention::YUp, "Y haut (OBJ)", "Y up (OBJ)"}};
        for (const auto& c : choices)
            if (ImGui::Selectable(tr(c.fr, c.en), c.value == axes)) {
                // The convention is held in two fields, and both are written together so that z_up
                // cannot contradict axes after a choice here.
                g.axes = std::uint8_t(c.value);
                g.z_up = c.value == AxisConvention::ZUp;
            }
        ui::end_combo();
    }
    splat_tooltip("Convention d'axes du modèle source", "Source model axis convention");

    splat_wrap(ui::pt(40));
    const bool ruler_on = w.ruler_active;
    if (ruler_on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool ruler_click = ui::icon_button("ruler", "", tint).clicked;
    if (ruler_on) ImGui::PopStyleColor();
    // Points are dropped when the ruler is switched on as well as off, so a half-made measurement
    // is not continued later.
    if (ruler_click) {
        w.ruler_points.clear();
        w.ruler_active = !w.ruler_active;
    }
    splat_tooltip("Étalonner l'échelle : cliquez 2 points du décor dont vous connaissez la distance réelle (largeur "
                  "de route, longueur d'un bâtiment…)",
                  "Calibrate the scale: click 2 points of the scene with a known real distance (road width, "
                  "building length…)");
}

// Its state is the number of points picked: with none or one it shows a prompt and returns, and
// with two it shows the measured length and asks for the real one.
void scale_ruler_ui(SplatWindow& w) {
    const ui::Rgba hint = ui::palette().slot(42);
    if (w.ruler_points.size() < 2) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(hint));
        ImGui::TextUnformatted(w.ruler_points.empty()
                                   ? tr("Cliquez le PREMIER point (Échap : annuler)", "Click the FIRST point (Esc: cancel)")
                                   : tr("Cliquez le SECOND point", "Click the SECOND point"));
        ImGui::PopStyleColor();
        return;
    }
    // These refer into ruler_points, so they must be used before the list is cleared. The distance
    // is taken in all three axes: from (0, 0, 0) to (3, 4, 0) it reads 5.00 m.
    const Vec3d& a = w.ruler_points[0];
    const Vec3d& b = w.ruler_points[1];
    const double d = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
    ImGui::TextUnformatted(localize_number_text(fmt::format("{} {:.2f} m — {}", tr("mesuré :", "measured:"), d,
                                                            tr("distance réelle :", "real distance:")))
                               .c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(80));
    ui::drag_value("##splat_ruler_length", w.ruler_length, {0.1, 0.1, 10000.0, " m"});
    ImGui::SameLine();
    if (ImGui::Button(tr("Appliquer", "Apply"))) {
        // The ruler closes when the scale was applied. On refusal the points and the typed length
        // stay, so the user can correct the length or cancel.
        if (apply_scale_ruler(w.placement, a, b, w.ruler_length, w.track_origin)) {
            w.ruler_active = false;
            w.ruler_points.clear();
            w.placement_dirty = true;  // the frame's placement check counts the change
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Annuler", "Cancel"))) {
        w.ruler_active = false;
        w.ruler_points.clear();
    }
}

} // namespace vorn
