/*
 * Draws the studio's side panel and applies its edits straight to the StudioState: the current
 * layout, the selected element, and the library of saved layouts with the export settings.
 * studio_editor_ui runs the sections from top to bottom each frame, so a layout loaded or an
 * element added above already shows in the list and properties below. The selection is an index
 * into the current layout's elements, so code that replaces, reorders or removes them has to reset
 * or move it. The save and delete functions change the library in memory; the buttons then call
 * save_studio_library. Several pickers and choice rows are functions of their own, which take the
 * values they edit by reference.
 */
#include "studio/studio_editor.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/text_case.h"
#include "core/text_format.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/list_widgets.h"
#include "framework/palette.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"
#include "studio/studio_export_panel.h"

namespace vorn::studio {

namespace {

constexpr Frame kEditorNewFrame{0.4f, 0.32f, 0.2f, 0.3555556f};

void editor_weak_text(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().text_weak));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// Speaks for the item drawn just before, also while that one is disabled, so a greyed button can
// still explain itself. Passing the text through "%s" keeps a percent sign in it from being read
// as a format.
void editor_tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void editor_row_label(const char* text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine();
}

// Keeps the next item `width` pixels wide on the current line when it fits
// there, else lets it start the next one.
void editor_wrap_before(float width, bool first) {
    if (first) return;
    // The content region is measured from the window's corner and the item's rectangle from the
    // screen's, hence the window position. The test uses the item drawn last, so this has to be
    // called directly after the item it continues.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
}

float editor_button_width(const char* text) {
    // The last argument of CalcTextSize leaves out what follows "##" in a label, as the button
    // itself does.
    return ImGui::CalcTextSize(text, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

float editor_checkbox_width(const char* text) {
    // A checkbox is a square as high as a frame, then the inner spacing, then its label.
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(text, nullptr, true).x;
}

bool editor_button(const char* text, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(text);
    ImGui::EndDisabled();
    return clicked;
}

// A float setting on a drag value; true when it changed.
bool editor_drag_float(const char* id, float& value, const ui::DragSpec& spec) {
    // The drag widget edits a double, so the float goes through a copy that is written back only
    // on a change.
    double v = value;
    if (!ui::drag_value(id, v, spec)) return false;
    value = static_cast<float>(v);
    return true;
}

std::string_view editor_trimmed(std::string_view name) { return trim_unicode(name); }

void editor_layout_section(StudioState& s, const Dataset* recording) {
    ui::section_title(tr("Mise en page", "Layout"));

    // The choice is noted while the list is drawn and applied once the combo is closed, so the
    // layout is replaced in one place.
    std::optional<std::size_t> chosen;
    ImGui::SetNextItemWidth(ui::pt(130));
    if (ui::begin_combo("##studio_charger", tr("Charger\u2026", "Load\u2026"))) {
        if (s.library.enregistrees.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().text_weak));
            ImGui::TextUnformatted(tr("Aucune mise en page enregistr\u00e9e", "No saved layout"));
            ImGui::PopStyleColor();
        }
        for (std::size_t i = 0; i < s.library.enregistrees.size(); ++i) {
            // The row number makes the ID, so layouts with equal names stay separate items.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(s.library.enregistrees[i].nom.c_str())) chosen = i;
            ImGui::PopID();
        }
        ui::end_combo();
    }
    if (chosen) {
        // A copy: edits to the current layout do not reach the saved one until it is saved again.
        s.current = s.library.enregistrees[*chosen];
        s.name_edit = s.current.nom;
        // The old index would point at some other element of the new layout, or past its end.
        s.selection.reset();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Par d\u00e9faut", "Default"))) {
        // The name field keeps its text, so saving afterwards replaces the saved layout of that
        // name.
        s.current = default_studio_layout(recording);
        s.selection.reset();
    }
    editor_tooltip(tr("Repart de la mise en page de d\u00e9part : vid\u00e9o, vitesse, G-G, plan",
                      "Starts again from the default layout: video, speed, G-G, map"));

    editor_row_label(tr("Nom", "Name"));
    ImGui::SetNextItemWidth(ui::pt(130));
    ui::input_text("##studio_nom", nullptr, s.name_edit);
    // Taken after the field is drawn, so the buttons below act on what was typed in this frame.
    const std::string_view name = editor_trimmed(s.name_edit);
    editor_wrap_before(editor_button_width(tr("Enregistrer", "Save")), false);
    if (editor_button(tr("Enregistrer", "Save"), !name.empty())) {
        save_named_layout(s.library, s.current, name);
        // A failure stays in library_notice, which the studio's status line shows.
        static_cast<void>(save_studio_library(s));
    }
    editor_tooltip(tr("Garde cette mise en page (angles compris) dans les param\u00e8tres, pour la reprendre d'un clic",
                      "Keeps this layout (angles included) in the settings, to reuse it in one click"));
    editor_wrap_before(editor_button_width(tr("Supprimer", "Delete")), false);
    // Offered only when a saved layout has the typed name. The layout being edited stays on the
    // screen, as only the library's copy goes.
    if (editor_button(tr("Supprimer", "Delete"), has_named_layout(s.library, s.name_edit))) {
        delete_named_layout(s.library, s.name_edit);
        static_cast<void>(save_studio_library(s));
    }
}

void editor_range_section(StudioState& s, const StudioLaps& laps) {
    ReglagesExport& r = s.library.export_;
    if (ImGui::RadioButton(tr("Film entier", "Whole video"), r.plage == Plage::Film)) r.plage = Plage::Film;
    // Without laps a disabled choice stands in for the lap rows. The stored range is not changed,
    // so a choice of laps is still there when a recording with laps is opened.
    if (laps.laps.empty()) {
        studio_no_laps_choice_ui(r.plage);
        return;
    }
    std::string label = laps.ticked ? fmt::format(fmt::runtime(tr("Tours coch\u00e9s ({}), du premier au dernier : {}",
                                                                  "Ticked laps ({}), first to last: {}")),
                                                  laps.ticked->first,
                                                  lap_time_text(language_flag.load(), laps.ticked->second))
                                    : std::string(tr("Tours coch\u00e9s (aucun)", "Ticked laps (none)"));
    // ImGui takes the ID from "###" on, so the button stays the same item while the count, the
    // duration or the language in its label changes.
    label += "###studio_plage_tours";
    if (ImGui::RadioButton(label.c_str(), r.plage == Plage::Tours)) r.plage = Plage::Tours;
    // Drawn after the choice, so the frame that picks laps already edits them.
    studio_lap_ticks_ui(r.plage == Plage::Tours, laps, s.excluded_laps);
}

// The number of chosen channels is part of the title, and the fixed "###" ID keeps the section
// open when that number changes. The checklist is built only while the section is open.
void editor_gpmf_section(StudioState& s, const Dataset* recording) {
    const std::string title = fmt::format(fmt::runtime(tr("Donn\u00e9es Vorn3D ajout\u00e9es \u00e0 la "
                                                          "t\u00e9l\u00e9m\u00e9trie ({})",
                                                          "Vorn3D data added to the telemetry ({})")),
                                          s.library.canaux_gpmf.size()) +
                              "###studio_gpmf";
    if (!ImGui::CollapsingHeader(title.c_str())) return;
    editor_weak_text(tr("Rang\u00e9es dans la t\u00e9l\u00e9m\u00e9trie GoPro du film export\u00e9, au temps de "
                        "l'image : lisibles par VornViewer (canaux QVR_\u2026) et par les outils GoPro.",
                        "Stored in the exported video's GoPro telemetry, timed with the picture: readable by "
                        "VornViewer (QVR_\u2026 channels) and by GoPro tools."));
    ui::channel_checklist(recording, s.library.canaux_gpmf, s.gpmf_filter);
}

void editor_add_buttons(StudioState& s, const Dataset* recording) {
    struct Add {
        const char* text;
        NewElement kind;
    };
    // Built again in each frame, because tr() follows the language in use at that moment.
    const Add adds[] = {{tr("+ Vue", "+ View"), NewElement::View},
                        {tr("+ Cadran", "+ Dial"), NewElement::Dial},
                        {tr("+ Chiffres", "+ Digits"), NewElement::Digits},
                        {"+ G-G", NewElement::Gg},
                        {tr("+ Plan", "+ Map"), NewElement::Map}};
    bool first = true;
    for (const Add& a : adds) {
        editor_wrap_before(editor_button_width(a.text), first);
        first = false;
        if (ImGui::Button(a.text)) {
            // The end of the list is the front, so a new element lies over the others. It is
            // selected at once, and its properties show in the same frame.
            s.current.elements.push_back(new_studio_element(a.kind, recording));
            s.selection = s.current.elements.size() - 1;
        }
    }
}

void editor_element_list(StudioState& s) {
    // A layout read from a file may hold any number of elements: only the
    // rows in view are made.
    ImGuiListClipper clipper;
    // The clipper counts in int, so a larger size is capped before the cast.
    clipper.Begin(static_cast<int>(std::min<std::size_t>(s.current.elements.size(), INT32_MAX)));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const auto i = static_cast<std::size_t>(row);
            // Two elements may have the same text, so the row number tells them apart.
            ImGui::PushID(row);
            const std::string text = studio_element_text(s.current.elements[i]);
            if (ImGui::Selectable(text.c_str(), s.selection == i)) s.selection = i;
            ImGui::PopID();
        }
    }
}

// No value means that the bound is automatic. Ticking the box starts it at 0, and unticking it
// forgets the number, so ticking again starts from 0 and not from the earlier value.
void editor_bound_row(const char* label, std::optional<double>& bound) {
    ImGui::PushID(label);
    bool fixed = bound.has_value();
    if (ImGui::Checkbox(label, &fixed)) bound = fixed ? std::optional<double>(0.0) : std::nullopt;
    ImGui::SameLine();
    // Tested after the checkbox, so the number field appears in the frame the box is ticked.
    if (bound) {
        ImGui::SetNextItemWidth(ui::pt(100));
        ui::drag_value("##bound", *bound, ui::DragSpec{.speed = 0.1, .min = {}, .max = {}, .suffix = {}});
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().text_weak));
        ImGui::TextUnformatted("auto");
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
}

void editor_compteur_rows(Compteur& c, const Dataset* recording) {
    editor_row_label(tr("Canal", "Channel"));
    studio_channel_picker("studio_canal", c.canal, recording);
    if (ImGui::RadioButton(tr("Cadran", "Dial"), c.style == StyleCompteur::Analogique))
        c.style = StyleCompteur::Analogique;
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("Chiffres", "Digits"), c.style == StyleCompteur::Numerique))
        c.style = StyleCompteur::Numerique;
    editor_row_label(tr("Libell\u00e9", "Label"));
    ImGui::SetNextItemWidth(ui::pt(140));
    ui::input_text("##studio_libelle", c.canal.c_str(), c.libelle);
    editor_row_label(tr("D\u00e9cimales", "Decimals"));
    ImGui::SetNextItemWidth(ui::pt(80));
    double decimals = c.decimales;
    // The value is rounded and held to 0 to 3 before the cast, so a drag to 2.6 stores 3 and the
    // small integer cannot wrap.
    if (ui::drag_value("##studio_decimales", decimals, ui::DragSpec{.speed = 0.05, .min = 0.0, .max = 3.0, .suffix = {}, .decimals = 0}))
        c.decimales = static_cast<std::uint8_t>(std::clamp(std::round(decimals), 0.0, 3.0));
    // Digits have no scale to bound. The limits stay stored when the style changes, so going back
    // to the dial finds them again.
    if (c.style == StyleCompteur::Analogique) {
        editor_bound_row("Minimum", c.min);
        editor_bound_row("Maximum", c.max);
    }
}

void editor_gg_rows(Gg& g, const Dataset* recording) {
    editor_row_label(tr("Lat\u00e9ral", "Lateral"));
    studio_channel_picker("studio_gg_lat", g.lateral, recording);
    editor_row_label("Longitudinal");
    studio_channel_picker("studio_gg_lon", g.longitudinal, recording);
    editor_row_label(tr("\u00c9chelle", "Scale"));
    ImGui::SetNextItemWidth(ui::pt(100));
    ui::drag_value("##studio_gmax", g.g_max, ui::DragSpec{.speed = 0.05, .min = 0.2, .max = 5.0, .suffix = " g"});
}

// What the button row asks for, held until the row is drawn: acting at once would shift the
// elements while the remaining buttons still test the old index.
enum class EditorOrder : std::uint8_t { None, Front, Back, Delete };

void editor_properties(StudioState& s, const Dataset* recording, bool video_is_360) {
    auto& elements = s.current.elements;
    // The index is checked against the current size before use, so a selection left over from a
    // longer list shows the help text instead of reading past the end.
    if (!s.selection || *s.selection >= elements.size()) {
        editor_weak_text(tr("Choisir un \u00e9l\u00e9ment, ici ou sur l'image. Glisser : d\u00e9placer ; coin bas "
                            "droit : redimensionner ; clic droit gliss\u00e9 sur une vue 360 : orienter ; molette : "
                            "champ.",
                            "Pick an element, here or on the picture. Drag: move; bottom-right corner: resize; "
                            "right-drag on a 360 view: aim; wheel: field of view."));
        return;
    }
    const std::size_t i = *s.selection;
    ui::section_title(tr("Propri\u00e9t\u00e9s", "Properties"));

    // Its own id: "Supprimer" is also the saved-layout button's label.
    ImGui::PushID("studio_ordre");
    EditorOrder order = EditorOrder::None;
    // The first and last elements have nowhere further to go. The swaps below rely on these two
    // conditions and do not check the range again.
    if (editor_button(tr("Devant", "Front"), i + 1 < elements.size())) order = EditorOrder::Front;
    ImGui::SameLine();
    if (editor_button(tr("Derri\u00e8re", "Back"), i > 0)) order = EditorOrder::Back;
    ImGui::SameLine();
    if (ImGui::Button(tr("Supprimer", "Delete"))) order = EditorOrder::Delete;
    ImGui::PopID();
    switch (order) {
    case EditorOrder::None: break;
    case EditorOrder::Front:
        std::swap(elements[i], elements[i + 1]);
        // The selection follows the element: with five elements, moving number 2 to the front
        // swaps it with 3 and selects 3.
        s.selection = i + 1;
        return;
    case EditorOrder::Back:
        std::swap(elements[i], elements[i - 1]);
        s.selection = i - 1;
        return;
    case EditorOrder::Delete:
        elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(i));
        s.selection.reset();
        // Each change returns here, because index `i` now names another element or none. The
        // fields come back in the next frame if something is still selected.
        return;
    }

    Element& e = elements[i];
    element_frame_fields_ui(e.cadre);
    // Runs after the fields, so a frame typed out of shape is put right before the element is used
    // further on.
    const Frame normalised = normalise_frame(e.cadre);
    if (normalised != e.cadre) e.cadre = normalised;
    ImGui::Dummy(ImVec2(0, ui::pt(4)));

    if (auto* c = std::get_if<Compteur>(&e.contenu)) {
        editor_compteur_rows(*c, recording);
    } else if (auto* v = std::get_if<Video>(&e.contenu)) {
        // A flat video still shows the angles, but disabled, so their values are kept and not
        // edited.
        if (!video_is_360)
            editor_weak_text(tr("Vid\u00e9o plate : l'image enti\u00e8re, recadr\u00e9e au cadre.",
                                "Flat video: the whole picture, cropped to the frame."));
        studio_aim_ui(video_is_360, v->lacet, v->tangage, v->champ);
    } else if (auto* g = std::get_if<Gg>(&e.contenu)) {
        editor_gg_rows(*g, recording);
    } else {
        editor_weak_text(tr("La trace et la voiture, d'apr\u00e8s la position GPS la plus fiable de la s\u00e9ance.",
                            "The track and the car, from the session's most reliable GPS position."));
    }
}

} // namespace

// Saves under the trimmed name and returns false, with the library untouched, when nothing is left
// of it. Names are compared without regard to ASCII case, so saving "track" over "Track" replaces
// that layout and takes the new spelling.
bool save_named_layout(Bibliotheque& library, const MiseEnPage& current, std::string_view name) {
    const std::string_view trimmed = editor_trimmed(name);
    if (trimmed.empty()) return false;
    // The name is set on a copy, so the layout being edited keeps the name it had.
    MiseEnPage copy = current;
    copy.nom = std::string(trimmed);
    auto& saved = library.enregistrees;
    const auto same = std::find_if(saved.begin(), saved.end(),
                                   [&](const MiseEnPage& m) { return ascii_iequal(m.nom, copy.nom); });
    if (same != saved.end()) *same = std::move(copy);
    else saved.push_back(std::move(copy));
    // The lower-case keys are made once per layout rather than in each comparison. The layouts are
    // moved out with their keys, sorted, and moved back into the same slots, so the vector keeps
    // its size. "alpha" then comes before "Zandvoort", whatever the capitals, and equal keys keep
    // their order.
    std::vector<std::pair<std::string, MiseEnPage>> keyed;
    keyed.reserve(saved.size());
    for (MiseEnPage& m : saved) keyed.emplace_back(to_lower(m.nom), std::move(m));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < keyed.size(); ++k) saved[k] = std::move(keyed[k].second);
    return true;
}

// Trims and compares as save_named_layout does, so the Delete button is live for exactly the names
// that delete_named_layout will remove. A blank name matches nothing.
bool has_named_layout(const Bibliotheque& library, std::string_view name) {
    const std::string_view trimmed = editor_trimmed(name);
    if (trimmed.empty()) return false;
    return std::any_of(library.enregistrees.begin(), library.enregistrees.end(),
                       [&](const MiseEnPage& m) { return ascii_iequal(m.nom, trimmed); });
}

// Removes every layout whose name matches, not just the first. `name` must not point into the
// library itself, as erasing moves the strings stored there.
bool delete_named_layout(Bibliotheque& library, std::string_view name) {
    if (!has_named_layout(library, name)) return false;
    const std::string_view trimmed = editor_trimmed(name);
    std::erase_if(library.enregistrees, [&](const MiseEnPage& m) { return ascii_iequal(m.nom, trimmed); });
    return true;
}

Element new_studio_element(NewElement kind, const Dataset* recording) {
    // Without a recording, or with one that has no channels, the dial and digits start with an
    // empty channel name, to be filled in through the picker.
    const std::string first_channel =
        recording && !recording->channels.empty() ? recording->channels.front().name : std::string();
    switch (kind) {
    case NewElement::View: return Element{{0.6f, 0.05f, 0.36f, 0.36f}, Video{180.0f, 0.0f, 90.0f}};
    case NewElement::Dial:
        return Element{kEditorNewFrame, Compteur{first_channel, StyleCompteur::Analogique, {}, {}, {}, 0}};
    case NewElement::Digits:
        return Element{{0.42f, 0.82f, 0.16f, 0.13f}, Compteur{first_channel, StyleCompteur::Numerique, {}, {}, {}, 0}};
    case NewElement::Gg: {
        Gg gg;
        // The channels come from the default layout, so a new diagram uses the same ones as the
        // default for this recording. If that layout has no diagram, the plain defaults of Gg
        // remain.
        for (const Element& e : default_studio_layout(recording).elements)
            if (const auto* g = std::get_if<Gg>(&e.contenu)) {
                gg = *g;
                break;
            }
        // Set after the copy, so the scale starts at 1.5 whatever the default layout uses.
        gg.g_max = 1.5;
        return Element{kEditorNewFrame, gg};
    }
    case NewElement::Map: return Element{kEditorNewFrame, Plan{}};
    }
    // Reached only when `kind` holds a value outside the cases above; it keeps every path
    // returning an element.
    return Element{kEditorNewFrame, Plan{}};
}

// The row's text in the element list, made from the content's type in the current language. It
// need not be unique, as the list supplies its own IDs.
std::string studio_element_text(const Element& e) {
    if (const auto* v = std::get_if<Video>(&e.contenu))
        return localize_number_text(
            fmt::format(fmt::runtime(tr("Vue vid\u00e9o ({:.0f}\u00b0)", "Video view ({:.0f}\u00b0)")), v->lacet));
    if (const auto* c = std::get_if<Compteur>(&e.contenu))
        return fmt::format(fmt::runtime(c->style == StyleCompteur::Analogique ? tr("Cadran \u00b7 {}", "Dial \u00b7 {}")
                                                                               : tr("Chiffres \u00b7 {}", "Digits \u00b7 {}")),
                           c->canal);
    if (std::holds_alternative<Gg>(e.contenu)) return tr("Diagramme G-G", "G-G diagram");
    return tr("Plan du circuit", "Track map");
}

// Returns true in a frame that changed `name`. Without a recording there is no list to choose
// from, so the name is typed freely; with one it is picked from the channels, and a stored name
// the recording lacks still shows until another is chosen.
bool studio_channel_picker(const char* id, std::string& name, const Dataset* recording) {
    ImGui::PushID(id);
    ImGui::SetNextItemWidth(ui::pt(200));
    bool changed = false;
    if (!recording) {
        changed = ui::input_text("##studio_channel_text", nullptr, name);
    } else {
        // Applies to the next window that opens, so it has to stand directly before the combo
        // whose list it limits in height.
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, ui::pt(360)));
        if (ui::begin_combo("##studio_channel", name.c_str(), ImGuiComboFlags_HeightLargest)) {
            const auto& channels = recording->channels;
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(std::min<std::size_t>(channels.size(), INT32_MAX)));
            // Only the rows in view are made, so a recording with very many channels does not slow
            // the open list.
            while (clipper.Step()) {
                for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                    const std::string& channel = channels[static_cast<std::size_t>(row)].name;
                    ImGui::PushID(row);
                    // Clicking the channel already chosen does not count as a change.
                    if (ImGui::Selectable(channel.c_str(), channel == name) && channel != name) {
                        name = channel;
                        changed = true;
                    }
                    ImGui::PopID();
                }
            }
            ui::end_combo();
        }
    }
    ImGui::PopID();
    return changed;
}

// The set holds the laps left out, by index, so an empty set means that all are ticked. The
// indices belong to this list of laps and mean something else for another one.
void studio_lap_ticks_ui(bool enabled, const StudioLaps& laps, std::set<std::size_t>& excluded) {
    ui::EnableScope scope(enabled);
    const std::uint8_t language = language_flag.load();
    for (std::size_t i = 0; i < laps.laps.size(); ++i) {
        const std::string& label = laps.laps[i].label;
        editor_wrap_before(editor_checkbox_width(label.c_str()), i == 0);
        ImGui::PushID(static_cast<int>(i));
        bool ticked = !excluded.contains(i);
        if (ImGui::Checkbox(label.c_str(), &ticked)) {
            if (ticked) excluded.erase(i);
            else excluded.insert(i);
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", lap_time_text(language, laps.laps[i].lap_time).c_str());
        ImGui::PopID();
    }
    ImGui::PushID("studio_lap_buttons");
    // Empties the whole set, which also drops indices beyond the laps listed now; "None" adds just
    // the indices listed here.
    if (ImGui::Button(tr("Tous", "All"))) excluded.clear();
    ImGui::SameLine();
    if (ImGui::Button(tr("Aucun", "None")))
        for (std::size_t i = 0; i < laps.laps.size(); ++i) excluded.insert(i);
    ImGui::PopID();
}

// Stays disabled and takes the choice by value, so it shows whether laps are selected but cannot
// change it.
void studio_no_laps_choice_ui(Plage plage) {
    ui::EnableScope never(false);
    ImGui::RadioButton(tr("Tours (la s\u00e9ance n'en a pas)", "Laps (the session has none)"), plage == Plage::Tours);
}

// The table's rows hold references, so a drag writes straight to the caller's three angles. The
// limits are -180 to 180 for yaw, -89 to 89 for pitch and 30 to 140 for the field of view.
void studio_aim_ui(bool enabled, float& lacet, float& tangage, float& champ) {
    ui::EnableScope scope(enabled);
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("studio_angle", 2, kFlags)) {
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthStretch);
        struct Row {
            const char* label;
            float& value;
            double min, max;
        };
        const Row rows[] = {{tr("Lacet", "Yaw"), lacet, -180, 180},
                            {tr("Tangage", "Pitch"), tangage, -89, 89},
                            {tr("Champ", "Field of view"), champ, 30, 140}};
        for (const Row& r : rows) {
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(r.label);
            ImGui::TableNextColumn();
            // A negative width is measured from the right edge, so the field fills its column.
            ImGui::SetNextItemWidth(-FLT_MIN);
            ImGui::PushID(r.label);
            editor_drag_float("##angle", r.value, ui::DragSpec{.speed = 0.5, .min = r.min, .max = r.max, .suffix = "\u00b0"});
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    struct Preset {
        const char* text;
        float yaw;
    };
    // Yaw grows to the right, so left is -90 rather than 270, which would lie outside the row's
    // range.
    const Preset presets[] = {{tr("Avant", "Front"), 0.0f},
                              {tr("Droite", "Right"), 90.0f},
                              {tr("Arri\u00e8re", "Rear"), 180.0f},
                              {tr("Gauche", "Left"), -90.0f}};
    bool first = true;
    for (const Preset& p : presets) {
        if (!first) ImGui::SameLine();
        first = false;
        if (ImGui::Button(p.text)) {
            // A preset also levels the pitch, while the field of view keeps its value.
            lacet = p.yaw;
            tangage = 0.0f;
        }
    }
}

// The properties come last because the sections above can change the selection, by a load, a new
// element or a click in the list. Drawn earlier, they would show the previous element for a frame.
void studio_editor_ui(StudioState& s, const Dataset* recording, bool video_is_360, const StudioLaps& laps) {
    editor_layout_section(s, recording);

    ui::horizontal_separator();
    ui::section_title("Export");
    studio_export_settings_ui(s.library.export_);
    editor_range_section(s, laps);
    editor_gpmf_section(s, recording);

    ui::horizontal_separator();
    ui::section_title(tr("\u00c9l\u00e9ments", "Elements"));
    editor_add_buttons(s, recording);
    editor_element_list(s);

    ui::horizontal_separator();
    editor_properties(s, recording, video_is_360);
}

} // namespace vorn::studio
