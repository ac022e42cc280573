#pragma once
// The saved form of a display filter: "None", {"LowPass":{"cutoff_hz":x}} or
// {"MovingAverage":{"window_ms":x}}. In memory a `Filter` is a kind and one
// number; on disk it is an enumeration whose two data variants are records.
#include <variant>

#include "core/dataset.h"
#include "core/json/json_schema.h"

namespace vorn {

namespace filter_doc {

struct None {};
struct LowPass {
    double cutoff_hz = 0.0;
};
struct MovingAverage {
    double window_ms = 0.0;
};
using Form = std::variant<None, LowPass, MovingAverage>;

inline const auto& json_schema(json::Tag<LowPass>) {
    static const auto s = json::record<LowPass>("LowPass", json::required("cutoff_hz", &LowPass::cutoff_hz));
    return s;
}
inline const auto& json_schema(json::Tag<MovingAverage>) {
    static const auto s =
        json::record<MovingAverage>("MovingAverage", json::required("window_ms", &MovingAverage::window_ms));
    return s;
}
inline const auto& json_schema(json::Tag<Form>) {
    static const auto s = json::enumeration<Form>("Filter", "None", "LowPass", "MovingAverage");
    return s;
}

inline Form to_form(const Filter& f) {
    switch (f.kind) {
    case FilterKind::LowPass: return LowPass{f.value};
    case FilterKind::MovingAverage: return MovingAverage{f.value};
    case FilterKind::None: break;
    }
    return None{};
}

inline Filter from_form(const Form& f) {
    if (const auto* lp = std::get_if<LowPass>(&f)) return Filter::low_pass(lp->cutoff_hz);
    if (const auto* ma = std::get_if<MovingAverage>(&f)) return Filter::moving_average(ma->window_ms);
    return Filter::none();
}

} // namespace filter_doc

} // namespace vorn

template <>
struct vorn::json::Codec<vorn::Filter> {
    static bool read(Reader& r, Filter& out) {
        filter_doc::Form form;
        if (!Codec<filter_doc::Form>::read(r, form)) return false;
        out = filter_doc::from_form(form);
        return true;
    }
    static void write(Writer& w, const Filter& f) { Codec<filter_doc::Form>::write(w, filter_doc::to_form(f)); }
};
