/*
 * Draws a pannable, zoomable map from a layer's tiles and keeps those tiles as textures within a
 * bound. Each call of the widget first brings the caller's view up to date from the followed
 * position, the drag and the wheel, then draws tiles, overlay and attribution through that one
 * view. With a layer, the order is upload, want, texture: upload advances the clock that texture
 * stamps on each tile it finds, and those stamps decide which tiles go first when the bound is
 * passed.
 */
#include "framework/tile_map.h"

#include <algorithm>
#include <cmath>

#include "framework/about.h"
#include "platform/process.h"

namespace vorn::ui {
namespace {

constexpr double kWheelStep = 0.5;  // zoom levels per wheel notch
constexpr int kFallbackLevels = 4;   // how many levels up a missing tile borrows from

} // namespace

TileLayer::TileLayer(net::TileSource source, net::TileFetchOptions options, std::function<void()> wake)
    : loader_(std::make_unique<net::TileLoader>(std::move(source), std::move(options), std::move(wake))) {}

void TileLayer::upload(std::size_t max) {
    ++clock_;
    std::vector<net::TileImage> ready = loader_->take_ready(max);
    const int failures = loader_->stats().failed;
    // An arrival outweighs a failure in the same call, and the count is stored either way, so that
    // failure is not reported on a later frame.
    if (!ready.empty()) unavailable_ = false;
    else if (failures != failures_seen_) unavailable_ = true;
    failures_seen_ = failures;
    for (net::TileImage& img : ready) {
        RgbaImage rgba{img.width, img.height, std::move(img.rgba)};
        // Stamped with the current clock, a new tile sorts as recent before it has ever been
        // drawn.
        tiles_.insert_or_assign(geo::tile_key(img.id), Entry{Texture(rgba), clock_});
    }
    if (tiles_.size() <= kMaxResident) return;
    // Drop the least recently drawn until a quarter below the bound.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
    order.reserve(tiles_.size());
    for (const auto& [k, e] : tiles_) order.emplace_back(e.last_used, k);
    std::sort(order.begin(), order.end());
    // With 257 tiles resident this drops 65 and leaves 192, so eviction does not run again on the
    // next arrival.
    std::size_t drop = tiles_.size() - kMaxResident * 3 / 4;
    for (std::size_t i = 0; i < drop; ++i) {
        std::uint64_t k = order[i].second;
        tiles_.erase(k);
        loader_->forget(geo::tile_from_key(k));
    }
    wanted_.clear();  // tiles still in view that were dropped are asked for again
}

void TileLayer::want(const std::vector<geo::TileId>& tiles) {
    // The comparison includes order: the same tiles listed differently count as a new request.
    if (tiles == wanted_) return;
    wanted_ = tiles;
    loader_->want(tiles);
}

// The pointer holds until upload erases or replaces this tile; inserting others does not move map
// entries.
const Texture* TileLayer::texture(geo::TileId tile) {
    auto it = tiles_.find(geo::tile_key(tile));
    if (it == tiles_.end()) return nullptr;
    it->second.last_used = clock_;
    return &it->second.texture;
}

bool TileLayer::resident(geo::TileId tile) const { return tiles_.count(geo::tile_key(tile)) != 0; }

net::TileFetchOptions tile_fetch_options() { return net::tile_fetch_options(AboutLinks{}.maker_url); }

std::unique_ptr<TileLayer> new_plan_tile_layer(const net::TileFetchOptions& options, std::string base_url) {
    return std::make_unique<TileLayer>(net::plan_tile_source(std::move(base_url)), options);
}

std::unique_ptr<TileLayer> new_aerial_tile_layer(const net::TileFetchOptions& options, std::string base_url) {
    return std::make_unique<TileLayer>(net::aerial_tile_source(std::move(base_url)), options);
}

MapArea tile_map(const char* id, MapViewState& state, TileLayer* layer, ImVec2 size, const MapOverlay& overlay) {
    MapArea area;
    area.min = ImGui::GetCursorScreenPos();
    // ImGui asserts on a zero-sized InvisibleButton and reads a negative size as a distance from
    // the content edge.
    size.x = std::max(size.x, 1.0f);
    size.y = std::max(size.y, 1.0f);
    area.max = ImVec2(area.min.x + size.x, area.min.y + size.y);
    ImGui::InvisibleButton(id, size);
    area.hovered = ImGui::IsItemHovered();

    geo::MapView& v = state.view;
    v.width = size.x;
    v.height = size.y;
    double max_zoom = layer ? layer->source().max_zoom : 19;
    // std::clamp would let a NaN through, so it is replaced before clamping.
    if (!std::isfinite(v.zoom)) v.zoom = 2;
    v.zoom = std::clamp(v.zoom, 0.0, max_zoom);
    if (state.follow) v.center = geo::mercator_from_latlon(*state.follow);

    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsItemActive() && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        double s = v.scale();
        // Dividing by the scale turns pixels into world units; the centre moves against the
        // pointer so the map moves with it.
        v.center.x -= io.MouseDelta.x / s;
        v.center.y -= io.MouseDelta.y / s;
        state.follow.reset();
        area.dragged = true;
    }
    if (area.hovered && io.MouseWheel != 0) {
        geo::zoom_about(v, io.MouseWheel * kWheelStep,
                        {io.MousePos.x - area.min.x, io.MousePos.y - area.min.y}, 0, max_zoom);
        // Zooming about the pointer shifts the centre, so a followed position is put back in the
        // middle.
        if (state.follow) v.center = geo::mercator_from_latlon(*state.follow);
    }
    v.center.x = std::clamp(v.center.x, 0.0, 1.0);
    v.center.y = std::clamp(v.center.y, 0.0, 1.0);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(area.min, area.max, true);
    // Grey under a layer's missing tiles; without a layer the window's own
    // background stays (a map drawn with no base map).
    if (layer) dl->AddRectFilled(area.min, area.max, IM_COL32(228, 228, 224, 255));
    if (layer) {
        layer->upload(TileLayer::kUploadsPerFrame);
        std::vector<geo::TileId> tiles = geo::visible_tiles(v, layer->source().max_zoom);
        layer->want(tiles);
        for (const geo::TileId& t : tiles) {
            // World coordinates run from 0 to 1 across n tiles: at zoom 2, tile x = 3 spans 0.75
            // to 1.
            double n = std::exp2(t.z);
            geo::MercatorPoint a = v.to_screen({t.x / n, t.y / n});
            geo::MercatorPoint b = v.to_screen({(t.x + 1) / n, (t.y + 1) / n});
            // Until the tile arrives, the part of a coarser resident one that
            // covers it stands in (zooming in shows a blurred map, not a hole).
            const Texture* tex = nullptr;
            ImVec2 uv0(0, 0), uv1(1, 1);
            for (int up = 0; up <= kFallbackLevels && up <= t.z; ++up) {
                geo::TileId p{t.z - up, t.x >> up, t.y >> up};
                tex = layer->texture(p);
                if (tex && tex->valid()) {
                    float span = 1.0f / float(1 << up);
                    // For t.x = 13 and up = 2, p.x is 3 and span 0.25, so u runs from 0.25 to 0.5.
                    uv0 = ImVec2(float(t.x - (p.x << up)) * span, float(t.y - (p.y << up)) * span);
                    uv1 = ImVec2(uv0.x + span, uv0.y + span);
                    break;
                }
                tex = nullptr;
            }
            if (!tex) continue;
            dl->AddImage(tex->id(), ImVec2(area.min.x + float(a.x), area.min.y + float(a.y)),
                         ImVec2(area.min.x + float(b.x), area.min.y + float(b.y)), uv0, uv1);
        }
    }
    // Runs with or without a layer, clipped to the area, and before the attribution so that it
    // cannot cover it.
    if (overlay) overlay(dl, area, v);

    if (layer && !layer->source().attribution.empty()) {
        // "© source" at the bottom-right corner; a click opens its licence page.
        std::string text = "\xc2\xa9 " + layer->source().attribution;
        ImVec2 ts = ImGui::CalcTextSize(text.c_str());
        ImVec2 p0(area.max.x - ts.x - 8, area.max.y - ts.y - 4);
        bool over = ImGui::IsMouseHoveringRect(p0, area.max);
        dl->AddRectFilled(p0, area.max, IM_COL32(255, 255, 255, 190));
        dl->AddText(ImVec2(p0.x + 4, p0.y + 2), over ? IM_COL32(20, 70, 170, 255) : IM_COL32(40, 40, 40, 255),
                    text.c_str());
        // The rectangle test ignores windows lying on top; area.hovered rules those out.
        if (over && area.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            (void)platform::open_url(layer->source().attribution_url);
    }
    dl->PopClipRect();
    return area;
}

} // namespace vorn::ui
