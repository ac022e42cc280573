// The palette tables, byte for byte, and the colour arithmetic on them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/palette.h"

namespace vorn::ui {
namespace {

// "#rrggbb" for opaque colours, "#rrggbb/alpha" otherwise; the bytes as stored.
std::string hex(Rgba c) {
    // The longest text is a colour with a three-digit alpha, such as "#020305/120": 11 characters
    // and the closing zero, well within 24.
    char buf[24];
    if (c.a == 255)
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    else
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x/%d", c.r, c.g, c.b, c.a);
    return buf;
}

// One slot across the five palettes. The strings follow the order of kPalettes, since the test
// uses the same index for both.
struct SlotRow {
    int slot;
    const char* colours[5];  // Paper, Night, Oscilloscope, Lab, Draft
};

// Colours are written as stored, that is, already multiplied by their alpha. This shows in slot 38
// alone, the one that is not opaque: there a byte such as 5 at alpha 26 stands for about 49 at
// full cover. A changed colour in a palette needs the same change here.
const SlotRow kTable[] = {
    {0, {"#1e3a8a", "#6ca8ff", "#3dff6e", "#123f8c", "#2c4a7a"}},
    {1, {"#137a4e", "#53e08a", "#ffe14a", "#0b6f57", "#744628"}},
    {2, {"#c98a00", "#f5c242", "#4ad9ff", "#9c4508", "#446636"}},
    {3, {"#3b62c4", "#5ad6e8", "#ff6ad5", "#5e36a4", "#84364e"}},
    {4, {"#9e2820", "#ff8a82", "#b6ff3a", "#0a647c", "#514c76"}},
    {5, {"#3e8860", "#b99bf5", "#ff9f45", "#276b27", "#396872"}},
    {6, {"#3a3f4e", "#c6cee0", "#7ee8ff", "#9c243e", "#84661c"}},
    {7, {"#6c8bda", "#ffa55a", "#d0ff8a", "#606810", "#664574"}},
    {8, {"#fdfcfa", "#0c0e14", "#07110b", "#edf2ea", "#efe8d8"}},
    {9, {"#f7f5f0", "#12141c", "#0b1810", "#e3ebe1", "#e7dfcb"}},
    {10, {"#fdfcfa", "#0c0e14", "#102217", "#fbfdf8", "#f9f5ea"}},
    {11, {"#f6f7fa", "#10121a", "#040d08", "#f5f9f3", "#fbf8ef"}},
    {12, {"#fafbfc", "#0e1017", "#091409", "#f3f7f1", "#f4efe2"}},
    {13, {"#f1f3f7", "#171923", "#173021", "#dbe6da", "#e1d7be"}},
    {14, {"#e9ecf2", "#262a36", "#1f4a30", "#cddcd0", "#d8ccb2"}},
    {15, {"#e9ecf2", "#171923", "#143322", "#cddcd0", "#d8ccb2"}},
    {16, {"#dde1eb", "#1e212b", "#1f5136", "#a9c2af", "#b8a98b"}},
    {17, {"#a4aab8", "#3a3f4e", "#2f6b48", "#7da086", "#9a8b6e"}},
    {18, {"#7d8394", "#5a6072", "#4f9e6a", "#7da086", "#b0a288"}},
    {19, {"#0c0e14", "#f1f3f7", "#bcf5c9", "#1b2a1e", "#24303f"}},
    {20, {"#3a3f4e", "#c9ceda", "#8fd4a2", "#3a4a3d", "#4a4f58"}},
    {21, {"#5a6072", "#7d8394", "#5ca876", "#536357", "#6b6255"}},
    {22, {"#a4aab8", "#3a3f4e", "#2f5c40", "#a9c2af", "#b8a98b"}},
    {23, {"#1e3a8a", "#5b84e8", "#2fd866", "#1a6e52", "#3f5a8f"}},
    {24, {"#152e6b", "#7398ee", "#5ae887", "#12573f", "#2f4777"}},
    {25, {"#3b62c4", "#6c8bda", "#3dff6e", "#2a8a68", "#5a74a8"}},
    {26, {"#edf1fa", "#16203a", "#102a1a", "#d7e8df", "#dde2ef"}},
    {27, {"#d9e1f5", "#1d2c50", "#1f5136", "#b5d3c3", "#c3cce2"}},
    {28, {"#fdfcfa", "#0c0e14", "#031409", "#ffffff", "#f9f5ea"}},
    {29, {"#c8322a", "#e85147", "#ff5a4a", "#b0301f", "#b83628"}},
    {30, {"#fbeeec", "#2b1715", "#2a100c", "#f6e1dc", "#f3dcd4"}},
    {31, {"#f8d9d6", "#4f2420", "#5a2018", "#ecc2b8", "#e6b9ae"}},
    {32, {"#fff3f1", "#fff3f1", "#031409", "#ffffff", "#f9f5ea"}},
    {33, {"#137a4e", "#3fb07c", "#3dff6e", "#276b27", "#446636"}},
    {34, {"#d3ebdd", "#12291e", "#102a1a", "#dcebd9", "#e0e8d4"}},
    {35, {"#c98a00", "#e5a93b", "#ffd24a", "#9c6a08", "#84661c"}},
    {36, {"#fbf3de", "#2a2113", "#2a2410", "#f6edd6", "#f2e8cc"}},
    {37, {"#f7e7bb", "#4a3a1b", "#5a4a18", "#ead7a8", "#e0cf9c"}},
    {38, {"#020305/26", "#000000/120", "#000000/140", "#020305/26", "#020305/26"}},
    {39, {"#fdfcfa", "#0c0e14", "#040d08", "#fcfdf8", "#f7f2e6"}},
    {40, {"#5a6072", "#a4aab8", "#4f9e6a", "#536357", "#6b6255"}},
    {41, {"#0c0e14", "#e9ecf2", "#c8ffd4", "#1b2a1e", "#24303f"}},
    {42, {"#c8322a", "#da4c43", "#ffd24a", "#b03a00", "#b83628"}},
    {43, {"#c9ceda", "#3a3f4e", "#1f6b3e", "#7da086", "#b0a288"}},
    {44, {"#e9ecf2", "#1a1d27", "#113a24", "#c6dccb", "#ddd2ba"}},
    {45, {"#a4aab8", "#3a3f4e", "#1a5833", "#8fb097", "#c0b39a"}},
    {46, {"#0f763c", "#53e08a", "#3dff6e", "#0f763c", "#0f763c"}},
    {47, {"#c02822", "#ff8a82", "#ff6a5a", "#c02822", "#c02822"}},
};

TEST(Palette, EverySlotOfEveryPaletteIsByteExact) {
    // The loop visits only the slots listed, so a row dropped from the table would go unnoticed
    // without this count.
    ASSERT_EQ(std::size(kTable), 48u);
    for (const SlotRow& row : kTable)
        for (int p = 0; p < kPaletteCount; ++p)
            EXPECT_EQ(hex(kPalettes[p].slot(row.slot)), row.colours[p]) << "palette " << p << ", slot " << row.slot;
}

// Addresses are compared, not colours, because different slots may hold the same colour: in Paper,
// slots 8 and 10 are both #fdfcfa. A role moved to the wrong slot could pass a comparison of
// values.
TEST(Palette, NamedRolesSitInTheirSlots) {
    const Palette& paper = kPalettes[0];
    EXPECT_EQ(&paper.slot(8), &paper.background);
    EXPECT_EQ(&paper.slot(19), &paper.text);
    EXPECT_EQ(&paper.slot(23), &paper.accent);
    EXPECT_EQ(&paper.slot(38), &paper.shadow);
    EXPECT_EQ(&paper.slot(47), &paper.alert);
}

TEST(Palette, DecorationAndDarkBytes) {
    // Both lists follow the palette order: Night and Oscilloscope are the dark ones, and the last
    // three have a decoration.
    const Decor decor[] = {Decor::Plain, Decor::Plain, Decor::ScopeGrid, Decor::GraphPaper, Decor::RuledPaper};
    const int dark[] = {0, 1, 1, 0, 0};
    for (int p = 0; p < kPaletteCount; ++p) {
        EXPECT_EQ(kPalettes[p].decor, decor[p]) << p;
        EXPECT_EQ(kPalettes[p].dark, dark[p]) << p;
    }
}

TEST(Palette, IndexAboveFourReadsAsPaper) {
    current_palette_index.store(3);
    EXPECT_EQ(palette_index(), 3);
    EXPECT_EQ(&palette(), &kPalettes[3]);
    EXPECT_TRUE(Palette::has_decor());
    // The raw index accepts any number, and the range is checked on reading. With five palettes, 7
    // would point past the end of the table, so it reads as 0, and has_decor() follows the same
    // rule.
    current_palette_index.store(7);
    EXPECT_EQ(palette_index(), 0);
    EXPECT_EQ(&palette(), &kPalettes[0]);
    EXPECT_FALSE(Palette::has_decor());
    // The index is global to the program, so Paper is put back for the tests that follow.
    current_palette_index.store(0);
}

TEST(Palette, PremultipliedScalingRoundsEveryChannelAlphaIncluded) {
    // Lab grid #c6dccb × 0.55 → 109, 121, 112, alpha 140.
    EXPECT_EQ(scale_premultiplied(kPalettes[3].grid, 0.55f), (Rgba{109, 121, 112, 140}));
    // Doubling takes 200 to 400 and alpha to 510. Both stop at 255 and do not wrap round.
    EXPECT_EQ(scale_premultiplied(Rgba{200, 100, 0, 255}, 2.0f), (Rgba{255, 200, 0, 255}));
    EXPECT_EQ(scale_premultiplied(Rgba{10, 20, 30, 40}, 1.0f), (Rgba{10, 20, 30, 40}));
}

TEST(Palette, ImGuiColourUndoesThePremultiplication) {
    // Opaque colours pass as they are, R in the low byte.
    EXPECT_EQ(to_imgui(Rgba{0x12, 0x34, 0x56, 255}), 0xFF563412u);
    // Half-covered white stays white at half alpha.
    EXPECT_EQ(to_imgui(Rgba{128, 128, 128, 128}), 0x80FFFFFFu);
    // With alpha 0 there is no colour to recover and nothing to divide by, so the result is plain
    // 0.
    EXPECT_EQ(to_imgui(Rgba{}), 0u);
}

} // namespace
} // namespace vorn::ui
