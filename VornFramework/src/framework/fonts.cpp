#include "framework/fonts.h"

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "framework/context_data.h"
#include "framework/embedded_assets.h"
#include "framework/icons.h"

namespace vorn::ui {
namespace {

// The Geist faces in kFonts order, by family.
int face_index(FontFamily f) {
    switch (f) {
    case FontFamily::Proportional: return 0;
    case FontFamily::Medium: return 1;
    case FontFamily::SemiBold: return 2;
    case FontFamily::Monospace: return 3;
    case FontFamily::MonoMedium: return 4;
    }
    return 0;
}

// Latin, Greek, Cyrillic and the punctuation, arrows, symbols and dingbats the
// program writes (★ marks the best lap, ✖ and ✳ name point shapes); glyphs a
// face lacks are simply not baked.
const ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
                               0x2070, 0x20CF, 0x2100, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF, 0x25A0, 0x25FF,
                               0x2600, 0x26FF, 0x2700, 0x27BF, 0};
// What the fallback may add behind the first face (it never replaces a glyph).
const ImWchar kFallbackRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x2000, 0x206F, 0x2190, 0x21FF,
                                   0x2200, 0x22FF, 0x2300, 0x23FF, 0x25A0, 0x25FF, 0x2600, 0x26FF,
                                   0x2700, 0x27BF, 0};

// Debian's fonts-dejavu-core; read at run time, not shipped with the program.
const char* kFallbackPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

int half_points(float size) {
    if (!std::isfinite(size)) size = 13.0f;
    return int(std::lround(std::clamp(size, 4.0f, 200.0f) * 2.0f));
}

int pixels(int half_pts, float z) { return std::max(4, int(std::lround(float(half_pts) * 0.5f * z))); }

std::vector<unsigned char> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ImFont* nearest_baked(const ContextData& d, FontFamily family, int px) {
    ImFont* best = nullptr;
    int gap = 1 << 30;
    for (const auto& [key, f] : d.baked_fonts) {
        // Another family only when this one has no size at all.
        int g = std::abs(key.second - px) + (key.first == int(family) ? 0 : 10000);
        if (g < gap) {
            gap = g;
            best = f;
        }
    }
    return best ? best : ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
}

// Every atlas of the program rasterises alike, so a picture drawn off screen
// shows the same glyphs as the window.
void use_font_builder(ImFontAtlas& atlas) {
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // Light hinting snaps only vertically: crisp lines, spacing as designed.
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
}

// One face at `px` pixels, with the fallback merged behind it.
ImFont* add_family_font(ImFontAtlas& atlas, FontFamily family, int px, const std::vector<unsigned char>& fallback) {
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;  // constant data of the program
    cfg.SizePixels = float(px);
    ImFormatString(cfg.Name, IM_ARRAYSIZE(cfg.Name), "%s %dpx", family_name(family), px);
    ImFont* f = nullptr;
    const assets::EmbeddedFont& face = assets::kFonts[face_index(family)];
    if (face.data) {
        f = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.data), int(face.size), float(px), &cfg,
                                       kTextRanges);
    } else {
        // A build without the Geist faces: ImGui's own font at the asked
        // size, with the fallback below for what it lacks.
        f = atlas.AddFontDefault(&cfg);
    }
    if (!fallback.empty()) {
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.FontDataOwnedByAtlas = false;
        // The atlas only reads the bytes; they stay owned by the caller.
        atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fallback.data()), int(fallback.size()), float(px),
                                   &merge, kFallbackRanges);
    }
    return f;
}

} // namespace

const char* family_name(FontFamily family) {
    switch (family) {
    case FontFamily::Proportional: return "Geist";
    case FontFamily::Monospace: return "GeistMono";
    case FontFamily::Medium: return "Geist-Medium";
    case FontFamily::SemiBold: return "Geist-SemiBold";
    case FontFamily::MonoMedium: return "GeistMono-Medium";
    }
    return "Geist";
}

bool have_embedded_fonts() { return assets::kFonts[0].data != nullptr; }

void install_fonts() {
    ContextData& d = context_data();
    if (d.fonts_installed) return;
    d.fonts_installed = true;
    d.fallback_font = read_file(kFallbackPath);
    // The sizes every frame needs at the default body size, baked up front.
    for (FontFamily f : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Medium, FontFamily::SemiBold,
                         FontFamily::MonoMedium})
        d.wanted_fonts.insert({int(f), half_points(13.0f)});
    d.wanted_icon_px.insert(std::max(1, int(std::lround(14.0f * d.zoom))));
    d.atlas_dirty = true;
}

float zoom() { return context_data().zoom; }

void set_zoom(float z) {
    ContextData& d = context_data();
    if (!(z > 0.0f) || !std::isfinite(z)) z = 1.0f;
    if (d.zoom == z) return;
    d.zoom = z;
    d.atlas_dirty = true;
}

float font_px(FontId id) { return float(pixels(half_points(id.size), zoom())); }

ImFont* font(FontId id) {
    ContextData& d = context_data();
    const int half = half_points(id.size);
    const int px = pixels(half, d.zoom);
    if (d.wanted_fonts.insert({int(id.family), half}).second) d.atlas_dirty = true;
    if (d.baked_zoom == d.zoom) {
        auto it = d.baked_fonts.find({int(id.family), px});
        if (it != d.baked_fonts.end()) return it->second;
        d.atlas_dirty = true;
    }
    return nearest_baked(d, id.family, px);
}

bool glyph_range_loaded(unsigned int c) {
    for (const ImWchar* ranges : {kTextRanges, kFallbackRanges})
        for (const ImWchar* r = ranges; r[0] != 0; r += 2)
            if (c >= r[0] && c <= r[1]) return true;
    return false;
}

bool font_is_baked(FontId id) {
    const ContextData& d = context_data();
    return d.baked_zoom == d.zoom && d.baked_fonts.count({int(id.family), pixels(half_points(id.size), d.zoom)}) > 0;
}

void set_default_font(FontId id) {
    ContextData& d = context_data();
    d.default_font = id;
    ImGui::GetIO().FontDefault = font(id);
}

bool fonts_update() {
    ContextData& d = context_data();
    if (!d.fonts_installed || (!d.atlas_dirty && d.baked_zoom == d.zoom)) return false;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Clearing forgets the texture the renderer made; the window re-fills
    // that same texture with the new atlas, so it must keep its name.
    const ImTextureID texture = atlas->TexID;
    atlas->Clear();
    d.baked_fonts.clear();
    d.baked_icons.clear();
    use_font_builder(*atlas);

    // ImGui's menus leave 8 points (their item spacing) after the icon column;
    // two more make the 10-point gap of the framework's rows.
    const float icon_advance = std::round(16.0f * d.zoom);
    std::vector<ImFont*> built;
    for (const auto& [family_int, half] : d.wanted_fonts) {
        const FontFamily family = FontFamily(family_int);
        const int px = pixels(half, d.zoom);
        if (d.baked_fonts.count({family_int, px})) continue;
        ImFont* f = add_family_font(*atlas, family, px, d.fallback_font);
        d.baked_fonts[{family_int, px}] = f;
        built.push_back(f);
    }
    std::vector<int> slot_rects;
    for (ImFont* f : built) slot_rects.push_back(atlas->AddCustomRectFontGlyph(f, kIconSlotGlyph, 1, 1, icon_advance));
    for (int px : d.wanted_icon_px)
        for (int i = 0; i < kIconNameCount; ++i)
            if (!icon_coverage(i, px).empty()) d.baked_icons[{i, px}] = atlas->AddCustomRectRegular(px, px);

    atlas->Build();
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    // Custom rectangles come blank; icons are white with their coverage as alpha,
    // so the tint colour comes out exactly.
    for (const auto& [key, rect_index] : d.baked_icons) {
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(rect_index);
        const auto& cov = icon_coverage(key.first, key.second);
        for (int y = 0; y < r->Height; ++y)
            for (int x = 0; x < r->Width; ++x) {
                unsigned char* p = tex + (size_t(r->Y + y) * size_t(tw) + size_t(r->X + x)) * 4;
                p[0] = p[1] = p[2] = 255;
                p[3] = cov[size_t(y) * size_t(r->Width) + size_t(x)];
            }
    }
    for (int rect_index : slot_rects) {
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(rect_index);
        unsigned char* p = tex + (size_t(r->Y) * size_t(tw) + size_t(r->X)) * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
    }
    atlas->SetTexID(texture);
    d.baked_zoom = d.zoom;
    d.atlas_dirty = false;
    ImGui::GetIO().FontDefault = font(d.default_font);
    return true;
}

FaceBytes text_face_bytes(FontFamily family) {
    FaceBytes out;
    out.fallback = read_file(kFallbackPath);
    const assets::EmbeddedFont& face = assets::kFonts[face_index(family)];
    if (face.data) {
        out.face.assign(face.data, face.data + face.size);
        return out;
    }
    // ImGui keeps its own font compressed in its code: an atlas of our own
    // unpacks it, and its bytes are copied out.
    ImFontAtlas atlas;
    if (atlas.AddFontDefault() && !atlas.ConfigData.empty()) {
        const ImFontConfig& cfg = atlas.ConfigData[0];
        const auto* bytes = static_cast<const unsigned char*>(cfg.FontData);
        if (bytes && cfg.FontDataSize > 0) out.face.assign(bytes, bytes + cfg.FontDataSize);
    }
    return out;
}

std::unique_ptr<StandaloneFont> bake_standalone_font(FontId id) {
    auto out = std::make_unique<StandaloneFont>();
    out->fallback = read_file(kFallbackPath);
    use_font_builder(out->atlas);
    out->font = add_family_font(out->atlas, id.family, pixels(half_points(id.size), 1.0f), out->fallback);
    if (!out->font || !out->atlas.Build()) return nullptr;
    return out;
}

} // namespace vorn::ui
