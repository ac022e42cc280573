#pragma once
// Pi Toolbox MAT exports (MATLAB level 5, little-endian), plain or
// as the first ".mat" member of a zip archive. Every channel is a numeric
// two-column (or two-row) matrix of (time, value) pairs named after it; each
// keeps its own time base. Everything else in the file is skipped.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "base/result.h"

namespace vorn {

struct MatVariable {
    std::string name;           // trimmed, never empty
    std::vector<double> first;  // first column (or row): times, s
    std::vector<double> second; // second column (or row): values
};

Result<Dataset> read_mat_file(const std::string& path);
Result<Dataset> read_mat_from_zip(const std::string& path);
// The same, on an archive already read into memory.
Result<Dataset> read_mat_from_zip_bytes(std::span<const std::uint8_t> archive, const std::string& path);

// The variables of a whole MAT file. `warnings` (may be null) receives the
// data lost on the way: a file cut inside an element, a compressed element
// that does not inflate.
Result<std::vector<MatVariable>> parse_mat_elements(std::span<const std::uint8_t> bytes,
                                                    std::vector<std::string>* warnings = nullptr);
// One matrix element's data (after its 8-byte tag); none when it is not a
// usable numeric N×2 or 2×N matrix.
std::optional<MatVariable> parse_mat_matrix(std::span<const std::uint8_t> data);
Result<Dataset> mat_variables_to_dataset(std::vector<MatVariable> variables, const std::string& path);

} // namespace vorn
