/*
 * Draws the submenu bodies afresh on each call and keeps no state of its own. Instrument rows are
 * handed as a constant table to kind_rows_ui; theme, language and video rows go through
 * choice_row, which reports a row to the application, draws it and returns whether it was chosen.
 * The caller then applies the choice: theme and language go into the preferences and are saved on
 * the spot, while the video choices go to the video module's setters.
 */
#include "app/icon_submenus.h"

#include <imgui.h>

#include "app/app.h"
#include "app/kind_rows.h"
#include "base/i18n.h"
#include "core/video/ffmpeg_locate.h"
#include "framework/labels.h"
#include "framework/theme.h"

namespace vorn {

namespace {

// Both languages sit in the table because it is constant while the language can change at run
// time; kind_rows_ui picks one through tr at each draw.
constexpr KindEntry kInstrumentEntries[] = {
    {"chart-bar", "Bargraph\u2026", "Bargraph\u2026", WindowKind::Bars, "Bargraph", "Bargraph",
     "Une barre par canal, valeur au curseur", "One bar per channel, value at cursor"},
    {"circle-gauge", "Jauges\u2026", "Gauges\u2026", WindowKind::Gauge, "Jauges", "Gauges",
     "Cadrans \u00e0 aiguille, valeur au curseur", "Needle dials, value at cursor"},
    {"hash", "Affichage de valeurs\u2026", "Display value\u2026", WindowKind::Value, "Valeurs", "Values",
     "Gros chiffres au curseur (\u0394 datum, r\u00e9f\u00e9rence)", "Big digits at cursor (datum \u0394, reference)"},
};

// A highlighted-when-current row; choosing it closes the whole menu.
bool choice_row(App& app, const char* label, bool current, const char* tip = nullptr) {
    app.note_menu_item(label, true, current);
    const bool chosen = ImGui::Selectable(label, current);
    // IsItemHovered asks about the last item submitted, so this must directly follow the
    // Selectable. The "%s" keeps a percent sign in a tip from being read as a format.
    if (tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    return chosen;
}

struct AccelRow {
    FfmpegAccel value;
    const char* fr;
    const char* en;
    const char* tip_fr;
    const char* tip_en;
};

// On Linux the graphics card decodes through VA-API; the saved values stay
// "auto", "carte" and "processeur".
constexpr AccelRow kAccelRows[] = {
    {FfmpegAccel::Auto, "Automatique", "Automatic",
     "La voie qui a march\u00e9 pour ce format de vid\u00e9o, sinon VA-API, NVDEC, Quick Sync puis le processeur",
     "The path that worked for this video format, else VA-API, NVDEC, Quick Sync then the processor"},
    {FfmpegAccel::Carte, "Carte graphique (VA-API)", "Graphics card (VA-API)",
     "D\u00e9codage par la carte graphique, quelle qu'en soit la marque (Adreno, Radeon, Intel, NVIDIA) ; le reste "
     "en repli",
     "Decoding by the graphics card, whatever its brand (Adreno, Radeon, Intel, NVIDIA); the rest as fallback"},
    {FfmpegAccel::Processeur, "Processeur", "Processor", "D\u00e9codage par le processeur seul",
     "Decoding by the processor only"},
};

} // namespace

void instruments_menu_ui(bool enabled, App& app) { kind_rows_ui(app, kInstrumentEntries, enabled); }

void theme_menu_ui(App& app) {
    constexpr Theme kThemes[] = {Theme::System, Theme::Paper, Theme::Night, Theme::Oscilloscope, Theme::Lab,
                                 Theme::Draft};
    for (Theme theme : kThemes) {
        // The preference is read again for each row, so after a choice the rows below already
        // compare with the new theme: going from Night to Paper, neither row is highlighted for
        // that one frame.
        if (choice_row(app, ui::theme_label(theme), app.prefs().appearance.theme == theme)) {
            app.prefs().appearance.theme = theme;  // applied at the start of the next frame
            app.save_preferences();
        }
    }
}

void language_menu_ui(App& app) {
    // Taken before the loop, so both rows compare with the same language even when the first one
    // is chosen.
    const Lang current = app.prefs().lang;
    for (Lang lang : {Lang::Fr, Lang::En}) {
        // Each language is named in itself rather than through tr, so a reader lost in the other
        // one can still find theirs.
        if (choice_row(app, lang == Lang::Fr ? "Fran\u00e7ais" : "English", current == lang)) {
            app.prefs().lang = lang;
            set_language(lang == Lang::En ? 1 : 0);
            app.save_preferences();
        }
    }
}

void video_engine_menu_ui(std::span<const VideoEngine> engines, App& app) {
    // With fewer than two engines there is nothing to choose, so the rows and their separator are
    // both skipped.
    if (engines.size() >= 2) {
        const VideoEngine current = video::current_video_engine();
        for (VideoEngine engine : engines) {
            const bool gst = engine == VideoEngine::GStreamer;
            const char* tip = gst ? tr("D\u00e9codage par GStreamer (VA-API, puis logiciel)",
                                       "Decoding by GStreamer (VA-API, then software)")
                                  : tr("D\u00e9codage par ffmpeg (par d\u00e9faut)", "Decoding by ffmpeg (default)");
            if (choice_row(app, video::video_engine_text(engine), current == engine, tip))
                video::set_video_engine(engine);
        }
        ImGui::Separator();
    }
    ui::menu_section_label(tr("Acc\u00e9l\u00e9ration de ffmpeg", "ffmpeg acceleration"));
    const FfmpegAccel accel = video::accel_pref();  // a byte outside 0..2 reads as automatic
    for (const AccelRow& r : kAccelRows)
        if (choice_row(app, tr(r.fr, r.en), accel == r.value, tr(r.tip_fr, r.tip_en))) video::set_accel_pref(r.value);
}

} // namespace vorn
