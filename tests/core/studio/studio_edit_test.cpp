// Editing a studio layout with the mouse: the preview's picture, hit tests
// and what each drag, the wheel and Delete do.
#include "core/studio/studio_edit.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorn::studio {
namespace {

TEST(StudioPreviewPicture, A16By9PictureCentredEitherWay) {
    struct Case {
        Rect area, picture;
    };
    const Case cases[] = {
        {{0, 0, 1600, 1200}, {0, 150, 1600, 900}},      // tall area: full width
        {{10, 20, 1600, 450}, {410, 20, 800, 450}},     // wide area: full height
        {{0, 0, 160, 0}, {79.111115f, 0, 1.7777778f, 1}},  // no height: taken as 1
    };
    for (const Case& c : cases) {
        const Rect p = preview_picture(c.area);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(p[i], c.picture[i], 1e-3f) << c.area[2] << "x" << c.area[3];
    }
}

// A picture of 1000 × 500 points at the origin, three overlapping frames:
// the video under everything, a dial, and a map over the dial's corner.
struct Editing {
    StudioState s;
    Rect picture{0, 0, 1000, 500};
    Editing() {
        s.current.elements = {Element{{0, 0, 1, 1}, Video{0, 0, 100}},
                              Element{{0.1f, 0.1f, 0.2f, 0.2f}, Compteur{"rpm"}},
                              Element{{0.25f, 0.25f, 0.2f, 0.2f}, Plan{}}};
    }
    const Frame& frame(std::size_t i) const { return s.current.elements[i].cadre; }
    const Video& view() const { return std::get<Video>(s.current.elements[0].contenu); }
};

TEST(StudioEdit, TheTopmostFrameWinsAndAClickOnNothingClears) {
    Editing e;
    EXPECT_EQ(element_at(e.s.current, e.picture, 260, 130), 2u) << "the map is drawn over the dial";
    EXPECT_EQ(element_at(e.s.current, e.picture, 150, 80), 1u);
    EXPECT_EQ(element_at(e.s.current, e.picture, 900, 400), 0u);
    EXPECT_FALSE(element_at(e.s.current, e.picture, 1200, 100));
    e.s.current.elements[2].cadre[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(element_at(e.s.current, e.picture, 260, 130), 1u) << "a frame read as NaN is never hit";

    click_select(e.s, e.picture, 150, 80);
    EXPECT_EQ(e.s.selection, 1u);
    click_select(e.s, e.picture, 1200, 80);
    EXPECT_FALSE(e.s.selection);
}

TEST(StudioEdit, MoveAndResizeStayInsideAndAtLeastThreePercent) {
    Editing e;
    start_primary_drag(e.s, e.picture, 150, 80);  // inside the dial, away from its handle
    ASSERT_TRUE(e.s.drag);
    EXPECT_EQ(e.s.drag->kind, DragKind::Move);
    EXPECT_EQ(e.s.selection, 1u);
    continue_drag(e.s, e.picture, 250, 130, 100, 50);
    EXPECT_NEAR(e.frame(1)[0], 0.2f, 1e-6f);
    EXPECT_NEAR(e.frame(1)[1], 0.2f, 1e-6f);
    continue_drag(e.s, e.picture, 5000, 5000, 0, 0);
    EXPECT_NEAR(e.frame(1)[0], 0.8f, 1e-6f) << "kept inside";
    EXPECT_NEAR(e.frame(1)[1], 0.8f, 1e-6f);
    e.s.drag.reset();

    // The handle of the selected frame resizes it; the map over it is left alone.
    const Rect r = element_rect(e.picture, e.frame(1));
    const Rect h = resize_handle(r);
    start_primary_drag(e.s, e.picture, h[0] + 6, h[1] + 6);
    ASSERT_TRUE(e.s.drag);
    EXPECT_EQ(e.s.drag->kind, DragKind::Resize);
    continue_drag(e.s, e.picture, h[0] - 5000, h[1] - 5000, 0, 0);
    EXPECT_NEAR(e.frame(1)[2], 0.03f, 1e-6f);
    EXPECT_NEAR(e.frame(1)[3], 0.03f, 1e-6f);
    EXPECT_EQ(e.frame(2), (Frame{0.25f, 0.25f, 0.2f, 0.2f}));

    // The handle of an unselected frame is just a place in it: a move.
    e.s.drag.reset();
    e.s.selection.reset();
    const Rect mh = resize_handle(element_rect(e.picture, e.frame(2)));
    start_primary_drag(e.s, e.picture, mh[0] + 6, mh[1] + 6);
    EXPECT_EQ(e.s.drag->kind, DragKind::Move);
}

TEST(StudioEdit, OnlyA360ViewIsAimedAndTheWheelKeepsItsField) {
    Editing e;
    start_aim_drag(e.s, e.picture, 900, 400, false);
    EXPECT_FALSE(e.s.drag) << "a flat video is not aimed";
    start_aim_drag(e.s, e.picture, 150, 80, true);
    EXPECT_FALSE(e.s.drag) << "a dial is not aimed";
    start_aim_drag(e.s, e.picture, 900, 400, true);
    ASSERT_TRUE(e.s.drag);
    EXPECT_EQ(e.s.selection, 0u);
    // 100° over 1000 points: 0.1° a point. Dragging right by 1850 points
    // turns the view 185° left, past −180: it wraps.
    continue_drag(e.s, e.picture, 0, 0, 1850, 0);
    EXPECT_NEAR(e.view().lacet, 175.0f, 1e-3f);
    continue_drag(e.s, e.picture, 0, 0, 0, 5000);
    EXPECT_EQ(e.view().tangage, 89.0f);
    continue_drag(e.s, e.picture, 0, 0, 0, -50000);
    EXPECT_EQ(e.view().tangage, -89.0f);

    wheel_field(e.s, e.picture, 900, 400, 10000, true);
    EXPECT_EQ(e.view().champ, 30.0f);
    wheel_field(e.s, e.picture, 900, 400, -10000, true);
    EXPECT_EQ(e.view().champ, 140.0f);
    wheel_field(e.s, e.picture, 900, 400, 100, false);
    EXPECT_EQ(e.view().champ, 140.0f) << "a flat video keeps its field";
}

TEST(StudioEdit, DeleteRemovesTheSelectionOnly) {
    Editing e;
    delete_selected(e.s);
    EXPECT_EQ(e.s.current.elements.size(), 3u);
    e.s.selection = 1;
    delete_selected(e.s);
    EXPECT_EQ(e.s.current.elements.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Plan>(e.s.current.elements[1].contenu));
    EXPECT_FALSE(e.s.selection);
    e.s.selection = 7;
    delete_selected(e.s);
    EXPECT_EQ(e.s.current.elements.size(), 2u) << "a stale index removes nothing";
}

} // namespace
} // namespace vorn::studio
