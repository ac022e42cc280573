// The layout document and the records inside it: exact openings, the reader's
// error cases, the two forms agreeing, random round trips and a frozen file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/docs/layout_doc.h"
#include "core/io/atomic_file.h"
#include "core/secret_store.h"
#include "support/secret_stores.h"
#include "support/testdata.h"

namespace {

using namespace vorn;
namespace fs = std::filesystem;

// The text with every whitespace byte outside strings removed.
std::string strip_ws(const std::string& s) {
    std::string out;
    // Whether the scan is inside a string, and whether the byte before was a backslash that
    // escapes this one.
    bool in_str = false, esc = false;
    for (char c : s) {
        if (in_str) {
            out += c;
            // The escape is tested before the quote, so an escaped quote does not close the
            // string. In a pair of backslashes the second one clears the flag, and a quote after
            // the pair then closes the string as it should.
            if (esc) esc = false;
            else if (c == '\\') esc = true;
            else if (c == '"') in_str = false;
        } else if (c == '"') {
            in_str = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// Where two texts part, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return " (same text)";
    // Shows 120 bytes, starting up to 60 before the difference: texts that part at byte 100 are
    // shown from byte 40. The start is at most i, which is within both texts, so substr cannot
    // throw.
    const std::size_t from = i < 60 ? 0 : i - 60;
    return "\n read back: ..." + a.substr(from, 120) + "\n written:   ..." + b.substr(from, 120);
}

// Sets the channel and colour and leaves the other fields at their defaults, which the exact texts
// below depend on.
CurveConfig curve(const std::string& channel) {
    CurveConfig c;
    c.channel = channel;
    c.color = {230, 25, 75, 255};
    return c;
}

// Comes with one "Speed" curve. A test that wants an empty window has to clear the list.
WindowConfig window(const std::string& title, WindowKind kind) {
    WindowConfig w;
    w.title = title;
    w.kind = kind;
    w.y_layout = y_layout::SharedAuto{};
    w.curves = {curve("Speed")};
    return w;
}

// One window of each kind, with the settings a window made by the program carries.
// A recording holding only channels of these names.
Dataset recording_with(std::initializer_list<const char*> names) {
    Dataset ds;
    for (const char* n : names) {
        // Only the name is filled in, which is enough to see which channels a new fusion
        // configuration picks.
        ds.channels.emplace_back();
        ds.channels.back().name = n;
    }
    return ds;
}

// The frozen fixture file holds exactly this layout, so a change of any value here makes that
// comparison fail until the file is written anew.
LayoutConfig golden_layout() {
    LayoutConfig l;
    // In the order of the WindowKind enumerators, because the loop pairs names[k] with the kind
    // cast from k. The first title is "Time — #1".
    const char* names[] = {"Time", "Xy", "Table", "Histogram", "Psd", "Rainfall", "Xyz", "Gg",
                           "Bars", "Gauge", "Value", "LapReport", "CornerReport", "DeltaReport", "SessionStats", "Trend"};
    TabConfig tab;
    tab.name = "Panneau 1";
    for (int k = 0; k < 16; ++k) {
        WindowConfig w = window(std::string(names[k]) + " — #" + std::to_string(k + 1), static_cast<WindowKind>(k));
        // These settings are set by hand because a plain WindowConfig leaves them empty, and they
        // would be written as null.
        w.corner_cfg = kNewWindowCorners;
        w.seg_mode = kNewWindowSegMode;
        w.seg_step_m = kNewWindowSegStepM;
        w.keep_pct = kNewWindowKeepPct;
        w.area_heights = {1.0f};
        // Four windows to a row, each one shifted a little: k = 6 is column 2 of row 1, which
        // gives x = 0.10 and y = 0.1.
        w.rect = Rect4{0.05f * static_cast<float>(k % 4), 0.1f * static_cast<float>(k / 4), 0.25f, 0.25f};
        tab.windows.push_back(std::move(w));
    }
    // The first two windows also carry variants with a payload, a filter, extra curves and a best
    // fit, so that the frozen file holds more than the simplest forms.
    tab.windows[0].y_layout = y_layout::SharedFixed{0.0, 250.0};
    tab.windows[0].curves[0].y_mode = curve_y::Fixed{0.0, 250.0};
    tab.windows[0].curves[0].ref_lines = {ref_line::Max{}, ref_line::Custom{120.0}};
    tab.windows[0].curves[0].filter = Filter::low_pass(10.0);
    tab.windows[1].xy_x_curves = {curve("gps_lat")};
    tab.windows[1].curves[0].best_fit = 2;
    tab.map_open = true;
    tab.map_rect = Rect4{10.0f, 20.0f, 400.0f, 300.0f};
    tab.map_car = true;
    tab.map_slip_sign = 1.0;
    tab.map_color_lo = 0.0;
    tab.map_color_hi = 1.0;
    tab.map_corner_cfg = kNewWindowCorners;
    tab.map_background = MapBackground::Plan;
    l.tabs.push_back(std::move(tab));
    // A tab with nothing but a name puts the tab defaults and an empty window list into the frozen
    // text.
    TabConfig second;
    second.name = "Panneau 2";
    l.tabs.push_back(std::move(second));
    l.mode = LayoutMode::Floating;
    // The recording has one acceleration and two position channels, so the remaining inputs keep
    // their factor without a channel.
    l.fusion = FusionConfig::for_recording(recording_with({"acc_x", "gps_lat", "gps_lng"}));
    l.vehicle = VehicleConfig{"Clio Cup", 1100.0, 2.58, 1.5, 0.48, 60.0, 1.4};
    l.video = VideoConfig{"/videos/GX010042.MP4", true, -1.25, 1.7e9, true, {VideoViewConfig{}},
                          612.5, true, VideoQuality::Auto, true, 0.0f, LaneDetail::Auto, false};
    l.laps.manual = {12.5, 95.25};
    l.laps.trigger = TriggerConfig{"rpm", 6000.5, TriggerEdge::Both};
    // The rectangle is optional and is given here, so its four numbers are written instead of a
    // null.
    l.minimap = MinimapConfig{true, false, std::array<float, 4>{1500.0f, 800.0f, 1720.0f, 960.0f}};
    l.analyseur_son = AnalyseurConfig{};
    l.pins = {"Speed", "rpm"};
    return l;
}

TEST(LayoutDoc, OpeningsOfBothForms) {
    const LayoutConfig l = golden_layout();
    const std::string pretty = layout_to_pretty(l);
    EXPECT_EQ(pretty.rfind("{\n  \"tabs\": [\n    {\n      \"name\": \"Panneau 1\",\n      \"windows\": [\n", 0), 0u);
    const std::string compact = layout_to_compact(l);
    EXPECT_EQ(compact.rfind(R"({"tabs":[{"name":"Panneau 1","windows":[)", 0), 0u);
    // These are the layout's own "windows" and "map_open" keys, which come last, after the tabs
    // and the other settings. They are not those of a tab.
    const std::string tail = R"(,"windows":[],"map_open":false})";
    EXPECT_EQ(compact.substr(compact.size() - tail.size()), tail);
    // The two forms may differ in layout only. The space in "Panneau 1" is inside a string and
    // survives the stripping, so it is compared too.
    EXPECT_EQ(strip_ws(pretty), compact);
    EXPECT_EQ(layout_to_compact(l), compact);  // same state, same bytes
}

TEST(LayoutDoc, FixedFragments) {
    LayoutConfig l;
    // Points past the single tab on purpose: the writer puts out the index as it stands and does
    // not clamp it.
    l.active_tab = 3;
    TabConfig t;
    t.name = "T";
    l.tabs = {t};
    // A theme is accepted when read but is left out when written, as the check below shows, so it
    // does not outlive a save.
    l.theme = "Dark";
    const std::string c = layout_to_compact(l);
    EXPECT_NE(c.find(R"("map_open":false,"map_rect":null,"map_lat":null,"map_lng":null,"map_gps_manual":false,"map_car":true,"map_slip":null)"),
              std::string::npos);
    EXPECT_NE(c.find(R"("map_background":null})"), std::string::npos);
    EXPECT_NE(c.find(R"("active_tab":3,"mode":"Tiles","lang":"Fr","fusion":null,"vehicle":null,"video":null)"), std::string::npos);
    EXPECT_NE(c.find(R"("maptiler_key":"","laps":{"manual":[],"trigger":null,"gate":null,"min_lap_s":5.0,"lap0":null})"),
              std::string::npos);
    EXPECT_EQ(c.find("theme"), std::string::npos);

    WindowConfig w = window("W", WindowKind::Time);
    // The expected fragment has an empty curve list, so the helper's curve has to go.
    w.curves.clear();
    l.tabs[0].windows = {w};
    const std::string cw = layout_to_compact(l);
    EXPECT_NE(cw.find(R"({"title":"W","y_layout":"SharedAuto","curves":[],"kind":"Time","rect":null,)"), std::string::npos);
    EXPECT_NE(cw.find(R"("corner_cfg":null,"seg_mode":null,"seg_step_m":null,"keep_pct":null,"area_heights":[],)"),
              std::string::npos);

    CurveConfig cv = curve("Speed");
    cv.y_mode = curve_y::Fixed{0.0, 250.0};
    cv.ref_lines = {ref_line::Max{}, ref_line::Custom{120.0}};
    // Pins the whole record: key order, names, and whole numbers written with a fraction. A
    // variant without data is a bare string such as "Max", and one with data is an object with a
    // single key, such as {"Custom":120.0}.
    EXPECT_EQ(json::to_compact(cv),
              R"({"channel":"Speed","color":[230,25,75,255],"filter":"None","y_mode":{"Fixed":{"min":0.0,"max":250.0}},"hidden":false,"shift_x":0.0,"ref_lines":["Max",{"Custom":120.0}],"area":0,"man_top":0.0,"man_bottom":1.0,"best_fit":null,"x_axis":0})");
    cv.filter = Filter::low_pass(10.0);
    // Nested objects are indented by two more spaces per level, also when a record is written on
    // its own rather than inside a layout.
    EXPECT_NE(json::to_pretty(cv).find("\"filter\": {\n    \"LowPass\": {\n      \"cutoff_hz\": 10.0\n    }\n  },"),
              std::string::npos);
}

TEST(LayoutDoc, DefaultsOfEmptyForms) {
    // A layout has no required field, so an empty object and an empty array both give the
    // defaults. White space around the document is allowed.
    for (const char* text : {"{}", "[]", " \t\r\n{} \n"}) {
        auto l = layout_from_text(text);
        ASSERT_TRUE(l.ok()) << text;
        EXPECT_EQ(l.value(), LayoutConfig{}) << text;
        EXPECT_EQ(l.value().laps.min_lap_s, 5.0);
        EXPECT_EQ(l.value().mode, LayoutMode::Tiles);
    }
    // In array form the values go by position: name, windows, map_open. The fields after them take
    // their defaults, and for map_car that is true.
    auto t = json::from_text<TabConfig>("[\"T1\", [], true]");
    ASSERT_TRUE(t.ok());
    EXPECT_TRUE(t.value().map_open);
    EXPECT_TRUE(t.value().map_car);

    // Title, y_layout and curves are the required fields of a window. The array form with just
    // these three must give the same record.
    auto w = json::from_text<WindowConfig>(R"({"title":"T","y_layout":"SharedAuto","curves":[]})");
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.value(), json::from_text<WindowConfig>(R"(["T","SharedAuto",[]])").value());
    EXPECT_EQ(w.value().step_ms, 10.0);
    EXPECT_EQ(w.value().fx3d_yaw, 0.55f);
    EXPECT_EQ(w.value().xyz_pitch, 0.42f);
    EXPECT_EQ(w.value().hist_bins, 40u);
    // These stay empty when the text lacks them. The values for new windows are set where a window
    // is made and are not filled in by the reader.
    EXPECT_FALSE(w.value().corner_cfg || w.value().seg_mode || w.value().keep_pct);

    // Channel, colour and filter are required, and the other nine fields may be left out.
    auto c = json::from_text<CurveConfig>(R"(["A",[1,2,3,4],"None"])");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.value().man_bottom, 1.0f);
    EXPECT_FALSE(c.value().best_fit);
}

// T appears only in the result, so the caller has to name it. A text that reads without error
// gives "<read>", which no expected message starts with, so an input accepted by mistake shows up
// as a mismatch.
template <class T>
std::string read_error(const char* text) {
    auto r = json::from_text<T>(text);
    return r.ok() ? std::string("<read>") : r.error().text();
}

TEST(LayoutDoc, ReaderErrors) {
    struct Case {
        // Holds the finished message and not the input, since the record type differs from row to
        // row. The reads therefore run while the table is being built.
        std::string got;
        const char* want;  // a prefix of the error text
    };
    // A length error names the number of values found and the full number of fields, so adding a
    // field to a record changes the expected counts here. Variant names are matched with their
    // case: "time" is refused where "Time" is known.
    const Case cases[] = {
        {read_error<WindowConfig>(R"(["T","SharedAuto"])"), "invalid length 2, expected struct WindowConfig with 52 elements"},
        {read_error<WindowConfig>(R"({"title":"T","y_layout":"SharedAuto","curves":[],"kind":"time"})"),
         "unknown variant `time`, expected one of `Time`, `Xy`, `Table`, `Histogram`, `Psd`, `Rainfall`, `Xyz`, `Gg`, "
         "`Bars`, `Gauge`, `Value`, `LapReport`, `CornerReport`, `DeltaReport`, `SessionStats`, `Trend`"},
        {read_error<WindowConfig>(R"({"y_layout":"SharedAuto"})"), "missing field `title`"},
        {read_error<WindowConfig>(R"({"title":"T","y_layout":"SharedFixed","curves":[]})"),
         "invalid type: unit variant, expected struct variant"},
        {read_error<WindowConfig>(R"({"title":"T","y_layout":{"SharedFixed":{"max":10}},"curves":[]})"),
         "missing field `min`"},
        {read_error<WindowConfig>(R"({"title":"T","y_layout":{"SharedFixed":[0]},"curves":[]})"),
         "invalid length 1, expected struct variant YLayout::SharedFixed with 2 elements"},
        {read_error<WindowConfig>(R"({"title":"T","y_layout":"SharedAuto","curves":[],"rect":[0.1,0.2,0.5]})"),
         "invalid length 3, expected an array of length 4"},
        {read_error<WindowConfig>(R"({"title":"T","y_layout":"SharedAuto","curves":[],"hist_bins":40.0})"),
         "invalid type: floating point `40.0`, expected usize"},
        {read_error<WindowConfig>(R"({"title":"T","y_layout":"SharedAuto","curves":[],"kind":"Xy","kind":"Xy"})"),
         "duplicate field `kind`"},
        {read_error<CurveConfig>(R"(["A",[1,2,3,4]])"), "invalid length 2, expected struct CurveConfig with 12 elements"},
        {read_error<CurveConfig>(R"({"filter":"None"})"), "missing field `channel`"},
        {read_error<CurveConfig>(R"({"channel":"A","color":[1,2,3,4],"filter":{"LowPass":[]}})"),
         "invalid length 0, expected struct variant Filter::LowPass with 1 element"},
        {read_error<CurveConfig>(R"({"channel":"A","color":[1,2,3,256],"filter":"None"})"), "invalid value: integer `256`, expected u8"},
        {read_error<CurveConfig>(R"({"channel":"A","color":[1,2,3,4],"filter":"None","ref_lines":["Custom"]})"),
         "invalid type: unit variant, expected newtype variant"},
        {read_error<LayoutConfig>(R"({"laps": null})"), "invalid type: null, expected struct LapConfig"},
        {read_error<LayoutConfig>(R"({"active_tab": -1})"), "invalid value: integer `-1`, expected usize"},
        {read_error<LayoutConfig>(R"({"mode": 1})"), "expected value"},
        {read_error<LayoutConfig>(R"({"fusion": null, "fusion": null})"), "duplicate field `fusion`"},
        {read_error<LayoutConfig>(R"({"pins": ["speed", 3]})"), "invalid type: integer `3`, expected a string"},
        {read_error<LayoutConfig>(R"({"tabs": [{"windows": [{"curves": []}]}]})"), "missing field `title`"},
        {read_error<LayoutConfig>(R"({} x)"), "trailing characters at line 1 column 4"},
        {read_error<LayoutConfig>(""), "EOF while parsing a value at line 1 column 0"},
        {read_error<TabConfig>(R"({"map_background": "satellite"})"), "unknown variant `satellite`, expected one of `Plan`, `Satellite`, `Aucun`"},
        {read_error<VideoConfig>("[]"), "invalid length 0, expected struct VideoConfig with 13 elements"},
        {read_error<VideoConfig>(R"({"path":"v","quality":"max"})"), "unknown variant `max`, expected one of `Auto`, `Max`, `Balanced`, `Smooth`"},
        {read_error<VideoConfig>(R"({"path":"v","views":null})"), "invalid type: null, expected a sequence"},
        {read_error<Regard>("[10, -5]"), "invalid length 2, expected struct Regard with 3 elements"},
        {read_error<Regard>(R"({"lacet": 10, "tangage": -5})"), "missing field `champ`"},
        {read_error<MinimapConfig>(R"({"rect": [1, 2, 3]})"), "invalid length 3, expected an array of length 4"},
        {read_error<AnalyseurConfig>(R"({"nfft": 4096.0})"), "invalid type: floating point `4096.0`, expected usize"},
        {read_error<AnalyseurConfig>(R"({"cylindres": -1})"), "invalid value: integer `-1`, expected u32"},
    };
    // Messages are compared as prefixes, so most rows leave out the position. Rows that include it
    // pin it too: in "{} x" the stray x is the fourth character, hence column 4.
    for (const Case& c : cases) EXPECT_EQ(c.got.rfind(c.want, 0), 0u) << "got: " << c.got << "\nwant: " << c.want;
}

TEST(LayoutDoc, AcceptedForms) {
    // By position the values are tabs, active tab, mode, language, fusion and vehicle. Null is
    // allowed for the last two because they are optional.
    auto l = layout_from_text(R"([[], 2, "Floating", "En", null, null])");
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(l.value().active_tab, 2u);
    EXPECT_EQ(l.value().lang, Lang::En);
    // A variant without data may also be written as an object with a null value. Unknown keys are
    // skipped together with whatever is nested in them.
    auto m = layout_from_text(R"({"mode": {"Floating": null}, "theme": "Dark", "unknown": {"a": [1, 2, {"b": null}]}})");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.value().mode, LayoutMode::Floating);
    EXPECT_EQ(m.value().theme, "Dark");

    // The range is given as an array here, so 0 becomes the minimum and 10 the maximum. A null
    // step is the same as leaving it out.
    auto w = json::from_text<WindowConfig>(
        R"({"title":"T","y_layout":{"SharedFixed":[0,10]},"curves":[],"seg_mode":{"Corners":null},"seg_step_m":null})");
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.value().y_layout, YLayout(y_layout::SharedFixed{0.0, 10.0}));
    EXPECT_EQ(w.value().seg_mode, SegMode::Corners);

    // An empty view takes the defaults, among them a field of view of 100, and a one-element array
    // sets the yaw alone. The video stays linked although the key is absent.
    auto v = json::from_text<VideoConfig>(R"({"path":"v.mp4","views":[{}, [90]],"lane_detail":{"Light":null}})");
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(v.value().linked);
    ASSERT_EQ(v.value().views.size(), 2u);
    EXPECT_EQ(v.value().views[0].fov, 100.0f);
    EXPECT_EQ(v.value().views[1].yaw, 90.0f);
    EXPECT_EQ(v.value().lane_detail, LaneDetail::Light);

    auto a = json::from_text<AnalyseurConfig>("{}");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value(), AnalyseurConfig{});

    auto s = angles_from_text(R"({"vues": [], "montage_deg": 90, "autre": true})");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value().montage_deg, 90.0f);
    // The text of an empty record fixes the key order and shows that an empty list stays on one
    // line even in the pretty form.
    EXPECT_EQ(angles_to_text(Angles{}), "{\n  \"vues\": [],\n  \"montage_deg\": 0.0\n}");
}

// The channel settings lists are read record by record: one bad entry rejects
// the whole document, as any other bad value does.
TEST(LayoutDoc, ChannelSettingsLists) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: reads; else a prefix of the error text
    };
    // The records differ in what they require. An alias candidate needs a channel and takes scale
    // 1 and offset 0 by default, while a channel calibration must state both numbers and may omit
    // only its unit. Unknown keys are skipped, but surplus array values are refused.
    const Case cases[] = {
        {R"({"aliases": [{"target": "acc_y", "candidates": [{"channel": "G"}, ["H"], ["I", 2]]}]})", nullptr},
        {R"({"aliases": [{"target": "acc_y"}]})", nullptr},
        {R"({"aliases": [{"target": "acc_y", "candidates": null}]})", "invalid type: null, expected a sequence"},
        {R"({"aliases": [{"target": "acc_y", "candidates": [[]]}]})",
         "invalid length 0, expected struct AliasCandidate with 3 elements"},
        {R"({"channel_cals": [{"channel": "v", "scale": 3.6, "offset": 0}]})", nullptr},
        {R"({"channel_cals": [["v", 3.6, 0.0]]})", nullptr},
        {R"({"channel_cals": [{"channel": "v", "scale": 3.6}]})", "missing field `offset`"},
        {R"({"channel_cals": [{}]})", "missing field `channel`"},
        {R"({"channel_cals": [["v", 3.6]]})", "invalid length 2, expected struct ChannelCalConfig with 4 elements"},
        {R"({"channel_cals": [["v", 3.6, 0.0, "", 1]]})", "trailing characters"},
        {R"({"channel_filters": [{"channel": "v", "filter": {"LowPass": {"cutoff_hz": 5}}}]})", nullptr},
        {R"({"channel_filters": [{"channel": "v"}]})", "missing field `filter`"},
        {R"({"virtual_channels": [{"channel": "x", "formula": "v * 2", "more": {"a": [1, {}]}}]})", nullptr},
        {R"({"virtual_channels": ["x"]})", "invalid type: string \"x\", expected struct VirtualChannelConfig"},
        {R"({"glossary": [{"channel": "a", "channel": "b", "description": ""}]})", "duplicate field `channel`"},
        {R"({"glossary": [{"Channel": "a", "description": ""}]})", "missing field `channel`"},
    };
    for (const Case& c : cases) {
        const std::string got = read_error<LayoutConfig>(c.text);
        if (!c.error) EXPECT_EQ(got, "<read>") << c.text;
        else EXPECT_EQ(got.rfind(c.error, 0), 0u) << c.text << "\ngot: " << got;
    }

    // Rows 0 and 5 are used again by index, so a new row belongs after them, or the indices have
    // to follow.
    auto l = layout_from_text(cases[0].text);
    ASSERT_TRUE(l.ok());
    // The three spellings of a candidate give the same kind of record. The array ["I", 2] sets the
    // scale, and the offset falls back to 0.
    EXPECT_EQ(l.value().aliases, (std::vector<AliasConfig>{{"acc_y", {{"G", 1.0, 0.0}, {"H", 1.0, 0.0}, {"I", 2.0, 0.0}}}}));
    auto cal = layout_from_text(cases[5].text);
    ASSERT_TRUE(cal.ok());
    EXPECT_EQ(cal.value().channel_cals, (std::vector<ChannelCalConfig>{{"v", 3.6, 0.0, ""}}));
}

// A non-finite number in a channel setting is written as null and comes back
// as NaN: one such value must not make the whole layout unreadable (the
// autosave would be set aside and the user's layout lost).
TEST(LayoutDoc, NonFiniteChannelSettingsRoundTrip) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    LayoutConfig l;
    // JSON has no notation for NaN or infinity, so both become null. The sign of the infinity is
    // lost, and NaN comes back in either case.
    l.channel_cals = {{"v", nan, -inf, "km/h"}};
    l.channel_filters = {{"v", Filter::low_pass(inf)}};
    l.aliases = {{"acc_y", {{"G", nan, 1.0}}}};
    for (const std::string& text : {layout_to_compact(l), layout_to_pretty(l)}) {
        // Stripping the white space lets a single pattern serve both the compact and the pretty
        // text.
        EXPECT_NE(strip_ws(text).find(R"("scale":null,"offset":null,"unit":"km/h")"), std::string::npos) << text;
        auto back = layout_from_text(text);
        ASSERT_TRUE(back.ok()) << back.error().text();
        const LayoutConfig& b = back.value();
        ASSERT_EQ(b.channel_cals.size(), 1u);
        // NaN is unequal to itself, so comparing the whole records would fail. The fields are
        // tested one at a time instead.
        EXPECT_TRUE(std::isnan(b.channel_cals[0].scale) && std::isnan(b.channel_cals[0].offset));
        ASSERT_EQ(b.channel_filters.size(), 1u);
        EXPECT_EQ(b.channel_filters[0].filter.kind, FilterKind::LowPass);
        EXPECT_TRUE(std::isnan(b.channel_filters[0].filter.value));
        ASSERT_EQ(b.aliases.size(), 1u);
        ASSERT_EQ(b.aliases[0].candidates.size(), 1u);
        EXPECT_TRUE(std::isnan(b.aliases[0].candidates[0].scale));
        // The finite value next to the NaN must come through unchanged. Reading from text keeps
        // the NaN as it is; putting defaults in its place is done by the file loads tested further
        // down.
        EXPECT_EQ(b.aliases[0].candidates[0].offset, 1.0);
    }
}

// A layout filled from a seeded generator, so a failure can be replayed.
class RandomLayout {
public:
    explicit RandomLayout(unsigned seed) : rng_(seed) {}

    // The draws come from one engine in a fixed order, as braced lists are evaluated from left to
    // right. An added draw therefore changes what a seed produces from that point on.
    LayoutConfig make() {
        LayoutConfig l;
        // The count is drawn once, in the loop's first part, and then counted down. Calling pick
        // in the condition would draw a new limit on every turn.
        for (int t = pick(0, 3); t > 0; --t) l.tabs.push_back(tab());
        // May point past the last tab or into an empty list. The round trip has to keep the
        // number, valid or not.
        l.active_tab = static_cast<std::uint64_t>(pick(0, 5));
        // The upper bound of such a cast is the highest enumerator that gets drawn. A newly added
        // enumerator stays untested until the bound is raised.
        l.mode = static_cast<LayoutMode>(pick(0, 1));
        l.lang = static_cast<Lang>(pick(0, 1));
        if (coin()) l.fusion = fusion();
        if (coin()) l.vehicle = VehicleConfig{text(), real(), real(), real(), real(), real(), real()};
        if (coin()) l.video = video();
        for (int k = pick(0, 2); k > 0; --k) l.channel_cals.push_back({text(), real(), real(), text()});
        for (int k = pick(0, 2); k > 0; --k) l.channel_filters.push_back({text(), filter()});
        for (int k = pick(0, 2); k > 0; --k) l.virtual_channels.push_back({text(), text()});
        l.laps.manual = {real(), real()};
        if (coin()) l.laps.trigger = TriggerConfig{text(), real(), static_cast<TriggerEdge>(pick(0, 2))};
        if (coin()) l.laps.gate = GateConfig{{real(), real()}, {real(), real()}};
        if (coin()) l.laps.lap0 = Lap0Config{real(), real()};
        l.channel_sort_az = coin();
        if (coin()) l.minimap = MinimapConfig{coin(), coin(), opt_rect()};
        if (coin()) l.analyseur_son = AnalyseurConfig{coin(), AnalyseurMode::Rainfall, 8192, real(), f32(), real(), real(), real(), coin(), 6};
        for (int k = pick(0, 3); k > 0; --k) l.pins.push_back(text());
        for (int k = pick(0, 2); k > 0; --k) {
            AliasConfig a{text(), {}};
            for (int c = pick(0, 2); c > 0; --c) a.candidates.push_back({text(), real(), real()});
            l.aliases.push_back(std::move(a));
        }
        for (int k = pick(0, 2); k > 0; --k) l.glossary.push_back({text(), text()});
        // This is the layout's own window list, separate from the windows inside the tabs.
        if (coin()) l.windows.push_back(win());
        l.map_open = coin();
        return l;
    }

private:
    // Both ends are included. The distribution is built anew for each call, so the engine holds
    // all the state.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool coin() { return pick(0, 1) == 1; }
    // Returns finite numbers only. A NaN would not equal itself after the round trip, and an
    // infinity would come back as NaN.
    double real() {
        // Whole numbers, tiny and huge magnitudes and plain fractions.
        switch (pick(0, 3)) {
        case 0: return static_cast<double>(pick(-1000, 1000));
        // Scales a fraction by a power of two between 2^-70 and 2^70, which brings in numbers that
        // need many digits or an exponent. The draws 2 and 3 share the default branch, so half of
        // the numbers are plain fractions.
        case 1: return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng_), pick(-70, 70));
        default: return std::uniform_real_distribution<double>(-500, 500)(rng_);
        }
    }
    // The largest magnitude is 2^70, about 1.2e21. That is far below the limit of a float, so the
    // narrowing cannot produce an infinity.
    float f32() { return static_cast<float>(real()); }
    std::string text() {
        // Escapes and accented text mixed in any order.
        static const std::string parts[] = {"Speed", "\"q\"", "back\\slash", "tab\t", "\x1f", "/", "rpm", "", "é°"};
        std::string s;
        for (int k = pick(0, 4); k > 0; --k) s += parts[pick(0, 8)];
        return s;
    }
    std::optional<std::string> opt_text() { return coin() ? std::optional(text()) : std::nullopt; }
    std::optional<Rect4> opt_rect() { return coin() ? std::optional(Rect4{f32(), f32(), f32(), f32()}) : std::nullopt; }
    Filter filter() {
        switch (pick(0, 2)) {
        case 0: return Filter::none();
        case 1: return Filter::low_pass(real());
        default: return Filter::moving_average(real());
        }
    }
    CurveConfig crv() {
        CurveConfig c;
        c.channel = text();
        // The end channels vary over the full byte range, and the two in the middle are fixed at
        // its limits, 0 and 255.
        c.color = {static_cast<std::uint8_t>(pick(0, 255)), 0, 255, static_cast<std::uint8_t>(pick(0, 255))};
        c.filter = filter();
        switch (pick(0, 2)) {
        case 0: c.y_mode = curve_y::AutoFull{}; break;
        case 1: c.y_mode = curve_y::AutoVisible{}; break;
        default: c.y_mode = curve_y::Fixed{real(), real()};
        }
        c.hidden = coin();
        c.shift_x = real();
        for (int k = pick(0, 3); k > 0; --k) {
            switch (pick(0, 3)) {
            case 0: c.ref_lines.push_back(ref_line::Min{}); break;
            case 1: c.ref_lines.push_back(ref_line::Max{}); break;
            case 2: c.ref_lines.push_back(ref_line::Avg{}); break;
            default: c.ref_lines.push_back(ref_line::Custom{real()});
            }
        }
        c.area = static_cast<std::uint64_t>(pick(0, 3));
        c.man_top = f32();
        c.man_bottom = f32();
        if (coin()) c.best_fit = static_cast<std::uint64_t>(pick(1, 6));
        c.x_axis = static_cast<std::uint64_t>(pick(0, 2));
        return c;
    }
    WindowConfig win() {
        WindowConfig w;
        w.title = text();
        // The six cases cover the forms of the vertical layout. Only SharedFixed carries numbers,
        // so the others are written as bare names.
        switch (pick(0, 5)) {
        case 0: w.y_layout = y_layout::SharedAuto{}; break;
        case 1: w.y_layout = y_layout::SharedAutoVisible{}; break;
        case 2: w.y_layout = y_layout::SharedFixed{real(), real()}; break;
        case 3: w.y_layout = y_layout::Overlay{}; break;
        case 4: w.y_layout = y_layout::Lanes{}; break;
        default: w.y_layout = y_layout::Manual{};
        }
        for (int k = pick(0, 3); k > 0; --k) w.curves.push_back(crv());
        // Sixteen kinds, numbered 0 to 15 as in the golden layout.
        w.kind = static_cast<WindowKind>(pick(0, 15));
        w.rect = opt_rect();
        w.cursor_mode = static_cast<CursorMode>(pick(0, 4));
        w.value_mode = static_cast<ValueMode>(pick(0, 2));
        w.step_ms = real();
        w.snap_auto = coin();
        w.linked = coin();
        w.x_axis = static_cast<XAxis>(pick(0, 2));
        if (coin()) w.corner_cfg = CornerConfig{real(), real(), real()};
        if (coin()) w.seg_mode = static_cast<SegMode>(pick(0, 2));
        if (coin()) w.seg_step_m = real();
        if (coin()) w.keep_pct = real();
        for (int k = pick(0, 3); k > 0; --k) w.area_heights.push_back(f32());
        w.fx3d_yaw = f32();
        w.xy_mode = static_cast<XyMode>(pick(0, 2));
        w.xy_marker = static_cast<XyMarker>(pick(0, 5));
        // The list of x curves is separate from the main one, and its entries take the same random
        // form.
        if (coin()) w.xy_x_curves.push_back(crv());
        w.hist_bins = static_cast<std::uint64_t>(pick(0, 1000));
        w.psd_window = static_cast<PsdWindow>(pick(0, 2));
        w.rain_db = f32();
        w.gg_max = real();
        w.trend_stat = static_cast<TrendStat>(pick(0, 3));
        w.xyz_zoom = f32();
        return w;
    }
    TabConfig tab() {
        TabConfig t;
        t.name = text();
        for (int k = pick(0, 3); k > 0; --k) t.windows.push_back(win());
        t.map_open = coin();
        t.map_rect = opt_rect();
        t.map_lat = opt_text();
        t.map_lng = opt_text();
        t.map_gps_manual = coin();
        t.map_car = coin();
        t.map_slip = opt_text();
        // Optional numbers are set in about half of the cases, so both a number and a null pass
        // through the writer and the reader.
        if (coin()) t.map_slip_sign = real();
        if (coin()) t.map_color_auto = coin();
        if (coin()) t.map_color_hi = real();
        if (coin()) t.map_corner_cfg = CornerConfig{real(), real(), real()};
        if (coin()) t.map_background = static_cast<MapBackground>(pick(0, 2));
        return t;
    }
    InputRef input() { return InputRef{opt_text(), real()}; }
    // Varies a selection of the fields. The others keep the defaults of FusionConfig and still go
    // through both forms.
    FusionConfig fusion() {
        FusionConfig f;
        f.mode = static_cast<FusionMode>(pick(0, 2));
        f.ax = input();
        f.wz = input();
        f.gps_course = input();
        f.lever = {real(), real(), real()};
        f.gyro_noise = real();
        f.gps_exact = coin();
        f.accel_filter = filter();
        f.mono.sigma_acc = real();
        f.mono.roll_gyro_only = coin();
        return f;
    }
    VideoConfig video() {
        VideoConfig v;
        v.path = text();
        v.spherical = coin();
        v.offset_s = real();
        if (coin()) v.epoch_utc = real();
        for (int k = pick(0, 2); k > 0; --k) v.views.push_back(VideoViewConfig{f32(), f32(), f32()});
        v.open = !v.views.empty();
        if (coin()) v.duration_s = real();
        if (coin()) v.quality = static_cast<VideoQuality>(pick(0, 3));
        if (coin()) v.level = coin();
        // Gives 0, 90, 180 or 270 degrees, or leaves the default in place when the coin says no.
        if (coin()) v.mount_deg = 90.0f * static_cast<float>(pick(0, 3));
        if (coin()) v.lane_detail = static_cast<LaneDetail>(pick(0, 2));
        return v;
    }

    // Shared by the methods above, so what one of them returns depends on the draws made before
    // it.
    std::mt19937 rng_;
};

TEST(LayoutDoc, RandomLayoutsRoundTripInBothForms) {
    // To replay a failure, build RandomLayout with the seed named in the message. The
    // distributions may differ between standard libraries, so use the same one.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        const LayoutConfig l = RandomLayout(seed).make();
        const std::string compact = layout_to_compact(l);
        const std::string pretty = layout_to_pretty(l);
        EXPECT_EQ(strip_ws(pretty), compact) << "seed " << seed;
        // Both spellings have to lead back to the same layout. Pointers avoid copying the texts.
        for (const std::string* text : {&compact, &pretty}) {
            auto back = layout_from_text(*text);
            ASSERT_TRUE(back.ok()) << "seed " << seed << ": " << back.error().text();
            // The comparison is done inside EXPECT_TRUE so that a failure prints the place where
            // the texts part. If it says the texts are the same, the difference lies in something
            // the writer does not put out.
            EXPECT_TRUE(back.value() == l) << "seed " << seed << first_difference(layout_to_compact(back.value()), compact);
        }
    }
}

// A channel name such as "Temp\t°C eau" must come back whole.
TEST(LayoutDoc, TextWithEscapeThenAccentRoundTrips) {
    // The degree sign's literal is split before "C eau" because a hex escape takes in as many hex
    // digits as follow it, and C is one. Each name puts an escaped character ahead of, or close
    // to, a character of several bytes.
    for (const std::string name : {"a\t\xc3\xa9tude", "\"q\"\xc2\xb0" "C eau", "x\\\xc3\xa9/"}) {
        CurveConfig c = curve(name);
        auto back = json::from_text<CurveConfig>(json::to_compact(c));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value().channel, name);
    }
}

TEST(LayoutDoc, GoldenLayoutFileIsFrozen) {
    const fs::path path = vorn::test::fixture("layout/golden_layout.json");
    // After a deliberate change of the format, VORN_REFREEZE_GOLDEN=1 writes the file anew.
    if (const char* e = std::getenv("VORN_REFREEZE_GOLDEN"); e && std::string(e) == "1") {
        // The file is written first and then checked like any other, so a refreeze run also proves
        // that the new text reads back. The comparison with the writer cannot fail in that run, so
        // look at the file's changes by hand.
        ASSERT_TRUE(write_file_atomic(path, layout_to_pretty(golden_layout())).ok());
    }
    auto text = read_file_text(path);
    ASSERT_TRUE(text.ok()) << text.error().en;
    // Compares bytes, so a changed key order, indent or number format shows up even if the reader
    // would still accept the file.
    EXPECT_EQ(layout_to_pretty(golden_layout()), *text);
    auto back = layout_from_text(*text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    // The other direction: a file already on disk must still give the same values.
    EXPECT_EQ(back.value(), golden_layout());
    ASSERT_EQ(back.value().tabs[0].windows.size(), 16u);
    // Ties each kind to its number, since code here casts between the two. Reordering the
    // enumerators would break this.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(back.value().tabs[0].windows[k].kind, static_cast<WindowKind>(k));
}

TEST(FusionDoc, NewRecordingAndReaderRules) {
    // Two names could serve as the x acceleration, and qmi_ax is taken ahead of acc_x. The
    // remaining names show which spellings are recognised, such as gps_lng for the longitude.
    const FusionConfig f = FusionConfig::for_recording(recording_with({"qmi_ax", "acc_x", "gyr_z", "gps_speed_kmh", "gps_lng"}));
    EXPECT_EQ(f.mode, FusionMode::MonoAntenna);
    EXPECT_EQ(f.ax, (InputRef{"qmi_ax", 9.80665}));
    // An input without a channel keeps its factor, so it is ready to use once a channel is chosen.
    EXPECT_EQ(f.ay, (InputRef{std::nullopt, 9.80665}));
    EXPECT_EQ(f.wz, (InputRef{"gyr_z", 0.017453292519943295}));
    EXPECT_EQ(f.gps_lon, (InputRef{"gps_lng", 0.017453292519943295}));
    EXPECT_EQ(f.gps_lat, (InputRef{std::nullopt, 0.017453292519943295}));
    // Dividing by 3.6 turns km/h into m/s: 90 km/h becomes 25. In the text the factor appears as
    // 0.2777777777777778, which is enough digits to read back the same double.
    EXPECT_EQ(f.gps_speed.mult, 1.0 / 3.6);
    const std::string c = json::to_compact(f);
    EXPECT_EQ(c.rfind(R"({"mode":"MonoAntenna","ax":{"channel":"qmi_ax","mult":9.80665},"ay":{"channel":null,"mult":9.80665},)", 0), 0u);
    EXPECT_NE(c.find(R"("gps_speed":{"channel":"gps_speed_kmh","mult":0.2777777777777778})"), std::string::npos);
    EXPECT_NE(c.find(R"("gnss_vert_std":5.0,"gps_exact":true,"gnss_vel_std":0.3,)"), std::string::npos);
    EXPECT_NE(c.find(R"("mono":{"sigma_acc":0.08,"sigma_gyro":0.005235987755982988,)"), std::string::npos);

    // Only the 23 required keys: the defaults, with "mode" Navigation.
    auto only_required = json::from_text<FusionConfig>(
        R"({"ax":[null,1],"ay":{"mult":1},"az":{"mult":1},"wx":{"mult":1},"wy":{"mult":1},"wz":{"mult":1},)"
        R"("gps_lat":{"mult":1},"gps_lon":{"mult":1},"gps_alt":{"mult":1},"gps_speed":{"mult":1},"gps_course":{"mult":1},)"
        R"("lever":[0,0,0],"gyro_noise":0.02,"accel_noise":0.2,"gyro_bias_std":0.0005,"gyro_bias_tau":3600,)"
        R"("accel_bias_std":0.02,"accel_bias_tau":3600,"scale_std":0.001,"scale_tau":3600,"gnss_horiz_std":3,)"
        R"("gnss_vert_std":5,"init_speed_gate":1,"comment":{"x":1}})");
    ASSERT_TRUE(only_required.ok()) << only_required.error().text();
    // The default of the reader differs from the one for a new recording: a text without "mode"
    // gives Navigation, while for_recording sets MonoAntenna.
    EXPECT_EQ(only_required.value().mode, FusionMode::Navigation);
    EXPECT_EQ(only_required.value().mono, MonoConfig{});
    EXPECT_TRUE(only_required.value().gps_exact);
    EXPECT_EQ(only_required.value().accel_filter, Filter::none());

    // Compared in full, position included. The missing key is noticed at the closing brace, which
    // is column 2.
    EXPECT_EQ(read_error<FusionConfig>("{}"), "missing field `ax` at line 1 column 2");
    // The factor is required and the channel is not. An object may therefore leave out the
    // channel, but an array must hold both values because they go by position.
    EXPECT_EQ(read_error<InputRef>(R"({"channel": "acc_x"})").rfind("missing field `mult`", 0), 0u);
    EXPECT_EQ(read_error<InputRef>(R"(["acc_x"])").rfind("invalid length 1, expected struct InputRef with 2 elements", 0), 0u);
    EXPECT_EQ(read_error<InputRef>("[]").rfind("invalid length 0, expected struct InputRef with 2 elements", 0), 0u);
    EXPECT_EQ(read_error<InputRef>("5").rfind("invalid type: integer `5`, expected struct InputRef", 0), 0u);
    EXPECT_EQ(json::from_text<InputRef>(R"({"mult": 2})").value(), (InputRef{std::nullopt, 2.0}));
    EXPECT_EQ(read_error<MonoConfig>("null").rfind("invalid type: null, expected struct MonoConfig", 0), 0u);
    EXPECT_EQ(read_error<MonoConfig>(R"({"sigma_acc":1,"sigma_acc":2})").rfind("duplicate field `sigma_acc`", 0), 0u);
    // Every field of this record has a default, so an array with one value sets the first field
    // and leaves the others alone.
    auto mono = json::from_text<MonoConfig>("[0.1]");
    ASSERT_TRUE(mono.ok());
    EXPECT_EQ(mono.value().sigma_acc, 0.1);
    EXPECT_EQ(mono.value().roll_gyro_only, true);
    EXPECT_EQ(read_error<FusionMode>(R"("monoantenna")").rfind("unknown variant `monoantenna`, expected one of `Orientation`, `Navigation`, `MonoAntenna`", 0), 0u);
    EXPECT_EQ(json::from_text<FusionMode>(R"({"MonoAntenna": null})").value(), FusionMode::MonoAntenna);
}

// Gives each test an empty directory of its own and removes it afterwards.
class LayoutFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests that run at the same time in separate
        // processes do not touch each other's files.
        dir_ = fs::temp_directory_path() /
               ("vorn_layout_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that was cut off may have left behind, such as a .bad file that would
        // make a later check pass by accident.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of
    // the statement, so the text is in the file before a test loads it.
    void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    fs::path dir_;
};

// An older layout's key is taken over as the access key; it leaves the
// record only once a store keeps it for good, so that no autosave loses it.
TEST_F(LayoutFiles, LegacyKeyLeavesTheLayoutOnlyOnceStoredForGood) {
    // Keyring keeps keys for good, Memory holds them for the session, and Refusing does not accept
    // them.
    enum Store { Keyring, Memory, Refusing };
    struct Case {
        const char* name;
        Store store;
        const char* held;       // in the store before; "" for none
        // Raw JSON with its quotes, pasted into the document as it stands, so that a case can use
        // escapes.
        std::string key_json;   // the layout's "maptiler_key"
        const char* in_store;   // after the load; "" for none
        const char* in_record;  // what the record (and so the autosave) keeps
        bool notice;
    };
    // Three rules show in the rows. A key that is empty or blank does not replace one already
    // held. A real key does replace it. The notice appears exactly when the key stays in the
    // record, which is when the store did not take it for good.
    const Case cases[] = {
        {"keyring takes it", Keyring, "", R"("old-key")", "old-key", "", false},
        {"keyring key replaced", Keyring, "mine", R"("old-key")", "old-key", "", false},
        {"keyring, empty key", Keyring, "mine", R"("")", "mine", "", false},
        {"keyring, blank key", Keyring, "mine", R"("  \t ")", "mine", "", false},
        {"keyring, escaped key", Keyring, "", R"("k\u00e9y \"q\"")", "k\u00e9y \"q\"", "", false},
        {"no keyring: kept for the session and in the layout", Memory, "", R"("old-key")", "old-key", "old-key", true},
        {"no keyring, a key held", Memory, "mine", R"("old-key")", "old-key", "old-key", true},
        {"no keyring, empty key", Memory, "mine", R"("")", "mine", "", false},
        {"store refusing", Refusing, "", R"("old-key")", "", "old-key", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so a key from the row before cannot be found by mistake.
        test::KeyringStore s(c.store == Keyring, c.store == Refusing);
        if (*c.held) {
            ASSERT_TRUE(s.save(kMapTileKeyName, c.held));
        }
        put(dir_ / "layout.json", R"({"maptiler_key": )" + c.key_json + R"(, "lang": "En"})");
        const LayoutLoad load = load_layout_autosave(dir_ / "layout.json", s);
        ASSERT_TRUE(load.layout);
        // An absent key and an empty one both compare as the empty string, which is how the table
        // writes "none".
        EXPECT_EQ(s.lookup(kMapTileKeyName).value_or(""), c.in_store);
        EXPECT_EQ(load.layout->maptiler_key.value, c.in_record);
        EXPECT_EQ(load.notice.has_value(), c.notice);
        if (c.notice) {
            EXPECT_EQ(load.notice->en, legacy_key_session_notice().en);
        }
        // What the record keeps is what its text holds: nothing is lost.
        EXPECT_NE(layout_to_compact(*load.layout).find(fmt::format(R"("maptiler_key":"{}")", c.in_record)),
                  std::string::npos);
    }
}

// A kept key and settings that are not finite: both said, in one notice.
TEST_F(LayoutFiles, KeptKeyAndResetSettingsShareTheNotice) {
    test::KeyringStore memory(false);
    // The null scale is read as NaN and counts as one setting put back, while the key has no
    // lasting store to go to.
    put(dir_ / "layout.json", R"({"maptiler_key": "k", "channel_cals": [{"channel": "a", "scale": null, "offset": 0.0, "unit": ""}]})");
    const LayoutLoad load = load_layout_file(dir_ / "layout.json", memory);
    ASSERT_TRUE(load.layout && load.notice);
    // The notice about the key comes first, then a middle dot, then the one about the settings.
    // Neither may overwrite the other.
    EXPECT_EQ(load.notice->en, legacy_key_session_notice().en + " \u00b7 " + non_finite_settings_notice(1).en);
}

TEST_F(LayoutFiles, BrokenAutosaveIsKeptAsideButAChosenFileIsLeftAlone) {
    auto store = make_memory_secret_store();
    // Cut off in the middle of the tab list, as after an interrupted write.
    put(dir_ / "layout.json", R"({"tabs": [)");
    auto autosave = load_layout_autosave(dir_ / "layout.json", *store);
    EXPECT_FALSE(autosave.layout);
    ASSERT_TRUE(autosave.notice);
    EXPECT_NE(autosave.notice->en.find("Unreadable layout: EOF while parsing"), std::string::npos);
    // The unreadable autosave is renamed, so the next autosave cannot overwrite it and its
    // contents can still be recovered.
    EXPECT_TRUE(fs::exists(dir_ / "layout.json.bad"));
    EXPECT_FALSE(fs::exists(dir_ / "layout.json"));

    // Valid JSON with a mode the reader does not know, since the name is in lower case. The file
    // is one the user picked, so it must stay where it is under its own name.
    put(dir_ / "chosen.json", "{\"mode\": \"floating\"}");
    auto chosen = load_layout_file(dir_ / "chosen.json", *store);
    EXPECT_FALSE(chosen.layout);
    ASSERT_TRUE(chosen.notice);
    EXPECT_TRUE(fs::exists(dir_ / "chosen.json"));

    // A missing autosave is no error: there is neither a layout nor a notice, and the caller can
    // go on with its defaults.
    auto missing = load_layout_autosave(dir_ / "none.json", *store);
    EXPECT_FALSE(missing.layout || missing.notice);
}

// Offsets, scales and cuts that are not finite (null in the file) are put
// back to their defaults by both loads, which say how many; the rest of the
// layout is kept as it stands.
TEST_F(LayoutFiles, NonFiniteOffsetsComeBackAsDefaultsWithANotice) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    LayoutConfig l = golden_layout();
    // Two calibrations with one bad number each, so the check can see that the finite neighbour is
    // kept.
    l.channel_cals = {{"v", nan, 2.0, "km/h"}, {"w", 3.0, -std::numeric_limits<double>::infinity(), ""}};
    l.aliases = {{"acc_y", {{"G", 9.81, nan}}}};
    l.laps.manual = {12.0, nan, 30.0};
    TabConfig tab;
    WindowConfig w;
    CurveConfig c;
    c.channel = "v";
    c.shift_x = nan;
    w.curves = {c};
    tab.windows = {w};
    // Replaces the golden tabs, so that the single curve above is the only one in the tabs with a
    // shift to repair.
    l.tabs = {tab};
    VideoConfig v;
    v.path = "/videos/a.mp4";
    v.offset_s = nan;
    // An empty duration is a valid state, unlike an empty offset, so this one should come back as
    // no value.
    v.duration_s = nan;
    v.epoch_utc = 1.7e9;
    l.video = v;
    put(dir_ / "nan.json", layout_to_pretty(l));
    auto store = make_memory_secret_store();
    // Both loads read the same file in turn. This works because repairing settings does not rename
    // the file, not even for the autosave.
    for (const bool autosave : {false, true}) {
        SCOPED_TRACE(autosave);
        auto loaded = autosave ? load_layout_autosave(dir_ / "nan.json", *store) : load_layout_file(dir_ / "nan.json", *store);
        ASSERT_TRUE(loaded.layout);
        ASSERT_TRUE(loaded.notice);
        // The six are the scale of "v", the offset of "w", the alias offset, one lap cut, the
        // curve shift and the video offset. The duration is not counted, because a null is a
        // normal value for an optional field.
        EXPECT_EQ(loaded.notice->en, "6 non-finite setting(s) (offset, scale, cut) put back to their default.");
        EXPECT_EQ(loaded.notice->fr,
                  "6 réglage(s) non fini(s) (décalage, échelle, coupe) remis à leur valeur par défaut.");
        const LayoutConfig& b = *loaded.layout;
        // A scale goes back to 1 and an offset to 0, the values that leave a channel unchanged.
        EXPECT_EQ(b.channel_cals, (std::vector<ChannelCalConfig>{{"v", 1.0, 2.0, "km/h"}, {"w", 3.0, 0.0, ""}}));
        EXPECT_EQ(b.aliases[0].candidates[0], (AliasCandidate{"G", 9.81, 0.0}));
        // A cut has no default to go back to, so the bad entry is removed and the others keep
        // their order.
        EXPECT_EQ(b.laps.manual, (std::vector<double>{12.0, 30.0}));
        EXPECT_EQ(b.tabs.at(0).windows.at(0).curves.at(0).shift_x, 0.0);
        EXPECT_EQ(b.tabs[0].windows[0].curves[0].channel, "v");
        ASSERT_TRUE(b.video);
        EXPECT_EQ(b.video->offset_s, 0.0);
        EXPECT_FALSE(b.video->duration_s);
        // The optional time that holds a finite number is kept, so the repair does not clear the
        // whole video record.
        EXPECT_EQ(b.video->epoch_utc, 1.7e9);
        EXPECT_EQ(b.video->path, "/videos/a.mp4");
        EXPECT_TRUE(fs::exists(dir_ / "nan.json")) << "nothing set aside";
    }
    // A finite layout gets no notice.
    put(dir_ / "fine.json", layout_to_pretty(golden_layout()));
    EXPECT_FALSE(load_layout_file(dir_ / "fine.json", *store).notice);
}

TEST_F(LayoutFiles, SaveWritesThePrettyText) {
    const LayoutConfig l = golden_layout();
    ASSERT_TRUE(save_layout_file(dir_ / "mine.json", l).ok());
    // The file must hold exactly the pretty text, so a saved layout and the frozen one follow the
    // same format.
    EXPECT_EQ(*read_file_text(dir_ / "mine.json"), layout_to_pretty(l));
}

TEST(SecretStore, MemoryStoreAndSystemFallback) {
    auto mem = make_memory_secret_store();
    EXPECT_FALSE(mem->persistent());
    EXPECT_FALSE(mem->lookup("k"));
    EXPECT_TRUE(mem->save("k", "v"));
    EXPECT_EQ(mem->lookup("k"), "v");
    mem->erase("k");
    EXPECT_FALSE(mem->lookup("k"));
    // With no key to take over, the store is left alone. A store that lasts only for the session
    // gives SessionOnly, which tells the caller to leave the key in the layout.
    EXPECT_EQ(adopt_legacy_map_key(*mem, ""), LegacyKeyFate::None);
    EXPECT_EQ(adopt_legacy_map_key(*mem, "a"), LegacyKeyFate::SessionOnly);
    EXPECT_EQ(adopt_legacy_map_key(*mem, "b"), LegacyKeyFate::SessionOnly);
    // The second key replaced the first: the latest one handed over is the one held.
    EXPECT_EQ(mem->lookup(kMapTileKeyName), "b");
}

} // namespace

namespace {

// A session bus that is not there: the store falls back to memory for the
// session instead of failing or hanging.
TEST(SecretStore, DesktopStoreFallsBackWithoutAService) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied at once, because the pointer from getenv may no longer be valid after the variable is
    // changed. From here on the pointer only tells whether the variable was set, which an empty
    // copy could not.
    const std::string old = saved ? saved : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Without an address the store must already report that it will not outlast the session.
    EXPECT_FALSE(vorn::make_system_secret_store()->persistent());

    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorn-test-bus", 1);
    // Here there is an address but nothing listens at it, so the failure comes from the connection
    // and not from a missing setting.
    auto store = vorn::make_system_secret_store();
    // A lookup that finds no service has to answer with nothing, and the save after it must still
    // work from memory.
    EXPECT_FALSE(store->lookup(vorn::kMapTileKeyName));
    EXPECT_TRUE(store->save(vorn::kMapTileKeyName, "k"));
    EXPECT_EQ(store->lookup(vorn::kMapTileKeyName), "k");
    // Asked again after a successful save, since a store that claimed to be lasting here would let
    // the key be removed from the layout and lost at exit.
    EXPECT_FALSE(store->persistent());

    // Puts the environment back for the tests that follow in this process. The checks above are
    // EXPECT and not ASSERT, so a failed one does not skip this step.
    if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", old.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
