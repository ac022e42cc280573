#pragma once
// Fetches map tiles on worker threads: from the disk cache when there, else
// from the tile service, which then fills the cache. Decoded tiles wait in a
// short queue for the UI thread, which uploads a few per frame; nothing here
// ever blocks the caller on the network.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <atomic>
#include <chrono>

#include "core/geo/web_mercator.h"
#include "core/net/tile_source.h"

namespace vorn::net {

struct TileImage {
    geo::TileId id;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool from_disk = false;
};

// Decodes a PNG or JPEG body to RGBA; none when it is not an image or is larger than 1024 pixels a side.
std::optional<TileImage> decode_tile(std::string_view bytes, geo::TileId id);

class TileLoader {
public:
    struct Stats {
        int from_disk = 0;
        int fetched = 0;
        int failed = 0;
    };

    // `on_ready` runs on a worker thread each time a tile is ready (to wake the UI).
    TileLoader(TileSource source, TileFetchOptions options, std::function<void()> on_ready = {}, int workers = 4);
    ~TileLoader();  // cancels the requests in flight and joins the workers
    TileLoader(const TileLoader&) = delete;
    TileLoader& operator=(const TileLoader&) = delete;

    // The tiles the view needs, most urgent first; replaces the earlier list.
    // Tiles already delivered, in flight or failed in the last minute are skipped.
    void want(const std::vector<geo::TileId>& tiles);
    // Up to `max` decoded tiles, oldest first.
    std::vector<TileImage> take_ready(std::size_t max);
    // Lets a tile the caller dropped from its memory be asked for again.
    void forget(geo::TileId tile);
    // True when nothing is queued or in flight (ready tiles may wait to be taken).
    bool idle() const;
    Stats stats() const;
    const TileSource& source() const { return source_; }
    const TileFetchOptions& options() const { return options_; }

    static constexpr std::size_t kMaxQueued = 512;
    static constexpr std::size_t kMaxReady = 256;  // decoded tiles the UI has not taken yet

private:
    void work();
    void load(geo::TileId tile);

    const TileSource source_;
    const TileFetchOptions options_;
    const std::function<void()> on_ready_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> stop_{false};
    std::deque<geo::TileId> queue_;
    std::unordered_set<std::uint64_t> in_flight_;
    std::unordered_set<std::uint64_t> delivered_;
    std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point> failed_at_;
    std::deque<TileImage> ready_;
    Stats stats_;
    std::vector<std::thread> workers_;
};

} // namespace vorn::net
