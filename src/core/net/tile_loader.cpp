/*
 * Moves each wanted tile through a small set of states shared by the caller and the workers.
 * `want` fills queue_, a worker moves a tile to in_flight_ and loads it from disk or network, and
 * the outcome lands in ready_ and delivered_, or in failed_at_. The caller drains ready_ with
 * take_ready, and must call forget before a delivered tile can load again. mutex_ guards all of
 * these collections and the counters, while stop_ is atomic because loads read it without the
 * lock.
 */
#include "core/net/tile_loader.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <system_error>

#include "core/io/atomic_file.h"
#include "core/net/http.h"

namespace vorn::net {
namespace {

constexpr int kMaxTileSide = 1024;
constexpr std::size_t kMaxTileBytes = 4u << 20;
constexpr auto kRetryFailedAfter = std::chrono::seconds(60);

// The zoom is checked before the shift, since a negative or too large shift is undefined. At zoom
// 1, n is 2, so x and y may be 0 or 1.
bool valid(geo::TileId t, int max_zoom) {
    if (t.z < 0 || t.z > max_zoom || t.z > 28) return false;
    int n = 1 << t.z;
    return t.x >= 0 && t.x < n && t.y >= 0 && t.y < n;
}

} // namespace

std::optional<TileImage> decode_tile(std::string_view bytes, geo::TileId id) {
    // stb_image takes the length as an int, so a larger buffer can't be described to it.
    if (bytes.empty() || bytes.size() > std::size_t(INT_MAX)) return std::nullopt;
    auto data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int w = 0, h = 0, comp = 0;
    // Reads the dimensions from the header first, so an oversized picture is refused before its
    // pixels are allocated. At the limit, 1024 × 1024 × 4 bytes is 4 MiB.
    if (!stbi_info_from_memory(data, int(bytes.size()), &w, &h, &comp)) return std::nullopt;
    if (w <= 0 || h <= 0 || w > kMaxTileSide || h > kMaxTileSide) return std::nullopt;
    std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load_from_memory(data, int(bytes.size()), &w, &h, &comp, 4),
                                                 stbi_image_free);
    if (!px) return std::nullopt;
    TileImage img{id, w, h, {}, false};
    img.rgba.assign(px.get(), px.get() + std::size_t(w) * std::size_t(h) * 4);
    return img;
}

TileLoader::TileLoader(TileSource source, TileFetchOptions options, std::function<void()> on_ready, int workers)
    : source_(std::move(source)), options_(std::move(options)), on_ready_(std::move(on_ready)) {
    // At least one worker is needed, or queued tiles would wait for ever. The threads start in the
    // body, once every member they use has been built.
    workers = std::clamp(workers, 1, 8);
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

TileLoader::~TileLoader() {
    {
        // Set under the lock so that a worker between testing its condition and falling asleep
        // can't miss the notification, which would leave join waiting for ever.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void TileLoader::want(const std::vector<geo::TileId>& tiles) {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        auto now = std::chrono::steady_clock::now();
        for (geo::TileId t : tiles) {
            // The limit counts accepted tiles, not skipped ones; the rest of the list is ignored,
            // which is why the order of urgency matters.
            if (queue_.size() >= kMaxQueued) break;
            if (!valid(t, source_.max_zoom)) continue;
            std::uint64_t k = geo::tile_key(t);
            if (in_flight_.count(k) || delivered_.count(k)) continue;
            auto f = failed_at_.find(k);
            if (f != failed_at_.end()) {
                // A tile that failed at 0 s is skipped at 59 s and queued again at 60 s.
                if (now - f->second < kRetryFailedAfter) continue;
                failed_at_.erase(f);
            }
            queue_.push_back(t);
        }
    }
    cv_.notify_all();
}

std::vector<TileImage> TileLoader::take_ready(std::size_t max) {
    std::lock_guard lock(mutex_);
    std::vector<TileImage> out;
    while (!ready_.empty() && out.size() < max) {
        out.push_back(std::move(ready_.front()));
        ready_.pop_front();
    }
    return out;
}

// Call it after the tile has been taken: one still waiting in ready_ stays there and could be
// loaded a second time.
void TileLoader::forget(geo::TileId tile) {
    std::lock_guard lock(mutex_);
    delivered_.erase(geo::tile_key(tile));
}

bool TileLoader::idle() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() && in_flight_.empty();
}

TileLoader::Stats TileLoader::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void TileLoader::work() {
    for (;;) {
        geo::TileId tile;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            tile = queue_.front();
            queue_.pop_front();
            // Done under the same lock as the pop, so `want` can't find the tile in neither place
            // and queue it again.
            in_flight_.insert(geo::tile_key(tile));
        }
        load(tile);
    }
}

void TileLoader::load(geo::TileId tile) {
    std::optional<TileImage> img;
    std::optional<std::filesystem::path> file;
    if (options_.disk_dir) {
        file = tile_cache_path(*options_.disk_dir, source_, tile);
        auto bytes = read_file_text(*file);
        if (bytes.ok()) img = decode_tile(*bytes, tile);
        if (img) img->from_disk = true;
    }
    // A cached file that is missing or doesn't decode falls through to the network, and a good
    // answer then replaces it.
    if (!img && !stop_) {
        HttpOptions opt;
        opt.user_agent = options_.user_agent;
        opt.timeout_ms = options_.timeout_ms;
        opt.max_body = kMaxTileBytes;
        // The request watches stop_ through this pointer, which stays valid because the destructor
        // joins the workers before the members go.
        opt.cancel = &stop_;
        auto r = http_get(tile_url(source_, tile), opt);
        if (r.ok() && r->status == 200) {
            img = decode_tile(r->body, tile);
            // Only what decodes goes to disk; a failed write leaves the tile in memory only.
            if (img && file) {
                std::error_code ec;
                std::filesystem::create_directories(file->parent_path(), ec);
                // Stores the body as received, not the pixels, so a later read passes through
                // decode_tile again.
                if (!ec) (void)write_file_atomic(*file, r->body);
            }
        }
    }
    std::uint64_t k = geo::tile_key(tile);
    bool delivered = false;
    {
        std::lock_guard lock(mutex_);
        if (img && ready_.size() < kMaxReady) {
            (img->from_disk ? stats_.from_disk : stats_.fetched) += 1;
            delivered_.insert(k);
            ready_.push_back(std::move(*img));
            delivered = true;
        } else if (!img && !stop_) {
            // A load cut short by shutdown isn't counted as a failure.
            stats_.failed += 1;
            failed_at_[k] = std::chrono::steady_clock::now();
        }
        // else the UI is not taking its tiles: this one is dropped and may be asked for again
    }
    // Called without the lock, so the callback may use take_ready or stats. Several workers can
    // call it at once, and it must not destroy the loader, whose destructor would join the calling
    // thread.
    if (delivered && on_ready_) on_ready_();
    // Still in flight until the wake-up has run, so idle() means every wake-up is done.
    std::lock_guard lock(mutex_);
    in_flight_.erase(k);
}

} // namespace vorn::net
