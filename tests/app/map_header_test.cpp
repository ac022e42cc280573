// The map's header row and its two menus, driven with scripted clicks: each
// control acts on the map state at once, the background menu closes on a
// click, the settings menu stays open and reports what needs a rebuild.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "core/gps_pairs.h"
#include "framework/framework_harness.h"
#include "framework/fonts.h"
#include "framework/header_buttons.h"
#include "framework/icons.h"
#include "framework/palette.h"
#include "map/map_state.h"
#include "support/drawn_text.h"

namespace vorn {
namespace {

Dataset circuit() {
    Dataset ds;
    ds.source = "header.csv";
    Channel lat, lng, speed;
    lat.name = "gps_lat";
    lng.name = "gps_lng";
    speed.name = "speed";
    for (int i = 0; i < 20; ++i) {
        ds.time.push_back(i);
        lat.values.push_back(45.0 + 0.0001 * i);
        lng.values.push_back(7.0 + 0.0002 * (i % 5));
        speed.values.push_back(10.0 * i);
    }
    ds.channels = {lat, lng, speed};
    return ds;
}

// The header alone in a plain window (600 pixels wide unless told, as wide
// as a tile), at the interface scale given; remembers the row's ends.
class Header {
public:
    Header(map::MapState& m, const Dataset& ds, float scale = 1.0f, float width = 600.0f)
        : gui_(Settings{Theme::Paper, 13, ButtonStyle::Filled, scale}), m_(m), ds_(ds), width_(width) {
        frame();
    }
    ImDrawData* frame() {
        last_ = gui_.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width_, 500));
            ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            left_ = at.x;
            top_ = at.y;
            right_ = at.x + ImGui::GetContentRegionAvail().x;
            row_mid_ = at.y + ImGui::GetFrameHeight() / 2;
            map::map_header_ui(m_, ds_);
            bottom_ = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
            ImGui::End();
        });
        return last_;
    }
    void click_at(ImVec2 p) {
        gui_.mouse(p.x, p.y, true);
        frame();
        gui_.mouse(p.x, p.y, false);
        frame();
        frame();  // a popup opened by the click shows from its second frame
    }
    // Clicks the middle of a text drawn in the last frame, topmost first.
    bool click_text(const std::string& text) {
        const auto box = test::find_text_topmost(last_, text);
        if (!box) return false;
        click_at(ImVec2((box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2));
        return true;
    }
    // Rests the pointer on a text (opens a submenu), for a few frames.
    bool hover_text(const std::string& text) {
        const auto box = test::find_text_topmost(last_, text);
        if (!box) return false;
        gui_.mouse((box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2, false);
        for (int i = 0; i < 4; ++i) frame();
        return true;
    }
    // The settings square sits left of the background button ("Plan").
    bool open_settings() {
        const auto bg = test::find_text(frame(), "Plan");
        if (!bg) return false;
        const float pad = ImGui::GetStyle().FramePadding.x * 2;
        click_at(ImVec2(bg->min.x - pad / 2 - ImGui::GetStyle().ItemSpacing.x - (14 + pad) / 2, row_mid_));
        return true;
    }
    bool shows(const std::string& text) const { return test::drew_text(last_, text); }
    std::optional<test::TextBox> box(const std::string& text) const { return test::find_text(last_, text); }
    ImDrawData* last() const { return last_; }
    float left() const { return left_; }
    float top() const { return top_; }
    float right() const { return right_; }
    float bottom() const { return bottom_; }
    float row_mid() const { return row_mid_; }

private:
    test::FrameworkImGui gui_;
    map::MapState& m_;
    const Dataset& ds_;
    float width_;
    ImDrawData* last_ = nullptr;
    float left_ = 0, top_ = 0, right_ = 0, bottom_ = 0, row_mid_ = 0;
};

TEST(MapHeader, ControlsActOnTheMapAtOnce) {
    set_language(0);
    const Dataset ds = circuit();
    map::MapState m = map::MapState::make_auto(ds, 1);
    m.fitted = true;
    m.corner_cache = "key";
    Header h(m, ds);
    EXPECT_TRUE(h.shows("Carte GPS"));

    ASSERT_TRUE(h.click_text("Auto-zoom"));
    EXPECT_FALSE(m.fitted);
    ASSERT_TRUE(h.click_text("Centrage"));
    EXPECT_TRUE(m.follow_car);
    ASSERT_TRUE(h.click_text("Centrage"));
    EXPECT_FALSE(m.follow_car);

    ASSERT_TRUE(h.click_text("Virages"));
    EXPECT_TRUE(m.corners);
    EXPECT_TRUE(m.corner_cache.empty());
    m.corner_cache = "again";
    ASSERT_TRUE(h.click_text("Virages"));
    EXPECT_FALSE(m.corners) << "two clicks give the first value back";
    EXPECT_TRUE(m.corner_cache.empty()) << "and empty the key both times";

    // The two squares sit at the right end: close, then maximise left of it.
    const float side = ui::header_button_side(ImGui::GetFrameHeight());
    h.click_at(ImVec2(h.right() - side - ImGui::GetStyle().ItemSpacing.x - side / 2, h.row_mid()));
    EXPECT_TRUE(m.maximize_request);
    EXPECT_TRUE(m.open);
    h.click_at(ImVec2(h.right() - side / 2, h.row_mid()));
    EXPECT_FALSE(m.open);
}

// The extent of the vertices painted in `colour` (the settings icon's tint).
std::optional<test::TextBox> painted_in(const ImDrawData* d, ImU32 colour) {
    std::optional<test::TextBox> box;
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
            if (v.col != colour) continue;
            if (!box) box = test::TextBox{v.pos, v.pos, v.col};
            box->min = ImVec2(std::min(box->min.x, v.pos.x), std::min(box->min.y, v.pos.y));
            box->max = ImVec2(std::max(box->max.x, v.pos.x), std::max(box->max.y, v.pos.y));
        }
    return box;
}

// The frames filled in `colour` (AA fringes share its hue at zero opacity)
// whose width and height are within a pixel of `size`: one box per frame.
std::vector<test::TextBox> frames_of_size(const ImDrawData* d, ImU32 colour, ImVec2 size) {
    std::vector<test::TextBox> out;
    const auto hue = [](ImU32 c) { return c & ~IM_COL32_A_MASK; };
    for (int l = 0; l < d->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = d->CmdLists[l]->VtxBuffer;
        std::optional<test::TextBox> run;
        const auto close_run = [&] {
            if (run && std::abs(run->max.x - run->min.x - size.x) <= 1.5f &&
                std::abs(run->max.y - run->min.y - size.y) <= 1.5f)
                out.push_back(*run);
            run.reset();
        };
        for (const ImDrawVert& vert : v) {
            if (hue(vert.col) != hue(colour)) {
                close_run();
                continue;
            }
            if (vert.col != colour) continue;  // a fringe vertex
            if (!run) run = test::TextBox{vert.pos, vert.pos, vert.col};
            run->min = ImVec2(std::min(run->min.x, vert.pos.x), std::min(run->min.y, vert.pos.y));
            run->max = ImVec2(std::max(run->max.x, vert.pos.x), std::max(run->max.y, vert.pos.y));
        }
        close_run();
    }
    return out;
}

// The settings square: its gear where the build has icons; without them the
// square is drawn all the same, blank, and still opens its menu.
std::optional<test::TextBox> settings_square(const ImDrawData* d) {
    const float pad = ImGui::GetStyle().FramePadding.x * 2;
    const auto frames = frames_of_size(d, ImGui::GetColorU32(ImGuiCol_Button),
                                       ImVec2(ui::pt(14) + pad, ImGui::GetFrameHeight()));
    EXPECT_EQ(frames.size(), 1u) << "one button as wide as the icon and its padding";
    if (frames.size() != 1) return std::nullopt;
    if (ui::icon("settings", {}, 14).index < 0) return frames[0];
    const auto gear = painted_in(d, ui::to_imgui(ui::palette().slot(20)));
    EXPECT_TRUE(gear) << "the gear is drawn";
    if (!gear) return std::nullopt;
    EXPECT_NEAR(gear->max.x - gear->min.x, ui::pt(14), 1.0f) << "a 14-point icon";
    EXPECT_TRUE(gear->min.x >= frames[0].min.x - 1 && gear->max.x <= frames[0].max.x + 1 &&
                gear->min.y >= frames[0].min.y - 1 && gear->max.y <= frames[0].max.y + 1)
        << "the gear inside its square";
    return gear;
}

// In a narrow tile, and at 150 % and 200 %, every control of the header and
// its title are drawn whole inside the tile (a row is added below when one
// is not enough), each one reachable: the squares grow with the texts, the
// background button and the gear open their menus.
TEST(MapHeader, EveryControlIsWholeAndReachableAtAnyScaleAndWidth) {
    set_language(0);
    const Dataset ds = circuit();
    const struct {
        float scale, width;
    } cases[] = {{1.0f, 600}, {1.0f, 240}, {1.5f, 600}, {1.5f, 300}, {2.0f, 490}, {2.0f, 260}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.scale << " x " << c.width);
        map::MapState m = map::MapState::make_auto(ds, 1);
        Header h(m, ds, c.scale, c.width);
        h.frame();  // the sizes asked for in the first frame are baked
        EXPECT_FLOAT_EQ(ui::header_button_side(ImGui::GetFrameHeight()), 22 * c.scale) << "the squares grow too";
        for (const char* text : {"Carte GPS", "Auto-zoom", "Centrage", "Virages", "Plan"}) {
            const auto b = h.box(text);
            ASSERT_TRUE(b) << text;
            EXPECT_GE(b->min.x, h.left()) << text;
            EXPECT_LE(b->max.x, h.right()) << text;
            EXPECT_GE(b->min.y, h.top()) << text;
            EXPECT_LE(b->max.y, h.bottom()) << text << ": the map begins below the header";
        }
        const auto gear = settings_square(h.last());
        ASSERT_TRUE(gear);
        EXPECT_GE(gear->min.x, h.left());
        EXPECT_LE(gear->max.x, h.right());
        // The title, whole, is not under any control.
        const auto title = h.box("Carte GPS");
        for (const char* text : {"Auto-zoom", "Centrage", "Virages", "Plan"}) {
            const auto b = h.box(text);
            const bool apart = b->min.x >= title->max.x || b->max.y <= title->min.y || b->min.y >= title->max.y;
            EXPECT_TRUE(apart) << text;
        }
        EXPECT_TRUE(gear->min.x >= title->max.x || gear->min.y >= title->max.y || gear->max.y <= title->min.y);

        h.click_at(gear->centre());
        EXPECT_TRUE(h.shows("Canaux de position (degr\u00e9s)")) << "the gear opens the settings menu";
        h.click_at(ImVec2(h.left() + 2, 490));  // closes it
        ASSERT_TRUE(h.click_text("Plan"));
        EXPECT_TRUE(h.shows("Satellite")) << "the background menu opens";
    }
}

TEST(MapHeader, BackgroundButtonFollowsTheLanguageAndItsMenuClosesOnAnyClick) {
    const Dataset ds = circuit();
    map::MapState m = map::MapState::make_auto(ds, 1);
    m.background = MapBackground::Aucun;
    set_language(1);
    Header h(m, ds);
    EXPECT_TRUE(h.shows("No background"));
    EXPECT_TRUE(h.shows("GPS map"));
    set_language(0);
    h.frame();
    EXPECT_TRUE(h.shows("Aucun fond")) << "looked up every frame";

    const struct {
        const char* entry;
        MapBackground expected;
    } cases[] = {{"Satellite", MapBackground::Satellite},
                 {"Satellite", MapBackground::Satellite},  // the current entry again
                 {"Plan", MapBackground::Plan}};
    for (const auto& c : cases) {
        const char* label = m.background == MapBackground::Plan ? "Plan" : m.background == MapBackground::Satellite
                                                                            ? "Satellite"
                                                                            : "Aucun fond";
        ASSERT_TRUE(h.click_text(label)) << c.entry;
        ASSERT_TRUE(h.shows("Aucun fond") && h.shows("Satellite") && h.shows("Plan")) << "menu open";
        ASSERT_TRUE(h.click_text(c.entry)) << c.entry;
        EXPECT_EQ(m.background, c.expected) << c.entry;
        h.frame();
        EXPECT_FALSE(h.shows("Aucun fond")) << c.entry << ": the menu closed";
    }
}

TEST(MapMenu, AutomaticEntryNamesTheSourceAndResetsThePair) {
    set_language(0);
    const Dataset ds = circuit();
    map::MapState m = map::MapState::make_auto(ds, 1);
    m.lat = "speed";  // in no pair
    m.gps_auto = false;
    m.fitted = true;
    Header h(m, ds);
    // The settings square is left of the background button.
    ASSERT_TRUE(h.open_settings());
    ASSERT_TRUE(h.shows("Automatique : la plus fiable (ici ?)"));
    ASSERT_TRUE(h.click_text("Automatique : la plus fiable (ici ?)"));
    EXPECT_TRUE(m.gps_auto);
    EXPECT_EQ(m.lat, "gps_lat");
    EXPECT_EQ(m.lng, "gps_lng");
    EXPECT_FALSE(m.fitted) << "new positions refit";
    EXPECT_EQ(m.track.points.size(), 20u);
    const std::string kind = fmt::format("Automatique : la plus fiable (ici {})",
                                         gps_source_label(gps_pair_kind(ds, "gps_lat")));
    h.frame();  // the menu widens to its new text
    EXPECT_TRUE(h.shows(kind)) << "the settings menu stays open";

    // A channel picked by hand stops the automatic choice in the same frame.
    ASSERT_TRUE(h.hover_text("Latitude : gps_lat"));
    ASSERT_TRUE(h.click_text("speed"));
    EXPECT_EQ(m.lat, "speed");
    EXPECT_FALSE(m.gps_auto);
    TabConfig saved;
    map::map_to_config(m, saved);
    EXPECT_TRUE(saved.map_gps_manual);
}

TEST(MapMenu, SlipSignAndUniformColour) {
    set_language(0);
    const Dataset ds = circuit();
    map::MapState m = map::MapState::make_auto(ds, 1);
    m.color = "speed";
    m.rebuild_track(ds);
    m.color_auto = false;
    m.color_lo = -3;
    m.color_hi = 3;
    m.slip_sign = -0.5;
    m.fitted = true;
    Header h(m, ds);
    ASSERT_TRUE(h.open_settings());
    ASSERT_TRUE(h.shows("Inverser la d\u00e9rive"));

    ASSERT_TRUE(h.click_text("Inverser la d\u00e9rive"));
    EXPECT_EQ(m.slip_sign, 1.0) << "any negative sign shows ticked; unticking gives +1";
    ASSERT_TRUE(h.click_text("Inverser la d\u00e9rive"));
    EXPECT_EQ(m.slip_sign, -1.0);

    EXPECT_TRUE(h.shows("min") && h.shows("max"));
    ASSERT_TRUE(h.click_text("\u00c9chelle auto"));
    EXPECT_TRUE(m.color_auto);
    EXPECT_EQ(m.color_lo, 0.0) << "the data range of the colour channel";
    EXPECT_EQ(m.color_hi, 190.0);
    EXPECT_TRUE(m.fitted) << "no rebuild for a scale change";

    ASSERT_TRUE(h.hover_text("speed"));
    ASSERT_TRUE(h.click_text("(uniforme)"));
    EXPECT_FALSE(m.color);
    EXPECT_TRUE(m.fitted) << "a colour change keeps the view";
    EXPECT_TRUE(m.track.color_values.empty()) << "rebuilt without colour";
    EXPECT_FALSE(h.shows("\u00c9chelle auto")) << "hidden once uniform";
}

} // namespace
} // namespace vorn
