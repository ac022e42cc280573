#pragma once
// The circuits dialog and the track placement dialog: what their bodies draw
// and what they hand back. The library, the name field, the split lines and
// the georeference live in the application; the requests of a frame are
// carried out after the window, so a list is never changed while drawn.
#include <cstddef>
#include <optional>
#include <string>

#include "core/geo/circuits.h"

namespace vorn {

struct CircuitsDialogInput {
    const Library& library;
    std::size_t split_lines = 0;  // of the open recording
    bool map_exists = false;      // the tab has a GPS map to draw a split on
};
struct CircuitsDialogResult {
    std::optional<std::size_t> apply;   // row whose "Appliquer" was clicked
    std::optional<std::size_t> remove;  // row whose bin was clicked
    bool save = false;
    bool add_split = false;
    bool clear_splits = false;
};
void circuits_dialog_body(const CircuitsDialogInput& input, std::string& name, CircuitsDialogResult& result);

struct TrackGeorefResult {
    bool apply = false;  // a value changed or "Appliquer / rafraîchir" was clicked
};
// `has_track`: the recording has both "pos_x" and "pos_y"; without them only
// the notice shows and `georef` is not touched.
void track_georef_body(bool has_track, GeoTransform& georef, TrackGeorefResult& result);

} // namespace vorn
