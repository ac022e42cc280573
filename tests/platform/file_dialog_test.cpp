/*
 * Compares the argument lists built for zenity choosers with the expected ones, without starting a
 * dialog. Whole vectors are compared, so order counts and an extra argument fails too. An option
 * and its value form a single element, spaces and bars included, which leaves no quoting to a
 * shell.
 */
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

    // A digit-only extension has one case, and a list naming one kind twice
    // (every format read, then the videos) offers each pattern once.
    const auto video = open_dialog_args("Ouvrir fichier", {{"Vidéo", {"360", "mp4", "360", "MP4"}}});
    // 360 has no other case and gives one pattern, mp4 gives two. The second 360 and the
    // upper-case MP4 add only patterns already in the list, so they are dropped.
    EXPECT_EQ(video.back(), "--file-filter=Vidéo | *.360 *.mp4 *.MP4");
}

TEST(FileDialog, ChoosersStartInTheGivenFolder) {
    const std::vector<FileFilter> qvr = {{"Sauvegarde Vorn3D (QVR)", {"qvr"}}};
    // A folder alone ends in a slash, "/data/runs" becoming "/data/runs/", so that the chooser
    // opens inside it. One that already has its slash gets no second one. A proposed name is cut
    // to its last part, "sub/metadata.xml" to "metadata.xml", before it is joined to the folder.
    struct Case {
        std::vector<std::string> args, expected;
    } cases[] = {
        {open_dialog_args("Ouvrir", {}, std::filesystem::path("/data/runs")),
         {"zenity", "--file-selection", "--title=Ouvrir", "--filename=/data/runs/"}},
        {open_dialog_args("metadata.xml", {}, std::filesystem::path("/data/model"), "metadata.xml"),
         {"zenity", "--file-selection", "--title=metadata.xml", "--filename=/data/model/metadata.xml"}},
        {open_dialog_args("Ouvrir", {}, std::nullopt, "sub/metadata.xml"),
         {"zenity", "--file-selection", "--title=Ouvrir", "--filename=metadata.xml"}},
        {save_dialog_args("Sauver", qvr, "essai.qvr"),
         {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Sauver", "--filename=essai.qvr",
          "--file-filter=Sauvegarde Vorn3D (QVR) | *.qvr *.QVR"}},
        {save_dialog_args("Sauver", {}, "essai.qvr", std::filesystem::path("/data/runs/")),
         {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Sauver",
          "--filename=/data/runs/essai.qvr"}},
        // A proposed name never leads the chooser to another folder.
        {save_dialog_args("Sauver", {}, "../../etc/passwd"),
         {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Sauver", "--filename=passwd"}},
        {folder_dialog_args("Dossier"), {"zenity", "--file-selection", "--directory", "--title=Dossier"}},
        {folder_dialog_args("Dossier", std::filesystem::path("/data")),
         {"zenity", "--file-selection", "--directory", "--title=Dossier", "--filename=/data/"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.args, c.expected);
}

} // namespace
} // namespace vorn::platform
