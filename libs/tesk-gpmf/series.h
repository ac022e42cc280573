#pragma once
// GPMF devices ("DEVC") and streams ("STRM"), merged into one timed series per stream key.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tesk-gpmf/klv.h"

namespace tesk::gpmf {

// What could not be taken from a payload. Nothing damaged is read as data:
// the item is left out, or its values are NaN.
struct GpmfFault {
    enum class Kind : std::uint8_t {
        BadItem,      // an item whose header or payload is not readable
        ZeroScale,    // a stream whose "SCAL" is 0: its values are NaN
        LostPayload,  // a metadata sample with no readable device container
        LostStream,   // a stream of the payloads around missing from a damaged payload
        MendedKey,    // a container whose key was damaged, read by its layout
        BadScale,     // a stream whose "SCAL" holds no numbers of its own type: its values are NaN
    };
    Kind kind = Kind::BadItem;
    std::uint32_t key = 0;  // the item's key; the stream's data key for ZeroScale
    double time = 0;        // seconds: start of the payload that held it
    std::uint32_t read_as = 0;  // MendedKey: the key the container was read as
};

struct DeviceItem {
    std::vector<double> numbers;      // empty for text types
    std::optional<std::string> text;  // types "F", "G", "U", "c"
    std::uint32_t key = 0;
    std::uint8_t type_char = 0;
};

struct GpmfStream {
    std::optional<std::uint64_t> stmp;  // microseconds
    std::optional<double> tmpc;         // sensor temperature
    std::string name;
    std::vector<std::string> units;
    std::vector<std::vector<double>> samples;  // scaled by SCAL
    std::vector<std::pair<std::uint32_t, std::string>> texts;
    std::optional<std::string> orientation;
    std::optional<std::uint32_t> tsmp;
    std::optional<double> gps_fix;        // "GPSF": 0 no lock, 2 2D, 3 3D
    std::optional<double> gps_precision;  // "GPSP": dilution of precision × 100
    std::uint64_t components = 0;
    std::uint32_t fourcc = 0;
    std::uint32_t empty_count = 0;
    bool has_si_units = false;
    std::uint8_t data_type = 0;
};

struct GpmfDevice {
    std::string name;
    std::vector<GpmfStream> streams;
    std::vector<DeviceItem> items;
    std::uint32_t id_number = 0;
    std::optional<FourCc> id_fourcc;
    std::vector<GpmfFault> faults;  // times 0: the container knows no time
    // Part of the container is no items: bytes zeroed or overwritten, or an
    // item that runs past it. What stood there is lost.
    bool damaged = false;
};

// One device container with the time and duration (seconds) of the sample that held it.
struct PayloadRecord {
    GpmfDevice device;
    double time = 0;
    double duration = 0;
};

struct GpmfSeries {
    std::string name;
    std::vector<std::string> units;
    std::vector<double> times;   // seconds, one per sample
    std::vector<double> values;  // row-major, `stride` per sample
    std::optional<std::string> orientation;
    std::uint64_t stride = 0;
    std::uint32_t fourcc = 0;
    bool times_from_stmp = false;
    // One per sample, from its payload's "GPSF" and "GPSP" (NaN where the
    // payload had none); both empty when no payload of this key had either.
    std::vector<double> gps_fix;
    std::vector<double> gps_precision;

    // The k-th value of every sample.
    std::vector<double> component(std::size_t k) const;
    std::size_t sample_count() const { return times.size(); }
};

struct GpsFix {
    std::optional<double> utc;  // Unix seconds
    double time = 0;
    double lat = 0, lon = 0;    // degrees
    double alt = 0;             // metres
    double speed2d = 0, speed3d = 0;  // m/s
    double dop = 0;
    std::uint8_t fix = 0;
    bool fix_known = false;  // the stream said what `fix` is
    bool dop_known = false;  // the stream said what `dop` is
};

// False for a fix that cannot be: a latitude outside ±90°, a longitude
// outside ±180°, a 2D speed above 1,000 km/h either way, or any of them not a
// number (a damaged sample, or the row that closes a lost payload's gap).
bool gps_fix_possible(const GpsFix& f);

// A stream inside the container whose key is one byte off "STRM" is read as
// one when its layout holds together (said `MendedKey`), else said unreadable
// and the device marked damaged.
std::optional<GpmfDevice> parse_devc(const KlvItem& item);
// Some item among `faults` could not be read.
bool has_bad_item(const std::vector<GpmfFault>& faults);
std::vector<GpmfSeries> build_series(const std::vector<PayloadRecord>& records);
// The streams missing from a damaged payload that the payload before or after
// it holds: one `LostStream` fault per stream and payload, in order (none for
// a stream whose own item was already said unreadable in `faults`).
std::vector<GpmfFault> lost_streams(const std::vector<PayloadRecord>& records, const std::vector<GpmfFault>& faults);
// A stream key found in one payload only, where a stream that the payloads
// beside it hold is missing, is that stream's key damaged (GYRO read GYSO):
// such streams are taken out of their payload, which leaves the stream they
// stand for a gap instead of making a channel of their own. One `LostStream`
// fault per stream missing there.
std::vector<GpmfFault> drop_stray_streams(std::vector<PayloadRecord>& records);
// Fixes of a "GPS9" series, else of a "GPS5" series, else none.
std::optional<std::vector<GpsFix>> gps_fixes(const std::vector<GpmfSeries>& series);

// Saturating conversions of decoded numbers to unsigned fields (NaN and negatives give 0).
std::uint32_t to_u32(double v);
std::uint64_t to_u64(double v);

} // namespace tesk::gpmf
