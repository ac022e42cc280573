#pragma once
// Where the user's secrets live (the map-tile access key): the desktop's
// secret store when one answers, else memory for this session only. Never in
// a layout or preferences file, which users copy and share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<std::string> lookup(std::string_view name) = 0;
    // False when the secret could not be kept (it is then not kept at all).
    virtual bool save(std::string_view name, std::string_view secret) = 0;
    virtual void erase(std::string_view name) = 0;
    // True when secrets outlive the session.
    virtual bool persistent() const = 0;
};

inline constexpr std::string_view kMapTileKeyName = "maptiler_key";

// Memory only: forgotten when the program ends.
std::unique_ptr<SecretStore> make_memory_secret_store();

// The desktop's secret service (libsecret) when a session bus is there and the
// service answers; otherwise, or once it fails, memory for the session.
std::unique_ptr<SecretStore> make_system_secret_store();

// What became of a map-tile key found in a layout written by an older version.
enum class LegacyKeyFate : std::uint8_t {
    None,          // no key (empty or blank)
    Stored,        // in a store that outlives the session: it may leave the layout
    SessionOnly,   // the store keeps it for this session at most: the layout must keep it
};

// Takes such a key over as the access key, replacing the one the store held.
LegacyKeyFate adopt_legacy_map_key(SecretStore& store, std::string_view key_from_layout);

} // namespace vorn
