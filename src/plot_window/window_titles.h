#pragma once
// Window titles that follow the language. A window made by kind is titled
// "{kind's name} — #{n}" in the language of the moment it was made, and the
// layout keeps that text; when drawn, the kind's name is given in the current
// language. Titles of other forms (a channel's name) are shown as they stand.
#include <string>
#include <string_view>

#include "plot_window/plot_window.h"

namespace vorn {

// The name a new window of `kind` is titled with, in the current language
// (empty for a kind that has none of its own).
const char* kind_title_base(WindowKind kind);
std::string shown_window_title(const PlotWindow& w);
// "Panneau {n}" / "Panel {n}" in the current language; any other name as it stands.
std::string shown_tab_name(std::string_view name);

} // namespace vorn
