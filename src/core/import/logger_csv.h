#pragma once
// The Vorn3D logger's CSV (and the fallback for every extension no
// other reader claims). A header row, a date-time in the first column, one
// channel per further column, all on the recording's shared time axis.
//
// The file is read in large blocks, never whole; a large file is parsed by
// several threads, each block split at record boundaries.
#include <string>

#include "core/dataset.h"
#include "base/result.h"

namespace vorn {

struct CsvReadOptions {
    unsigned threads = 0;  // 0: as many as the machine has (small files use one)
};

Result<Dataset> read_csv_log(const std::string& path, const CsvReadOptions& options = {});

} // namespace vorn
