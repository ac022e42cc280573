#pragma once
// A Racelogic VBOX log as recording channels, and the log's date read from
// its title line.
#include <optional>
#include <string>
#include <string_view>

#include "core/dataset.h"
#include "core/import/video_telemetry.h"
#include "base/result.h"

namespace vorn {

Result<VideoTelemetry> vbo_telemetry_read(const std::string& path);
// The importer's route for ".vbo": the telemetry's dataset alone.
Result<Dataset> read_vbo_recording(const std::string& path);

// Unix time of the log's time 0 from the date (d/m/y, or m/d/y when only that
// reading is possible) and time of day in `title`, and the first row's clock
// (seconds since midnight). Nothing without a valid date or a finite clock.
std::optional<double> vbo_start_utc(std::string_view title, double first_clock);

} // namespace vorn
