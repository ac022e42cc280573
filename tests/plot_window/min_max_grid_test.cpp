// The Max & Min table drawn headless: its figures in each language, absent
// figures, and which cells take a click.
#include "plot_window/min_max_grid.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "base/i18n.h"
#include "framework/theme.h"
#include "panels/panel_script.h"
#include "base/numbers.h"

namespace vorn {
namespace {

// Language 0 writes a decimal comma and U+2212 for minus, language 1 a point and an ASCII hyphen.
// Neither groups thousands, and NaN and both infinities become a dash.
TEST(MinMaxGrid, FiguresHaveThreeDecimalsInTheUsersTypographyAndADashWhenAbsent) {
    struct Case {
        double v;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {12.5, "12,500", "12.500"},
        {-0.125, "\u22120,125", "-0.125"},
        {1234567.0, "1234567,000", "1234567.000"},
        {kNaN, "\u2014", "\u2014"},
        {kInf, "\u2014", "\u2014"},
        {-kInf, "\u2014", "\u2014"},
    };
    for (const Case& c : cases) {
        // The language is global state that the text function reads when called, so each half of a
        // case sets it first, and the last line of the test puts French back.
        set_language(0);
        EXPECT_EQ(min_max_number_text(c.v), c.fr) << c.v;
        set_language(1);
        EXPECT_EQ(min_max_number_text(c.v), c.en) << c.v;
    }
    set_language(0);
}

// The second row's NaN maximum and infinite mean give the table its dashes. The four positions all
// differ, so a click on a position's text tells which row and column it came from.
std::vector<MinMaxRow> two_rows() {
    MinMaxRow a;
    a.name = "speed";
    a.min = 12.5, a.min_x = 1.25, a.max = 99.0, a.max_x = 7.5;
    a.mean = 50.0, a.mean_abs = 51.0, a.sigma = 3.0, a.count = 1234;
    a.color = {200, 30, 30, 255};
    MinMaxRow b;
    b.name = "rpm";
    b.min = -0.125, b.min_x = 2.75, b.max = kNaN, b.max_x = 9.0;
    b.mean = kInf, b.mean_abs = 1.0, b.sigma = 0.0, b.count = 7;
    return {a, b};
}

TEST(MinMaxGrid, StrongHeaderRowsInOrderAndOnlyThePositionsAreLinks) {
    set_language(0);
    const std::vector<MinMaxRow> rows = two_rows();
    std::optional<double> jump;
    test::PanelScript s([&] { min_max_grid_ui(rows, jump); });
    const ui::FontId strong{ui::text_style(ui::TextStyle::Body).size, ui::FontFamily::SemiBold};
    for (const char* h : {"Canal", "Min", "Min X", "Max", "Max X", "Moy", "Moy |x|", "\u03c3", "N"})
        EXPECT_TRUE(s.drew_in(strong, h)) << h;
    for (const char* cell : {"speed", "12,500", "1,250", "99,000", "7,500", "50,000", "51,000", "3,000", "1234", "rpm",
                             "\u22120,125", "2,750", "\u2014", "9,000", "7"})
        EXPECT_TRUE(s.find(cell)) << cell;
    // The name in the curve's colour.
    EXPECT_EQ(s.find("speed")->col, ui::to_imgui(ui::Rgba{200, 30, 30, 255}));
    // The second row's Min X lies below the first row's.
    EXPECT_GT(s.find("2,750")->min.y, s.find("1,250")->max.y);

    for (const char* plain : {"12,500", "speed", "99,000", "50,000", "1234"}) {
        // The jump target is never reset between these clicks, so a write by an earlier cell would
        // still show at the next check.
        ASSERT_TRUE(s.click_text(plain));
        EXPECT_FALSE(jump) << plain << " is not a link";
    }

    const ImVec2 link = test::PanelScript::centre(*s.find("2,750"));
    s.move_to(link);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    s.click(link);
    ASSERT_TRUE(jump);
    EXPECT_EQ(*jump, 2.75) << "that row's Min X";
    // The target still holds 2.75 from the click before, so reading 7.5 proves that this click
    // wrote a new value.
    ASSERT_TRUE(s.click_text("7,500"));
    EXPECT_EQ(*jump, 7.5) << "the first row's Max X";
}

TEST(MinMaxGrid, APositionThatIsNotANumberShowsADashAndMovesNothing) {
    set_language(0);
    std::vector<MinMaxRow> rows = two_rows();
    // With the second row gone and the other figures finite, the single dash on screen is the Min
    // X cell, so the click cannot land on another absent figure.
    rows.resize(1);
    rows[0].min_x = kNaN;
    std::optional<double> jump;
    test::PanelScript s([&] { min_max_grid_ui(rows, jump); });
    ASSERT_TRUE(s.click_text("\u2014"));
    EXPECT_FALSE(jump);
}

TEST(MinMaxGrid, NoRowsShowTheHeaderOnly) {
    set_language(1);
    std::vector<MinMaxRow> rows;
    std::optional<double> jump;
    float height = 0;
    test::PanelScript s([&] {
        // The cursor's advance, less the spacing after the table.
        const float top = ImGui::GetCursorScreenPos().y;
        min_max_grid_ui(rows, jump);
        height = ImGui::GetCursorScreenPos().y - top - ImGui::GetStyle().ItemSpacing.y;
    });
    EXPECT_TRUE(s.find("Channel"));
    EXPECT_TRUE(s.find("Avg |x|"));
    // The height must be copied before the rows change, because the drawing lambda overwrites it
    // on each frame. The lambda also holds the rows by reference, so the new ones appear at the
    // next frame.
    const float header_only = height;
    rows = two_rows();
    s.frame();
    // The header and two rows make three lines of equal height, within two pixels for rounding.
    EXPECT_NEAR(height, 3 * header_only, 2.0f);
    set_language(0);
}

} // namespace
} // namespace vorn
