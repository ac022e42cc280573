/*
 * Draws the comparison controls with Dear ImGui and gathers the clicks into one CompareRequests
 * value. The rule line and the deltas button come first, then a scrolling list in which
 * source_section draws a recording and selection_controls the extras of a ticked row. Boxes keep
 * no state of their own: every frame looks their key up among the entries, so a tick lasts only if
 * the caller applies the request. The indices in the requests are positions in the entry list as
 * drawn, so they must be used before that list is reordered or shortened.
 */
#include "app/compare_panel.h"

#include <imgui.h>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/icons.h"
#include "framework/inputs.h"
#include "framework/palette.h"
#include "framework/widgets.h"

namespace vorn {
namespace {

// Unscaled pixels; icon_toggle multiplies by the global font scale when it centres an icon.
constexpr float kIconSize = 14.0f;
constexpr float kOffsetWidth = 72.0f;

// The loaded recording has no file index: whatever an entry stores there is ignored.
CompareKey key_of(EntrySource source, std::size_t file, std::optional<std::size_t> lap) {
    // Forcing the index to 0 lets the defaulted == of CompareKey work: {Recording, 3, lap 2} and
    // {Recording, 0, lap 2} both become {Recording, 0, lap 2}. Build keys through here before
    // comparing them.
    return {source, source == EntrySource::File ? file : 0, lap};
}
CompareKey key_of(const CompareEntry& e) { return key_of(e.source, e.file, e.lap); }

// The first match wins. The result is a position, not a lasting handle: removing an earlier entry
// shifts it.
std::optional<std::size_t> find_entry(const CompareState& compare, const CompareKey& key) {
    for (std::size_t i = 0; i < compare.entries.size(); ++i)
        if (key_of(compare.entries[i]) == key) return i;
    return std::nullopt;
}

// Moves to the next line unless an item `width` pixels wide still fits on this one.
void same_line_or_wrap(float width) {
    // The cursor has to be moved to the candidate spot before its position can be measured;
    // NewLine then gives that spot up. Both values are relative to the window. With the cursor at
    // 250, a width of 72 and a right edge at 300, 322 is past the edge and the item wraps.
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() + width > ImGui::GetWindowContentRegionMax().x) ImGui::NewLine();
}

// Tests the item submitted last, so it must directly follow the widget it describes. The "%s"
// keeps a percent sign in the text from being read as a format.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A square button showing an icon, drawn pressed when `selected`.
bool icon_toggle(const char* id, const char* icon_name, bool selected) {
    const float side = ImGui::GetFrameHeight();
    // Read before the button is submitted, because submitting it moves the cursor; the background
    // and the icon are painted from this corner.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(side, side));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (selected || ImGui::IsItemHovered())
        dl->AddRectFilled(pos, ImVec2(pos.x + side, pos.y + side),
                          ImGui::GetColorU32(selected ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered), 3.0f);
    // Centres the icon: a 20 px side and a 14 px icon at scale 1 leave 3 px on each side. The
    // floor of 0 stops a scaled icon larger than the button from starting outside it.
    const float inset = std::max(0.0f, (side - kIconSize * ImGui::GetIO().FontGlobalScale) * 0.5f);
    ui::draw_icon(dl, ImVec2(pos.x + inset, pos.y + inset), ui::icon(icon_name, ui::palette().text, kIconSize));
    return clicked;
}

// The controls that follow the tick box of ticked entry `index`.
void selection_controls(std::size_t index, const CompareState& compare, const CompareSettings& settings,
                        CompareRequests& out) {
    const CompareEntry& e = compare.entries[index];
    // The widget names below are the same for every entry; the index keeps their ImGui IDs apart.
    ImGui::PushID(static_cast<int>(index));
    const float button = ImGui::GetFrameHeight();
    same_line_or_wrap(12);
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    const float row = ImGui::GetFrameHeight();
    // Draw list shapes take no room in the layout, so the dummy item reserves the cell that the
    // colour dot is painted in.
    ImGui::Dummy(ImVec2(12, row));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(cell.x + 6, cell.y + row * 0.5f), 5.0f, ui::to_imgui(e.colour));

    same_line_or_wrap(kOffsetWidth);
    // The entry is const here, so the widget edits a copy, and the new value leaves as a request
    // only in a frame where it changed.
    double offset = e.offset_s;
    if (ui::drag_value("##offset", offset, ui::DragSpec{.speed = 0.01, .min = {}, .max = {}, .suffix = " s", .decimals = 3}))
        out.offset_edits.emplace_back(index, offset);
    tooltip(tr("Décalage temporel de cette sélection (tous canaux)", "Time offset of this selection (all channels)"));

    same_line_or_wrap(button);
    // An empty target equals no index. Clicking the pressed button asks for no target, while
    // clicking another entry's button moves the target there, so at most one entry follows the
    // mouse.
    const bool moving = compare.drag_offset_target == index;
    if (icon_toggle("##drag", "move-horizontal", moving))
        out.drag_target = moving ? std::nullopt : std::optional<std::size_t>(index);
    tooltip(tr("Décaler à la souris : glisser horizontalement dans une fenêtre temps",
               "Offset with the mouse: drag horizontally in a time window"));

    // The width tested must be that of the item drawn next, and that differs: entry 0 shows a
    // plain word, the others a square button. The alignment reference is whichever entry stands
    // first, independent of the delta reference below.
    same_line_or_wrap(index == 0 ? ImGui::CalcTextSize(tr("réf", "ref")).x : button);
    if (index == 0) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(tr("réf", "ref"));
        tooltip(tr("Référence du recalage (1re sélection cochée)", "Alignment reference (first checked selection)"));
    } else {
        if (icon_toggle("##align", "crosshair", false)) out.alignments.push_back(index);
        tooltip(tr("Recalage automatique (moindres carrés) sur la référence, d'après les canaux affichés",
                   "Automatic least-squares alignment onto the reference, using the displayed channels"));
    }

    // An entry for a whole recording names no lap, so it cannot be designated as the delta
    // reference.
    if (e.lap) {
        const char* label = tr("\u0394r\u00e9f", "\u0394ref");
        same_line_or_wrap(ImGui::CalcTextSize(label).x);
        const CompareKey key = key_of(e);
        // The stored choice goes through key_of too, otherwise a leftover file index on the loaded
        // recording would make equal laps look different.
        const bool chosen = settings.chosen_reference && key_of(settings.chosen_reference->source,
                                                                settings.chosen_reference->file,
                                                                settings.chosen_reference->lap) == key;
        // The explicit size keeps the clickable area to the word itself; by default a Selectable
        // stretches over the rest of the row.
        if (ImGui::Selectable(label, chosen, 0, ImGui::CalcTextSize(label))) out.reference_choice = key;
        tooltip(chosen ? tr("Référence des écarts : son delta vaut zéro, les autres se mesurent par rapport à elle.",
                            "Delta reference: its own delta reads zero, the others are measured against it.")
                       : tr("Prendre ce tour comme référence des écarts.", "Take this lap as the delta reference."));
    }
    ImGui::PopID();
}

// The whole recording and each of its laps have separate keys, so they can be ticked side by side.
void source_section(const CompareSource& src, const std::vector<Lap>& laps, const FileMeta& meta,
                    const CompareState& compare, const CompareSettings& settings, CompareRequests& out) {
    const CompareKey whole = key_of(src.kind, src.file, std::nullopt);
    const std::optional<std::size_t> whole_entry = find_entry(compare, whole);
    // Checkbox flips this local copy, which is then discarded. What matters is the key sent, which
    // the caller toggles.
    bool ticked = whole_entry.has_value();
    if (ImGui::Checkbox(src.label.c_str(), &ticked)) out.toggles.push_back(whole);
    if (whole_entry) selection_controls(*whole_entry, compare, settings, out);

    const std::string summary = file_meta_summary(meta);
    if (!summary.empty()) {
        ImGui::TextDisabled("%s", summary.c_str());
        tooltip(file_meta_tooltip(meta).c_str());
    }
    // This return comes after the whole-recording box, so a recording without laps can still be
    // compared.
    if (laps.empty()) {
        ImGui::TextDisabled("%s", tr("(pas de tours \u2014 Séance \u2192 Laps)", "(no laps \u2014 Session \u2192 Laps)"));
        return;
    }
    for (std::size_t i = 0; i < laps.size(); ++i) {
        // The key holds the zero-based position in `laps`, not the lap's own number.
        const CompareKey key = key_of(src.kind, src.file, i);
        const std::optional<std::size_t> entry = find_entry(compare, key);
        bool on = entry.has_value();
        // ImGui hides what follows "##" but hashes it into the ID, so two laps with the same
        // visible text remain separate boxes.
        const std::string text = compare_lap_row_label(laps[i], laps.size()) + fmt::format("##lap{}", i);
        if (ImGui::Checkbox(text.c_str(), &on)) out.toggles.push_back(key);
        if (entry) selection_controls(*entry, compare, settings, out);
    }
}

} // namespace

void show_delta_reference_choice(ReferenceRule& rule) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Écarts vs", "Delta vs"));
    struct Choice {
        ReferenceRule value;
        const char *tip_fr, *tip_en;
    };
    const Choice choices[] = {
        {ReferenceRule::Fastest, "Écarts mesurés face au tour le plus rapide des sélections : où ai-je perdu ?",
         "Deltas measured against the fastest selected lap: where did I lose?"},
        {ReferenceRule::First, "Écarts mesurés face à la première sélection cochée : qu'ai-je changé depuis ?",
         "Deltas measured against the first ticked selection: what changed since?"},
        {ReferenceRule::Chosen,
         "Écarts mesurés face au tour que vous désignez : cliquez le « \u0394réf » de la sélection voulue, dans la "
         "liste ci-dessous.",
         "Deltas measured against the lap you designate: click the \u201c\u0394ref\u201d of the wanted selection, in "
         "the list below."},
    };
    for (const Choice& c : choices) {
        const char* label = reference_rule_label(c.value);
        const ImVec2 size = ImGui::CalcTextSize(label);
        // The text is measured first because the same width decides the wrap and bounds the
        // Selectable.
        same_line_or_wrap(size.x);
        ImGui::PushID(static_cast<int>(c.value));
        if (ImGui::Selectable(label, rule == c.value, 0, size)) rule = c.value;
        ImGui::PopID();
        tooltip(tr(c.tip_fr, c.tip_en));
    }
}

CompareRequests show_compare_panel(const ComparePanelInputs& in, ReferenceRule& rule) {
    CompareRequests out;
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::TextUnformatted(tr("Comparaison", "Comparison"));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", tr("Cochez des fichiers ou des tours : chacun est tracé dans sa couleur, aligné au départ.",
                                 "Tick files or laps: each is drawn in its own colour, aligned at start."));
    ImGui::PopTextWrapPos();
    show_delta_reference_choice(rule);

    {
        // The scope ends with this block, so only the button is greyed while "delta_t" is absent;
        // the explanation below stays readable.
        ui::EnableScope enabled(in.has_delta_t);
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float pad = ImGui::GetStyle().FramePadding.x;
        // The leading spaces leave room for the icon, which is painted over the button afterwards
        // from the corner saved in `pos`.
        const std::string label = fmt::format("     {}", tr("Voir les écarts", "Show the deltas"));
        if (ImGui::Button(label.c_str())) out.show_deltas = true;
        const float inset = (ImGui::GetFrameHeight() - kIconSize) * 0.5f;
        ui::draw_icon(ImGui::GetWindowDrawList(), ImVec2(pos.x + pad, pos.y + inset),
                      ui::icon("chart-line", ui::palette().text, kIconSize));
        // A plain hover test fails on a disabled item; the flag lets the tooltip explain the
        // button while it is greyed.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", tr("Ouvre une fenêtre sur « delta_t » et « delta_gps » : une courbe par sélection, "
                                       "dans sa couleur, la référence à zéro.",
                                       "Opens a window on delta_t and delta_gps: one curve per selection, in its "
                                       "colour, the reference at zero."));
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s",
                        in.has_delta_t
                            ? tr("Canaux \u201cdelta_t\u201d et \u201cdelta_gps\u201d à jour : ajoutez-les à une "
                                 "fenêtre pour lire l'écart, en secondes.",
                                 "Channels delta_t and delta_gps are up to date: add them to a window to read the gap, "
                                 "in seconds.")
                            : tr("Cochez au moins un tour : les écarts se calculent alors tout seuls.",
                                 "Tick at least one lap: the deltas are then computed on their own."));
    ImGui::PopTextWrapPos();
    ImGui::Separator();

    if (ImGui::BeginChild("compare_list", ImVec2(0, 0), false)) {
        const std::vector<CompareSource> sources =
            collect_comparison_sources(in.current_label, in.laps.size(), in.compare.files);
        for (const CompareSource& src : sources) {
            // The section keeps its open state by source, whatever its title.
            ImGui::PushID(fmt::format("cmp_file_{}_{}", static_cast<int>(src.kind), src.file).c_str());
            // With "###" only the suffix counts for the ID, so "a###cmp_file" and "b###cmp_file"
            // are the same header. The pushed source ID is what separates the sections.
            const std::string title = src.label + "###cmp_file";
            if (ImGui::CollapsingHeader(title.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
                // The file index means something only for a File source, and it is checked against
                // the list before being used.
                const bool is_file = src.kind == EntrySource::File && src.file < in.compare.files.size();
                const std::vector<Lap>& laps = is_file ? in.compare.files[src.file].laps : in.laps;
                const FileMeta& meta = is_file ? in.compare.files[src.file].meta : in.current_meta;
                source_section(src, laps, meta, in.compare, in.settings, out);
            }
            ImGui::PopID();
        }
        ImGui::Separator();
        if (ImGui::Button(tr("+ Ajouter un fichier\u2026", "+ Add a file\u2026"))) out.add_file = true;
        // The test on the entries comes first, so the button is not even drawn when nothing is
        // ticked.
        if (!in.compare.entries.empty() && ImGui::Button(tr("Tout décocher", "Untick all"))) out.untick_all = true;
    }
    // ImGui requires EndChild whatever BeginChild returned, so it stays outside the condition.
    ImGui::EndChild();
    return out;
}

} // namespace vorn
