/*
 * Runs insert_channel_ref over a table of formula beginnings and channel names, and compares the
 * whole text after the name is added at its end.
 */
#include "core/formula/channel_ref.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(ChannelRef, BareIdentifiersBracketedOthersWithASeparatingBlank) {
    struct Case {
        const char* formula;
        const char* name;
        const char* want;
    };
    // A name stays bare if it has only letters, accented ones included, digits, `_` and `.`, and
    // does not start with a digit. No blank is added to an empty formula or after a blank, a
    // newline, `(` or `,`.
    const Case cases[] = {
        {"", "speed", "speed"},
        {"", "gps.lat_2", "gps.lat_2"},
        {"", "vitesse_\xC3\xA9t\xC3\xA9", "vitesse_\xC3\xA9t\xC3\xA9"},
        {"", "GPS speed", "[GPS speed]"},
        {"", "2nd", "[2nd]"},
        {"", "a-b", "[a-b]"},
        {"", "", "[]"},
        {"", " padded", "[ padded]"},
        {"rpm *", "speed", "rpm * speed"},
        {"rpm * ", "speed", "rpm * speed"},
        {"abs(", "Oil T", "abs([Oil T]"},
        {"max(a,", "acc_x", "max(a,acc_x"},
        {"a ", "acc_x", "a acc_x"},
        {"", "1abc", "[1abc]"},
        {"x +\n", "y", "x +\ny"},
    };
    for (const auto& c : cases) {
        std::string f = c.formula;
        insert_channel_ref(f, c.name);
        EXPECT_EQ(f, c.want) << '"' << c.formula << "\" + \"" << c.name << '"';
    }
}

} // namespace
} // namespace vorn
