// The pieces drawn inside plot and analysis windows: the numeric table's
// lookup, texts and colours, the rows as painted, the point diameter and the
// sound analyser's texts.
#include "plot_window/view_pieces.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "framework/item_script.h"
#include "framework/theme.h"
#include "plot_window/plot_fixture.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

// Samples at 0, 1, 2, 3 s; "own" has its own time base at 10 and 20 s.
Dataset pieces_recording() {
    // "speed" has a value for each of the four times, while "short" has only one. A lookup in
    // "short" at 2 s therefore finds a sample on the time axis with no value behind it.
    Dataset ds = test::make_dataset(test::ramp_time(4, 1.0),
                                    {test::make_channel("speed", {10, 11, 12, 13}), test::make_channel("short", {5})});
    // Pushed last, so this is channel 2. The cases below name channels by position: 0 "speed", 1
    // "short", 2 "own", and 7 for one that does not exist.
    Channel own = test::make_channel("own", {1, 2});
    own.time = std::vector<double>{10.0, 20.0};
    ds.channels.push_back(std::move(own));
    return ds;
}

TEST(NumericTableLookup, NearestSampleEarlierOnTiesOwnValuesAndMissingChannels) {
    const Dataset ds = pieces_recording();
    // Values from 100 up cannot be mistaken for the channel's 10 to 13, so a result shows which
    // source was read.
    const std::vector<double> filtered{100, 101, 102, 103};
    const std::vector<double> no_values;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A curve is written as channel index, time shift, then a pointer to own values; fields left
    // out keep their defaults. A NaN in `want` means that no value is expected.
    struct Case {
        const char* what;
        TableCurve curve;
        double t;
        double want;
    };
    // Worked distances: 1.5 lies 0.5 from both neighbours, so the earlier sample wins with 11,
    // while 1.51 is only 0.49 from 2 s and gives 12. A shift of 1 turns row time 3 into channel
    // time 2, hence 12. On "own", 14 is 4 from 10 s and 6 from 20 s, hence 1.
    const Case cases[] = {
        {"before the first sample: the first", {0}, -5.0, 10},
        {"after the last sample: the last", {0}, 99.0, 13},
        {"exactly on a sample", {0}, 2.0, 12},
        {"exactly halfway: the earlier", {0}, 1.5, 11},
        {"the later one strictly nearer", {0}, 1.51, 12},
        {"the earlier one nearer", {0}, 1.49, 11},
        {"shift taken off the row's time", {0, 1.0}, 3.0, 12},
        {"own values replace the channel's", {0, 0.0, &filtered}, 1.0, 101},
        {"own time base of the channel", {2}, 14.0, 1},
        {"own time base, tie to the earlier", {2}, 15.0, 1},
        {"sample beyond the values", {1}, 2.0, nan},
        {"channel gone, no own values", {7}, 1.0, nan},
        {"channel gone, own values on the recording's axis", {7, 0.0, &filtered}, 3.0, 103},
        {"empty own values", {0, 0.0, &no_values}, 1.0, nan},
    };
    for (const auto& c : cases) {
        const double got = table_value_at(ds, c.curve, c.t);
        // NaN compares unequal even to itself, so EXPECT_EQ could not check these cases.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << c.what << ": " << got;
        else
            EXPECT_EQ(got, c.want) << c.what;
    }
    // The channel holds values but the recording has no times, so there is no nearest sample to
    // pick.
    Dataset empty;
    empty.channels.push_back(test::make_channel("x", {1, 2}));
    EXPECT_TRUE(std::isnan(table_value_at(empty, {0}, 0.0))) << "empty time base";
}

TEST(NumericTableCells, TextsColoursAndHighlight) {
    // The language is global and outlives the test, so each test that changes it ends by setting 0
    // again. Language 0 writes a decimal comma and the U+2212 minus, language 1 a point and the
    // ASCII hyphen.
    set_language(0);
    EXPECT_EQ(table_value_text(-1.23456), "\u22121,235");
    EXPECT_EQ(table_time_text(12.5, 2), "12,50");
    set_language(1);
    EXPECT_EQ(table_value_text(-1.23456), "-1.235");
    // 12.5 is exact in binary, so zero decimals meet a true tie; the text expected is 12, not 13.
    EXPECT_EQ(table_time_text(12.5, 0), "12");
    set_language(0);

    const ui::Rgba c{200, 101, 50, 255};
    EXPECT_EQ(table_value_colour(c, true), c);
    // Every byte × 0.75, alpha included, rounded: 75.75 → 76, 37.5 → 38, 191.25 → 191.
    EXPECT_EQ(table_value_colour(c, false), (ui::Rgba{150, 76, 38, 191}));
    // The macro gives the place of the alpha byte in ImGui's packed colour, so the check does not
    // depend on the channel order. 22 of 255 is about 9 % opacity.
    EXPECT_EQ((table_cursor_highlight() >> IM_COL32_A_SHIFT) & 0xFF, 22u);
}

TEST(NumericTableRows, DrawsTimesValuesAndTheCursorHighlight) {
    set_language(1);
    test::FrameworkImGui gui;
    const Dataset ds = pieces_recording();
    // Shifted by 100 s, so no time text is part of a value text.
    const std::vector<TableCurve> curves{{0, 100.0, nullptr, ui::Rgba{200, 0, 0, 255}},
                                         {1, 100.0, nullptr, ui::Rgba{0, 0, 200, 255}}};
    TableRowsFrame f;
    // `end_row` is excluded: rows 1 to 3 are painted, at t0 + row × dt = 100.5, 101 and 101.5 s.
    f.first_row = 1;
    f.end_row = 4;
    f.t0 = 100.0;
    f.dt = 0.5;
    // Counted from the table's first row, not from the first visible one: row 2 is 101.00 s.
    f.cursor_row = 2;
    f.time_decimals = 2;
    f.cursor_time_colour = ui::Rgba{255, 255, 255, 255};
    f.other_time_colour = ui::Rgba{128, 128, 128, 255};
    f.font = ui::text_style(ui::TextStyle::Monospace);
    f.curves = curves;
    ImDrawData* d = nullptr;
    for (int i = 0; i < 2; ++i)  // the first frame asks the atlas for the table font
        d = gui.frame([&] { test::in_window([&] { numeric_table_rows(f, ds); }); });
    // Less the 100 s shift, the rows read the channels at 0.5, 1 and 1.5 s. Both halves go to the
    // earlier sample, so "speed" shows 10, 11, 11 and "short" shows 5, then nan twice.
    for (const char* text : {"100.50", "101.00", "101.50", "10.000", "11.000", "5.000", "nan"})
        EXPECT_TRUE(test::drew_text(d, text)) << text;
    EXPECT_FALSE(test::drew_text(d, "100.00")) << "row 0 is not visible";
    EXPECT_FALSE(test::drew_text(d, "12.000")) << "1.5 s is halfway: the earlier sample";
    // Row 2 (101.00 s) is the cursor row: one rounded fill at opacity 22 over it.
    const auto t1 = test::find_text(d, "101.00"), t2 = test::find_text(d, "100.50");
    // Both boxes are dereferenced below, so a missing text has to end the test here.
    ASSERT_TRUE(t1 && t2);
    EXPECT_GT(t1->min.y, t2->max.y - 1) << "rows stacked in order";
    int highlight_vertices = 0;
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.col == table_cursor_highlight() && v.pos.y <= t1->min.y && v.pos.y < t1->max.y + 20) ++highlight_vertices;
    EXPECT_GT(highlight_vertices, 0);
    set_language(0);
}

TEST(ScatterPointDiameter, ShowsTwiceTheRadiusWithinOneToFortyAndKeepsTheRadiusAboveHalf) {
    // Shown diameter is 2 × radius held to 1…40: 0.25 gives 0.5, raised to 1, and 30 gives 60, cut
    // to 40. The way back is held too, so a radius of 30 would return as 20.
    EXPECT_EQ(point_diameter_shown(2.0f), 4.0);
    EXPECT_EQ(point_diameter_shown(0.25f), 1.0);
    EXPECT_EQ(point_diameter_shown(30.0f), 40.0);
    EXPECT_EQ(point_radius_from_diameter(0.5), 0.5f);
    EXPECT_EQ(point_radius_from_diameter(-3.0), 0.5f);
    EXPECT_EQ(point_radius_from_diameter(9.0), 4.5f);
    EXPECT_EQ(point_radius_from_diameter(100.0), 20.0f);

    set_language(1);
    float radius = 3.0f;
    bool changed = false;
    // The body is run again for each frame, so the flag is accumulated with |=; a later frame
    // without an edit must not erase an earlier true.
    test::LastItemScript s([&] { changed |= scatter_point_diameter(radius); });
    EXPECT_TRUE(test::drew_text(ImGui::GetDrawData(), "Diameter"));
    EXPECT_TRUE(test::drew_text(ImGui::GetDrawData(), "6 px"));
    s.type("0.5");  // held at the range's 1, so radius 0.5
    EXPECT_TRUE(changed);
    EXPECT_EQ(radius, 0.5f);
    s.type("12");
    EXPECT_EQ(radius, 6.0f);
    set_language(0);
}

TEST(SoundNotices, DecodingTextRoundsThePercentInEachLanguage) {
    set_language(0);
    // 42.6 rounds up to 43. The French text puts a space before the percent sign, the English one
    // does not.
    EXPECT_EQ(sound_decoding_text(0.426), "D\u00e9codage du son\u2026 43 %");
    EXPECT_EQ(sound_decoding_text(0.0), "D\u00e9codage du son\u2026 0 %");
    set_language(1);
    EXPECT_EQ(sound_decoding_text(0.426), "Decoding the sound\u2026 43%");
    EXPECT_EQ(sound_decoding_text(1.0), "Decoding the sound\u2026 100%");
    set_language(0);
}

TEST(CentredPrompt, CentresEachPromptAndDrawsMessagesAsPlainText) {
    set_language(1);
    test::FrameworkImGui gui;
    ImVec2 area_min, area_max;
    ImDrawData* d = gui.frame([&] {
        test::in_window([&] {
            // Measured before the prompt is drawn, because drawing items moves the cursor and
            // shrinks the region left.
            area_min = ImGui::GetCursorScreenPos();
            const ImVec2 avail = ImGui::GetContentRegionAvail();
            area_max = ImVec2(area_min.x + avail.x, area_min.y + avail.y);
            centred_prompt(ViewPrompt::ChooseXy);
        });
    });
    // Narrower than the window: one line, centred both ways.
    const auto box = test::find_text(d, "Choose the X and Y channels (right-click), or drop channels here.");
    ASSERT_TRUE(box);
    EXPECT_NEAR((box->min.x + box->max.x) / 2, (area_min.x + area_max.x) / 2, 3.0f);
    EXPECT_NEAR((box->min.y + box->max.y) / 2, (area_min.y + area_max.y) / 2, 12.0f);

    // A long message wraps; its text is never read as a format.
    const std::string long_text = "%s %n %d " + std::string(40, 'w') + " tail";
    d = gui.frame([&] { test::in_window([&] { sound_analyser_message(SoundNotice::Failed, long_text); }); });
    // Read as a format, these specifiers would fetch arguments that were never passed, and %n
    // would write through one of them.
    EXPECT_TRUE(test::drew_text(d, "Sound unavailable: %s %n %d"));
    // Looked up on its own, since wrapping may put it on a different line from the start of the
    // message.
    EXPECT_TRUE(test::drew_text(d, "tail"));
    d = gui.frame([&] { test::in_window([&] { sound_outside_track(); }); });
    EXPECT_TRUE(test::drew_text(d, "Outside the sound track."));
    set_language(0);
}

} // namespace
} // namespace vorn
