/*
 * Finds icon drawings in an embedded table, turns them into alpha masks with librsvg when it is
 * built in, and paints them from the ImGui font atlas in the caller's tint. A lookup by name
 * yields an image holding a table index; painting joins that index with the zoomed pixel size to
 * find a baked rectangle in the context data. A size not baked yet is noted there as wanted, and
 * the nearest size stands in for it. The masks are cached for the life of the program.
 */
#include "framework/icons.h"

#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#ifdef VORN_HAVE_RSVG
#include <librsvg/rsvg.h>
#endif

#include "framework/context_data.h"
#include "framework/embedded_assets.h"

namespace vorn::ui {
namespace {

static_assert(assets::kIconCount == kIconNameCount);

int find_icon(std::string_view name) {
    // Linear and exact: the table is small and lookups must never match a prefix.
    for (int i = 0; i < assets::kIconCount; ++i)
        if (name == assets::kIcons[i].name) return i;
    return -1;
}

// Keeps only the alpha of the rendering, since the colour comes from the tint at draw time. A
// parse or render failure leaves the result empty.
std::basic_string<unsigned char> rasterise(const char* svg, int px) {
    std::basic_string<unsigned char> out;
#ifdef VORN_HAVE_RSVG
    GError* err = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), std::strlen(svg), &err);
    if (!h) {
        if (err) g_error_free(err);
        return out;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(px), double(px)};
    if (rsvg_handle_render_document(h, cr, &viewport, &err)) {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Cairo may pad its rows, so source rows are stepped by the stride while the output is
        // packed at px bytes per row.
        const int stride = cairo_image_surface_get_stride(surface);
        out.resize(size_t(px) * size_t(px));
        // Native-endian ARGB32: the alpha is the top byte of each pixel word.
        for (int y = 0; y < px; ++y)
            for (int x = 0; x < px; ++x) {
                std::uint32_t word;
                std::memcpy(&word, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
                out[size_t(y) * size_t(px) + size_t(x)] = static_cast<unsigned char>(word >> 24);
            }
    }
    if (err) g_error_free(err);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(h);
#else
    (void)svg;
    (void)px;
#endif
    return out;
}

// Size 14 at zoom 1.25 is 17.5 and rounds to 18 pixels; tiny sizes are held at 1.
int icon_px(float size) { return std::max(1, int(std::lround(size * zoom()))); }

} // namespace

std::string_view icon_name(int i) { return i >= 0 && i < assets::kIconCount ? assets::kIcons[i].name : ""; }

std::optional<std::string_view> icon_svg(std::string_view name) {
    int i = find_icon(name);
    if (i < 0 || !assets::kIcons[i].svg) return std::nullopt;
    return std::string_view(assets::kIcons[i].svg);
}

std::optional<IconSource> icon_source(std::string_view name) {
    int i = find_icon(name);
    if (i < 0) return std::nullopt;
    auto svg = icon_svg(name);
    if (!svg) return std::nullopt;
    return IconSource{"bytes://lucide/" + std::string(assets::kIcons[i].name) + ".svg", *svg};
}

IconImage icon(std::string_view name, Rgba tint, float size) {
    IconImage img;
    img.tint = tint;
    img.size = size;
    std::string_view used = name;
    auto src = icon_source(name);
    if (!src) {
        used = "circle-help";
        src = icon_source(used);
    }
    // Without embedded drawings (a build without assets) the image is blank
    // but keeps its size, so layouts do not move.
    if (src) {
        img.source = std::move(*src);
        // Looked up from the name actually used, so index and source agree after the fallback.
        img.index = find_icon(used);
    }
    return img;
}

// The returned reference outlives the lock: map nodes do not move, and entries are neither erased
// nor changed once filled. An empty result is cached too, so a failed drawing is not tried again.
const std::basic_string<unsigned char>& icon_coverage(int index, int px) {
    static std::mutex mu;
    static std::map<std::pair<int, int>, std::basic_string<unsigned char>> cache;
    static const std::basic_string<unsigned char> none;
    if (index < 0 || index >= assets::kIconCount || !assets::kIcons[index].svg || px <= 0 || px > 512) return none;
    std::lock_guard lock(mu);
    auto [it, fresh] = cache.try_emplace({index, px});
    if (fresh) it->second = rasterise(assets::kIcons[index].svg, px);
    return it->second;
}

// The tint goes through GetColorU32 so that a disabled scope dims the icon too.
void draw_icon(ImDrawList* dl, ImVec2 pos, const IconImage& img) {
    if (img.index < 0) return;
    ContextData& d = context_data();
    const int px = icon_px(img.size);
    const float side = img.size * zoom();
    auto it = d.baked_icons.find({img.index, px});
    // A rectangle of the right size is still passed over while the atlas was baked for another
    // zoom.
    if (it == d.baked_icons.end() || d.baked_zoom != d.zoom) {
        // Baked before the next frame; meanwhile the nearest baked size, scaled.
        if (d.wanted_icon_px.insert(px).second) d.atlas_dirty = true;
        // With 18 wanted and 14 and 20 baked, the gaps are 4 and 2, so 20 is stretched to fit.
        // With no size of this icon baked, nothing is drawn.
        int best = -1, best_gap = 1 << 30;
        for (const auto& [key, rect] : d.baked_icons)
            if (key.first == img.index && std::abs(key.second - px) < best_gap) {
                best_gap = std::abs(key.second - px);
                best = rect;
            }
        if (best < 0) return;
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        ImVec2 uv0, uv1;
        atlas->CalcCustomRectUV(atlas->GetCustomRectByIndex(best), &uv0, &uv1);
        dl->AddImage(atlas->TexID, pos, ImVec2(pos.x + side, pos.y + side), uv0, uv1, ImGui::GetColorU32(to_imgui(img.tint)));
        return;
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImVec2 uv0, uv1;
    atlas->CalcCustomRectUV(atlas->GetCustomRectByIndex(it->second), &uv0, &uv1);
    // Whole pixels, so the rasterised drawing maps one to one onto the screen.
    ImVec2 p(std::floor(pos.x + 0.5f), std::floor(pos.y + 0.5f));
    dl->AddImage(atlas->TexID, p, ImVec2(p.x + float(px), p.y + float(px)), uv0, uv1, ImGui::GetColorU32(to_imgui(img.tint)));
}

bool add_icon(const IconImage& img) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const float side = img.size * zoom();
    ImVec2 pos = window->DC.CursorPos;
    ImRect bb(pos, ImVec2(pos.x + side, pos.y + side));
    // Space is reserved before the clipping test, so a clipped icon still advances the layout; it
    // then reports no hover.
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return false;
    draw_icon(window->DrawList, pos, img);
    return ImGui::IsItemHovered();
}

} // namespace vorn::ui
