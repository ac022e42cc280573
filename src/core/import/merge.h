#pragma once
// Several recordings put on one timeline as a single Dataset.
// Every channel keeps its own samples and rate, is named "source:channel",
// and is shifted by its source's UTC start relative to the earliest one, or
// by the source's manual offset when it has no UTC clock.
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "base/result.h"

namespace vorn {

struct MergeSource {
    Dataset dataset;
    std::string name;      // proposed name: the file stem, or a fallback word
    double offset_s = 0.0; // manual placement when not aligned by UTC
    std::string file_name; // the file the source was read from, as the merge dialog lists it
};

struct MergeResult {
    Dataset dataset;                 // its `warnings` are empty
    std::vector<std::string> notes;  // how the sources were aligned; the caller stores them
    // Each source's display name, in source order: the prefix its channels took.
    std::vector<std::string> source_names;
};

// Trimmed of Unicode white space, every ":" replaced by "_", "source" when
// nothing is left.
std::string sanitize_source_name(std::string_view name);

Result<MergeResult> summarize_merge(const std::vector<MergeSource>& sources);

} // namespace vorn
