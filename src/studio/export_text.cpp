/*
 * Turns characters into coverage bitmaps packed on pages, and measures text with the same glyphs
 * that are drawn. A request goes from glyph() to Faces::find for the face, then to FreeType for
 * the bitmap, then to place() for room on a page; the result is cached by size and character. Both
 * faces are shared by all sizes, so the size is set again before each use. The cached boxes point
 * into the pages, so clear() drops both together.
 */
#include "studio/export_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorn::studio {

namespace {

constexpr std::uint32_t kPageSize = 1024;
constexpr int kPadding = 1;  // texels between glyphs, so filtering never bleeds

// The cache key and FreeType's request share this rounding, so sizes that round to the same 1/64
// pixel share glyphs: 12.5 gives 800. The range is 1 to 4096 pixels, and a size that is not finite
// counts as 1 pixel.
int size_units(float size) {
    if (!std::isfinite(size)) return 64;
    return std::clamp(int(std::lround(size * 64.0f)), 64, 4096 * 64);
}

// As the window's atlas asks FreeType: the ascender-to-descender height is
// the size (not the em square).
bool set_size(FT_Face face, int units) {
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    // The width stays 0, which tells FreeType to scale it like the height.
    req.height = units;
    return FT_Request_Size(face, &req) == 0;
}

constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT;

} // namespace

struct ExportGlyphs::Faces {
    FT_Library library = nullptr;
    std::vector<unsigned char> bytes[2];  // FreeType reads them while the faces live
    FT_Face face[2] = {nullptr, nullptr};
    // The faces go first: FT_Done_FreeType destroys the faces still open in its library, so
    // closing them afterwards would touch freed memory.
    ~Faces() {
        for (FT_Face f : face)
            if (f) FT_Done_Face(f);
        if (library) FT_Done_FreeType(library);
    }
    // The face that has `c`, and its glyph index; the first face and 0 when none has it.
    std::pair<FT_Face, FT_UInt> find(char32_t c) const {
        // The main face comes before the fallback, so the fallback serves only characters the main
        // one lacks.
        for (FT_Face f : face)
            if (f)
                if (const FT_UInt i = FT_Get_Char_Index(f, FT_ULong(c))) return {f, i};
        return {face[0] ? face[0] : face[1], 0};
    }
};

std::unique_ptr<ExportGlyphs> ExportGlyphs::create(const ui::FaceBytes& bytes) {
    auto faces = std::make_unique<Faces>();
    if (FT_Init_FreeType(&faces->library) != 0) return nullptr;
    // The faces read these buffers in place, so they must not be resized or replaced once a face
    // is open.
    faces->bytes[0] = bytes.face;
    faces->bytes[1] = bytes.fallback;
    for (int i = 0; i < 2; ++i) {
        const auto& b = faces->bytes[i];
        if (b.empty()) continue;
        if (FT_New_Memory_Face(faces->library, b.data(), FT_Long(b.size()), 0, &faces->face[i]) != 0)
            faces->face[i] = nullptr;
    }
    if (!faces->face[0] && !faces->face[1]) return nullptr;
    return std::unique_ptr<ExportGlyphs>(new ExportGlyphs(std::move(faces)));
}

ExportGlyphs::ExportGlyphs(std::unique_ptr<Faces> faces) : faces_(std::move(faces)) {}
ExportGlyphs::~ExportGlyphs() = default;

// The ascents stay, as they depend on the faces and not on the pages. References returned by
// glyph() and page numbers held elsewhere are void after this.
void ExportGlyphs::clear() {
    glyphs_.clear();
    pages_.clear();
    page_bytes_ = 0;
    full_ = false;
}

// Both this and glyph() may leave the face at another size, so the size is requested before the
// metrics are read. A failed request gives 0, which is cached too.
float ExportGlyphs::ascent(float size) {
    const int units = size_units(size);
    if (const auto it = ascents_.find(units); it != ascents_.end()) return it->second;
    FT_Face f = faces_->face[0] ? faces_->face[0] : faces_->face[1];
    float a = 0;
    if (set_size(f, units)) a = std::ceil(float(f->size->metrics.ascender) / 64.0f);
    ascents_[units] = a;
    return a;
}

ExportGlyphs::Glyph ExportGlyphs::place(const std::uint8_t* bitmap, int pitch, int width, int height) {
    Glyph g;
    g.width = width;
    g.height = height;
    if (width <= 0 || height <= 0) return g;
    const auto w = std::uint32_t(width + kPadding), h = std::uint32_t(height + kPadding);
    Page* page = pages_.empty() ? nullptr : &pages_.back();
    // The glyph does not fit in what is left of the row, so a new shelf starts below the tallest
    // glyph of this one. Only the last page is tried; room left on earlier pages is not used
    // again.
    if (page && page->shelf_x + w > page->width) {
        page->shelf_y += page->shelf_h;
        page->shelf_x = 0;
        page->shelf_h = 0;
    }
    if (!page || page->shelf_x + w > page->width || page->shelf_y + h > page->height) {
        // A glyph larger than a page gets a page of its own size.
        Page fresh;
        // `w` already holds the gap after the glyph; the extra texel is the gap before it. A glyph
        // 1100 wide gives w = 1101 and a page 1102 wide.
        fresh.width = std::max(kPageSize, w + kPadding);
        fresh.height = std::max(kPageSize, h + kPadding);
        const std::size_t bytes = std::size_t(fresh.width) * fresh.height;
        // An ordinary page takes 1024 × 1024 bytes, so the budget holds 64 of them.
        if (page_bytes_ + bytes > kPageBudget) {
            full_ = true;
            // The empty box marks the glyph as not drawn; glyph() still fills in its advance.
            return Glyph{};
        }
        page_bytes_ += bytes;
        fresh.alpha.assign(std::size_t(fresh.width) * fresh.height, 0);
        fresh.shelf_x = fresh.shelf_y = kPadding;
        pages_.push_back(std::move(fresh));
        page = &pages_.back();
    }
    g.page = std::uint32_t(pages_.size() - 1);
    g.x = int(page->shelf_x);
    g.y = int(page->shelf_y);
    for (int row = 0; row < height; ++row)
        std::memcpy(page->alpha.data() + std::size_t(g.y + row) * page->width + std::size_t(g.x),
                    bitmap + std::ptrdiff_t(row) * pitch, std::size_t(width));
    page->shelf_x += w;
    page->shelf_h = std::max(page->shelf_h, h);
    page->changed = true;
    return g;
}

const ExportGlyphs::Glyph& ExportGlyphs::glyph(char32_t c, float size) {
    const int units = size_units(size);
    const auto key = std::pair(units, c);
    if (const auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    auto [face, index] = faces_->find(c);
    // The copy is stored under the missing character's own key, so the next request is a plain
    // lookup. Excluding "?" itself ends the recursion when no face has it either.
    if (index == 0 && c != U'?') return glyphs_[key] = glyph(U'?', size);
    Glyph g;
    if (face && set_size(face, units) && FT_Load_Glyph(face, index, kLoadFlags) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer)
            g = place(bm.buffer, bm.pitch, int(bm.width), int(bm.rows));
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = std::ceil(float(slot->advance.x) / 64.0f);
    }
    return glyphs_[key] = g;
}

float ExportGlyphs::width(std::string_view text, float size) {
    float w = 0;
    for (std::size_t at = 0; at < text.size();) w += glyph(next_utf8(text, at), size).advance;
    return w;
}

// `at` must be below s.size(). It moves on by at least one byte on each path, so a loop over a
// text ends even on broken input.
char32_t next_utf8(std::string_view s, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(at);
    int extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
        ++at;
        return b;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    } else {
        ++at;
        return 0xFFFD;
    }
    // The sequence is cut off by the end of the text: the rest is consumed as one broken
    // character.
    if (at + std::size_t(extra) >= s.size()) {
        at = s.size();
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char n = byte(at + std::size_t(k));
        if ((n & 0xC0) != 0x80) {
            // Stops on the offending byte, which may start a character of its own: E2 41 42 gives
            // U+FFFD, then "A", then "B".
            at += std::size_t(k);
            return 0xFFFD;
        }
        // Six bits come from each following byte: E2 82 AC goes 0x02, 0x82, 0x20AC.
        c = (c << 6) | (n & 0x3F);
    }
    at += std::size_t(extra) + 1;
    return c;
}

} // namespace vorn::studio
