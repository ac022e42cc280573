#pragma once
// The two status texts of the application and the recording summary the
// status bar shows. Plain functions so tests can reach them without a window.
#include <optional>
#include <string>

#include "core/dataset.h"

namespace vorn {

struct StatusTexts {
    std::optional<std::string> error;    // failures; cleared by a click or the next success
    std::optional<std::string> message;  // results and warnings; appended with " · "
    bool message_is_error = false;

    // Appends to the message shown ("{} · {}"); an error mark stays.
    void push(const std::string& text, bool is_error);
    // Replaces the message and its mark.
    void replace(std::optional<std::string> text, bool is_error);
};

// The file name of a source path without its extension ("run.2024.csv" →
// "run.2024"; ".hidden" stays whole); the whole text when there is no name.
std::string recording_display_name(const std::string& source);

// "· {} échantillons · {} canaux" / "· {} samples · {} channels": the largest
// channel length (the axis length without channels) and the channel count.
std::string recording_summary(const Dataset& ds);

// "t = {} s" with three decimals, the true minus sign, and the decimal comma in French.
std::string cursor_time_text(double t);

} // namespace vorn
