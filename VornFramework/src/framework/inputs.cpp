#include "framework/inputs.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/dataset.h"
#include "framework/chips.h"
#include "framework/context.h"
#include "base/i18n.h"
#include "framework/icons.h"
#include "framework/keys.h"
#include "framework/theme.h"
#include "framework/widget_states.h"

namespace vorn::ui {
namespace {

int resize_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(size_t(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

Response item_response(bool changed) {
    Response r;
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered();
    r.clicked = ImGui::IsItemClicked();
    r.has_focus = ImGui::IsItemActive();
    r.changed = changed;
    return r;
}

// Keeps the cursor on the row with its item centred in a band `band` pixels high.
void centre_in_band(float row_top, float band, float item_h) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + (band - item_h) / 2));
}

// Field geometry, in points.
constexpr float kRowHeight = 24, kGap = 6, kIconSize = 13, kClearRoom = 24;
constexpr float kNumFieldWidth = 76;
constexpr float kDragMinWidth = 56;

// A drag value while it is a text edit: the text as typed, and how many
// frames the edit has waited for the keyboard focus asked for it.
struct DragEdit {
    std::string text;
    int waiting = 0;
};

// ImGui prints the drag field's text through a format string: the shown text
// goes in as a format with no conversion, every '%' doubled.
std::string as_literal_format(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '%') out.push_back('%');
    }
    return out;
}

// Dragging adds float steps: six decimals, as shown, drop the float noise.
double round_to_shown(double v) {
    const double r = std::round(v * 1e6) / 1e6;
    return std::isfinite(r) ? r : v;
}

} // namespace

bool input_text(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
    flags |= ImGuiInputTextFlags_CallbackResize;
    // The field's frame, without the label ImGui puts after it.
    const float width = ImGui::CalcItemWidth();
    // ImGui writes in place up to the capacity and asks for more through the callback.
    const bool changed =
        hint ? ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, flags, resize_callback, &text)
             : ImGui::InputText(id, text.data(), text.capacity() + 1, flags, resize_callback, &text);
    // ImGui draws a text field in one fill whatever its state: the border says it.
    const ImVec2 min = ImGui::GetItemRectMin();
    paint_state_border(ImGui::GetWindowDrawList(), min, ImVec2(min.x + width, min.y + ImGui::GetFrameHeight()),
                       ImGui::IsItemHovered(), ImGui::IsItemActive());
    return changed;
}

bool input_text_multiline(const char* id, std::string& text, ImVec2 size) {
    const bool changed = ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, size,
                                                   ImGuiInputTextFlags_CallbackResize, resize_callback, &text);
    // The edit's own window holds the text; the frame is the item's rectangle.
    paint_state_border(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                       ImGui::IsItemHovered(), ImGui::IsItemActive());
    return changed;
}

Response input_field(std::string& text, const char* hint) {
    const Palette& p = palette();
    FrameStyle fs;
    fs.margin_left = fs.margin_right = 8;
    fs.rounding = 4;
    fs.fill = p.field_fill;
    fs.stroke = p.border;
    const float outer_w = ImGui::GetContentRegionAvail().x;
    Frame frame(fs);
    const float row_w = std::max(0.0f, outer_w - pt(16));
    const float band = pt(kRowHeight);
    const float top = ImGui::GetCursorScreenPos().y;
    const float left = ImGui::GetCursorScreenPos().x;

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(kGap), ImGui::GetStyle().ItemSpacing.y));
    centre_in_band(top, band, pt(kIconSize));
    add_icon(icon("search", p.text_weak, kIconSize));
    ImGui::SameLine();

    // The edit asks for the focus again after the clear button emptied it.
    const ImGuiID edit_id = ImGui::GetID("##vorn_input_field");
    if (temp_get<bool>(edit_id)) {
        temp_remove(edit_id);
        ImGui::SetKeyboardFocusHere();
    }
    const float edit_h = ImGui::GetFrameHeight();
    centre_in_band(top, band, edit_h);
    const float used = ImGui::GetCursorScreenPos().x - left;
    const float edit_w = row_w - used - (text.empty() ? 0.0f : pt(kClearRoom));
    ImGui::SetNextItemWidth(std::max(edit_w, pt(10)));
    ImGui::PushFont(font(text_style(TextStyle::Body)));
    const bool changed = input_text("##vorn_input_field", hint, text);
    ImGui::PopFont();
    const Response edit = item_response(changed);

    if (!text.empty()) {
        ImGui::SameLine();
        centre_in_band(top, band, pt(20));
        if (icon_only_button("x", p.text_weak).clicked) {
            text.clear();
            temp_set<bool>(edit_id, true);
        }
    }
    ImGui::PopStyleVar();
    // The row is at least 24 points high and spans the offered width.
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    ImGui::Dummy(ImVec2(row_w, band));
    frame.end();
    return edit;
}

std::string format_number_for_input(double value) {
    if (!std::isfinite(value)) return "0";
    std::string s = fmt::format("{:.6f}", value);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s.empty() || s == "-") return "0";
    return s;
}

std::optional<double> read_number_text(std::string_view text, std::optional<double> min, std::optional<double> max) {
    std::optional<double> v = parse_decimal_input(text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    if (max && *v > *max) v = *max;
    if (min && *v < *min) v = *min;
    return v;
}

std::string drag_value_text(double value, std::string_view suffix, int decimals) {
    std::string s = localize_number_text(decimals < 0 || !std::isfinite(value)
                                             ? format_number_for_input(value)
                                             : fmt::format("{:.{}f}", value, std::min(decimals, 9)));
    s.append(suffix);
    return s;
}

bool drag_value(const char* id, double& value, const DragSpec& spec) {
    ImGui::PushID(id);
    const ImGuiID edit_id = ImGui::GetID("##drag_edit");
    const std::string shown = drag_value_text(value, spec.suffix, spec.decimals);
    const float width = std::max(pt(kDragMinWidth),
                                 ImGui::CalcTextSize(shown.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
    ImGui::SetNextItemWidth(width);
    bool changed = false;
    if (DragEdit* edit = temp_get<DragEdit>(edit_id)) {
        std::string text = edit->text;
        if (edit->waiting > 0) ImGui::SetKeyboardFocusHere();
        // Escape leaves the setting as it was, not the number typed.
        revert_field_on_escape(ImGui::GetID("##drag_text"));
        input_text("##drag_text", nullptr, text, ImGuiInputTextFlags_AutoSelectAll);
        if (ImGui::IsItemDeactivated()) {
            std::optional<double> typed = read_number_text(text, spec.min, spec.max);
            if (typed && *typed != value) {
                value = *typed;
                changed = true;
            }
            temp_remove(edit_id);
        } else if (ImGui::IsItemActive()) {
            edit->text = std::move(text);
            edit->waiting = 0;
        } else if (edit->waiting > 0 && edit->waiting < 3) {
            ++edit->waiting;  // the focus asked for comes with a later frame
        } else {
            temp_remove(edit_id);
        }
    } else {
        double v = value;
        const double* lo = spec.min ? &*spec.min : nullptr;
        const double* hi = spec.max ? &*spec.max : nullptr;
        const std::string format = as_literal_format(shown);
        if (ImGui::DragScalar("##drag", ImGuiDataType_Double, &v, float(spec.speed), lo, hi, format.c_str(),
                              ImGuiSliderFlags_NoInput)) {
            v = round_to_shown(v);
            if (spec.max && v > *spec.max) v = *spec.max;
            if (spec.min && v < *spec.min) v = *spec.min;
            if (v != value) {
                value = v;
                changed = true;
            }
        }
        // A click that did not drag asks for typing.
        const float threshold = ImGui::GetIO().MouseDragThreshold;
        if (ImGui::IsItemDeactivated() && ImGui::GetIO().MouseDragMaxDistanceSqr[0] < threshold * threshold &&
            !ImGui::IsItemDeactivatedAfterEdit())
            temp_set<DragEdit>(edit_id, DragEdit{localize_number_text(format_number_for_input(value)), 1});
    }
    ImGui::PopID();
    return changed;
}

bool drag_value_committed(const char* id, double& value, const DragSpec& spec) {
    const bool changed = drag_value(id, value, spec);
    // The last item drawn is the drag or the text edit that replaced it.
    const bool active = ImGui::IsItemActive(), ended = ImGui::IsItemDeactivated();
    ImGui::PushID(id);
    const ImGuiID moved = ImGui::GetID("##drag_moved");
    ImGui::PopID();
    ImGuiStorage* memory = ImGui::GetStateStorage();
    if (changed && active) {
        memory->SetBool(moved, true);
        return false;
    }
    if (changed || (ended && memory->GetBool(moved))) {
        memory->SetBool(moved, false);
        return true;
    }
    return false;
}

bool colour_button(const char* id, Rgba& colour) {
    // ImGui edits straight alpha in 0..1.
    const float a = colour.a / 255.0f;
    auto straight = [&](std::uint8_t v) { return colour.a ? std::min(1.0f, v / 255.0f / a) : 0.0f; };
    float f[4] = {straight(colour.r), straight(colour.g), straight(colour.b), a};
    constexpr ImGuiColorEditFlags kFlags = ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                           ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf;
    if (!ImGui::ColorEdit4(id, f, kFlags)) return false;
    auto byte = [](float v) { return std::uint8_t(std::clamp(std::lround(v * 255.0f), 0L, 255L)); };
    const float na = std::clamp(f[3], 0.0f, 1.0f);
    const Rgba next{byte(f[0] * na), byte(f[1] * na), byte(f[2] * na), byte(na)};
    if (next == colour) return false;
    colour = next;
    return true;
}

namespace detail {

bool num_input_row(std::string_view label, double& value) {
    const ImGuiID id = ImGui::GetID("##num");
    std::string text;
    if (const std::string* editing = temp_get<std::string>(id))
        text = *editing;
    else
        text = format_number_for_input(value);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(pt(kNumFieldWidth));
    ImGui::PushFont(font(text_style(TextStyle::Monospace)));
    input_text("##num", nullptr, text);
    ImGui::PopFont();

    bool changed = false;
    if (ImGui::IsItemDeactivated()) {
        if (std::optional<double> parsed = parse_decimal_input(text)) {
            // NaN never equals anything, so a typed "nan" always counts as a change.
            if (!(*parsed == value)) {
                value = *parsed;
                changed = true;
            }
        }
        temp_remove(id);
    } else if (ImGui::IsItemActive()) {
        temp_set<std::string>(id, std::move(text));
    } else {
        temp_remove(id);
    }
    return changed;
}

} // namespace detail

} // namespace vorn::ui
