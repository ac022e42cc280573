// The close-session dialog: what goes with the recording, the option to reset
// the layout too, and the two answers.
#include "app/session_dialogs.h"

#include <imgui.h>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/palette.h"

namespace vorn {

// Closes nothing itself: it only records the answer. While both `confirmed` and `cancelled` stay
// false the user has not decided yet.
void close_session_body(const CloseSessionInput& input, bool& reset_layout, CloseSessionResult& result) {
    // The format string is chosen by language at run time, hence fmt::runtime, so both
    // translations must keep the same placeholder. The finished text goes through "%s" so a
    // percent sign in a file name is not read as a format.
    ImGui::TextWrapped("%s", fmt::format(fmt::runtime(tr("« {} » va être fermé, avec sa découpe de tours et ses canaux calculés.",
                                                          "“{}” will be closed, along with its lap splitting and its computed channels.")),
                                         input.file_name)
                                 .c_str());
    // Left out at zero, so the dialog lists only what will really go.
    if (input.compared_files > 0)
        ImGui::TextWrapped("%s", fmt::format(fmt::runtime(tr("{} fichier(s) de comparaison seront retirés.",
                                                              "{} comparison file(s) will be removed.")),
                                             input.compared_files)
                                     .c_str());
    if (input.has_video) ImGui::TextWrapped("%s", tr("La vidéo sera fermée.", "The video will be closed."));

    ImGui::Dummy(ImVec2(0, 6));
    // Ticking writes to `reset_layout` at once, before either answer, so the value matters only
    // together with `confirmed`.
    ImGui::Checkbox(tr("Réinitialiser aussi la disposition (fenêtres et onglets)", "Also reset the layout (windows and tabs)"),
                    &reset_layout);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Décoché, les fenêtres restent en place et se remplissent au prochain fichier ouvert",
                                   "Unchecked, the windows stay put and fill up with the next file opened"));

    ImGui::Dummy(ImVec2(0, 4));
    // The weak colour must be popped right after the note, or the buttons below would inherit it.
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().text_weak));
    ImGui::TextWrapped("%s", tr("Préférences conservées : thème, langue, alias, glossaire, canaux virtuels, réglages de "
                                "fusion et de véhicule, circuits.",
                                "Kept: theme, language, aliases, glossary, virtual channels, fusion and vehicle settings, "
                                "circuits."));
    ImGui::PopStyleColor();

    ImGui::Dummy(ImVec2(0, 10));
    if (ui::icon_button("x", tr("Fermer", "Close")).clicked) result.confirmed = true;
    ImGui::SameLine();
    if (ImGui::Button(tr("Annuler", "Cancel"))) result.cancelled = true;
}

} // namespace vorn
