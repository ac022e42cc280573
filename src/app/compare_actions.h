#pragma once
// What the comparison panel asks for and how it is carried out: the requests
// gathered while the list draws, the alignment of one entry onto the first,
// a file read for comparison with the loaded recording's settings carried
// in, and the texts of the panel's rows. No drawing here, so tests need no
// window.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/compare_entries.h"
#include "app/lap_state.h"
#include "app/status.h"
#include "base/result.h"
#include "core/dataset.h"
#include "core/import/file_meta.h"
#include "plot_window/plot_window.h"

namespace vorn {

// Gathered while the list is drawn, applied after it.
struct CompareRequests {
    std::vector<CompareKey> toggles;
    std::vector<std::pair<std::size_t, double>> offset_edits;  // entry, new offset (s)
    std::optional<CompareKey> reference_choice;                // a "Δréf" click
    std::optional<std::optional<std::size_t>> drag_target;     // the new drag target, maybe none
    std::vector<std::size_t> alignments;                       // entries to fit onto entry 0
    bool untick_all = false;
    bool add_file = false;
    bool show_deltas = false;
};

// Applies the requests in this order: untick all, toggles, offsets,
// reference, drag target, alignments. Indexes no longer inside the entries
// are ignored. An alignment that fails leaves its offset and writes the
// error line; one that succeeds clears it. `time_channels` are the names the
// alignment fits on (see time_window_channel_names).
void apply_compare_requests(CompareState& compare, CompareSettings& settings, const CompareRequests& requests,
                            const Dataset* loaded, const std::vector<Lap>& laps,
                            std::span<const std::string> time_channels, StatusTexts& status);

// Names of the loaded recording's channels shown in time windows, each once,
// in byte order.
std::vector<std::string> time_window_channel_names(std::span<const PlotWindow> windows, const Dataset& loaded);

// The offset that lays entry `index` (≥ 1) over entry 0 on the common axis,
// fitted by least squares on the channels `names` found in both recordings
// (`pairs` of them); or why it cannot be measured.
struct Alignment {
    double offset_s = 0.0;
    std::size_t pairs = 0;
};
Result<Alignment> align_compare_entry(const CompareState& compare, const Dataset* loaded, const std::vector<Lap>& laps,
                                   std::size_t index, std::span<const std::string> names);

// Makes a comparison file comparable with the loaded recording, channel by
// channel: its formulas and namesakes' calibrations and filters are carried
// over, then the calibrations and filters are baked into the samples.
void carry_recording_settings(Dataset& file, const Dataset& loaded);

// Reads `path` for comparison (video telemetry included) with the channels
// the program adds on opening (see add_load_channels; a batch that could not
// be stored is said in the recording's warnings), and the loaded recording's
// settings carried in when one is open. Its laps come later, from the lap
// split. Errors start with "Comparaison :" / "Comparison:".
Result<CompareFile> read_compare_file(const std::filesystem::path& path, const Dataset* loaded);

// One section of the panel's list: the loaded recording, then each file.
struct CompareSource {
    EntrySource kind = EntrySource::Recording;
    std::size_t file = 0;
    std::string label;
    std::size_t lap_count = 0;
};
std::vector<CompareSource> collect_comparison_sources(const std::string& current_label, std::size_t current_laps,
                                                      std::span<const CompareFile> files);

// Car, track, driver, run and date, the non-empty ones, joined by "  ·  ".
std::string file_meta_summary(const FileMeta& meta);
// "Label : value" lines for format, driver, run, track, car and date.
std::string file_meta_tooltip(const FileMeta& meta);
// "label  (92.3 s)", localised ("92,3 s" in French).
std::string compare_lap_row_label(const Lap& lap, std::size_t lap_count);

// For each name, the first channel of that name; names not found are skipped.
std::vector<std::size_t> channel_positions_by_name(const Dataset& ds, std::span<const std::string_view> names);
// One curve per channel, the k-th in curve colour k mod 8, values computed.
std::vector<PlotCurve> build_comparison_curves(const Dataset& ds, std::span<const std::size_t> channels);

} // namespace vorn
