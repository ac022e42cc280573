#pragma once
// How faithfully a recording came back from a QVR file, judged by what the
// format promises: every channel with its name, unit and time base; values
// stored as floating point bit for bit (NaN where NaN); values stored as
// scaled integers within |v| × 1e-9 + 1e-30; times stored as arithmetic runs
// within the runs' own tolerance, times stored as a list bit for bit.
#include "core/dataset.h"

namespace vorn {

struct QvrFidelity {
    bool faithful = true;
    // The largest |saved − reloaded| / |saved| over every value whose saved
    // form is finite and not 0 (0 when all come back exactly).
    double max_rel_err = 0;
};

// `saved` is the recording as it was written, `reloaded` as it was read back.
QvrFidelity qvr_fidelity(const Dataset& saved, const Dataset& reloaded);

} // namespace vorn
