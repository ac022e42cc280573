#pragma once
// The program's build number, shown in the about box and the title bar and
// sent with crash and decoding reports.

namespace vorn {

inline constexpr int kBuildNumber = 299;

}  // namespace vorn
