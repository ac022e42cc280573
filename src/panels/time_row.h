#pragma once
// The splat window's time row: the playback time, a slider over the played
// range and the range's end.
#include <string>

namespace vorn {

// "mm:ss.cc" in the user's number typography: whole minutes (at least two
// digits, never folded into hours) and seconds with two decimals. Negative
// and non-finite times read 00:00.00; the time is rounded to the
// centisecond before it is split, and the minutes stop at 999999.
std::string splat_time_text(double seconds);

// The slider's width for `left` pixels left in the row: 64 fewer, at least 80.
float splat_slider_width(float left);

// One row: the time, a slider editing `time` over [start, end], the end.
// `time` changes only when the user moves the slider.
void splat_time_row_ui(double& time, double start, double end);

} // namespace vorn
