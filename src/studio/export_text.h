#pragma once
// The export's type: glyphs rasterised by FreeType at the pixel size each
// text is drawn at, so digits and labels stay sharp at every export
// definition (the window's font atlas holds one size, which the export
// would have to stretch). Same faces, size rule (ascent plus descent fill
// the size), light hinting and whole-pixel advances as the window's atlas,
// so a text takes the same room in both. Plain memory, no GL and no ImGui:
// the renderer uploads the pages that changed.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/fonts.h"

namespace vorn::studio {

class ExportGlyphs {
public:
    // None when neither face opens.
    static std::unique_ptr<ExportGlyphs> create(const ui::FaceBytes& faces);
    ~ExportGlyphs();
    ExportGlyphs(const ExportGlyphs&) = delete;
    ExportGlyphs& operator=(const ExportGlyphs&) = delete;

    // One glyph at one size: its bitmap's box from the pen on the baseline
    // (pixels, y down), where it lies in its page (texels), and the pen's
    // advance. An empty box draws nothing (a space).
    struct Glyph {
        int left = 0, top = 0, width = 0, height = 0;
        std::uint32_t page = 0;
        int x = 0, y = 0;  // in the page
        float advance = 0;
    };
    // `c` at `size` pixels; a character neither face has is drawn as "?".
    const Glyph& glyph(char32_t c, float size);
    // From the top of a line `size` pixels high to its baseline, whole pixels.
    float ascent(float size);
    // The width of `text` (UTF-8) at `size`: the sum of its advances.
    float width(std::string_view text, float size);

    // Coverage bitmaps (one byte a texel), filled shelf by shelf.
    struct Page {
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint8_t> alpha;
        bool changed = true;  // since the renderer last took it
        std::uint32_t shelf_x = 0, shelf_y = 0, shelf_h = 0;
    };
    std::vector<Page>& pages() { return pages_; }
    std::size_t glyph_count() const { return glyphs_.size(); }
    // The pages hold at most this many bytes: past it, a new glyph keeps its
    // advance but is not drawn until the pages are cleared (a layout read
    // from a file may ask for any number of sizes, each as large as any).
    static constexpr std::size_t kPageBudget = std::size_t(64) << 20;
    bool full() const { return full_; }
    // Forgets every glyph and page.
    void clear();

    struct Faces;

private:
    explicit ExportGlyphs(std::unique_ptr<Faces> faces);
    std::unique_ptr<Faces> faces_;
    // Sizes in 1/64 pixel, FreeType's unit.
    std::map<std::pair<int, char32_t>, Glyph> glyphs_;
    std::map<int, float> ascents_;
    std::vector<Page> pages_;
    std::size_t page_bytes_ = 0;
    bool full_ = false;
    Glyph place(const std::uint8_t* bitmap, int pitch, int width, int height);
};

// The next character of UTF-8 `s` from `at`, which it moves on; U+FFFD for
// a broken sequence.
char32_t next_utf8(std::string_view s, std::size_t& at);

} // namespace vorn::studio
