/*
 * Filters a list of commands by typed text and shows the result as a window driven by keyboard or
 * mouse. handle_shortcut opens and closes it; show returns at once while it is closed, and
 * otherwise filters, reads the keys, draws, and returns the chosen command's index in the caller's
 * vector. Parsing, matching and splitting for the highlight are separate functions that draw
 * nothing. `open`, `query` and `selected` carry the state from frame to frame. `selected` counts
 * filtered rows and not commands, so show clamps it before using it.
 */
#include "framework/command_palette.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/icons.h"
#include "framework/inputs.h"
#include "framework/keys.h"
#include "framework/labels.h"
#include "framework/text_case.h"
#include "framework/theme.h"

namespace vorn::ui {
namespace {

// Window geometry, in points.
constexpr float kAnchorY = 90, kContentWidth = 560, kListMaxHeight = 320;
// kRowMarginY and kRowIcon go into entry_h, which serves both the height estimate and the row
// rectangles.
constexpr float kRowMarginX = 10, kRowMarginY = 5, kRowGap = 9, kRowIcon = 14;
// kCaptionSize is used only to estimate the list's height. The captions are drawn by
// caption_label, so the two sizes have to agree.
constexpr float kHintSize = 11, kCaptionSize = 10.5f;

// First character of UTF-8 text and its length in bytes (0 for empty text).
std::pair<char32_t, size_t> first_char(std::string_view s) {
    if (s.empty()) return {0, 0};
    unsigned int cp = 0;
    const int len = ImTextCharFromUtf8(&cp, s.data(), s.data() + s.size());
    // At least 1 for text that is not empty, so a caller that skips this many bytes always moves
    // on.
    return {char32_t(cp), size_t(std::max(len, 1))};
}

std::string utf8(char32_t c) {
    char buf[8] = {};
    return std::string(ImTextCharToUtf8(buf, unsigned(c)));
}

bool is_boundary(std::string_view s, size_t at) {
    // UTF-8 continuation bytes have the form 10xxxxxx, which the mask turns into 0x80. In "é", two
    // bytes long, offsets 0 and 2 are boundaries and offset 1 is not. An offset past the end gives
    // false.
    return at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

ImU32 palette_col(Rgba c) { return ImGui::GetColorU32(to_imgui(c)); }

float line_height(FontId id) { return font_px(id); }

ImVec2 palette_text_size(FontId id, std::string_view s) {
    return font(id)->CalcTextSizeA(font_px(id), FLT_MAX, 0.0f, s.data(), s.data() + s.size());
}

// Returns the width painted, so the next piece can start where this one ends.
float paint(ImDrawList* dl, FontId id, ImVec2 pos, Rgba colour, std::string_view s) {
    dl->AddText(font(id), font_px(id), pos, palette_col(colour), s.data(), s.data() + s.size());
    return palette_text_size(id, s).x;
}

void space_y(float points) { ImGui::Dummy(ImVec2(0, pt(points))); }

// The label with the searched text picked out in the accent colour.
void highlighted_label(ImDrawList* dl, ImVec2 pos, float centre_y, std::string_view label, std::string_view lowered) {
    const Palette& p = palette();
    const FontId body = text_style(TextStyle::Body);
    const FontId strong{body.size, FontFamily::SemiBold};
    // Captures `pos` by reference, so each call sees the x already moved past the earlier pieces.
    // The y comes from centre_y alone.
    auto at = [&](FontId f) { return ImVec2(pos.x, centre_y - line_height(f) / 2); };
    // There is no split for an empty search or for a match found only in the shortcut; the label
    // is then painted in one piece.
    if (auto split = split_highlight(label, lowered)) {
        pos.x += paint(dl, body, at(body), p.text, split->before);
        pos.x += paint(dl, strong, at(strong), p.accent, split->match);
        paint(dl, body, at(body), p.text, split->after);
    } else {
        paint(dl, body, at(body), p.text, label);
    }
}

void key_hint(std::string_view key, std::string_view meaning, bool first) {
    const Palette& p = palette();
    // Without SameLine, ImGui would start a new line, which is right only for the first hint.
    if (!first) ImGui::SameLine(0, pt(16));
    text_label(key, mono_font(kHintSize), p.accent);
    ImGui::SameLine(0, pt(4));
    text_label(meaning, mono_font(kHintSize), p.text_weak);
}

} // namespace

Command Command::make(std::string_view id, const char* icon, std::string_view label) {
    Command c;
    c.id = std::string(id);
    // Only the pointer is kept, so the icon name must outlive the command; the id and label are
    // copied.
    c.icon = icon;
    c.label = std::string(label);
    return c;
}

ParsedQuery parse_palette_query(std::string_view query, const std::vector<Command>& commands) {
    ParsedQuery q;
    std::string_view trimmed = trim_unicode(query);
    std::string_view rest = trimmed;
    if (!trimmed.empty()) {
        const auto [c, len] = first_char(trimmed);
        // The first character is a prefix only if some command declares it; otherwise it is
        // ordinary search text. If one declares ">", then "> Open" gives that prefix and the rest
        // "open"; if none does, the rest is "> open". The capture is written `c = c` because a
        // structured binding could not be captured directly before C++20.
        const bool known = std::any_of(commands.begin(), commands.end(),
                                       [c = c](const Command& cmd) { return cmd.prefix && *cmd.prefix == c; });
        if (known) {
            q.prefix = c;
            rest = trim_unicode(trimmed.substr(len));
        }
    }
    q.rest = to_lower(rest);
    return q;
}

// `lowered` must already be in lower case, since only the command's texts are converted here. The
// match is a plain substring search: "ctrl" finds a command whose shortcut is "Ctrl+S".
bool command_matches(std::string_view lowered, const Command& command) {
    if (lowered.empty()) return true;
    if (to_lower(command.label).find(lowered) != std::string::npos) return true;
    return !command.shortcut.empty() && to_lower(command.shortcut).find(lowered) != std::string::npos;
}

// Gives one entry for each distinct prefix, in order of first appearance, named after the group of
// the first command that has it.
std::vector<std::pair<char32_t, std::string>> prefix_hints(const std::vector<Command>& commands) {
    std::vector<std::pair<char32_t, std::string>> hints;
    for (const Command& c : commands) {
        if (!c.prefix) continue;
        if (std::none_of(hints.begin(), hints.end(), [&](const auto& h) { return h.first == *c.prefix; }))
            hints.emplace_back(*c.prefix, c.group);
    }
    return hints;
}

// Returns indices in the commands' own order. The list captions rely on this, as they compare each
// row's group with the one before.
std::vector<std::size_t> filter_commands(const CommandPalette& state, const std::vector<Command>& commands) {
    const ParsedQuery q = parse_palette_query(state.query, commands);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        // This compares optionals, so a command without a prefix differs from a set one and is
        // left out.
        if (q.prefix && c.prefix != q.prefix) continue;
        // Such commands stay hidden until the user types some text or a known prefix.
        if (c.search_only && q.rest.empty() && !q.prefix) continue;
        if (!command_matches(q.rest, c)) continue;
        out.push_back(i);
    }
    return out;
}

// The parts returned are views into `label`, which must outlive them.
std::optional<LabelSplit> split_highlight(std::string_view label, std::string_view lowered) {
    const std::string needle = to_lower(trim_unicode(lowered));
    if (needle.empty()) return std::nullopt;
    const std::string low = to_lower(label);
    const size_t p = low.find(needle);
    if (p == std::string::npos) return std::nullopt;
    const size_t e = p + needle.size();
    // Lower-casing can change the byte length, so offsets from `low` may lie outside the label or
    // inside a character. Both ends are checked before the label is cut.
    if (e > label.size() || !is_boundary(label, p) || !is_boundary(label, e)) return std::nullopt;
    // Offsets found in the lowered text only mean the same place in the label
    // when lower-casing kept every byte length up to there.
    if (to_lower(label.substr(0, p)).size() != p || to_lower(label.substr(p, needle.size())) != needle)
        return std::nullopt;
    // For "Open file" and "file", p is 5 and e is 9, which gives "Open ", "file" and an empty
    // rest.
    return LabelSplit{label.substr(0, p), label.substr(p, needle.size()), label.substr(e)};
}

void CommandPalette::handle_shortcut() {
    if (!consume_presses(GLFW_KEY_K, true)) return;
    if (open) {
        open = false;
    } else {
        // Cleared on opening and not on closing, because show also closes the palette, after
        // Escape or a choice, and leaves the old query in place.
        query.clear();
        selected = 0;
        open = true;
    }
}

std::optional<std::size_t> CommandPalette::show(const std::vector<Command>& commands) {
    if (!open) return std::nullopt;
    // Typing goes to the search field, even with the pointer over a plot.
    keep_keyboard_in_window();
    // Computed once from the query as it stands before the field is drawn. The whole frame uses
    // these results, so text typed now changes the list on the next frame.
    const std::vector<std::size_t> results = filter_commands(*this, commands);
    const ParsedQuery parsed = parse_palette_query(query, commands);
    const auto hints = prefix_hints(commands);

    // All four are taken every shown frame so that the search field never sees them.
    const bool down = consume_presses(GLFW_KEY_DOWN, false);
    const bool up = consume_presses(GLFW_KEY_UP, false);
    const bool enter_main = consume_presses(GLFW_KEY_ENTER, false);
    // The call comes first in the expression on purpose: after `enter_main ||` it would be skipped
    // whenever the main Enter key was pressed, and the keypad press would reach the field.
    const bool enter = consume_presses(GLFW_KEY_KP_ENTER, false) || enter_main;
    const bool escape = consume_presses(GLFW_KEY_ESCAPE, false);
    // Tested before any choice is made, so Escape wins over an Enter pressed in the same frame.
    if (escape) {
        open = false;
        return std::nullopt;
    }
    if (down && !results.empty()) selected = std::min(selected + 1, results.size() - 1);
    if (up && selected > 0) --selected;
    // The results may have shrunk since the last frame: row 5 of a list now holding 3 becomes row
    // 2. The empty case is separate because size() - 1 would wrap round to a huge number.
    selected = results.empty() ? 0 : std::min(selected, results.size() - 1);
    std::optional<std::size_t> chosen;
    if (enter && selected < results.size()) chosen = results[selected];

    const Palette& p = palette();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 centres the window on this point horizontally, while its top edge stays 90
    // points below the viewport's top.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + pt(kAnchorY)), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowContentSize(ImVec2(pt(kContentWidth), 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("vorn_command_palette", nullptr, flags)) {
        // Vertical spacing is zero, so gaps come only from explicit calls and the list's height
        // can be added up exactly.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(8), 0));

        // Header: icon, search field, number of results.
        const float field_h = ImGui::GetFrameHeight();
        const float row_h = std::max(field_h, pt(15));
        const ImVec2 row_pos = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(row_pos.x, row_pos.y + (row_h - pt(15)) / 2));
        add_icon(icon("search", p.accent, 15));
        ImGui::SameLine(0, pt(8));
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_pos.y + (row_h - field_h) / 2));
        // Leaves 90 points for the result count but never makes the field narrower than 40.
        ImGui::SetNextItemWidth(std::max(pt(40), ImGui::GetContentRegionAvail().x - pt(90)));
        // Typing always goes to the field; not while a row is being pressed,
        // which would lose the click.
        if (ImGui::GetActiveID() == 0) ImGui::SetKeyboardFocusHere();
        const std::string before = query;
        input_text("##vorn_palette_query", tr("Rechercher une commande…", "Search for a command…"), query);
        // Any edit moves the selection back to the first row, since the old row number means
        // nothing in a new list.
        if (query != before) selected = 0;
        // The language is chosen at run time, so fmt cannot check the format while compiling. Each
        // translation needs to keep its one pair of braces.
        const std::string count =
            fmt::format(fmt::runtime(tr("{} résultat(s)", "{} result(s)")), results.size());
        const FontId hint_font = mono_font(kHintSize);
        const ImVec2 count_size = palette_text_size(hint_font, count);
        align_right(count_size.x);
        ImGui::SetCursorScreenPos(
            ImVec2(ImGui::GetCursorScreenPos().x, row_pos.y + (row_h - count_size.y) / 2));
        text_label(count, hint_font, p.text_weak);
        // Puts the cursor at the header's bottom edge wherever the three centred items left it;
        // the empty item then makes ImGui count that position as used.
        ImGui::SetCursorScreenPos(ImVec2(row_pos.x, row_pos.y + row_h));
        ImGui::Dummy(ImVec2(0, 0));

        space_y(6);
        ImGui::Separator();

        // The list's natural height, worked out from the rows it will hold.
        const FontId body = text_style(TextStyle::Body);
        // At one pixel per point with a 13 px body font, this is 14 + 2 × 5 = 24 px.
        const float entry_h = std::max(pt(kRowIcon), line_height(body)) + 2 * pt(kRowMarginY);
        float natural = 0;
        if (results.empty()) {
            natural = pt(8) + line_height(body);
        } else {
            const std::string* last_group = nullptr;
            for (std::size_t r : results) {
                const std::string& g = commands[r].group;
                // A caption appears when the group differs from the last one shown. Rows without a
                // group do not reset this, so A, none, A gives a single caption.
                if (!g.empty() && (!last_group || *last_group != g)) {
                    // Must mirror the gaps in the drawing loop below: 2 points before the first
                    // caption, 8 before later ones and 2 after. Otherwise the child would be too
                    // short for its rows or leave a gap.
                    natural += pt(last_group ? 8 : 2) + line_height(mono_font(kCaptionSize)) + pt(2);
                    last_group = &g;
                }
                natural += entry_h;
            }
        }
        // Twenty rows of 24 px need 480 px, so at one pixel per point the child stops at 320 and
        // scrolls.
        const float list_h = std::min(natural, pt(kListMaxHeight));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        const bool list_open = ImGui::BeginChild("vorn_palette_list", ImVec2(pt(kContentWidth), list_h), false);
        ImGui::PopStyleVar();
        if (list_open) {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(8), 0));
            ImGuiWindow* list = ImGui::GetCurrentWindow();
            ImDrawList* ldl = list->DrawList;
            if (results.empty()) {
                space_y(8);
                ImGui::TextUnformatted(tr("Aucun résultat.", "No results."));
            }
            const std::string* last_group = nullptr;
            for (std::size_t i = 0; i < results.size(); ++i) {
                const Command& c = commands[results[i]];
                if (!c.group.empty() && (!last_group || *last_group != c.group)) {
                    space_y(last_group ? 8 : 2);
                    // Indents the caption by 10 points, level with the icons of the rows.
                    ImGui::Dummy(ImVec2(pt(10), 0));
                    ImGui::SameLine(0, 0);
                    caption_label(c.group);
                    space_y(2);
                    last_group = &c.group;
                }
                const bool is_selected = i == selected;
                const ImVec2 pos = list->DC.CursorPos;
                const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
                const ImRect bb(pos, ImVec2(pos.x + w, pos.y + entry_h));
                // The row number is hashed along with the id, so two commands sharing an id still
                // get separate rows.
                ImGui::PushID(int(i));
                ImGui::PushID(c.id.data(), c.id.data() + c.id.size());
                const ImGuiID id = list->GetID("vorn_palette_row");
                ImGui::PopID();
                ImGui::PopID();
                // Takes the row's space even when it is scrolled out of view, which keeps the
                // scroll range right. Only painting and clicks depend on ItemAdd.
                ImGui::ItemSize(bb);
                if (ImGui::ItemAdd(bb, id)) {
                    bool hovered = false, held = false;
                    // Runs after the keyboard handling, so a click replaces a choice made with
                    // Enter in the same frame.
                    if (ImGui::ButtonBehavior(bb, id, &hovered, &held)) chosen = results[i];
                    if (is_selected) {
                        ldl->AddRectFilled(bb.Min, bb.Max, palette_col(p.hover_fill));
                        ldl->AddRectFilled(bb.Min, ImVec2(bb.Min.x + pt(2), bb.Max.y), palette_col(p.accent));
                    }
                    const float cy = bb.GetCenter().y;
                    float x = pos.x + pt(kRowMarginX);
                    draw_icon(ldl, ImVec2(x, cy - pt(kRowIcon) / 2),
                              icon(c.icon ? c.icon : "circle-help", is_selected ? p.accent : p.text_weak, kRowIcon));
                    x += pt(kRowIcon) + pt(kRowGap);
                    highlighted_label(ldl, ImVec2(x, 0), cy, c.label, parsed.rest);
                    if (!c.shortcut.empty()) {
                        const ImVec2 ss = palette_text_size(hint_font, c.shortcut);
                        // Placed from its own measured width, so shortcuts of different lengths
                        // end at the same right margin.
                        paint(ldl, hint_font, ImVec2(bb.Max.x - pt(kRowMarginX) - ss.x, cy - ss.y / 2), p.text_weak,
                              c.shortcut);
                    }
                }
                // Outside the ItemAdd block, so a selected row that is out of view is still
                // brought to the middle of the list.
                if (is_selected) ImGui::SetScrollHereY(0.5f);
            }
            ImGui::PopStyleVar();
        }
        ImGui::EndChild();

        space_y(4);
        ImGui::Separator();
        space_y(2);
        key_hint("↑↓", tr("parcourir", "browse"), true);
        key_hint(tr("Entrée", "Enter"), tr("exécuter", "run"), false);
        key_hint(tr("Échap", "Esc"), tr("fermer", "close"), false);
        for (const auto& [c, group] : hints) key_hint(utf8(c), to_lower(group), false);
        ImGui::PopStyleVar();
    }
    // ImGui requires End whatever Begin returned, so it stays outside the if, just as EndChild
    // does for the list.
    ImGui::End();
    // Closes only after the window is complete, so this frame is still drawn in full and the next
    // call returns at the top.
    if (chosen) open = false;
    return chosen;
}

} // namespace vorn::ui
