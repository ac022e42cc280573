#pragma once
// The title row of the circuit thumbnail: its name, then the thumbnail's
// option buttons packed against the right end of the row.
#include <functional>

#include "framework/widgets.h"

namespace vorn {

// "Miniature circuit" / "Circuit thumbnail" in small weak text, then an area
// filling the rest of the row in which `options` places its buttons from the
// right end leftwards, centred on the row.
void thumbnail_title_row(const std::function<void(ui::RightToLeft&)>& options);

} // namespace vorn
