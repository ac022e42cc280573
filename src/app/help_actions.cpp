// The Help menu's operation: the user guide.
#include <fmt/format.h>

#include "app/app.h"
#include "base/i18n.h"
#include "core/help/help_page.h"
#include "platform/process.h"

namespace vorn {

void App::open_help_page() {
    const bool english = is_english();
    auto report = [&](const std::string& why) {
        status_.error = fmt::format(fmt::runtime(tr("Impossible d'ouvrir l'aide : {}", "Cannot open the help: {}")), why);
    };
    const std::optional<std::filesystem::path> dir = help::help_dir();
    if (!dir) {
        report(tr("aucun dossier personnel", "no personal folder"));
        return;
    }
    Result<std::string> url = help::write_help_page(*dir, english);
    if (!url) {
        report(url.error().text());
        return;
    }
    // The browser's own outcome is not seen; an address refused before it
    // starts is still worth a line.
    Result<void> opened = url_opener_ ? url_opener_(url.value()) : platform::open_url(url.value());
    if (!opened) report(opened.error().text());
}

} // namespace vorn
