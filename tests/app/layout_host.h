#pragma once
// The application fields a layout touches, as plain members, for the tests
// that apply and capture layouts without an App.
#include "app/layout_apply.h"
#include "app/layout_capture.h"

namespace vorn::test {

struct LayoutHost {
    Workspace ws;
    LapState laps;
    CompareState compare;
    double cursor = 0.0;
    std::vector<AliasConfig> aliases;
    std::vector<std::string> alias_names;
    std::map<std::string, std::string> glossary;
    std::set<std::string> pins;
    bool sort_az = false;
    LayoutMode mode = LayoutMode::Tiles;
    std::optional<FusionConfig> fusion;
    VehicleConfig vehicle;
    MinimapState minimap;
    AnalyseurConfig analyser;
    LayoutMemory memory;

    LayoutHost() { ws.reset(); }
    LayoutTargets targets() {
        return {ws, laps, compare, cursor, aliases, alias_names, glossary, pins, sort_az, mode, fusion, vehicle,
                minimap, analyser, memory};
    }
    LayoutSources sources() const {
        return {ws, aliases, glossary, pins, sort_az, mode, fusion, vehicle, minimap, analyser, memory};
    }
    // What install_recording does before applying the home layout.
    void open(Dataset& rec, const LayoutConfig& layout) {
        remember_file_settings(memory, rec);
        apply_layout(layout, &rec, targets());
    }
    LayoutConfig capture(const Dataset& rec) const { return capture_layout(&rec, sources()); }
};

} // namespace vorn::test
