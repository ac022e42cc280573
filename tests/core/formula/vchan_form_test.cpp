// The formula-channel editor's form: creating, updating and deleting formula
// channels, its messages, and the channel lists it shows.
#include "core/formula/vchan_form.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/formula/formula_parser.h"

namespace vorn {
namespace {

// Leaves formula, calibration and the virtual flag at their defaults, which is how a recorded
// channel looks in these tests.
Channel chan(const char* name, std::vector<double> values) {
    Channel c;
    c.name = name;
    c.values = std::move(values);
    return c;
}

// Recorded channels, one computed by the program and one with a formula.
Dataset recording() {
    // The tests address these channels by position: 0 to 2 are recorded, 3 is computed without a
    // formula and 4 is "twice". Adding or reordering entries here means changing the indices used
    // below.
    Dataset ds;
    ds.time = {0, 1, 2, 3};
    ds.channels.push_back(chan("gps_speed_kmh", {0, 36, 72, 108}));
    ds.channels.push_back(chan("Speed FL", {1, 2, 3, 4}));
    ds.channels.push_back(chan("acc_x", {0.1, 0.2, 0.3, 0.4}));
    Channel fused = chan("fused_yaw", {0, 0, 0, 0});
    fused.is_virtual = true;
    ds.channels.push_back(std::move(fused));
    // Starts without values although it has a formula; they appear once a successful submit
    // recomputes the recording. Its calibration is deliberately not neutral, so a submit that
    // replaced scale or offset would be noticed.
    Channel twice;
    twice.name = "twice";
    twice.formula = "acc_x * 2";
    twice.is_virtual = true;
    twice.cal = ChannelCal{2.0, 1.0, "g"};
    ds.channels.push_back(std::move(twice));
    return ds;
}

// A compact snapshot of order, names and formulas, with "-" for no formula. It does not cover
// values or calibration, so tests that care about those compare them separately.
std::vector<std::string> names(const Dataset& ds) {
    std::vector<std::string> out;
    for (const Channel& c : ds.channels) out.push_back(c.name + "=" + c.formula.value_or("-"));
    return out;
}

TEST(VchanForm, AddTrimsTheNameKeepsTheFormulaAsTypedAndEmptiesTheForm) {
    Dataset ds = recording();
    VchanForm f;
    // Blanks around the name and the unit are dropped, while the formula is stored with its blanks
    // as typed.
    f.name = "  speed_ms  ";
    f.formula = " gps_speed_kmh / 3.6 ";
    ASSERT_TRUE(f.submit(ds));
    const auto at = ds.find_channel("speed_ms");
    ASSERT_TRUE(at);
    const Channel& c = ds.channels[*at];
    EXPECT_EQ(c.formula, std::optional<std::string>(" gps_speed_kmh / 3.6 "));
    EXPECT_FALSE(c.cal) << "an empty unit makes no calibration";
    EXPECT_FALSE(c.time);
    EXPECT_FALSE(c.is_virtual);
    ASSERT_EQ(c.values.size(), 4u) << "recomputed at once";
    // 108 / 3.6 = 30, so the values are filled in by the submit itself.
    EXPECT_NEAR(c.values[3], 30.0, 1e-9);
    EXPECT_TRUE(f.name.empty() && f.unit.empty() && f.formula.empty());
    EXPECT_FALSE(f.edited_name);
    EXPECT_FALSE(f.error);

    // The first success emptied the form, so this second submit adds another channel. A unit alone
    // creates a calibration with scale 1 and offset 0, which leaves the readings unchanged.
    f.name = "acc_g";
    f.unit = " g ";
    f.formula = "acc_x";
    ASSERT_TRUE(f.submit(ds));
    EXPECT_EQ(ds.channels.back().cal, (ChannelCal{1.0, 0.0, "g"}));
}

TEST(VchanForm, FailuresLeaveTheRecordingAndTheTextAlone) {
    struct Case {
        const char* name;
        const char* formula;
        bool editing;
        Msg want;  // empty: the parser's message
    };
    // The name is trimmed before it is compared, so " fused_yaw " clashes, and computed channels
    // count as taken too. The third row edits "twice" but asks for another channel's name. Formula
    // faults are tried both for a new channel and for an edited one.
    const Case cases[] = {
        {"gps_speed_kmh", "1", false,
         {"Nom d\u00e9j\u00e0 utilis\u00e9 : gps_speed_kmh", "Name already in use : gps_speed_kmh"}},
        {" fused_yaw ", "1", false, {"Nom d\u00e9j\u00e0 utilis\u00e9 : fused_yaw", "Name already in use : fused_yaw"}},
        {"acc_x", "1", true, {"Nom d\u00e9j\u00e0 utilis\u00e9 : acc_x", "Name already in use : acc_x"}},
        {" \t ", "1", false, {"Donnez un nom au canal.", "Give the channel a name."}},
        {"x", "acc_x +", false, {}},
        {"x", "nope(acc_x)", true, {}},
    };
    for (const Case& c : cases) {
        Dataset ds = recording();
        const std::vector<std::string> before = names(ds);
        VchanForm f;
        // Index 4 is "twice", the one channel in this recording that has a formula and can
        // therefore be loaded.
        if (c.editing) f.load_channel(ds, 4);
        f.name = c.name;
        f.unit = "u";
        f.formula = c.formula;
        EXPECT_FALSE(f.submit(ds)) << c.name;
        EXPECT_EQ(names(ds), before) << c.name;
        // Calibration is missing from the names snapshot. With "u" typed as the unit, this shows
        // that a refused edit has not already written it.
        EXPECT_EQ(ds.channels[4].cal, (ChannelCal{2.0, 1.0, "g"})) << c.name;
        // The form keeps the untrimmed name, so the user can correct the text as it was typed.
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.unit, "u");
        EXPECT_EQ(f.formula, c.formula);
        ASSERT_TRUE(f.error) << c.name;
        // An empty expected text means the form should pass on the parser's own message. Parsing
        // against ds afterwards is valid because the refused submit left the channels as they
        // were.
        const Msg want = c.want.fr.empty() ? parse_formula(c.formula, ds).error() : c.want;
        EXPECT_EQ(*f.error, want) << c.name;
    }
}

TEST(VchanForm, UpdateKeepsEditingUnderTheNewName) {
    Dataset ds = recording();
    VchanForm f;
    // Neither a channel without a formula nor an index past the end may open the form or start an
    // edit.
    f.load_channel(ds, 0);  // recorded: no formula, nothing happens
    f.load_channel(ds, 99);
    EXPECT_FALSE(f.open);
    EXPECT_FALSE(f.edited_name);

    // A message left from an earlier attempt must vanish when another channel is loaded, or it
    // would seem to concern the new one.
    f.error = Msg{"old", "old"};
    f.load_channel(ds, 4);
    EXPECT_TRUE(f.open);
    EXPECT_EQ(f.name, "twice");
    EXPECT_EQ(f.unit, "g");
    EXPECT_EQ(f.formula, "acc_x * 2");
    EXPECT_EQ(f.edited_name, std::optional<std::string>("twice"));
    EXPECT_FALSE(f.error);

    // Its own name passes the duplicate check; an empty unit empties the
    // calibration's unit and keeps its scale and offset.
    f.unit = "";
    f.formula = "acc_x * 3";
    ASSERT_TRUE(f.submit(ds));
    EXPECT_EQ(ds.channels[4].cal, (ChannelCal{2.0, 1.0, ""}));
    // The stored value is the bare formula result, 0.2 * 3 = 0.6. The calibration with scale 2 and
    // offset 1 is not applied to it.
    EXPECT_NEAR(ds.channels[4].values[1], 0.6, 1e-12);
    EXPECT_EQ(f.formula, "acc_x * 3") << "the form keeps its text";

    f.name = "thrice";
    ASSERT_TRUE(f.submit(ds));
    EXPECT_EQ(ds.channels[4].name, "thrice");
    // The form remembers its channel by name, so edited_name must follow a rename. Otherwise the
    // next submit would look for "twice" and not find it.
    EXPECT_EQ(f.edited_name, std::optional<std::string>("thrice"));
    EXPECT_EQ(f.name, "thrice");

    // A channel without calibration gets one only for a unit.
    ds.channels[4].cal.reset();
    f.unit = " ";
    ASSERT_TRUE(f.submit(ds));
    EXPECT_FALSE(ds.channels[4].cal);
    f.unit = "m/s";
    ASSERT_TRUE(f.submit(ds));
    EXPECT_EQ(ds.channels[4].cal, (ChannelCal{1.0, 0.0, "m/s"}));

    // The edited channel went away meanwhile.
    ds.channels.pop_back();
    f.name = "other";
    EXPECT_FALSE(f.submit(ds));
    ASSERT_TRUE(f.error);
    EXPECT_EQ(*f.error, (Msg{"Canal introuvable.", "Channel not found."}));
    EXPECT_EQ(ds.channels.size(), 4u);

    f.clear();
    EXPECT_TRUE(f.name.empty() && f.unit.empty() && f.formula.empty());
    EXPECT_FALSE(f.edited_name);
    EXPECT_FALSE(f.error);
}

// A formula that would read itself, directly or through others, is refused
// with the ring it would close, and the recording keeps the formulas it had.
TEST(VchanForm, RefusesAFormulaThatWouldReadItself) {
    struct Case {
        const char* what;
        const char* edited; // loaded into the form; none: a new channel
        const char* name;
        const char* formula;
        const char* ring;
    };
    // Dependencies go by name. In the first row cB already reads bcA, so making bcA read cB closes
    // the ring. In the last two, "waiting" already names "later", so giving any channel that name
    // with a formula reading "waiting" closes it. The ring is written starting from the submitted
    // name, after any rename.
    const std::vector<Case> cases = {
        {"edited into a ring through another", "bcA", "bcA", "cB + 1", "bcA \u2192 cB \u2192 bcA"},
        {"edited to read itself", "bcA", "bcA", "bcA * 2", "bcA \u2192 bcA"},
        {"renamed to a name another formula reads", "bcA", "later", "waiting + 1",
         "later \u2192 waiting \u2192 later"},
        {"a new channel that a waiting formula names", nullptr, "later", "waiting + 1",
         "later \u2192 waiting \u2192 later"},
    };
    for (const Case& c : cases) {
        Dataset ds = recording();
        VchanForm f;
        // Each successful submit of a new channel empties the form, so consecutive calls add
        // separate channels rather than edit the previous one.
        const auto add = [&](const char* name, const char* formula) {
            f.name = name;
            f.formula = formula;
            return f.submit(ds);
        };
        ASSERT_TRUE(add("bcA", "gps_speed_kmh / 3.6 + 1")) << c.what;
        ASSERT_TRUE(add("cB", "bcA * 2")) << c.what;
        // Names a channel that does not exist yet: no values until it does.
        Channel waiting;
        // Put straight into the dataset because the form would refuse a formula naming an unknown
        // channel.
        waiting.name = "waiting";
        waiting.formula = "later * 2";
        ds.channels.push_back(waiting);
        const std::vector<std::string> before = names(ds);
        // Index 5 is bcA, the first channel added after the five of the recording. Its values are
        // 1, 11, 21 and 31, and comparing them later shows that a refused formula leaves no
        // recomputed or emptied samples behind.
        const std::vector<double> bca = ds.channels[5].values;

        f.clear();
        if (c.edited) f.load_channel(ds, *ds.find_channel(c.edited));
        f.name = c.name;
        f.formula = c.formula;
        EXPECT_FALSE(f.submit(ds)) << c.what;
        ASSERT_TRUE(f.error) << c.what;
        EXPECT_EQ(*f.error, (Msg{fmt::format("Formule circulaire : {}.", c.ring),
                                 fmt::format("Circular formula: {}.", c.ring)}))
            << c.what;
        EXPECT_EQ(names(ds), before) << c.what;
        EXPECT_EQ(ds.channels[5].values, bca) << c.what;
        EXPECT_EQ(f.formula, c.formula) << c.what << ": the form keeps what was typed";
    }
}

TEST(VchanForm, DeleteEmptiesTheFormOnlyForTheLoadedChannel) {
    Dataset ds = recording();
    // The copy at index 5 has the same formula as the loaded channel but another name, so deleting
    // it shows that the form is matched by name and not by formula.
    ds.channels.push_back(ds.channels[4]);
    ds.channels.back().name = "other";
    VchanForm f;
    f.load_channel(ds, 4);
    ASSERT_TRUE(f.delete_channel(ds, 5));
    EXPECT_EQ(f.edited_name, std::optional<std::string>("twice"));
    EXPECT_EQ(f.formula, "acc_x * 2");
    // Only five channels are left, so index 5 is now past the end and the call reports failure.
    EXPECT_FALSE(f.delete_channel(ds, 5));
    ASSERT_TRUE(f.delete_channel(ds, 1));
    EXPECT_EQ(ds.channels[3].name, "twice") << "the channels after it move up";
    EXPECT_TRUE(f.edited_name);
    // "twice" was loaded from index 4 and has since moved to 3. The form still empties, so the
    // match cannot rest on the index remembered from loading.
    ASSERT_TRUE(f.delete_channel(ds, 3));
    EXPECT_FALSE(f.edited_name);
    EXPECT_TRUE(f.name.empty() && f.formula.empty() && f.unit.empty());
    EXPECT_EQ(ds.channels.size(), 3u);
}

TEST(VchanForm, InsertChannelRef) {
    struct Case {
        const char* formula;
        const char* name;
        const char* want;
    };
    // A space goes in front of the name unless the text is empty or ends with an opening bracket,
    // a comma or a space. Square brackets are added when the name contains a space or starts with
    // a digit, since it could not be read as a bare name. Dots and accented letters need none; the
    // last row is é in UTF-8.
    const Case cases[] = {
        {"", "acc_x", "acc_x"},          {"max(", "acc_x", "max(acc_x"},
        {"a,", "acc_x", "a,acc_x"},      {"a +", "acc_x", "a + acc_x"},
        {"a ", "acc_x", "a acc_x"},      {"", "Speed FL", "[Speed FL]"},
        {"", "1abc", "[1abc]"},          {"", "gps.lat", "gps.lat"},
        {"", "\xC3\xA9_x", "\xC3\xA9_x"},
    };
    for (const Case& c : cases) {
        VchanForm f;
        f.name = "n";
        f.formula = c.formula;
        f.insert_channel_ref(c.name);
        EXPECT_EQ(f.formula, c.want) << c.formula << " + " << c.name;
        EXPECT_EQ(f.name, "n");
    }
}

TEST(VchanChannelLists, ClassesAndSearch) {
    const Dataset ds = recording();
    // "twice" is virtual too but has a formula, so only fused_yaw counts as computed by the
    // program.
    EXPECT_EQ(computed_channel_indices(ds), (std::vector<std::size_t>{3}));
    // The search text is trimmed and matched without regard to case, and hits keep the order of
    // the dataset.
    EXPECT_EQ(filter_channels_by_text(ds, " SPEED "), (std::vector<std::string>{"gps_speed_kmh", "Speed FL"}));
    EXPECT_EQ(filter_channels_by_text(ds, "").size(), ds.channels.size());
    EXPECT_TRUE(filter_channels_by_text(ds, "zz").empty());
    EXPECT_TRUE(filter_channels_by_text(Dataset{}, "").empty());
}

} // namespace
} // namespace vorn
