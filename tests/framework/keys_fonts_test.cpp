// The key layer, the font registry and the small shared widgets.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "base/i18n.h"
#include "framework/context.h"
#include "framework/keys.h"
#include "framework/widgets.h"
#include "framework/framework_harness.h"

namespace vorn::ui {
namespace {

using test::FrameworkImGui;

constexpr int kKeyK = 75;  // GLFW_KEY_K

TEST(KeyLayer, ConsumedPressIsHiddenFromImGuiForTheFrame) {
    FrameworkImGui gui;
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_A] = 65;  // any mapping, so the key index is valid
    bool seen_before = false, seen_after = true, consumed = false, consumed_again = true;
    clear_key_events();
    push_key_event(kKeyK, kModCtrl | 0x10 /* num lock */, true);
    io.KeysDown[kKeyK] = true;
    io.KeyCtrl = true;
    gui.frame([&] {
        seen_before = ImGui::IsKeyPressed(kKeyK);
        EXPECT_FALSE(consume_key(kModCtrl | kModShift, kKeyK)) << "other modifiers do not match";
        EXPECT_FALSE(consume_key(kModCtrl, kKeyK + 1));
        consumed = consume_key(kModCtrl, kKeyK);
        consumed_again = consume_key(kModCtrl, kKeyK);
        seen_after = ImGui::IsKeyPressed(kKeyK) || ImGui::IsKeyDown(kKeyK);
    });
    EXPECT_TRUE(seen_before);
    EXPECT_TRUE(consumed);
    EXPECT_FALSE(consumed_again) << "a press is consumed once";
    EXPECT_FALSE(seen_after);
    gui.frame([&] { EXPECT_FALSE(ImGui::IsKeyDown(kKeyK)) << "still hidden while held"; });
}

TEST(KeyLayer, ReleasesAreNotConsumable) {
    FrameworkImGui gui;
    clear_key_events();
    push_key_event(kKeyK, 0, false);
    EXPECT_FALSE(consume_key(0, kKeyK));
    ASSERT_EQ(key_events().size(), 1u);
    EXPECT_FALSE(key_events()[0].consumed);
}

TEST(Fonts, ShortcutsNameTheFamilyAtTheExactSize) {
    EXPECT_EQ(mono_font(10.5f), (FontId{10.5f, FontFamily::MonoMedium}));
    EXPECT_EQ(medium_font(12), (FontId{12, FontFamily::Medium}));
    EXPECT_EQ(semibold_font(16), (FontId{16, FontFamily::SemiBold}));
    EXPECT_STREQ(family_name(FontFamily::Proportional), "Geist");
    EXPECT_STREQ(family_name(FontFamily::Monospace), "GeistMono");
    EXPECT_STREQ(family_name(FontFamily::Medium), "Geist-Medium");
    EXPECT_STREQ(family_name(FontFamily::SemiBold), "Geist-SemiBold");
    EXPECT_STREQ(family_name(FontFamily::MonoMedium), "GeistMono-Medium");
}

TEST(Fonts, SizeAskedForIsBakedBeforeTheNextFrameAndAgainAfterAZoom) {
    FrameworkImGui gui;
    const FontId id = mono_font(17.5f);
    EXPECT_FALSE(font_is_baked(id));
    ImFont* meanwhile = font(id);
    EXPECT_NE(meanwhile, nullptr) << "the nearest baked size stands in";
    gui.frame([] {});
    ASSERT_TRUE(font_is_baked(id));
    EXPECT_EQ(font(id)->FontSize, 18.0f);  // 17.5 points, whole pixels
    set_zoom(2.0f);
    EXPECT_FALSE(font_is_baked(id));
    gui.frame([] {});
    ASSERT_TRUE(font_is_baked(id));
    EXPECT_EQ(font(id)->FontSize, 35.0f);
    EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, 26.0f) << "the body font follows the zoom";
}

TEST(Fonts, TypographicGlyphsAreThereInEveryFamily) {
    FrameworkImGui gui;
    if (!have_embedded_fonts()) GTEST_SKIP() << "built without the Geist fonts";
    const ImWchar glyphs[] = {0x2014, 0x201C, 0x201D, 0x00AB, 0x00BB, 0x2026, 0x00B7, 0x2192, 0x2191, 0x2193, 0x2212};
    for (FontFamily f : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Medium, FontFamily::SemiBold,
                         FontFamily::MonoMedium}) {
        ImFont* font_ptr = font(FontId{13, f});
        for (ImWchar c : glyphs) EXPECT_NE(font_ptr->FindGlyphNoFallback(c), nullptr) << family_name(f) << " U+" << std::hex << c;
        EXPECT_NE(font_ptr->FindGlyphNoFallback(kIconSlotGlyph), nullptr);
    }
}

TEST(TempMemory, TypedValuesPerIdentifier) {
    FrameworkImGui gui;
    EXPECT_EQ(temp_get<int>(42), nullptr);
    temp_set(42, 7);
    ASSERT_NE(temp_get<int>(42), nullptr);
    EXPECT_EQ(*temp_get<int>(42), 7);
    EXPECT_EQ(temp_get<float>(42), nullptr) << "another type reads as absent";
    temp_remove(42);
    EXPECT_EQ(temp_get<int>(42), nullptr);
}

TEST(TempMemory, EachContextHasItsOwn) {
    {
        FrameworkImGui a;
        temp_set(5, 1);
    }
    FrameworkImGui b;
    EXPECT_EQ(temp_get<int>(5), nullptr);
}

TEST(PaintLocalised, FrenchNumbersAndAnchors) {
    FrameworkImGui gui;
    const Rgba ink{1, 2, 3, 255};
    gui.frame([&] {
        test::in_window([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            set_language(0);
            const FontId f{13, FontFamily::Proportional};
            Response fr = paint_localised_str(dl, {}, "-12.5", f, ink, ImVec2(100, 100));
            const float fr_w = fr.max.x - fr.min.x;
            ImFont* fnt = font(f);
            const std::string expected = "\xE2\x88\x92" "12,5";
            EXPECT_FLOAT_EQ(fr_w, fnt->CalcTextSizeA(font_px(f), FLT_MAX, 0, expected.c_str()).x);
            EXPECT_EQ(fr.min.x, 100);
            set_language(1);
            Response en = paint_localised_text(dl, {Align::End, Align::Center}, "-12.5", f, ink, ImVec2(100, 100));
            EXPECT_FLOAT_EQ(en.max.x, 100);
            EXPECT_FLOAT_EQ((en.min.y + en.max.y) / 2, 100);
            EXPECT_FLOAT_EQ(en.max.x - en.min.x, fnt->CalcTextSizeA(font_px(f), FLT_MAX, 0, "-12.5").x);
            set_language(0);
        });
    });
}

TEST(Frame, FillIsDrawnBehindTheContentsAndCoversTheMargins) {
    FrameworkImGui gui;
    const Rgba fill{200, 10, 10, 255};
    Response r;
    ImVec2 text_min;
    gui.frame([&] {
        test::in_window([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int first_idx = dl->IdxBuffer.Size;
            Frame frame(FrameStyle{6, 6, 3, 3, 4, fill, {}, 0});
            ImGui::TextUnformatted("contenu");
            text_min = ImGui::GetItemRectMin();
            r = frame.end();
            // The fill's vertices come first in the merged list.
            EXPECT_EQ(dl->VtxBuffer[dl->IdxBuffer[first_idx]].col, to_imgui(fill));
        });
    });
    EXPECT_FLOAT_EQ(text_min.x - r.min.x, 6);
    EXPECT_FLOAT_EQ(text_min.y - r.min.y, 3);
}

} // namespace
} // namespace vorn::ui
