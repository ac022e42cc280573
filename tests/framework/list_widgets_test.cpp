// The shared list pieces: the wrapped layout, filters, the insert buttons,
// the formula rows' requests, the checklist and the extra video view body.
#include "framework/list_widgets.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/i18n.h"
#include "framework/framework_harness.h"
#include "support/drawn_text.h"

namespace vorn::ui {
namespace {

// wrap_lines gives one line number per width, counted from 0, with a gap of 10 here between
// neighbours on the same line. No gap is charged after the last item: 40 + 10 + 50 = 100 still
// fits a line of 100, while 40 + 10 + 51 = 101 wraps.
TEST(WrapLines, FillsEachLineThenWraps) {
    struct Case {
        std::vector<float> widths;
        float line;
        std::vector<std::size_t> want;
    };
    const Case cases[] = {
        {{}, 100, {}},
        {{40, 40, 40}, 100, {0, 0, 1}},        // 40 + 10 + 40 = 90 fits, a third does not
        {{40, 50}, 100, {0, 0}},               // exactly full
        {{40, 51}, 100, {0, 1}},
        {{150, 20, 20}, 100, {0, 1, 1}},       // too wide: a line of its own
        {{20, 150, 20}, 100, {0, 1, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrap_lines(c.widths, c.line, 10), c.want);
}

// The tests below name these channels by position, so the order matters: 0 gps_lat, 1 speed, 2
// fus_glat, 3 GPS_LON, 4 the accented name. A new channel belongs at the end, and the expected
// index lists need it too.
Dataset studio_recording() {
    Dataset ds;
    // The last name begins with a capital E acute in UTF-8. The hex escape stops by itself before
    // "t", which is not a hexadecimal digit.
    for (const char* n : {"gps_lat", "speed", "fus_glat", "GPS_LON", "\xC3\x89tat"}) {
        Channel c;
        c.name = n;
        ds.channels.push_back(std::move(c));
    }
    return ds;
}

TEST(ChecklistFilter, TrimmedCaseFreeInFileOrder) {
    const Dataset ds = studio_recording();
    EXPECT_EQ(checklist_channels(ds, "LAT"), (std::vector<std::size_t>{0, 2}));
    // A filter of blanks alone trims down to nothing and lets every channel through.
    EXPECT_EQ(checklist_channels(ds, "   "), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(checklist_channels(ds, " gps "), (std::vector<std::size_t>{0, 3}));
    // The filter holds the small accented letter and the channel the capital one, so folding case
    // byte by byte over ASCII would miss it.
    EXPECT_EQ(checklist_channels(ds, "\xC3\xA9t"), (std::vector<std::size_t>{4}));
    EXPECT_EQ(checklist_channels(ds, "none"), std::vector<std::size_t>{});

    // Both copies of the name go, and the others keep their order.
    std::vector<std::string> sel{"speed", "gps_lat", "speed", "fus_glat"};
    remove_name_from_list(sel, "speed");
    EXPECT_EQ(sel, (std::vector<std::string>{"gps_lat", "fus_glat"}));
}

TEST(FormulaRowTexts, NameUnitAndFormula) {
    Channel c;
    c.name = "speed";
    EXPECT_EQ(formula_channel_title(c), "\u0192 speed");
    // A channel with no formula still gives the equals sign and its space.
    EXPECT_EQ(formula_channel_text(c), "= ");
    // A calibration with an empty unit adds no brackets to the title, just like no calibration at
    // all.
    c.cal = ChannelCal{1.0, 0.0, ""};
    EXPECT_EQ(formula_channel_title(c), "\u0192 speed");
    c.cal->unit = "km/h";
    c.formula = "gps_speed * 3.6";
    EXPECT_EQ(formula_channel_title(c), "\u0192 speed [km/h]");
    EXPECT_EQ(formula_channel_text(c), "= gps_speed * 3.6");
}

// One harness, the body drawn in a plain window each frame; clicks at points.
class ListScene {
public:
    // Drawing one frame here gives click_text and data() something to read before the first click.
    // The body usually captures the test's locals by reference, so those must be declared before
    // the scene.
    explicit ListScene(std::function<void()> body) : body_(std::move(body)) { frame(); }
    ImDrawData* frame() {
        d_ = gui_.frame([&] { test::in_window(body_); });
        return d_;
    }
    // Press and release need a frame each, because the click is reported on release. The third
    // frame, with the pointer moved away, draws the state the click left behind. The body
    // therefore runs three times per click.
    void click(ImVec2 at) {
        gui_.mouse(at.x, at.y, true);
        frame();
        gui_.mouse(at.x, at.y, false);
        frame();
        gui_.mouse(-10, -10, false);
        frame();
    }
    // Clicks the middle of a text drawn in the last frame.
    void click_text(std::string_view text) {
        const auto box = test::find_text(d_, text);
        // A failed ASSERT leaves this function only, so the click is skipped and the calling test
        // carries on.
        ASSERT_TRUE(box) << text;
        click(ImVec2((box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2));
    }
    ImDrawData* data() const { return d_; }

private:
    test::FrameworkImGui gui_;
    std::function<void()> body_;
    ImDrawData* d_ = nullptr;
};

TEST(ChannelInsertButtons, ClickInsertsTheReferenceAndEmptyShowsNoChannel) {
    set_language(1);
    std::vector<std::string> names{"speed", "GPS speed", "100% ##x"};
    std::string formula = "rpm *";
    int changes = 0;
    // The sum covers every frame drawn, so the total of 2 below also shows that frames without a
    // click report no change.
    ListScene s([&] { changes += channel_insert_buttons(names, formula); });
    // Names are painted as they are: "##" does not cut them, "%" is not a format.
    EXPECT_TRUE(test::drew_text(s.data(), "100% ##x"));
    s.click_text("GPS speed");
    // A name with a space goes in between square brackets, and a plain one goes in bare. Each is
    // set off from the text before it by a space.
    EXPECT_EQ(formula, "rpm * [GPS speed]");
    s.click_text("speed");
    EXPECT_EQ(formula, "rpm * [GPS speed] speed");
    EXPECT_EQ(changes, 2);

    names.clear();
    s.frame();
    EXPECT_TRUE(test::drew_text(s.frame(), "No channel."));
    // The text is looked up on each draw, so the same scene changes language on its next frame.
    // The language is global and is put back to 0 for the tests that follow.
    set_language(0);
    EXPECT_TRUE(test::drew_text(s.frame(), "Aucun canal."));
}

TEST(FormulaRows, DeleteAndEditComeBackAsChannelIndices) {
    set_language(1);
    Dataset ds = studio_recording();
    ds.channels[1].formula = "gps_lat * 2";
    ds.channels[1].cal = ChannelCal{1.0, 0.0, "km/h"};
    // Drawn as plain text, these format codes come out unchanged.
    ds.channels[3].formula = "%s%n";
    // The body builds a fresh request on each frame, and a click is followed by one more frame, so
    // the request is copied here before it is lost.
    FormulaRowRequests last;
    std::vector<ImVec2> row_starts;
    ListScene s([&] {
        row_starts.clear();
        FormulaRowRequests r;
        for (std::size_t i = 0; i < ds.channels.size(); ++i)
            if (ds.channels[i].formula) {
                // The cursor before a row is drawn is the row's top left corner. Channels 1 and 3
                // have formulas, so the second row stands for channel 3, and a row number returned
                // by mistake would show.
                row_starts.push_back(ImGui::GetCursorScreenPos());
                formula_channel_row(i, ds.channels[i], r);
            }
        if (r.remove || r.edit) last = r;
    });
    EXPECT_TRUE(test::drew_text(s.data(), "\u0192 speed [km/h]"));
    EXPECT_TRUE(test::drew_text(s.data(), "= gps_lat * 2"));
    EXPECT_TRUE(test::drew_text(s.data(), "= %s%n"));
    ASSERT_EQ(row_starts.size(), 2u);
    const float button = pt(20), gap = ImGui::GetStyle().ItemSpacing.x;
    // The first button of the second row deletes channel 3, the second edits it.
    s.click(ImVec2(row_starts[1].x + button / 2, row_starts[1].y + button / 2));
    EXPECT_EQ(last.remove, std::optional<std::size_t>(3));
    EXPECT_FALSE(last.edit);
    // Cleared so that the checks below see the second click alone. The delete was only a request:
    // both formulas are still there and the rows have not moved.
    last = {};
    // The centre of the second button lies one button, one gap and half a button from the row's
    // start: 20 + 8 + 10 = 38 with a gap of 8 and no scaling.
    s.click(ImVec2(row_starts[0].x + button + gap + button / 2, row_starts[0].y + button / 2));
    EXPECT_EQ(last.edit, std::optional<std::size_t>(1));
    EXPECT_FALSE(last.remove);
    set_language(0);
}

// The alpha of the glyphs of a drawn text (its vertices off the white pixel).
int text_alpha(const ImDrawData* d, std::string_view text) {
    const auto box = test::find_text(d, text);
    if (!box) return -1;
    // ImGui gives solid fills the UV of the white pixel, so skipping those vertices keeps a
    // background or tick box inside the text's rectangle from being taken for a glyph.
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if (v.pos.x >= box->min.x && v.pos.x <= box->max.x && v.pos.y >= box->min.y && v.pos.y <= box->max.y &&
                !(v.uv.x == white.x && v.uv.y == white.y))
                return int(v.col >> IM_COL32_A_SHIFT);
    return -1;
}

TEST(ChannelChecklist, TickAppendsUntickRemovesEveryCopyNoneEmpties) {
    set_language(1);
    const Dataset ds = studio_recording();
    std::vector<std::string> selection{"speed", "GPS_LON", "speed"};
    std::string filter;
    const Dataset* open = &ds;
    ListScene s([&] { channel_checklist(open, selection, filter); });
    for (const char* name : {"gps_lat", "speed", "fus_glat", "GPS_LON"}) EXPECT_TRUE(test::drew_text(s.data(), name));

    s.click_text("speed");  // listed twice: both go
    EXPECT_EQ(selection, (std::vector<std::string>{"GPS_LON"}));
    // A tick appends at the end and does not sort: fus_glat is channel 2 but lands after GPS_LON,
    // channel 3.
    s.click_text("fus_glat");
    EXPECT_EQ(selection, (std::vector<std::string>{"GPS_LON", "fus_glat"}));

    filter = "LAT";
    s.frame();
    EXPECT_TRUE(test::drew_text(s.frame(), "gps_lat"));
    EXPECT_FALSE(test::drew_text(s.data(), "speed"));

    const int enabled_alpha = text_alpha(s.data(), "None");
    // GPS_LON is hidden by the filter at this point, yet it is cleared with the rest: the button
    // acts on the whole selection.
    s.click_text("None");
    EXPECT_TRUE(selection.empty());
    const int disabled_alpha = text_alpha(s.frame(), "None");
    EXPECT_GT(enabled_alpha, 0);
    EXPECT_LT(disabled_alpha, enabled_alpha) << "\"None\" is dimmed with an empty selection";

    open = nullptr;
    s.frame();
    EXPECT_TRUE(test::drew_text(s.frame(), "No session open."));
    set_language(0);
}

class FakePanel : public VideoViewPanel {
public:
    VideoPanelAnswer answer = VideoPanelAnswer::Nothing;
    std::vector<std::uint64_t> drawn;
    VideoPanelAnswer panel_ui(std::uint64_t view) override {
        drawn.push_back(view);
        return answer;
    }
};

TEST(ExtraVideoView, PanelAnswersBecomeTheFramesRequests) {
    set_language(0);
    EXPECT_EQ(video_view_title("Cam 2"), "Vid\u00e9o \u00b7 Cam 2");
    set_language(1);
    EXPECT_EQ(video_view_title("Cam 2"), "Video \u00b7 Cam 2");

    test::FrameworkImGui gui;
    FakePanel panel;
    const struct {
        VideoPanelAnswer answer;
        std::vector<std::uint64_t> close;
        bool add;
    } cases[] = {
        {VideoPanelAnswer::Nothing, {}, false},
        {VideoPanelAnswer::Close, {7}, false},
        {VideoPanelAnswer::AddView, {}, true},
    };
    for (const auto& c : cases) {
        panel.answer = c.answer;
        // The panel is shared by the cases, so its record is emptied to show that one frame draws
        // view 7 exactly once.
        panel.drawn.clear();
        VideoViewRequests req;
        gui.frame([&] { extra_video_view_window(panel, 7, "Cam 2", req); });
        EXPECT_EQ(panel.drawn, std::vector<std::uint64_t>{7});
        EXPECT_EQ(req.close, c.close);
        EXPECT_EQ(req.add_view, c.add);
    }
    set_language(0);
}

} // namespace
} // namespace vorn::ui
