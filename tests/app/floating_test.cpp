// The floating central area: fractions that survive a resize, magnetic edges,
// the mosaic grid and maximising as pure functions, then whole headless frames
// with real floating plot windows.
#include "app/floating.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include <fmt/format.h>

#include "framework/framework_harness.h"
#include "plot/plot.h"
#include "plot_window/curves.h"
#include "plot_window/plot_fixture.h"

namespace vorn {
namespace {

// Unequal sides, so a width that takes a height's margins shows.
const FrameMargins kM{4, 8, 2, 6};
// The sums of kM's sides: 4 + 8 across and 2 + 6 down. An outer width of 500 therefore holds a
// content width of 488.
constexpr float kMW = 12, kMH = 8;

// Compares presence before values, for the placement and again for its content, so a size that
// appears where none was wanted fails too. The ASSERT macros leave this helper, not the calling
// test; the trace names the case.
void expect_placement(const std::optional<WindowPlacement>& got, const std::optional<WindowPlacement>& want,
                      const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) return;
    EXPECT_NEAR(got->x, want->x, 1e-3);
    EXPECT_NEAR(got->y, want->y, 1e-3);
    ASSERT_EQ(got->content.has_value(), want->content.has_value());
    if (!got->content) return;
    EXPECT_NEAR(got->content->first, want->content->first, 1e-3);
    EXPECT_NEAR(got->content->second, want->content->second, 1e-3);
}

void expect_rect(const ScreenRect& got, const ScreenRect& want, float tol = 1e-3f) {
    EXPECT_NEAR(got.left, want.left, tol);
    EXPECT_NEAR(got.top, want.top, tol);
    EXPECT_NEAR(got.right, want.right, tol);
    EXPECT_NEAR(got.bottom, want.bottom, tol);
}

// The outer rectangle a placement with content gives.
ScreenRect outer_of(const WindowPlacement& p) {
    // Dereferences the content, so the placement must carry one. The position is the frame's
    // corner; the margins go into the size alone.
    return {p.x, p.y, p.x + p.content->first + kMW, p.y + p.content->second + kMH};
}

TEST(FloatingGeometry, FractionsReplayTheSameShareOfAResizedArea) {
    // Origin, width and height all differ between the two areas, 1000 × 600 against 1600 × 900, so
    // a forgotten offset or a swapped axis shows. Centred half: (350 - 100) / 1000 = 0.25 of the
    // width, then 0.25 × 1600 = 400 for the new left and 30 + 0.25 × 900 = 255 for the new top.
    const ScreenRect before{100, 50, 1100, 650}, after{0, 30, 1600, 930};
    const struct {
        const char* what;
        ScreenRect rect, expected;
    } cases[] = {
        {"right half", {600, 50, 1100, 650}, {800, 30, 1600, 930}},
        {"top-left quarter", {100, 50, 600, 350}, {0, 30, 800, 480}},
        {"centred half", {350, 200, 850, 500}, {400, 255, 1200, 705}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect4 f = to_fractions(c.rect, before);
        expect_rect(outer_of(placement_from_fractions(f, after, kM)), c.expected);
        // Placed again in the area it came from, it lands where it was.
        expect_rect(outer_of(placement_from_fractions(f, before, kM)), c.rect);
    }
}

TEST(FloatingGeometry, TinyFractionsAndDegenerateAreasStayUsable) {
    // 0.01 of 1600 × 900 is an outer 16 × 9. Less the margins that leaves 4 × 1, which is raised
    // to the least content of 60 × 30.
    const WindowPlacement p = placement_from_fractions({0.5f, 0.5f, 0.01f, 0.01f}, {0, 0, 1600, 900}, kM);
    ASSERT_TRUE(p.content);
    EXPECT_EQ(*p.content, (std::pair<float, float>{60, 30}));

    // A zero-sized area counts as 1 × 1: no division by zero.
    const Rect4 f = to_fractions({10, 10, 70, 50}, {10, 10, 10, 10});
    // With a divisor of 1 the fractions are plain pixels: 70 - 10 = 60 and 50 - 10 = 40.
    EXPECT_EQ(f, (Rect4{0, 0, 60, 40}));
}

TEST(FloatingGeometry, AreaChangeIgnoresHalfAPixel) {
    const ScreenRect a{0, 20, 800, 620};
    // The limit is strict: a shift of exactly 0.5 still counts as the same area. On the first
    // frame there is nothing to compare with, so no change is reported. The last two cases keep
    // the origin and move one far edge, so comparing the corner alone would not pass.
    const struct {
        const char* what;
        std::optional<ScreenRect> last;
        bool changed;
    } cases[] = {
        {"first frame", std::nullopt, false},
        {"same", a, false},
        {"left by 0.4", ScreenRect{0.4f, 20, 800.4f, 620}, false},
        {"top by exactly 0.5", ScreenRect{0, 20.5f, 800, 620.5f}, false},
        {"left by 0.6", ScreenRect{0.6f, 20, 800.6f, 620}, true},
        {"width by 1", ScreenRect{0, 20, 799, 620}, true},
        {"height by 1", ScreenRect{0, 20, 800, 621}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(area_changed(c.last, a), c.changed) << c.what;
}

TEST(FloatingGeometry, SnapsToTheNearestEdgeInReach) {
    // Area 1000 × 800 and one other window B; the tested window comes first.
    const ScreenRect area{0, 0, 1000, 800};
    // B offers edges at x 300 and 500 and at y 100 and 300, beside the area's own 0 and 1000, 0
    // and 800.
    const ShownWindow b{{300, 100, 500, 300}, false, std::nullopt};
    // A dragged window is moved, not resized, so the expected placement has no content.
    const auto place = [](float x, float y) { return WindowPlacement{x, y, std::nullopt}; };
    // A border resize gives back a content size, so the outer size is reduced by the margins: 900
    // × 200 outside is 888 × 192 inside.
    const auto sized = [](float x, float y, float w, float h) {
        return WindowPlacement{x, y, std::pair<float, float>{w - kMW, h - kMH}};
    };
    // Fractions of the tested window at the previous frame: left 100, top 400, 300 × 200.
    const Rect4 was{0.1f, 0.5f, 0.3f, 0.25f};
    // While dragging, each axis takes the closest edge within 10 px of either side of the window.
    // For 504 to 998 the left is 4 from B's 500 and the right 2 from the area's 1000, so the
    // window moves by 2 to 506. With 3 on both sides the area's edge wins over B's, which also
    // keeps 3 to 297 on the area's left edge.
    const struct {
        const char* what;
        ScreenRect rect;
        bool dragging;
        // Without a drag, these fractions reveal a resize: the same left and top with another size
        // means the right or bottom border moved, and that border snaps. A right border at 994
        // goes to 1000, so the width grows from 894 to 900. A moved corner, an unchanged size or
        // missing fractions give no snap.
        std::optional<Rect4> relative;
        // Empty when the window is to be left as it is. In the 60 × 40 case the right border at
        // 295 could reach B's 300, but a width of 50 is under the least one, so the snap is
        // dropped.
        std::optional<WindowPlacement> expected;
    } cases[] = {
        {"dragged: left onto B's right", {507, 400, 707, 600}, true, std::nullopt, place(500, 400)},
        {"dragged: 10 px is in reach", {510, 400, 710, 600}, true, std::nullopt, place(500, 400)},
        {"dragged: 10.5 px is not", {510.5f, 400, 710.5f, 600}, true, std::nullopt, std::nullopt},
        {"dragged: the area's right edge is closer", {504, 400, 998, 600}, true, std::nullopt, place(506, 400)},
        {"dragged: B's right edge is closer", {502, 400, 996, 600}, true, std::nullopt, place(500, 400)},
        {"dragged: a tie goes to the earlier edge", {503, 400, 997, 600}, true, std::nullopt, place(506, 400)},
        {"dragged: a later right-edge tie changes nothing", {3, 400, 297, 600}, true, std::nullopt, place(0, 400)},
        {"dragged: top onto the area's top", {600, 6, 800, 200}, true, std::nullopt, place(600, 0)},
        {"dragged: both axes", {493, 595, 693, 795}, true, std::nullopt, place(500, 600)},
        {"dragged: nothing in reach", {600, 400, 800, 600}, true, std::nullopt, std::nullopt},
        {"resized by the right border", {100, 400, 994, 600}, false, was, sized(100, 400, 900, 200)},
        {"resized by the bottom border", {100, 400, 400, 795}, false, was, sized(100, 400, 300, 400)},
        {"resized by the left border", {95, 400, 400, 600}, false, was, std::nullopt},
        {"moved down", {100, 405, 400, 605}, false, was, std::nullopt},
        {"resized, no edge in reach", {100, 400, 700, 600}, false, was, std::nullopt},
        {"same size next to B", {100, 400, 495, 600}, false, Rect4{0.1f, 0.5f, 0.395f, 0.25f}, std::nullopt},
        {"below 60 × 40 after snapping", {250, 400, 295, 440}, false, Rect4{0.25f, 0.5f, 0.01f, 0.01f}, std::nullopt},
        {"not dragged, never seen before", {100, 400, 994, 600}, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The tested window is itself in the list, at index 0. It must be skipped as a target, or
        // its own edges, at distance zero, would win.
        const ShownWindow shown[] = {{c.rect, c.dragging, c.relative}, b};
        expect_placement(snap_window(shown, 0, area, kM), c.expected, c.what);
    }
}

TEST(FloatingGeometry, MosaicIsAGridOfCeilSqrtColumns) {
    const ScreenRect area{0, 20, 1200, 740};  // 1200 × 720
    // Columns are the square root of n rounded up, rows are n over columns rounded up. Five
    // windows: ceil(2.24) = 3 columns and 2 rows, with one cell left empty.
    const struct {
        std::size_t n, cols, rows;
    } cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2}, {6, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const std::vector<WindowPlacement> cells = mosaic_layout(c.n, area, kM);
        ASSERT_EQ(cells.size(), c.n);
        const float cw = 1200.0f / float(c.cols), ch = 720.0f / float(c.rows);
        for (std::size_t i = 0; i < c.n; ++i) {
            // Cells fill row by row: the remainder of i gives the column and the quotient the row.
            // The 20 is the area's top.
            const ScreenRect want{cw * float(i % c.cols), 20 + ch * float(i / c.cols), cw * float(i % c.cols + 1),
                                  20 + ch * float(i / c.cols + 1)};
            expect_rect(outer_of(cells[i]), want);
        }
    }
    // Five windows and a map: the map's cell, the sixth, is row 1, column 2.
    expect_rect(outer_of(mosaic_layout(6, area, kM)[5]), {800, 380, 1200, 740});
    EXPECT_TRUE(mosaic_layout(0, area, kM).empty());
    // Cells smaller than the minimum content still give usable windows.
    const std::vector<WindowPlacement> tiny = mosaic_layout(4, {0, 0, 50, 40}, kM);
    EXPECT_EQ(*tiny[3].content, (std::pair<float, float>{60, 30}));
    // The position still follows the 25 px cell although the window is wider than it, so such
    // windows overlap.
    EXPECT_FLOAT_EQ(tiny[3].x, 25.0f);
}

TEST(FloatingGeometry, MaximisedWindowCoversTheAreaFrameIncluded) {
    // The frame lies inside the area: 800 × 600 less the margins is a content of 788 × 592.
    expect_rect(outer_of(maximized_placement({10, 20, 810, 620}, kM)), {10, 20, 810, 620});
    EXPECT_EQ(*maximized_placement({0, 0, 30, 20}, kM).content, (std::pair<float, float>{60, 30}));
}

TEST(FloatingGeometry, APendingRectIsReplacedNotQueuedTwice) {
    FloatingState st;
    request_relative_rect(st, 7, {0, 0, 0.5f, 0.5f});
    // Were both requests kept, the window's place would depend on which entry is applied last.
    request_relative_rect(st, 7, {0.5f, 0, 0.5f, 0.5f});
    ASSERT_EQ(st.pending_relative_rects.size(), 1u);
    EXPECT_EQ(st.pending_relative_rects[0].second, (Rect4{0.5f, 0, 0.5f, 0.5f}));
}

// Three time windows over one channel; the third is closed.
class FloatingScene {
public:
    FloatingScene() : ds(test::make_dataset(test::ramp_time(200, 0.1), {test::make_channel("speed", wave())})) {
        // Plot states live outside the scene, so those of an earlier test are dropped before
        // windows with the same ids are made.
        ui::clear_plot_states();
        for (std::uint64_t id = 1; id <= 3; ++id) {
            windows.push_back(PlotWindow::make(id, fmt::format("w{}", id), {}, y_layout::SharedAuto{}));
            drop_channel(windows.back(), ds, 0);
        }
        windows[2].open = false;
    }
    // The body runs before the members are destroyed, so the plot states go while gui still
    // exists.
    ~FloatingScene() { ui::clear_plot_states(); }

    // Runs one headless frame with the given area as the central region. The host window covers
    // the display and does not come to the front on focus, so the plot windows stay above it.
    // Without a recording the dataset is passed as null; extra, when given, receives the map's
    // mosaic cell.
    void frame(const ScreenRect& area, bool with_recording = true, std::optional<WindowPlacement>* extra = nullptr) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("central", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBringToFrontOnFocus);
            draw_central_floating(st, windows, with_recording ? &ds : nullptr, cursor, {},
                                  ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), extra);
            ImGui::End();
        });
    }
    // The ImGui window of plot window `id` when it was shown in the last frame.
    static ImGuiWindow* shown(std::uint64_t id) {
        // ImGui computes the id from the ### onwards, so the window is found whatever title stands
        // before it. It also keeps a window's record after the window stops being drawn, hence the
        // test of Active.
        ImGuiWindow* w = ImGui::FindWindowByName(fmt::format("###plot_window{}", id).c_str());
        return w && w->Active ? w : nullptr;
    }
    static ScreenRect outer(std::uint64_t id) {
        const ImGuiWindow* w = shown(id);
        // An all-zero rectangle makes the caller's comparison fail instead of dereferencing null.
        if (!w) return {};
        return {w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
    }

    static std::vector<double> wave() {
        std::vector<double> v(200);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = double(i % 17);
        return v;
    }

    test::FrameworkImGui gui;
    Dataset ds;
    std::vector<PlotWindow> windows;
    FloatingState st;
    double cursor = 0.0;
};

// Both areas start 20 px down, so screen positions and positions within the area differ. The sizes
// are 800 × 600 and 1200 × 780.
const ScreenRect kArea{0, 20, 800, 620}, kBigArea{0, 20, 1200, 800};

void expect_fractions(const std::optional<Rect4>& got, const Rect4& want) {
    ASSERT_TRUE(got);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR((*got)[k], want[k], 1e-4) << k;
}

TEST(FloatingFrame, ShowsEveryOpenWindowWhereAskedAndSkipsAClosedOne) {
    FloatingScene s;
    // Requests wait in the state until a frame applies them and empties the list. The second
    // window's corner is 0.5 × 800 = 400 and 20 + 0.5 × 600 = 320.
    request_relative_rect(s.st, 1, {0, 0, 0.5f, 0.5f});
    request_relative_rect(s.st, 2, {0.5f, 0.5f, 0.5f, 0.5f});
    s.frame(kArea);
    ASSERT_TRUE(FloatingScene::shown(1));
    ASSERT_TRUE(FloatingScene::shown(2));
    EXPECT_FALSE(FloatingScene::shown(3));
    expect_rect(FloatingScene::outer(1), {0, 20, 400, 320});
    expect_rect(FloatingScene::outer(2), {400, 320, 800, 620});
    EXPECT_EQ(s.windows.size(), 3u);  // removing closed windows is the caller's
    EXPECT_FALSE(s.windows[2].rect);
    EXPECT_TRUE(s.st.pending_relative_rects.empty());
    EXPECT_EQ(s.st.last_central_rect, kArea);
}

TEST(FloatingFrame, WindowsKeepTheirShareWhenTheAreaIsResized) {
    FloatingScene s;
    request_relative_rect(s.st, 1, {0, 0, 0.5f, 0.5f});
    request_relative_rect(s.st, 2, {0.5f, 0.5f, 0.5f, 0.5f});
    s.frame(kArea);
    // The stored fractions, not the old pixels, decide the new places: 0.5 × 1200 = 600 and 20 +
    // 0.5 × 780 = 410. They must come out unchanged, or repeated resizes would make the windows
    // drift.
    s.frame(kBigArea);
    expect_rect(FloatingScene::outer(1), {0, 20, 600, 410});
    expect_rect(FloatingScene::outer(2), {600, 410, 1200, 800});
    expect_fractions(s.windows[1].rect, {0.5f, 0.5f, 0.5f, 0.5f});
}

TEST(FloatingFrame, AMinimisedAreaKeepsTheGeometry) {
    FloatingScene s;
    request_relative_rect(s.st, 1, {0.25f, 0.25f, 0.5f, 0.5f});
    s.frame(kArea);
    // An area of no size must become neither the last area nor the base of new fractions, or the
    // window's share would be lost. The next real area is then compared with kArea: 0.25 × 1200 =
    // 300 and 20 + 0.25 × 780 = 215.
    s.frame({0, 20, 0, 20});
    EXPECT_EQ(s.st.last_central_rect, kArea);
    expect_fractions(s.windows[0].rect, {0.25f, 0.25f, 0.5f, 0.5f});
    s.frame(kBigArea);
    expect_rect(FloatingScene::outer(1), {300, 215, 900, 605});
}

TEST(FloatingFrame, MosaicLaysTheWindowsOutForThreeFrames) {
    FloatingScene s;
    s.windows.pop_back();  // the closed one, as the application removes it
    // The number of frames for which the layout is still imposed; each frame takes one off. The
    // fourth frame below shows that the count stops at 0.
    s.st.mosaic_frames = kMosaicFrames;
    s.frame(kArea);
    expect_rect(FloatingScene::outer(1), {0, 20, 400, 620});
    expect_rect(FloatingScene::outer(2), {400, 20, 800, 620});
    expect_fractions(s.windows[1].rect, {0.5f, 0, 0.5f, 1});
    EXPECT_EQ(s.st.mosaic_frames, 2);
    s.frame(kArea);
    s.frame(kArea);
    s.frame(kArea);
    EXPECT_EQ(s.st.mosaic_frames, 0);
}

TEST(FloatingFrame, MosaicKeepsTheLastCellForTheMap) {
    FloatingScene s;
    s.windows.pop_back();
    s.st.mosaic_frames = kMosaicFrames;
    std::optional<WindowPlacement> cell;
    // A non-null extra asks for one more cell: two windows and the map make three, so the grid is
    // 2 × 2 with cells of 400 × 300. The map has index 2, row 1 and column 0, hence x 0 and y 20 +
    // 300 = 320.
    s.frame(kArea, true, &cell);
    expect_rect(FloatingScene::outer(1), {0, 20, 400, 320});
    ASSERT_TRUE(cell);
    EXPECT_FLOAT_EQ(cell->x, 0);
    EXPECT_FLOAT_EQ(cell->y, 320);
    // Emptied first, so a value found after the next frame could come from that frame alone.
    cell.reset();
    s.st.mosaic_frames = 0;
    s.frame(kArea, true, &cell);
    EXPECT_FALSE(cell) << "no mosaic, no cell";
}

TEST(FloatingFrame, MaximiseFillsTheWholeArea) {
    FloatingScene s;
    request_relative_rect(s.st, 1, {0.25f, 0.25f, 0.5f, 0.5f});
    s.frame(kArea);
    // A one-shot request: the frame clears it and stores 0, 0, 1, 1, the share that a later resize
    // replays.
    s.windows[0].maximize_requested = true;
    s.frame(kArea);
    EXPECT_FALSE(s.windows[0].maximize_requested);
    expect_rect(FloatingScene::outer(1), kArea);
    expect_fractions(s.windows[0].rect, {0, 0, 1, 1});
}

TEST(FloatingFrame, GrowingByTheRightBorderNearTheEdgeEndsOnIt) {
    FloatingScene s;
    s.windows.pop_back();
    // Window 2 out of the way, below window 1's bottom edge's reach.
    request_relative_rect(s.st, 2, {0, 0.8f, 0.3f, 0.2f});
    // 795 of 800 px leaves the right border 5 px short of the area's edge, within reach.
    request_relative_rect(s.st, 1, {0, 0, 795.0f / 800.0f, 0.5f});
    s.frame(kArea);
    // As if the previous frame had seen it 400 px wide: its right border was dragged.
    s.windows[0].rect = Rect4{0, 0, 0.5f, 0.5f};
    // A width of 795 against the stored 0.5 × 800 = 400, with the same corner, reads as a resize,
    // so the border goes to 800. The bottom at 320 is 180 px above window 2's top and stays.
    s.frame(kArea);
    s.frame(kArea);
    expect_rect(FloatingScene::outer(1), {0, 20, 800, 320});
}

TEST(FloatingFrame, WithoutARecordingNoWindowIsShown) {
    FloatingScene s;
    request_relative_rect(s.st, 1, {0.25f, 0.25f, 0.5f, 0.5f});
    s.frame(kArea, false);
    EXPECT_FALSE(FloatingScene::shown(1));
    EXPECT_FALSE(FloatingScene::shown(2));
    // The asked placement is kept for when a recording is shown.
    expect_fractions(s.windows[0].rect, {0.25f, 0.25f, 0.5f, 0.5f});
    s.frame(kArea);
    // 0.25 × 800 = 200 and 20 + 0.25 × 600 = 170, as if the recording had been there from the
    // start.
    expect_rect(FloatingScene::outer(1), {200, 170, 600, 470});
}

} // namespace
} // namespace vorn
