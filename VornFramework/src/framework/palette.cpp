/*
 * Keeps the colour sets in a constant table and picks the one in force through a shared atomic
 * index, read anew on each call. Colours are stored with premultiplied alpha, so they are scaled
 * in that form and turned into straight alpha only when packed for ImGui. Series colours are
 * carried from one palette to another by their slot in the series array.
 */
#include "framework/palette.h"

#include <algorithm>
#include <cmath>

namespace vorn::ui {
namespace {

// Each cast keeps the low byte of the shifted value: 0x1e3a8a gives 30, 58 and 138.
constexpr Rgba rgb(std::uint32_t hex) {
    return {std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), 255};
}
// The bytes as stored: already premultiplied.
constexpr Rgba rgba(std::uint32_t hex, std::uint8_t a) {
    // No multiplication happens here, so the caller must pass channels already scaled by the
    // alpha.
    return {std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), a};
}

} // namespace

// The values are positional: one colour added or left out moves all later ones to the wrong field,
// often without a compile error. An entry's position is its palette index, and the first entry is
// also the fallback. The order within each leading group of eight matters too, since series
// colours are translated slot by slot.
const Palette kPalettes[kPaletteCount] = {
    // Paper
    {
        {rgb(0x1e3a8a), rgb(0x137a4e), rgb(0xc98a00), rgb(0x3b62c4), rgb(0x9e2820), rgb(0x3e8860), rgb(0x3a3f4e), rgb(0x6c8bda)},
        rgb(0xfdfcfa), rgb(0xf7f5f0), rgb(0xfdfcfa), rgb(0xf6f7fa),
        rgb(0xfafbfc), rgb(0xf1f3f7), rgb(0xe9ecf2), rgb(0xe9ecf2),
        rgb(0xdde1eb), rgb(0xa4aab8), rgb(0x7d8394), rgb(0x0c0e14),
        rgb(0x3a3f4e), rgb(0x5a6072), rgb(0xa4aab8), rgb(0x1e3a8a),
        rgb(0x152e6b), rgb(0x3b62c4), rgb(0xedf1fa), rgb(0xd9e1f5),
        rgb(0xfdfcfa), rgb(0xc8322a), rgb(0xfbeeec), rgb(0xf8d9d6),
        rgb(0xfff3f1), rgb(0x137a4e), rgb(0xd3ebdd), rgb(0xc98a00),
        rgb(0xfbf3de), rgb(0xf7e7bb), rgba(0x020305, 26), rgb(0xfdfcfa),
        rgb(0x5a6072), rgb(0x0c0e14), rgb(0xc8322a), rgb(0xc9ceda),
        rgb(0xe9ecf2), rgb(0xa4aab8), rgb(0x0f763c), rgb(0xc02822),
        Decor::Plain, 0,
    },
    // Night
    {
        {rgb(0x6ca8ff), rgb(0x53e08a), rgb(0xf5c242), rgb(0x5ad6e8), rgb(0xff8a82), rgb(0xb99bf5), rgb(0xc6cee0), rgb(0xffa55a)},
        rgb(0x0c0e14), rgb(0x12141c), rgb(0x0c0e14), rgb(0x10121a),
        rgb(0x0e1017), rgb(0x171923), rgb(0x262a36), rgb(0x171923),
        rgb(0x1e212b), rgb(0x3a3f4e), rgb(0x5a6072), rgb(0xf1f3f7),
        rgb(0xc9ceda), rgb(0x7d8394), rgb(0x3a3f4e), rgb(0x5b84e8),
        rgb(0x7398ee), rgb(0x6c8bda), rgb(0x16203a), rgb(0x1d2c50),
        rgb(0x0c0e14), rgb(0xe85147), rgb(0x2b1715), rgb(0x4f2420),
        rgb(0xfff3f1), rgb(0x3fb07c), rgb(0x12291e), rgb(0xe5a93b),
        rgb(0x2a2113), rgb(0x4a3a1b), rgba(0x000000, 120), rgb(0x0c0e14),
        rgb(0xa4aab8), rgb(0xe9ecf2), rgb(0xda4c43), rgb(0x3a3f4e),
        rgb(0x1a1d27), rgb(0x3a3f4e), rgb(0x53e08a), rgb(0xff8a82),
        Decor::Plain, 1,
    },
    // Oscilloscope
    {
        {rgb(0x3dff6e), rgb(0xffe14a), rgb(0x4ad9ff), rgb(0xff6ad5), rgb(0xb6ff3a), rgb(0xff9f45), rgb(0x7ee8ff), rgb(0xd0ff8a)},
        rgb(0x07110b), rgb(0x0b1810), rgb(0x102217), rgb(0x040d08),
        rgb(0x091409), rgb(0x173021), rgb(0x1f4a30), rgb(0x143322),
        rgb(0x1f5136), rgb(0x2f6b48), rgb(0x4f9e6a), rgb(0xbcf5c9),
        rgb(0x8fd4a2), rgb(0x5ca876), rgb(0x2f5c40), rgb(0x2fd866),
        rgb(0x5ae887), rgb(0x3dff6e), rgb(0x102a1a), rgb(0x1f5136),
        rgb(0x031409), rgb(0xff5a4a), rgb(0x2a100c), rgb(0x5a2018),
        rgb(0x031409), rgb(0x3dff6e), rgb(0x102a1a), rgb(0xffd24a),
        rgb(0x2a2410), rgb(0x5a4a18), rgba(0x000000, 140), rgb(0x040d08),
        rgb(0x4f9e6a), rgb(0xc8ffd4), rgb(0xffd24a), rgb(0x1f6b3e),
        rgb(0x113a24), rgb(0x1a5833), rgb(0x3dff6e), rgb(0xff6a5a),
        Decor::ScopeGrid, 1,
    },
    // Lab
    {
        {rgb(0x123f8c), rgb(0x0b6f57), rgb(0x9c4508), rgb(0x5e36a4), rgb(0x0a647c), rgb(0x276b27), rgb(0x9c243e), rgb(0x606810)},
        rgb(0xedf2ea), rgb(0xe3ebe1), rgb(0xfbfdf8), rgb(0xf5f9f3),
        rgb(0xf3f7f1), rgb(0xdbe6da), rgb(0xcddcd0), rgb(0xcddcd0),
        rgb(0xa9c2af), rgb(0x7da086), rgb(0x7da086), rgb(0x1b2a1e),
        rgb(0x3a4a3d), rgb(0x536357), rgb(0xa9c2af), rgb(0x1a6e52),
        rgb(0x12573f), rgb(0x2a8a68), rgb(0xd7e8df), rgb(0xb5d3c3),
        rgb(0xffffff), rgb(0xb0301f), rgb(0xf6e1dc), rgb(0xecc2b8),
        rgb(0xffffff), rgb(0x276b27), rgb(0xdcebd9), rgb(0x9c6a08),
        rgb(0xf6edd6), rgb(0xead7a8), rgba(0x020305, 26), rgb(0xfcfdf8),
        rgb(0x536357), rgb(0x1b2a1e), rgb(0xb03a00), rgb(0x7da086),
        rgb(0xc6dccb), rgb(0x8fb097), rgb(0x0f763c), rgb(0xc02822),
        Decor::GraphPaper, 0,
    },
    // Draft
    {
        {rgb(0x2c4a7a), rgb(0x744628), rgb(0x446636), rgb(0x84364e), rgb(0x514c76), rgb(0x396872), rgb(0x84661c), rgb(0x664574)},
        rgb(0xefe8d8), rgb(0xe7dfcb), rgb(0xf9f5ea), rgb(0xfbf8ef),
        rgb(0xf4efe2), rgb(0xe1d7be), rgb(0xd8ccb2), rgb(0xd8ccb2),
        rgb(0xb8a98b), rgb(0x9a8b6e), rgb(0xb0a288), rgb(0x24303f),
        rgb(0x4a4f58), rgb(0x6b6255), rgb(0xb8a98b), rgb(0x3f5a8f),
        rgb(0x2f4777), rgb(0x5a74a8), rgb(0xdde2ef), rgb(0xc3cce2),
        rgb(0xf9f5ea), rgb(0xb83628), rgb(0xf3dcd4), rgb(0xe6b9ae),
        rgb(0xf9f5ea), rgb(0x446636), rgb(0xe0e8d4), rgb(0x84661c),
        rgb(0xf2e8cc), rgb(0xe0cf9c), rgba(0x020305, 26), rgb(0xf7f2e6),
        rgb(0x6b6255), rgb(0x24303f), rgb(0xb83628), rgb(0xb0a288),
        rgb(0xddd2ba), rgb(0xc0b39a), rgb(0x0f763c), rgb(0xc02822),
        Decor::RuledPaper, 0,
    },
};

// Alpha is scaled together with the colour, which keeps the result premultiplied. Values round to
// the nearest, halves upwards, so 5 at factor 0.5 becomes 3. Only the top is clamped, so the
// factor must not be negative.
Rgba scale_premultiplied(Rgba c, float factor) {
    auto ch = [&](std::uint8_t v) { return std::uint8_t(std::min(255.0f, std::floor(float(v) * factor + 0.5f))); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// ImGui expects straight alpha, so the premultiplication is undone here.
std::uint32_t to_imgui(Rgba c) {
    std::uint32_t r = c.r, g = c.g, b = c.b;
    // Opaque colours need no division and an alpha of 0 would divide by zero, so both skip it.
    // Adding half the alpha rounds to nearest: channels 2, 3, 5 at alpha 26 become 20, 29, 49. The
    // cap matters when a channel exceeds its alpha, since the excess would spill into the
    // neighbouring byte once packed.
    if (c.a != 255 && c.a != 0) {
        r = std::min<std::uint32_t>(255, (r * 255 + c.a / 2) / c.a);
        g = std::min<std::uint32_t>(255, (g * 255 + c.a / 2) / c.a);
        b = std::min<std::uint32_t>(255, (b * 255 + c.a / 2) / c.a);
    }
    // ImGui's packed order: R in the low byte.
    return r | (g << 8) | (b << 16) | (std::uint32_t(c.a) << 24);
}

int palette_index() {
    // Relaxed order is enough because the index is the only thing exchanged; the table it points
    // into is constant.
    int i = current_palette_index.load(std::memory_order_relaxed);
    // An index past the end selects the first palette instead of reading outside the table.
    return i < kPaletteCount ? i : 0;
}

// A reference kept across a palette change stays valid but still describes the old palette, so
// fetch it again when drawing.
const Palette& palette() { return kPalettes[palette_index()]; }

// Answers for the palette in force, not for a particular object. An index past the end gives
// false, which agrees with the fallback palette, as that one is Plain.
bool Palette::has_decor() {
    int i = current_palette_index.load(std::memory_order_relaxed);
    return i < kPaletteCount && kPalettes[i].decor != Decor::Plain;
}

Rgba remap_series_colour(Rgba c, const Palette& from, const Palette& to) {
    // From Paper to Night, 0x137a4e sits in slot 1 and becomes 0x53e08a. A colour outside the old
    // series, such as a custom one, comes back unchanged.
    for (int k = 0; k < 8; ++k)
        if (c == from.series[k]) return to.series[k];
    return c;
}

Rgba adopt_series_colour(Rgba c, const Palette& to) {
    // For a colour whose palette is not known: the whole table is searched in order and the first
    // match decides the slot. Thus 0x3dff6e, slot 0 of Oscilloscope, becomes 0x123f8c in Lab.
    for (const Palette& from : kPalettes)
        for (int k = 0; k < 8; ++k)
            if (c == from.series[k]) return to.series[k];
    return c;
}

} // namespace vorn::ui
