#pragma once
// Storing the channels the program derives from a recording: a batch goes in
// whole or not at all, and never a channel whose values do not match its time
// base (the plots and the formula engine pair them sample by sample).
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/analysis/gps_accel.h"
#include "core/dataset.h"

namespace vorn {

struct DerivedChannel {
    std::string name;
    std::string unit;
    std::vector<double> values;
    std::optional<std::vector<double>> time; // none = the recording's axis
};

// A channel the RTK alignment produced: the recording keeps it, and each
// fusion run puts it back after replacing the fused channels.
using RtkChannel = DerivedChannel;

// The first channel whose values and time base differ in length, as a message
// naming it; none when every channel fits.
std::optional<Msg> derived_length_fault(const Dataset& ds, const std::vector<DerivedChannel>& channels);

// Checks every channel before storing any; then replaces or appends each one,
// in order, as a computed channel.
Result<void> store_derived_channels(Dataset& ds, std::vector<DerivedChannel> channels);

// "gps_a_long", "gps_a_lat" (g) and "gps_slope" (%) on the result's times,
// stored as one batch.
Result<void> add_gps_accel_channels(Dataset& ds, GpsAccel accel);

// What the program adds to every recording it loads: "distance" unless the
// file has one, and the GPS accelerations unless it has any of the three;
// each only when the recording holds what it is computed from. The message
// of a batch that could not be stored (the last one), none when all went in.
// The program and the developer tools call this alone, so both see the same
// channels.
std::optional<Msg> add_load_channels(Dataset& ds);

} // namespace vorn
