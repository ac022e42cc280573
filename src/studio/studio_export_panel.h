#pragma once
// The user's side of a studio export: the settings grid and the element
// frame grid of the editor, and the bottom row that starts an export,
// follows it, cancels it and shows how it ended.
#include <cstdint>
#include <string>

#include "core/studio/studio_state.h"

namespace vorn::studio {

// "HD (1920×1080)": the definition's name and output size.
std::string definition_label(Definition d);
// "H.264", "HEVC (H.265)"; "Carte graphique" / "Graphics card", "Processeur" / "Processor".
const char* codec_label(Codec c);
const char* encoder_label(Encodeur e);

// The bit rate a setting exports at (Mb/s): `debit_mbps`, or the
// definition's default while it is 0.
std::uint32_t export_bitrate_mbps(const ReglagesExport& r);

// The entries of the three drop-down lists, one per value in order; true
// when one was chosen.
bool definition_choices_ui(Definition& d);
bool codec_choices_ui(Codec& c);
bool encoder_choices_ui(Encodeur& e);

// The grid "studio_export": definition, codec, encoder and bit rate. The bit
// rate is stored only once the user changes it, so an untouched setting
// keeps following the definition. True when a setting changed.
bool studio_export_settings_ui(ReglagesExport& r);

// The grid "studio_cadre": x, y, width and height as percentages of the
// picture. True when a side changed (the caller normalises the frame).
bool element_frame_fields_ui(Frame& cadre);

// The idle summary: "HD (1920×1080) · H.264 · Carte graphique · film entier",
// the range being the ticked laps when the range is laps and the session has
// some.
std::string studio_export_summary(const ReglagesExport& r, const StudioLaps& laps);

// The running export's bar text, `elapsed` seconds after it started: the
// rate is 0 until time has passed, and the time left then reads 0 s.
std::string studio_export_progress_text(std::uint64_t done, std::uint64_t total, double elapsed);

// The bottom row (at most 64 points high), filled from its right edge: idle,
// "Exporter…" (sets `start_requested`) and the summary; running, "Annuler"
// and the progress bar; then the last export's outcome, when there is one.
void studio_export_panel_ui(StudioState& s, const StudioLaps& laps, bool& start_requested);

} // namespace vorn::studio
