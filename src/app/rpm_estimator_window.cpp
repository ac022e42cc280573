// The engine-speed analyser window.
#include "app/rpm_estimator_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app.h"
#include "app/session_dialogs.h"
#include "base/i18n.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"
#include "plot/plot.h"
#include "plot_window/sound_spectrum.h"
#include "plot_window/view_pieces.h"

namespace vorn {

namespace {

constexpr float kDragWidth = 80.0f;

// Tests the item submitted last, so each call must directly follow its widget. The "%s" keeps a
// percent sign in the text from being read as a format.
void tooltip(const char* fr, const char* en) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(fr, en));
}

bool drag_setting(const char* id, double& value, const ui::DragSpec& spec) {
    ImGui::SetNextItemWidth(ui::pt(kDragWidth));
    return ui::drag_value(id, value, spec);
}

// Draws the spectrum at `t`, or the outside-track note when there is none for that instant. The
// comb label appears only when a fundamental was found; the plot is drawn either way.
void spectrum_view(const video::PcmAudio& clip, const AnalyseurConfig& cfg, double t) {
    const std::optional<SpectrumAtInstant> s = spectrum_at_instant(clip, cfg, t);
    if (!s) {
        sound_outside_track();
        return;
    }
    if (s->fundamental) ImGui::TextUnformatted(comb_label(*s->fundamental, cfg.cylindres, s->df).c_str());
    ui::PlotConfig pc;
    pc.x_label = "Hz";
    pc.y_label = "dB";
    if (ui::begin_plot("analyseur_spectre", ImVec2(0, 0), pc)) {
        // The range is stored as a positive number and passed negated, so 60 dB goes in as -60.
        sound_spectrum_plot_contents(s->points, cfg.pics_min, cfg.pics_max, -double(cfg.plage_db), s->spectrum,
                                     s->df, s->fundamental);
        ui::end_plot();
    }
}

// Brings the cache to the cursor's column, derives the track and the image from it, then paints
// image, marks and axis labels by hand. The cache update must come first, since both the track and
// the image read the cache at column `e`.
void rainfall_view(RainfallCache& cache, const video::PcmAudio& clip, const AnalyseurConfig& cfg, double t,
                   std::optional<ui::Texture>& texture) {
    // The size comes from the settings in use, not straight from cfg.nfft, and the same value
    // feeds the bin width, the cache and the bins so that they agree. At 22050 Hz, 2048 points
    // give bins of about 10.8 Hz.
    const std::size_t nfft = rpm_settings_in_use(cfg).nfft;
    const double df = double(clip.rate) / double(nfft);
    const double d = rainfall_column_s(cfg.duree_s);
    // A cursor with no place in the video has no column: nothing to compute.
    const std::optional<std::int64_t> e = rainfall_current_column(t, d);
    if (!e) {
        sound_outside_track();
        return;
    }
    update_rainfall_cache(cache, clip, nfft, d, *e);
    const std::vector<double> track = rainfall_track(cache, *e, cfg.pics_min, cfg.pics_max, cfg.saut_max_pct, df);
    // nfft / 2 is the bin at half the sample rate, the highest frequency the clip can hold.
    const RainfallBins bins = rainfall_bins(cfg.pics_min, cfg.pics_max, df, nfft / 2);
    const ui::RgbaImage img = sound_rainfall_image(cache, *e, bins, cfg.plage_db);
    // A new texture is made only when there is none yet or update() refuses the image; otherwise
    // the existing one is reused.
    if (!texture || !texture->update(img)) texture.emplace(img);

    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w = std::max(avail.x, 1.0f), h = std::max(avail.y, 1.0f);
    // The left 38 and bottom 16 units are kept for the time and frequency labels. In a tiny window
    // this can leave iw or ih at zero or below, and the painting is then skipped.
    const ImVec2 lo(at.x + ui::pt(38), at.y), hi(at.x + w, at.y + h - ui::pt(16));
    const float iw = hi.x - lo.x, ih = hi.y - lo.y;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (iw > 0 && ih > 0) {
        // Filled before the image, so the area still has its background when the texture is not
        // valid.
        dl->AddRectFilled(lo, hi, ui::to_imgui(kRainfallBackground));
        if (texture->valid()) dl->AddImage(texture->id(), lo, hi);
        const float rows = float(kRainfallColumns);
        // Half a row's height within limits: a row 4 px tall gives a radius of 2 px, one 10 px
        // tall is capped at 3.
        const float radius = std::clamp(ih / rows / 2.0f, 1.5f, 3.0f);
        const ImU32 mark = ui::to_imgui(ui::palette().slot(47));
        for (std::size_t r = 0; r < track.size(); ++r) {
            const double f = track[r];
            // Steps with no finite frequency, or one outside the image's band, get no mark. They
            // still take up their row, since `r` is the vertical position.
            if (!std::isfinite(f) || f < bins.x0 || f > bins.x1) continue;
            // Linear across the band: between 100 and 500 Hz, a frequency of 200 Hz lands a
            // quarter of the way along.
            const float x = lo.x + iw * float((f - bins.x0) / (bins.x1 - bins.x0));
            // The added half puts the mark in the middle of its row; row 0 is at the top.
            dl->AddCircleFilled(ImVec2(x, lo.y + (float(r) + 0.5f) * ih / rows), radius, mark);
        }
        const ui::FontId font = ui::mono_font(10);
        const ui::Rgba text = ui::palette().text;
        for (int i = 0; i <= 4; ++i) {
            // The outer two of the five labels are aligned inwards so that they do not stick out
            // past the image. A band of 100 to 500 Hz is labelled at 100, 200, 300, 400 and 500.
            const ui::Align ax = i == 0 ? ui::Align::Start : i == 4 ? ui::Align::End : ui::Align::Center;
            ui::paint_localised_text(dl, {ax, ui::Align::Start},
                                     rainfall_frequency_label(bins.x0 + i * (bins.x1 - bins.x0) / 4), font, text,
                                     ImVec2(lo.x + float(i) * iw / 4, hi.y + ui::pt(2)));
        }
        for (int i = 0; i <= 2; ++i)
            ui::paint_localised_text(dl, {ui::Align::End, ui::Align::Center}, rainfall_time_label(i, cfg.duree_s),
                                     font, text, ImVec2(lo.x - ui::pt(4), lo.y + float(i) * ih / 2));
    }
    // Drawing through the draw list does not advance the layout, so this claims the area in the
    // window.
    ImGui::Dummy(ImVec2(w, h));
}

} // namespace

// Edits cfg in place and detects a change by comparing it with the copy taken on entry. Picking
// the value already set therefore returns false, while an adjustment made by keep_band_apart
// counts as a change.
bool rpm_estimator_settings_ui(AnalyseurConfig& cfg) {
    const AnalyseurConfig before = cfg;
    const char* spectre = tr("Spectre", "Spectrum");
    // The selectable gets its label's size because a zero width would stretch it over the rest of
    // the row, leaving no room for the items that follow.
    if (ImGui::Selectable(spectre, cfg.mode == AnalyseurMode::Instantane, 0, ImGui::CalcTextSize(spectre)))
        cfg.mode = AnalyseurMode::Instantane;
    ImGui::SameLine();
    if (ImGui::Selectable("Rainfall", cfg.mode == AnalyseurMode::Rainfall, 0, ImGui::CalcTextSize("Rainfall")))
        cfg.mode = AnalyseurMode::Rainfall;
    ImGui::SameLine();
    ui::vertical_separator();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(100));
    if (ui::begin_combo("##analyseur_nfft", fft_size_label(cfg.nfft).c_str())) {
        for (std::uint64_t n : kAnalyserFftSizes)
            if (ImGui::Selectable(fft_size_label(n).c_str(), cfg.nfft == n)) cfg.nfft = n;
        ui::end_combo();
    }
    tooltip("Taille de la FFT : plus grande, elle sépare mieux les fréquences mais moyenne sur plus de temps "
            "(2048 ≈ 93 ms, 11 Hz).",
            "FFT size: larger separates frequencies better but averages over more time (2048 ≈ 93 ms, 11 Hz).");
    ImGui::SameLine();
    // The drag edits a double copy, which is written back as a float only when the drag reports a
    // change.
    double range = cfg.plage_db;
    if (drag_setting("analyseur_plage_db", range, {1.0, 30.0, 120.0, " dB"})) cfg.plage_db = float(range);
    tooltip("Dynamique affichée", "Displayed dynamic range");
    // The mode is read after the selectables above, so the depth list appears or goes in the very
    // frame the mode changes.
    if (cfg.mode == AnalyseurMode::Rainfall) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ui::pt(70));
        if (ui::begin_combo("##analyseur_duree", rainfall_depth_label(cfg.duree_s).c_str())) {
            for (double s : kRainfallDepths)
                if (ImGui::Selectable(rainfall_depth_label(s).c_str(), cfg.duree_s == s)) cfg.duree_s = s;
            ui::end_combo();
        }
        tooltip("Profondeur du rainfall", "Rainfall depth");
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Plage étudiée", "Studied range"));
    ImGui::SameLine();
    drag_setting("analyseur_pics_min", cfg.pics_min, {1.0, 5.0, 5000.0, " Hz"});
    tooltip("Bas de la bande de recherche des pics : au-dessus du grondement du vent et de la caisse.",
            "Low end of the peak search band: above the rumble of wind and body.");
    ImGui::SameLine();
    drag_setting("analyseur_pics_max", cfg.pics_max, {1.0, 10.0, 11000.0, " Hz"});
    tooltip("Haut de la bande de recherche des pics : là où s'arrête le son du moteur.",
            "High end of the peak search band: where the engine sound ends.");
    // Called after both drags because each edits its own end of the band without knowing the
    // other. It runs on every frame, so a pair that was already set when the window opened goes
    // through it too.
    keep_band_apart(cfg.pics_min, cfg.pics_max);
    ImGui::SameLine();
    ui::vertical_separator();
    ImGui::SameLine();
    ImGui::TextUnformatted(tr("Saut max.", "Max. jump"));
    ImGui::SameLine();
    drag_setting("analyseur_saut_max", cfg.saut_max_pct, {0.5, 1.0, 50.0, " %"});
    tooltip("Écart maximal de la fréquence suivie d'un pas de 50 ms au suivant. Au-delà, c'est une autre "
            "harmonique : le suivi ne peut pas y sauter.",
            "Largest change of the tracked frequency from one 50 ms step to the next. Beyond it, it is another "
            "harmonic: tracking cannot jump to it.");
    return !(cfg == before);
}

// The settings come first, so the view below already uses a value changed in this frame. They stay
// available whatever the state of the sound.
void rpm_estimator_window_ui(SoundAnalyser& sound, AnalyseurConfig& cfg, bool has_video, double t,
                             std::optional<ui::Texture>& rainfall_texture) {
    rpm_estimator_settings_ui(cfg);
    ImGui::Separator();
    namespace se = sound_extraction;
    // Tested before the extraction state, so without a video neither progress, an error nor a clip
    // left in `sound` is shown.
    if (!has_video) {
        sound_analyser_message(SoundNotice::NoVideo);
    } else if (const auto* e = std::get_if<se::Extracting>(&sound.extraction)) {
        sound_decoding_progress(double(e->progress));
    } else if (const auto* f = std::get_if<se::Failed>(&sound.extraction)) {
        sound_analyser_message(SoundNotice::Failed, f->error.text());
    } else if (const auto* r = std::get_if<se::Ready>(&sound.extraction)) {
        if (cfg.mode == AnalyseurMode::Rainfall) rainfall_view(sound.rainfall, *r->clip, cfg, t, rainfall_texture);
        else spectrum_view(*r->clip, cfg, t);
    } else {
        // Reached by an extraction state that is neither running, failed nor ready.
        sound_analyser_message(SoundNotice::NothingLoaded);
    }
}

// The NaN returned without a video is a value, not an error: the caller can pass it on, since
// rpm_estimator_window_ui checks has_video before it uses the time.
double analyser_instant(const App& app) {
    const std::optional<VideoWindow>& video = app.video();
    if (!video) return std::numeric_limits<double>::quiet_NaN();
    // No recording and a recording without a start time both end up as an empty value here.
    const std::optional<double> recording_utc =
        app.recording() ? app.recording()->start_utc : std::optional<double>{};
    // The cursor is held in displayed time and must be converted to the recording's own time
    // before the video's offset applies.
    return session_time_in_video(app.displayed_to_source(app.cursor_time()), video->offset_s, video->epoch_utc,
                                 recording_utc);
}

// Connects the window to the application. The sound state, the settings and the texture slot go in
// by reference, so edits and the cached image persist in the application between frames.
void rpm_estimator_body(App& app) {
    rpm_estimator_window_ui(app.sound_state(), app.sound_analyser(), app.has_video(), analyser_instant(app),
                            app.rpm_rainfall_texture());
}

} // namespace vorn
