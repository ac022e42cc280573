/*
 * Draws the formula-channel editor and the function reference as immediate-mode windows, rebuilt
 * on each call. While drawing, clicks and typing change the VchanForm at once, but the recording
 * is taken as const: a delete or a submit only goes into a VchanRequest. apply_vchan_request
 * carries that out after the window is finished, so the channel indices gathered for the lists
 * stay valid while the rows are drawn. The editor's reference button merely sets an open flag; the
 * reference window is drawn by its own function from its own state.
 */
#include "app/vchan_window.h"

#include <imgui.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "core/formula/computed_channels.h"
#include "core/formula/vchan_reference.h"
#include "framework/chips.h"
#include "framework/dialog_size.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/list_widgets.h"
#include "framework/palette.h"
#include "framework/theme.h"

namespace vorn {
namespace {

constexpr ui::Rgba kErrorColour{226, 93, 93, 255};

// The read-only computed channels, side by side and wrapping; a click inserts one.
void computed_channel_labels(VchanForm& form, const Dataset& ds, const std::vector<std::size_t>& computed) {
    // The right edge is taken in screen coordinates before the first label, because the cursor and
    // the remaining width change with each item drawn.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    bool first = true;
    for (std::size_t i : computed) {
        const std::string title = ui::formula_channel_title(ds.channels[i]);
        const float w = ImGui::CalcTextSize(title.c_str()).x;
        if (!first) {
            ImGui::SameLine();
            // SameLine has already put the cursor where this label would start, so the test uses
            // its real position. With the edge at 500, a cursor at 450 and a title 80 wide, 530
            // passes the edge and the label drops to the next line. The first label skips the
            // test, so a title wider than the window does not leave an empty line above it.
            if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
        }
        first = false;
        ImGui::PushID(int(i));
        ImGui::TextUnformatted(title.data(), title.data() + title.size());
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Cliquer pour ins\u00e9rer dans la formule", "Click to insert into the formula"));
        // The reference is built from the channel's own name; the title on screen is display text
        // only.
        if (ImGui::IsItemClicked()) form.insert_channel_ref(ds.channels[i].name);
        ImGui::PopID();
    }
}

// The name, unit and formula fields in two columns.
void form_fields(VchanForm& form) {
    // ImGui wants EndTable only after a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("vchan_form", 2)) return;
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthStretch);
    // A new row: its label, then the cursor in the field's cell.
    const auto row = [](const char* label) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        ImGui::TableNextColumn();
    };
    row(tr("Nom", "Name"));
    ImGui::SetNextItemWidth(-1);
    ui::input_text("##vchan_name", nullptr, form.name);
    row(tr("Unit\u00e9", "Unit"));
    ImGui::SetNextItemWidth(ui::pt(80));
    ui::input_text("##vchan_unit", nullptr, form.unit);
    row(tr("Formule", "Formula"));
    // The font is pushed before the height is computed, so GetTextLineHeight measures the
    // monospace face. With a line height of 16 and a vertical padding of 4, the two-line field is
    // 40 high.
    ImGui::PushFont(ui::font(ui::text_style(ui::TextStyle::Monospace)));
    ui::input_text_multiline("##vchan_formula", form.formula,
                             ImVec2(-1, ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2));
    ImGui::PopFont();
    ImGui::EndTable();
}

} // namespace

// A closed form yields an empty request, which apply_vchan_request turns into no change. Clicks in
// the formula rows are collected first and handled after both lists are drawn: an edit loads the
// form here, a delete is passed on as an index into `ds.channels`.
VchanRequest vchan_window_ui(VchanForm& form, const Dataset& ds) {
    VchanRequest request;
    if (!form.open) return request;
    // ImGui derives the window's identity from the part after "###" alone, so position and size
    // survive a change of language.
    const std::string title = fmt::format("{}###vchan_window", tr("Canaux virtuels", "Virtual channels"));
    ui::next_dialog_size(title.c_str(), ImVec2(460, 420));
    if (ImGui::Begin(title.c_str(), &form.open)) {
        const std::vector<std::size_t> formulas = collect_formula_channels(ds);
        const std::vector<std::size_t> computed = computed_channel_indices(ds);
        ui::FormulaRowRequests requests;
        if (!formulas.empty()) {
            ui::strong_label(tr("\u00c0 formule (\u00e9ditables)", "Formula (editable)"));
            for (std::size_t i : formulas) ui::formula_channel_row(i, ds.channels[i], requests);
        }
        if (formulas.empty() && computed.empty())
            ui::text_label(tr("Aucun canal virtuel pour l'instant.", "No virtual channel yet."),
                           ui::text_style(ui::TextStyle::Body), ui::palette().text_weak);
        if (!computed.empty()) {
            ui::strong_label(tr("Calcul\u00e9s (fusion, distance, recalage\u2026 \u2014 lecture seule)",
                                 "Computed (fusion, distance, recal\u2026 \u2014 read-only)"));
            computed_channel_labels(form, ds, computed);
        }
        // Loading comes before form_fields, so the fields are drawn from the loaded channel in
        // this same frame.
        if (requests.edit) form.load_channel(ds, *requests.edit);
        request.remove = requests.remove;

        ImGui::Separator();
        form_fields(form);
        if (form.error) ui::text_label(form.error->text(), ui::text_style(ui::TextStyle::Body), kErrorColour);

        // Read after the possible load above, so the button's wording matches the form as it now
        // stands: a set `edited_name` means update, none means add.
        const bool editing = form.edited_name.has_value();
        if (ui::icon_button(editing ? "check" : "plus", editing ? tr("Mettre \u00e0 jour", "Update") : tr("Ajouter", "Add"))
                .clicked)
            request.submit = true;
        if (editing) {
            ImGui::SameLine();
            // The fields were drawn further up, so the cleared form shows from the next frame on.
            if (ui::icon_button(std::nullopt, tr("Nouveau", "New")).clicked) form.clear();
        }
        if (ui::icon_button("book-open", tr("R\u00e9f\u00e9rence compl\u00e8te des fonctions\u2026",
                                            "Full function reference\u2026"))
                .clicked)
            form.reference.open = true;
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().text_weak));
        ImGui::TextWrapped("%s", tr("Canaux : nom exact, ou [nom] si espaces/symboles. Constantes : pi, e, g, time.",
                                    "Channels: exact name, or [name] if it has spaces/symbols. Constants: pi, e, g, time."));
        ImGui::PopStyleColor();
        const std::string section =
            fmt::format("{}###vchan_available", tr("Canaux disponibles (cliquer pour ins\u00e9rer)",
                                                   "Available channels (click to insert)"));
        // The filter runs only while the section is unfolded. The buttons write into
        // `form.formula` directly, again after the formula field was drawn.
        if (ImGui::CollapsingHeader(section.c_str())) {
            ui::channel_filter_field(form.channel_search);
            const std::vector<std::string> names =
                filter_channels_by_text(ds, ui::list_filter_key(form.channel_search));
            ui::channel_insert_buttons(names, form.formula);
        }
    }
    // Stands outside the Begin block because ImGui needs a window ended even when Begin returned
    // false, as it does for a collapsed one.
    ui::end_dialog(form.open);
    return request;
}

// The delete must come first: its index was taken from the channel list as drawn, and a submit
// that altered the list beforehand could make it point at another channel. The results are or-ed
// together, so a submit that returns false does not hide a delete that succeeded.
bool apply_vchan_request(VchanForm& form, Dataset& ds, const VchanRequest& request) {
    bool changed = false;
    if (request.remove) changed |= form.delete_channel(ds, *request.remove);
    if (request.submit) changed |= form.submit(ds);
    return changed;
}

// The window call is an argument, so drawing is over before anything touches the recording.
bool show_vchan_window(VchanForm& form, Dataset& ds) {
    return apply_vchan_request(form, ds, vchan_window_ui(form, ds));
}

// Each section is filtered on its own, and one without a matching row is skipped together with its
// heading. `any` remembers whether some section was drawn; if not, a single "no results" line
// takes their place.
void vchan_reference_ui(std::string_view key) {
    bool any = false;
    for (const ReferenceSection& s : vchan_reference_sections()) {
        const std::vector<const ReferenceRow*> rows = filter_reference_rows(s.rows, key);
        if (rows.empty()) continue;
        any = true;
        ImGui::Dummy(ImVec2(0, ui::pt(8)));
        ui::text_label(tr(s.fr, s.en), ui::semibold_font(14), ui::palette().text);
        ImGui::Separator();
        for (const ReferenceRow* r : rows) {
            ui::text_label(r->syntax, ui::text_style(ui::TextStyle::Monospace), ui::palette().accent);
            ImGui::TextWrapped("%s", tr(r->fr, r->en));
            // Tests the first character: an empty example gets no arrow line. The pointer itself
            // must not be null.
            if (*r->example) {
                const std::string example = fmt::format("\u2192 {}", r->example);
                ui::text_label(example, ui::text_style(ui::TextStyle::Monospace), ui::palette().text_weak);
            }
            ImGui::Dummy(ImVec2(0, ui::pt(6)));
        }
    }
    if (!any)
        ui::text_label(tr("Aucun r\u00e9sultat.", "No results."), ui::text_style(ui::TextStyle::Body),
                       ui::palette().text_weak);
}

void show_vchan_reference_window(VchanReferenceState& state) {
    if (!state.open) return;
    const std::string title = fmt::format(
        "{}###vchan_reference",
        tr("Canaux virtuels \u2014 r\u00e9f\u00e9rence des fonctions", "Virtual channels \u2014 function reference"));
    ui::next_dialog_size(title.c_str(), ImVec2(560, 560));
    if (ImGui::Begin(title.c_str(), &state.open)) {
        ui::reference_search_field(state.search);
        ImGui::Separator();
        // The child region scrolls by itself, so the search field above stays in view. EndChild is
        // called whatever BeginChild returned, as ImGui requires.
        ImGui::BeginChild("vchan_reference_body");
        vchan_reference_ui(ui::list_filter_key(state.search));
        ImGui::EndChild();
    }
    ui::end_dialog(state.open);
}

} // namespace vorn
