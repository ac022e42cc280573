#pragma once
// Whether a text was drawn in a frame, and where: each visible glyph leaves a
// quad of four vertices whose first and third carry the glyph's corners in the
// font atlas, and a text drawn in one go leaves its quads one after the other.
// Any font of the atlas may have drawn it. Texts cut by a clip rectangle (their
// glyphs' corners moved) do not count; spaces leave no quad.
#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharFromUtf8

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace vorn::test {

struct TextBox {
    ImVec2 min, max;  // screen extent of the text's glyph quads
    ImU32 col = 0;    // the first glyph's colour (a disabled item's is faded)
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// `last`: the last place in the list rather than the first (a button drawn
// after a title that starts with the same word).
// `first_vertex`: where the text's first glyph starts in the list's vertices.
inline std::optional<TextBox> find_text_with(const ImDrawList& list, const ImFont& font, std::string_view text,
                                             bool last = false, int* first_vertex = nullptr) {
    std::vector<const ImFontGlyph*> glyphs;
    const char* end = text.data() + text.size();
    for (const char* s = text.data(); s < end;) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, s, end);
        if (n <= 0) return std::nullopt;
        s += n;
        const ImFontGlyph* g = font.FindGlyph(static_cast<ImWchar>(c));
        if (!g) return std::nullopt;
        if (g->Visible) glyphs.push_back(g);
    }
    if (glyphs.empty()) return std::nullopt;
    const ImVector<ImDrawVert>& v = list.VtxBuffer;
    const int quads = 4 * static_cast<int>(glyphs.size());
    const auto same = [](ImVec2 uv, float u, float w) { return uv.x == u && uv.y == w; };
    for (int n = 0; n + quads <= v.Size; ++n) {
        const int i = last ? v.Size - quads - n : n;
        bool all = true;
        for (std::size_t k = 0; k < glyphs.size() && all; ++k) {
            const int at = i + 4 * static_cast<int>(k);
            all = same(v[at].uv, glyphs[k]->U0, glyphs[k]->V0) && same(v[at + 2].uv, glyphs[k]->U1, glyphs[k]->V1);
        }
        if (!all) continue;
        TextBox box{v[i].pos, v[i].pos, v[i].col};
        for (int k = i; k < i + quads; ++k) {
            box.min = ImVec2(std::min(box.min.x, v[k].pos.x), std::min(box.min.y, v[k].pos.y));
            box.max = ImVec2(std::max(box.max.x, v[k].pos.x), std::max(box.max.y, v[k].pos.y));
        }
        if (first_vertex) *first_vertex = i;
        return box;
    }
    return std::nullopt;
}

// Where `text` was drawn whole, in order, in one of the frame's draw lists
// (the first place found); none when it was not.
inline std::optional<TextBox> find_text(const ImDrawData* d, std::string_view text) {
    if (!d) return std::nullopt;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImFont* f : atlas.Fonts)
            if (auto box = find_text_with(*d->CmdLists[l], *f, text)) return box;
    return std::nullopt;
}

inline bool drew_text(const ImDrawData* d, std::string_view text) { return find_text(d, text).has_value(); }

// Where `text` was drawn whole and shows whole: inside the clip rectangle of
// the draw command that draws it (text drawn into a clipped box is found by
// find_text, and not by this).
inline std::optional<TextBox> find_shown_text(const ImDrawData* d, std::string_view text) {
    if (!d) return std::nullopt;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (int l = 0; l < d->CmdListsCount; ++l) {
        const ImDrawList& list = *d->CmdLists[l];
        for (const ImFont* f : atlas.Fonts) {
            int vertex = -1;
            const auto box = find_text_with(list, *f, text, false, &vertex);
            if (!box) continue;
            for (const ImDrawCmd& cmd : list.CmdBuffer)
                for (unsigned e = cmd.IdxOffset; e < cmd.IdxOffset + cmd.ElemCount; ++e) {
                    if (int(cmd.VtxOffset + list.IdxBuffer[int(e)]) != vertex) continue;
                    const ImVec4 c = cmd.ClipRect;
                    if (box->min.x >= c.x && box->min.y >= c.y && box->max.x <= c.z && box->max.y <= c.w) return box;
                    return std::nullopt;
                }
        }
    }
    return std::nullopt;
}

// The same, searching the draw lists from the last (the topmost window, such
// as an open menu) to the first.
inline std::optional<TextBox> find_text_topmost(const ImDrawData* d, std::string_view text) {
    if (!d) return std::nullopt;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (int l = d->CmdListsCount - 1; l >= 0; --l)
        for (const ImFont* f : atlas.Fonts)
            if (auto box = find_text_with(*d->CmdLists[l], *f, text)) return box;
    return std::nullopt;
}

// The last place `text` was drawn in the topmost draw list that holds it.
inline std::optional<TextBox> find_last_text_topmost(const ImDrawData* d, std::string_view text) {
    if (!d) return std::nullopt;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (int l = d->CmdListsCount - 1; l >= 0; --l)
        for (const ImFont* f : atlas.Fonts)
            if (auto box = find_text_with(*d->CmdLists[l], *f, text, true)) return box;
    return std::nullopt;
}

} // namespace vorn::test
