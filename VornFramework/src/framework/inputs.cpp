#include "framework/inputs.h"

#include <imgui_internal.h>

#include <cmath>
#include <fmt/format.h>

#include "core/dataset.h"
#include "framework/chips.h"
#include "framework/context.h"
#include "framework/icons.h"
#include "framework/theme.h"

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

} // namespace

bool input_text(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
    flags |= ImGuiInputTextFlags_CallbackResize;
    // ImGui writes in place up to the capacity and asks for more through the callback.
    if (hint) return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, flags, resize_callback, &text);
    return ImGui::InputText(id, text.data(), text.capacity() + 1, flags, resize_callback, &text);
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
