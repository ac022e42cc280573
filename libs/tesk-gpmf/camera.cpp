/*
 * Turns the device containers of a camera's metadata box into one CameraMeta. The containers that
 * parse are first kept in devices, and the rest is filled by key lookups over that list.
 * Projection and identity values come from the first device holding the key, while the calibration
 * and each lens read only their own device. A missing item travels as a null pointer and ends as a
 * default in number_or or item_text, so a partial box still gives a result.
 */
#include "tesk-gpmf/camera.h"

#include <fmt/format.h>

#include "tesk-gpmf/value.h"

namespace tesk::gpmf {

namespace {

const DeviceItem* find_in(const GpmfDevice& d, std::uint32_t k) {
    for (const DeviceItem& it : d.items)
        if (it.key == k) return &it;
    return nullptr;
}

const DeviceItem* find_any(const std::vector<GpmfDevice>& devices, std::uint32_t k) {
    for (const GpmfDevice& d : devices)
        if (auto* it = find_in(d, k)) return it;
    return nullptr;
}

// A null item and a list too short for i both give the fallback, so lookups can be passed in
// unchecked.
double number_or(const DeviceItem* it, std::size_t i, double fallback) {
    return it && i < it->numbers.size() ? it->numbers[i] : fallback;
}

// Text wins over numbers; one number is written bare, and otherwise the list is bracketed: 1.5 and
// 2.5 give "[1.5, 2.5]", an item with neither gives "[]", and a missing item gives an empty
// string.
std::string item_text(const DeviceItem* it) {
    if (!it) return {};
    if (it->text) return *it->text;
    if (it->numbers.size() == 1) return fmt::format("{}", it->numbers[0]);
    return fmt::format("[{}]", fmt::join(it->numbers, ", "));
}

std::uint8_t projection_code(const std::array<char, 4>& p) {
    const std::string s(p.begin(), p.end());
    if (s == "EACO") return 0;
    if (s == "EAC " || s == "EAC0") return 1;
    if (s == "EQUI" || s == "ERP ") return 2;
    if (s == "FISH" || s == "FSFB") return 3;
    return 4;
}

} // namespace

CameraMeta read_camera_meta(Bytes box) {
    CameraMeta m;
    for (std::uint64_t off : find_devc_offsets(box)) {
        KlvCursor cur{box, off};
        auto item = klv_next(cur);
        if (!item) continue;
        if (auto d = parse_devc(*item)) m.devices.push_back(std::move(*d));
    }
    const auto& devs = m.devices;

    if (const DeviceItem* prjt = find_any(devs, key("PRJT"))) {
        ProjectionInfo p;
        const std::string text = prjt->text ? *prjt->text : item_text(prjt);
        // Copies at most four characters over the blank defaults, so the text "EAC" becomes "EAC "
        // and gets code 1.
        for (std::size_t i = 0; i < 4 && i < text.size(); ++i) p.prjt[i] = text[i];
        p.code = projection_code(p.prjt);
        const DeviceItem* pmod = find_any(devs, key("PMOD"));
        for (std::size_t i = 0; i < 4; ++i) p.pmod[i] = to_u32(number_or(pmod, i, 0));
        const DeviceItem* vres = find_any(devs, key("VRES"));
        p.video_width = to_u32(number_or(vres, 0, 0));
        p.video_height = to_u32(number_or(vres, 1, 0));
        const DeviceItem* vfps = find_any(devs, key("VFPS"));
        p.fps_num = to_u32(number_or(vfps, 0, 0));
        p.fps_den = to_u32(number_or(vfps, 1, 1));
        p.rotation = number_or(find_any(devs, key("SROT")), 0, 0);
        p.offset = to_u32(number_or(find_any(devs, key("SOFF")), 0, 0));
        m.projection = p;
    }

    m.model = item_text(find_any(devs, key("MINF")));
    m.firmware = item_text(find_any(devs, key("FMWR")));
    m.serial = item_text(find_any(devs, key("CASN")));
    m.lens_info = item_text(find_any(devs, key("LINF")));
    m.rfrm = item_text(find_any(devs, key("RFRM")));
    m.is_360 = item_text(find_any(devs, key("A360"))) == "Y";

    for (const GpmfDevice& d : devs) {
        if (d.id_fourcc != FourCc("GEOC")) continue;
        GeocCalibration g;
        // Looks in this device only, so a key held by another container can't get into the
        // calibration.
        auto num = [&](const char (&k)[5], double fallback) { return number_or(find_in(d, key(k)), 0, fallback); };
        g.shift_x = num("SHFX", 0);
        g.shift_y = num("SHFY", 0);
        g.shift_z = num("SHFZ", 0);
        g.angle_x = num("ANGX", 0);
        g.angle_y = num("ANGY", 0);
        g.angle_z = num("ANGZ", 0);
        g.cal_width = to_u32(num("CALW", 0));
        g.cal_height = to_u32(num("CALH", 0));
        g.capture_width = to_u32(num("CAPW", 0));
        g.capture_height = to_u32(num("CAPH", 0));
        g.scale_h = num("SCLH", 1);
        g.scale_v = num("SCLV", 1);
        m.geoc = g;
        // Only the first matching device counts.
        break;
    }

    for (const GpmfDevice& d : devs) {
        // An absent id differs from both codes and is skipped here, which is why id_fourcc can be
        // dereferenced below.
        if (d.id_fourcc != FourCc("FRNT") && d.id_fourcc != FourCc("BACK")) continue;
        LensInfo l;
        l.name = d.name;
        l.side = *d.id_fourcc;
        if (const DeviceItem* k = find_in(d, key("KLNS"))) l.klns = k->numbers;
        l.center_x = number_or(find_in(d, key("CTRX")), 0, 0);
        l.center_y = number_or(find_in(d, key("CTRY")), 0, 0);
        l.max_fov = number_or(find_in(d, key("MFOV")), 0, 0);
        l.sftr = number_or(find_in(d, key("SFTR")), 0, 1);
        m.lenses.push_back(std::move(l));
    }
    return m;
}

} // namespace tesk::gpmf
