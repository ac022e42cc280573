#pragma once
// The layout document: the tabs with their plot windows and map, the
// arrangement, the language and the per-recording settings that travel with
// a layout. Written compact by the autosave (rewritten only when the text
// changes) and pretty by "Save layout…"; both hold the same keys in the same
// order. The map-tile key lives in the secret store (core/secret_store.h),
// not here, unless no store could keep an older layout's key for good.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/docs/channel_doc.h"
#include "core/docs/fusion_doc.h"
#include "core/docs/lap_doc.h"
#include "core/docs/prefs_doc.h"
#include "core/docs/video_doc.h"
#include "core/docs/window_doc.h"
#include "core/json/json_schema.h"
#include "base/result.h"

namespace vorn {

class SecretStore;

enum class LayoutMode : std::uint8_t { Floating, Tiles };
enum class MapBackground : std::uint8_t { Plan, Satellite, Aucun };

struct TabConfig {
    std::string name;
    std::vector<WindowConfig> windows;
    bool map_open = false;
    // The floating map window as fractions of the central area (x, y, width,
    // height), like a plot window's rect, so it follows a resize of the main
    // window and replays on another screen.
    std::optional<Rect4> map_rect;
    std::optional<std::string> map_lat;  // taken only when map_gps_manual
    std::optional<std::string> map_lng;
    bool map_gps_manual = false;
    bool map_car = true;
    std::optional<std::string> map_slip;
    std::optional<double> map_slip_sign;
    std::optional<std::string> map_color;
    std::optional<bool> map_color_auto;
    std::optional<double> map_color_lo;
    std::optional<double> map_color_hi;
    std::optional<bool> map_corners;
    std::optional<CornerConfig> map_corner_cfg;
    std::optional<MapBackground> map_background;

    bool operator==(const TabConfig&) const = default;
};

// A secret read from documents of older versions, which kept it there. It is
// read so that it can be moved into the secret store, and written as held:
// the builder of the layout leaves it empty, and only the autosave puts back
// a key that no store could keep for good, so that it is not lost.
struct LegacySecret {
    std::string value;
    bool operator==(const LegacySecret&) const = default;
};

struct LayoutConfig {
    std::vector<TabConfig> tabs;
    std::uint64_t active_tab = 0;  // past the last tab: the last tab
    LayoutMode mode = LayoutMode::Tiles;
    Lang lang = Lang::Fr;
    std::optional<std::string> theme;  // legacy theme name: read, never written
    std::optional<FusionConfig> fusion;
    std::optional<VehicleConfig> vehicle;
    std::optional<VideoConfig> video;
    // Channel settings, the same records a QVR file's metadata reads.
    std::vector<ChannelCalConfig> channel_cals;
    std::vector<ChannelFilterConfig> channel_filters;
    std::vector<VirtualChannelConfig> virtual_channels;
    LegacySecret maptiler_key;
    LapConfig laps = default_lap_config();
    bool channel_sort_az = false;
    std::optional<MinimapConfig> minimap;
    std::optional<AnalyseurConfig> analyseur_son;
    std::vector<std::string> pins;  // ascending byte order, sorted by the builder
    std::vector<AliasConfig> aliases;
    std::vector<GlossaryEntry> glossary;  // by channel name, ascending byte order
    std::vector<WindowConfig> windows;  // a layout without tabs; the builder writes []
    bool map_open = false;              // likewise; the builder writes false

    bool operator==(const LayoutConfig&) const = default;
};

inline const auto& json_schema(json::Tag<LayoutMode>) {
    static const auto s = json::enumeration<LayoutMode>("LayoutMode", "Floating", "Tiles");
    return s;
}
inline const auto& json_schema(json::Tag<MapBackground>) {
    static const auto s = json::enumeration<MapBackground>("MapBackground", "Plan", "Satellite", "Aucun");
    return s;
}
inline const auto& json_schema(json::Tag<TabConfig>) {
    using T = TabConfig;
    static const auto s = json::record<T>("TabConfig",  //
        json::field("name", &T::name),
        json::field("windows", &T::windows),
        json::field("map_open", &T::map_open),
        json::field("map_rect", &T::map_rect),
        json::field("map_lat", &T::map_lat),
        json::field("map_lng", &T::map_lng),
        json::field("map_gps_manual", &T::map_gps_manual),
        json::field("map_car", &T::map_car),
        json::field("map_slip", &T::map_slip),
        json::field("map_slip_sign", &T::map_slip_sign),
        json::field("map_color", &T::map_color),
        json::field("map_color_auto", &T::map_color_auto),
        json::field("map_color_lo", &T::map_color_lo),
        json::field("map_color_hi", &T::map_color_hi),
        json::field("map_corners", &T::map_corners),
        json::field("map_corner_cfg", &T::map_corner_cfg),
        json::field("map_background", &T::map_background));
    return s;
}

// The compact text (autosave). `size_hint`: the size of the last text, so
// that the buffer is reserved once.
std::string layout_to_compact(const LayoutConfig& layout, std::size_t size_hint = 0);
// The pretty text ("Save layout…").
std::string layout_to_pretty(const LayoutConfig& layout);
// Reads a whole layout text: the record, then nothing but whitespace.
json::Parsed<LayoutConfig> layout_from_text(std::string_view text);

// Offsets and scales that are not finite (a null in the file) would make
// every value they touch NaN: each is put back to its default (scale 1,
// offset and shift 0, no video start or length) and a cut that is not finite
// is dropped. Returns how many were.
std::size_t reset_non_finite_settings(LayoutConfig& layout);
std::size_t reset_non_finite_settings(ChannelCal& cal);
std::size_t reset_non_finite_settings(std::vector<AliasConfig>& aliases);
std::size_t reset_non_finite_settings(LapConfig& laps);
// The notice that says so: "3 réglage(s) non fini(s) …".
Msg non_finite_settings_notice(std::size_t count);

// "Clé MapTiler de la disposition gardée pour cette session seulement …".
Msg legacy_key_session_notice();

struct LayoutLoad {
    std::optional<LayoutConfig> layout;  // none: nothing to apply
    std::optional<Msg> notice;           // for the status bar
};

// The layout file the program keeps itself. Missing: no layout, no notice.
// Unreadable or not parsing: renamed with ".bad" (the next autosave must not
// overwrite it) and reported. A map-tile key found in it is taken over into
// `store` and dropped from the record once the store keeps it for good;
// when the store keeps it for this session only, the record keeps it and
// the notice says so (legacy_key_session_notice). Settings
// that are not finite are reset and said in the notice (both loads).
LayoutLoad load_layout_autosave(const std::filesystem::path& path, SecretStore& store);
// A layout chosen by the user: a failure is reported and the file left alone.
LayoutLoad load_layout_file(const std::filesystem::path& path, SecretStore& store);
// "Save layout…": the pretty text, written atomically.
Result<void> save_layout_file(const std::filesystem::path& path, const LayoutConfig& layout);

} // namespace vorn

template <>
struct vorn::json::Codec<vorn::LegacySecret> {
    static bool read(Reader& r, LegacySecret& out) { return Codec<std::string>::read(r, out.value); }
    static void write(Writer& w, const LegacySecret& v) { w.string(v.value); }
};

template <>
struct vorn::json::Codec<vorn::LayoutConfig> {
    static bool read(Reader& r, LayoutConfig& out);
    static void write(Writer& w, const LayoutConfig& v);
};
