#pragma once
// The outside components this build links, with their licences, as shown in
// the about box. One row per library; add a row here when a library is linked.
// The full texts travel in the installation's licenses/ folder.
#include <vector>

namespace vorn::ui {

struct LicenceEntry {
    const char* component;
    const char* licence;
};

// What the framework itself uses: toolkit, window layer, fonts, icons, images.
const std::vector<LicenceEntry>& framework_licences();
// What the headless core links (the application lists these after the framework's).
const std::vector<LicenceEntry>& core_licences();

} // namespace vorn::ui
