/*
 * Serves two fixed tables of component and licence names by reference, so callers share one copy
 * that they can read but not change.
 */
#include "framework/licences.h"

namespace vorn::ui {

const std::vector<LicenceEntry>& framework_licences() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between frames.
    static const std::vector<LicenceEntry> rows = {
        {"Dear ImGui", "MIT"},
        {"GLFW", "Zlib"},
        {"FreeType", "FTL OR GPL-2.0-or-later"},
        {"Geist, Geist Mono (Vercel)", "OFL-1.1"},
        {"Lucide icons", "ISC"},
        {"stb_image, stb_image_write", "MIT OR Unlicense"},
        {"librsvg", "LGPL-2.1-or-later"},
        {"GLib", "LGPL-2.1-or-later"},
    };
    return rows;
}

const std::vector<LicenceEntry>& core_licences() {
    static const std::vector<LicenceEntry> rows = {
        {"{fmt}", "MIT"},
        {"zlib", "Zlib"},
        {"fast_float", "Apache-2.0 OR MIT OR BSL-1.0"},
        {"pugixml", "MIT"},
        {"Eigen", "MPL-2.0"},
        {"libsecret", "LGPL-2.1-or-later"},
    };
    return rows;
}

} // namespace vorn::ui
