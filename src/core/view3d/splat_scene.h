#pragma once
// Gaussian-splat scenes: a 3DGS binary PLY or a bare ".splat" file read into
// centres, covariances and packed colours, thinned to a maximum count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/channel.h"

namespace vorn {

// The most splats a load through the worker keeps.
inline constexpr std::uint64_t SPLAT_LOAD_LIMIT = 2'500'000;

// Largest centre coordinate accepted, in model units. Past it a float cannot
// tell points one unit apart, so no capture keeps its splats there; earth-
// centred (6.4e6 m) and projected coordinates (northings up to 1e7 m) fit,
// while a text file read as floats lands far beyond it.
inline constexpr float SPLAT_POSITION_LIMIT = 1e7f;

struct SplatScene {
    std::string path;
    std::vector<std::array<float, 3>> centres;     // model coordinates
    std::vector<std::array<float, 6>> covariances; // xx, xy, xz, yy, yz, zz
    std::vector<std::uint32_t> colours;            // R + 256·G + 65536·B + 2^24·A
    std::uint64_t total_in_file = 0;               // before thinning
};

// Reads the whole file; the format comes from the extension (".ply" or
// ".splat", any letter case). `max_splats` 0 keeps every splat, otherwise
// every step-th splat with step = ⌈N / max⌉. Nothing partial on failure: a
// kept splat whose centre is not finite or beyond SPLAT_POSITION_LIMIT, or
// whose scale, rotation or covariance is not finite (a zero rotation has no
// axes), refuses the whole file with a message naming it and the splat.
Result<SplatScene> load_splat_file(const std::string& path, std::uint64_t max_splats);

// Covariance of a splat from its rotation (w, x, y, z; normalised here) and
// its three linear scales: (R·S)(R·S)ᵀ, upper triangle row by row.
std::array<float, 6> splat_covariance(const std::array<float, 4>& rotation, const std::array<float, 3>& scales);

// A·Σ·Aᵀ for a 3×3 matrix stored by columns (element (r, c) at 3c + r).
std::array<float, 6> transform_splat_covariance(const std::array<double, 9>& matrix,
                                                const std::array<float, 6>& covariance);

// Position of the first property named exactly `name`.
std::optional<std::size_t> ply_property_index(const std::vector<std::string>& properties, std::string_view name);

// Body of the load thread: loads with `max_splats` and sends one message.
void splat_load_worker(std::string path, Sender<Result<SplatScene>> tx, std::uint64_t max_splats = SPLAT_LOAD_LIMIT);

} // namespace vorn
