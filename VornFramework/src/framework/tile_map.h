#pragma once
// Our slippy-map widget on ImGui draw lists: Web-Mercator tiles of 256 pixels
// from a tile layer, a view that follows a position or stays where the user
// dragged it, wheel zoom about the pointer, the source's attribution, and a
// per-frame hook that draws over the tiles with the view's projection.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/geo/web_mercator.h"
#include "core/net/tile_loader.h"
#include "framework/texture.h"

namespace vorn::ui {

// One source's loader and the tiles it has uploaded to the GPU (bounded,
// least recently drawn dropped first).
class TileLayer {
public:
    TileLayer(net::TileSource source, net::TileFetchOptions options, std::function<void()> wake = wake_ui);

    const net::TileSource& source() const { return loader_->source(); }
    net::TileLoader& loader() { return *loader_; }

    // Uploads at most `max` tiles that arrived since the last frame.
    void upload(std::size_t max);
    // Asks for the tiles of a view (only when the list changed since the last call).
    void want(const std::vector<geo::TileId>& tiles);
    // The tile's texture when resident; marks it used this frame.
    const Texture* texture(geo::TileId tile);
    bool resident(geo::TileId tile) const;
    std::size_t resident_count() const { return tiles_.size(); }
    // The last news from the loader was a failed tile: set by a failure,
    // cleared by the next tile that arrives.
    bool unavailable() const { return unavailable_; }

    static constexpr std::size_t kMaxResident = 256;
    static constexpr std::size_t kUploadsPerFrame = 4;

private:
    struct Entry {
        Texture texture;
        std::uint64_t last_used = 0;
    };
    std::unique_ptr<net::TileLoader> loader_;
    std::unordered_map<std::uint64_t, Entry> tiles_;
    std::vector<geo::TileId> wanted_;
    std::uint64_t clock_ = 0;
    int failures_seen_ = 0;
    bool unavailable_ = false;
};

// The fetch options of every layer: the user agent names the about box's
// maker address; the disk cache lies in the home folder.
net::TileFetchOptions tile_fetch_options();
// `base_url` empty: the build's tile host.
std::unique_ptr<TileLayer> new_plan_tile_layer(const net::TileFetchOptions& options, std::string base_url = {});
std::unique_ptr<TileLayer> new_aerial_tile_layer(const net::TileFetchOptions& options, std::string base_url = {});

struct MapViewState {
    geo::MapView view;                // centre and zoom; the size is the area's
    std::optional<geo::LatLon> follow;  // kept at the centre until the user drags
};

struct MapArea {
    ImVec2 min, max;  // the area on screen
    bool hovered = false;
    bool dragged = false;  // the user moved the view this frame
};

// Draws over the tiles: the painter, the area and the projection (a world
// point's screen position is area.min + view.to_screen(point)).
using MapOverlay = std::function<void(ImDrawList* painter, const MapArea& area, const geo::MapView& view)>;

// The map in an area of `size` at the cursor. `layer` may be null (no tiles).
MapArea tile_map(const char* id, MapViewState& state, TileLayer* layer, ImVec2 size, const MapOverlay& overlay = {});

} // namespace vorn::ui
