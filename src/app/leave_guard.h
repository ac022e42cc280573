#pragma once
// Lap work is the one thing a recording that is not a QVR file cannot keep:
// cuts, a trigger, a gate or laps erased by hand live only in memory. Before
// quitting or opening another file with such work unsaved, the user is asked
// to save it as QVR, discard it, or stay.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/lap_state.h"
#include "core/import/video_import.h"
#include "core/lap_config.h"

namespace vorn {

// The lap work as it was when the recording was opened or last saved.
struct LapWorkMark {
    LapConfig settings;
    bool edited = false;  // laps erased or merged by hand
};

LapWorkMark lap_work_mark(const LapState& laps);
// The lap-0 rule is a preference, saved at once: it never makes work unsaved.
bool lap_work_differs(const LapWorkMark& mark, const LapState& laps);

// What waits for the user's answer: a file to open, a video whose clock
// shares nothing with the recording's loaded in its place, or else the quit.
struct PendingLeave {
    std::optional<std::filesystem::path> open;
    bool save_first = false;  // "Enregistrer en QVR…": carried out once the file is written
    bool saved = false;       // that file is written
    std::optional<PendingVideoImport> video{};
};

enum class UnsavedLapsAnswer : std::uint8_t { None, Save, Discard, Cancel };

// The dialog's title in the current language.
const char* unsaved_laps_title();
// The body: what is at stake and the three answers.
void unsaved_laps_body(const std::string& file_name, bool quitting, UnsavedLapsAnswer& answer);

} // namespace vorn
