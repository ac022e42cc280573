/*
 * Draws the two dialogs that settle how a video joins the session. Each call draws one frame,
 * writes edits into the caller's record (the clock offset, the VBOX option or the chosen video)
 * and returns what was pressed in that frame. Nothing is loaded, merged or shifted here. Neither
 * dialog remembers that it was answered, so the caller must stop calling it once it has its
 * answer.
 */
#include "app/video_dialogs.h"

#include <imgui.h>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/text_format.h"
#include "framework/chips.h"
#include "framework/dialog_size.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/palette.h"

namespace vorn {

// Builds the rows as plain data, apart from the drawing. Labels are resolved through `tr` here, so
// the rows hold the language current at the time of the call. `gap_s` is in seconds.
std::vector<GridRow> disjoint_grid_rows(const std::string& open_name, std::optional<UtcSpan> open_span,
                                        const std::string& video_name, std::optional<UtcSpan> video_span,
                                        double gap_s) {
    return {
        {tr("Fichier ouvert", "Open file"), fmt::format("{}   {}", open_name, format_utc_clock(open_span))},
        {tr("Vidéo", "Video"), fmt::format("{}   {}", video_name, format_utc_clock(video_span))},
        {tr("Écart", "Gap"), format_duration_short(gap_s)},
    };
}

// Returns without EndTable when BeginTable reports false, as ImGui requires. Both columns take the
// width of their content.
void draw_grid_rows(const char* id, const std::vector<GridRow>& rows) {
    if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit)) return;
    for (const GridRow& r : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // The label goes through "%s" because TextDisabled takes a format string; the value, which
        // may hold a file name with a percent sign, uses the unformatted call.
        ImGui::TextDisabled("%s", r.label.c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(r.value.c_str());
    }
    ImGui::EndTable();
}

namespace {

// Works from the stored response instead of ImGui's last item, so it can be called after other
// calls such as EndDisabled.
void tooltip(const ui::Response& r, const char* text) {
    if (r.hovered) ImGui::SetTooltip("%s", text);
}

} // namespace

// Returns None as long as nothing is decided, and at most one answer per frame. The buttons are
// tested in the order correct, load, keep, and a later one cannot replace an answer already given.
NoOverlapAnswer no_overlap_dialog(PendingVideoImport& p) {
    NoOverlapAnswer answer = NoOverlapAnswer::None;
    // Starts true on each call, so it turns false only in the frame where the window is closed.
    bool open = true;
    const std::string title =
        fmt::format("{}###video_sans_recouvrement", tr("Enregistrements sans recouvrement", "Recordings do not overlap"));
    // The title's "###" part is the window's fixed identity in both languages.
    ui::next_dialog_size(title.c_str(), ImVec2(560, 420));
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextWrapped("%s", tr("Cette vidéo et le fichier ouvert n'ont aucun instant en commun : leurs horloges GPS "
                                    "le disent. Les réunir sur une même timeline n'aurait pas de sens.",
                                    "This video and the open file share no instant: their GPS clocks say so. Putting "
                                    "them on one timeline would make no sense."));
        ImGui::Dummy(ImVec2(0, 8));
        draw_grid_rows("disjoint_grid",
                       disjoint_grid_rows(p.recording_name, p.recording_span, p.video_name, p.video_span, p.gap));
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::Separator();
        ImGui::TextWrapped("%s", tr("Si les deux enregistrements sont bien le même moment, c'est une horloge qui est "
                                    "réglée sur l'heure locale au lieu de l'heure UTC. Corrigez le décalage, et la "
                                    "fusion redevient possible.",
                                    "If both recordings are in fact the same moment, one clock is set to local time "
                                    "instead of UTC. Correct the offset, and merging becomes possible again."));
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(tr("Décalage à appliquer à la vidéo", "Offset to apply to the video"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ui::pt(90));
        // The shift is in hours and is written straight into the pending import, so it keeps its
        // value from one frame to the next and whichever button is pressed.
        ui::drag_value("##offset_hours", p.shift, ui::DragSpec{.speed = 0.25, .min = -14.0, .max = 14.0, .suffix = " h"});
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("En heures, par quarts d'heure : la plupart des fuseaux sont des heures pleines, "
                                       "quelques-uns des demies ou des quarts",
                                       "In hours, by quarter-hours: most zones are whole hours, a few are halves or "
                                       "quarters"));
        ImGui::SameLine();
        // With a zero shift the clocks would stay as far apart as they are, so merging is not
        // offered until the offset has been changed.
        ImGui::BeginDisabled(p.shift == 0);
        const ui::Response fix = ui::icon_button("clock", tr("Corriger et fusionner", "Correct and merge"));
        ImGui::EndDisabled();
        tooltip(fix, tr("Décale l'horloge de la vidéo, puis l'ajoute à la fusion",
                        "Shifts the video's clock, then adds it to the merge"));
        // The zero test is repeated here, so this answer guarantees the caller a non-zero shift.
        if (fix.clicked && p.shift != 0) answer = NoOverlapAnswer::CorrectAndMerge;
        // Offered for VBOX imports alone. The tick is stored in the record at once and does not by
        // itself answer the dialog.
        if (p.is_vbox) {
            ImGui::Checkbox(tr("Retenir ce décalage pour les prochains journaux VBOX",
                               "Remember this offset for the next VBOX logs"),
                            &p.remember_offset);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", tr("L'horloge d'un enregistreur ne change pas d'une séance à l'autre",
                                           "A logger's clock setting does not change from one session to the next"));
        }
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::Separator();
        ImGui::TextDisabled("%s", tr("Ou, s'il s'agit vraiment de deux moments différents :",
                                     "Or, if these really are two different moments:"));
        ImGui::Dummy(ImVec2(0, 4));
        const ui::Response load = ui::icon_button("film", tr("Charger la vidéo et ses données", "Load the video and its data"));
        tooltip(load, tr("Le fichier ouvert est refermé ; la vidéo et sa télémétrie deviennent la séance courante",
                         "The open file is closed; the video and its telemetry become the current session"));
        ImGui::SameLine();
        const ui::Response keep = ui::icon_button("chart-column", tr("Garder les données ouvertes", "Keep the open data"));
        tooltip(keep, tr("Rien ne change : la vidéo est abandonnée", "Nothing changes: the video is discarded"));
        if (answer == NoOverlapAnswer::None && load.clicked) answer = NoOverlapAnswer::LoadVideo;
        if (answer == NoOverlapAnswer::None && keep.clicked) answer = NoOverlapAnswer::KeepData;
    }
    ui::end_dialog(open);
    // The close box counts as keeping the open data, the choice that changes nothing, but only
    // when no button answered in the same frame.
    if (answer == NoOverlapAnswer::None && !open) answer = NoOverlapAnswer::KeepData;
    return answer;
}

// The selection lives in `choice.chosen` and follows each click, so on confirmation the caller
// reads it from there. `closed` is written on every call, and a close is reported apart from the
// return value: the selection then still holds the last click, though it was not confirmed.
bool linked_video_dialog(LinkedVideoChoice& choice, bool& closed) {
    bool open = true, confirmed = false;
    const std::string title = fmt::format("{}###choix_video_liee", tr("Vidéo liée", "Linked video"));
    // No size of its own: AlwaysAutoResize fits the window to the candidates listed.
    ui::next_dialog_size(title.c_str(), ImVec2(0, 0));
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        // The pattern is picked by language at run time, so fmt::runtime is needed to bypass fmt's
        // compile-time check. The formatted temporary lives until the end of the statement, which
        // keeps its `c_str()` valid during the call.
        ImGui::TextUnformatted(fmt::format(fmt::runtime(tr("« {} » : vidéo(s) liée(s) par l'analyse du répertoire.",
                                                           "\u201c{}\u201d: video(s) linked by the folder analysis.")),
                                           choice.recording_name)
                                   .c_str());
        ImGui::Dummy(ImVec2(0, 4));
        for (std::size_t i = 0; i < choice.candidates.size(); ++i) {
            const LinkedVideoCandidate& c = choice.candidates[i];
            // The "##cand" suffix is not displayed. It gives each button its own id, so two videos
            // with the same name and span can still be picked separately.
            const std::string label = fmt::format("{}   {}##cand{}", c.name, c.span_text, i);
            // An empty `chosen` equals no index, so no candidate is lit while "no video" is
            // selected.
            if (ImGui::RadioButton(label.c_str(), choice.chosen == i)) choice.chosen = i;
        }
        if (ImGui::RadioButton(tr("Aucune vidéo", "No video"), !choice.chosen)) choice.chosen.reset();
        ImGui::Dummy(ImVec2(0, 6));
        confirmed = ImGui::Button(tr("Valider", "Confirm"));
    }
    ui::end_dialog(open);
    closed = !open;
    return confirmed;
}

} // namespace vorn
