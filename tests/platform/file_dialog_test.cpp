#include "platform/file_dialog.h"

#include <gtest/gtest.h>

namespace vorn::platform {
namespace {

TEST(FileDialog, FiltersBecomeOneArgumentEachWithBothCases) {
    const auto args = open_dialog_args("Ouvrir fichier", {{"Données (CSV, LD)", {"csv", "ld"}}, {"MoTeC (LD)", {"ld"}}});
    const std::vector<std::string> expected = {"zenity", "--file-selection", "--title=Ouvrir fichier",
                                               "--file-filter=Données (CSV, LD) | *.csv *.CSV *.ld *.LD",
                                               "--file-filter=MoTeC (LD) | *.ld *.LD"};
    EXPECT_EQ(args, expected);
}

} // namespace
} // namespace vorn::platform
