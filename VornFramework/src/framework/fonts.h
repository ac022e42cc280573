#pragma once
// The Geist family, registered by family and pixel size. ImGui 1.86 bakes every
// font at one pixel size into a texture atlas, so a size asked for during a
// frame that is not baked yet is drawn with the nearest baked size of its
// family and added to the atlas between frames (`fonts_update`); a change of
// interface zoom re-bakes every size asked for so far.
#include <imgui.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorn::ui {

enum class FontFamily : std::uint8_t {
    Proportional,  // "Geist"
    Monospace,     // "GeistMono"
    Medium,        // "Geist-Medium"
    SemiBold,      // "Geist-SemiBold"
    MonoMedium,    // "GeistMono-Medium"
};
inline constexpr int kFamilyCount = 5;

// The name under which the family's first font is registered.
const char* family_name(FontFamily family);

// A font as the code names it: a size in points and a family.
struct FontId {
    float size = 13.0f;
    FontFamily family = FontFamily::Proportional;
    friend bool operator==(const FontId&, const FontId&) = default;
};

inline FontId mono_font(float size) { return {size, FontFamily::MonoMedium}; }
inline FontId medium_font(float size) { return {size, FontFamily::Medium}; }
inline FontId semibold_font(float size) { return {size, FontFamily::SemiBold}; }

// True when the build embedded the Geist faces; without them every family is
// ImGui's built-in font.
bool have_embedded_fonts();

// Sets up the font registry of the current context: bakes the Geist faces
// (with a system fallback font behind them for glyphs they lack) at the body
// sizes. Off-screen contexts use it alone; install_theme calls it too.
void install_fonts();

// The interface zoom: logical points times the zoom are ImGui pixels.
float zoom();
// Takes effect at the next `fonts_update` for the fonts, at once for `pt`.
void set_zoom(float zoom);
inline float pt(float points) { return points * zoom(); }

// The baked font for `id` at the current zoom; registers the size when it is
// not baked yet and returns the nearest baked one meanwhile.
ImFont* font(FontId id);
// The pixel size `id` is drawn at (its points times the zoom).
float font_px(FontId id);

// The font ImGui uses where nothing else is pushed (the body text style).
void set_default_font(FontId id);

// Between frames, before ImGui::NewFrame: bakes the sizes and icons asked for
// since the last build. True when the atlas changed and the renderer must
// upload it again.
bool fonts_update();

// Sizes baked in the atlas of the current context, for tests and diagnostics.
bool font_is_baked(FontId id);

// Whether the atlas asks some face for the character `c`: it lies in the text
// ranges of the faces or of the fallback behind them. A character outside
// them draws as ImGui's fallback glyph, whatever the faces hold.
bool glyph_range_loaded(unsigned int c);

// A font atlas apart from the ImGui context's, holding one font baked as the
// window bakes it (same face, glyph ranges, fallback and rasteriser) at one
// pixel per point: for draw lists filled and drawn on another thread, which
// must not touch the context. The caller uploads the atlas's pixels and sets
// its texture.
struct StandaloneFont {
    ImFontAtlas atlas;
    std::vector<unsigned char> fallback;  // the fallback face's bytes, read by the atlas
    ImFont* font = nullptr;
};
// Null when the atlas cannot be built.
std::unique_ptr<StandaloneFont> bake_standalone_font(FontId id);

// The TrueType bytes behind `family` as the window bakes it: its face (ImGui's
// built-in font in a build without the Geist faces) and the fallback face
// merged behind it (empty when the system has none). For a rasteriser of
// its own on another thread, which must not call into ImGui: call it on the
// UI thread and hand the bytes over.
struct FaceBytes {
    std::vector<unsigned char> face, fallback;
};
FaceBytes text_face_bytes(FontFamily family);

// A blank glyph in every baked font, as wide as a 14-point icon and 2 points:
// lets ImGui's own menu entries leave room for an icon the framework draws.
inline constexpr ImWchar kIconSlotGlyph = 0xE000;
inline constexpr const char* kIconSlotText = "\xEE\x80\x80";

} // namespace vorn::ui
