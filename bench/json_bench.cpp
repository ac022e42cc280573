// Reading and writing a layout-like document of about 5 MB: tabs holding
// windows holding curves, with texts, floats of both widths, optionals, enums,
// struct variants, lists and fixed arrays, as the saved layout has them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json_schema.h"

namespace bench_layout {

using namespace vorn;

// Describes a small tree of layout types to the JSON library, fills it with repeatable made-up
// data, and times reading and writing it. Each type is paired with a json_schema overload chosen
// by its Tag, and the schema object is a function-local static, so it is built once and handed out
// by reference. The benchmarks share one layout: the readers first turn it into text outside the
// timed loop, while the writers serialise it on each pass. Throughput is reported against the size
// of the JSON text, not the size of the structs in memory.
enum class Kind : std::uint8_t { Time, Xy, Table, Histogram, Psd };
inline const auto& json_schema(json::Tag<Kind>) {
    static const auto s = json::enumeration<Kind>("WindowKind", "Time", "Xy", "Table", "Histogram", "Psd");
    return s;
}

// The empty alternative comes first in Filter, so a default-constructed Curve holds it and has no
// filter.
struct NoFilter {};
struct LowPass {
    double cutoff_hz = 0.0;
};
inline const auto& json_schema(json::Tag<LowPass>) {
    static const auto s = json::record<LowPass>("LowPass", json::required("cutoff_hz", &LowPass::cutoff_hz));
    return s;
}
using Filter = std::variant<NoFilter, LowPass>;
inline const auto& json_schema(json::Tag<Filter>) {
    // The names follow the order of the variant's alternatives: index 0 is "None", index 1 is
    // "LowPass". Reordering one list without the other would mismatch them.
    static const auto s = json::enumeration<Filter>("Filter", "None", "LowPass");
    return s;
}

struct Curve {
    std::string channel;
    std::array<std::uint8_t, 4> color{};
    float width = 1.5f;
    bool visible = true;
    Filter filter;
    std::optional<std::uint64_t> best_fit;
    double scale = 1.0;
    double offset = 0.0;
};
inline const auto& json_schema(json::Tag<Curve>) {
    // The channel is the one member declared as required; the others are plain fields and have
    // defaults in the struct. A new member must be added both there and here to be part of the
    // JSON.
    static const auto s = json::record<Curve>("CurveConfig",
        json::required("channel", &Curve::channel),
        json::field("color", &Curve::color),
        json::field("width", &Curve::width),
        json::field("visible", &Curve::visible),
        json::field("filter", &Curve::filter),
        json::field("best_fit", &Curve::best_fit),
        json::field("scale", &Curve::scale),
        json::field("offset", &Curve::offset));
    return s;
}

struct Window {
    std::string title;
    Kind kind = Kind::Time;
    std::optional<std::array<float, 4>> rect;
    std::vector<Curve> curves;
    double x_min = 0.0;
    double x_max = 0.0;
    std::optional<double> keep_pct;
    std::vector<float> columns;
    std::uint64_t active = 0;
    bool linked = true;
};
inline const auto& json_schema(json::Tag<Window>) {
    static const auto s = json::record<Window>("WindowConfig",
        json::required("title", &Window::title),
        json::field("kind", &Window::kind),
        json::field("rect", &Window::rect),
        json::field("curves", &Window::curves),
        json::field("x_min", &Window::x_min),
        json::field("x_max", &Window::x_max),
        json::field("keep_pct", &Window::keep_pct),
        json::field("columns", &Window::columns),
        json::field("active", &Window::active),
        json::field("linked", &Window::linked));
    return s;
}

struct Tab {
    std::string name;
    std::vector<Window> windows;
    bool map_open = false;
    std::optional<std::string> map_lat;
};
inline const auto& json_schema(json::Tag<Tab>) {
    static const auto s = json::record<Tab>("TabConfig",
        json::field("name", &Tab::name),
        json::field("windows", &Tab::windows),
        json::field("map_open", &Tab::map_open),
        json::field("map_lat", &Tab::map_lat));
    return s;
}

struct Layout {
    std::vector<Tab> tabs;
    std::vector<std::string> pins;
    std::uint64_t active_tab = 0;
};
inline const auto& json_schema(json::Tag<Layout>) {
    static const auto s = json::record<Layout>("LayoutConfig",
        json::field("tabs", &Layout::tabs),
        json::field("pins", &Layout::pins),
        json::field("active_tab", &Layout::active_tab));
    return s;
}

// Adds whole tabs until the compact text reaches the target, so the result overshoots by up to one
// tab. Each tab brings 40 windows of 8 curves, 320 curves in all. The full layout is serialised
// again before each tab to measure it, which is slow but happens once per process.
Layout make_layout(std::size_t target_bytes) {
    Layout l;
    // A fixed seed gives the same document on each run, so timings can be compared between runs.
    std::uint32_t seed = 12345;
    auto rnd = [&] {
        // The product wraps modulo 2^32, as unsigned arithmetic allows. Dropping the low 8 bits
        // removes the least random ones of such a generator and leaves values below 16,777,216.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    while (json::to_compact(l).size() < target_bytes) {
        // The reference stays valid because no tab is added before the next turn of the outer
        // loop; the same holds for win and cv in their own loops.
        Tab& t = l.tabs.emplace_back();
        t.name = "Panneau " + std::to_string(l.tabs.size());
        t.map_lat = "GPS:Latitude";
        for (int w = 0; w < 40; ++w) {
            Window& win = t.windows.emplace_back();
            win.title = "Fenêtre — #" + std::to_string(w);
            // The remainder keeps the cast within the five enumerators; adding a Kind means
            // changing the 5 as well.
            win.kind = static_cast<Kind>(w % 5);
            win.rect = std::array<float, 4>{10.5f, 20.25f, 400.f + w, 300.f};
            win.x_min = rnd() * 1e-3;
            // Adding a non-negative span keeps x_max from falling below x_min.
            win.x_max = win.x_min + rnd() * 0.37;
            // Odd windows have a value and even ones stay empty, so both states of an optional are
            // covered.
            if (w % 2) win.keep_pct = 95.5;
            win.columns = {0.25f, 0.5f, 0.25f};
            for (int c = 0; c < 8; ++c) {
                Curve& cv = win.curves.emplace_back();
                cv.channel = "Engine:RPM_" + std::to_string(rnd() % 1000);
                cv.color = {static_cast<std::uint8_t>(rnd()), 120, 30, 255};
                cv.width = 1.0f + (rnd() % 8) * 0.25f;
                cv.scale = rnd() / 1e5;
                // The cast comes before the minus sign because negating the unsigned value would
                // wrap. Sevenths have no short decimal form: 30 gives -4.2857142..., which makes
                // the number text long.
                cv.offset = -static_cast<double>(rnd() % 100) / 7.0;
                // Curves 0, 3 and 6 get a filter, and curves 0 and 4 a best fit, so curve 0 has
                // both and curve 1 neither.
                if (c % 3 == 0) cv.filter = LowPass{(rnd() % 50) * 0.5};
                if (c % 4 == 0) cv.best_fit = rnd() % 5;
            }
        }
        l.pins.push_back("Speed " + std::to_string(l.tabs.size()));
    }
    return l;
}

// The first caller pays for building the layout; later calls return the same object.
const Layout& layout() {
    static const Layout l = make_layout(5 << 20);
    return l;
}

void BM_ReadCompact(benchmark::State& state) {
    const std::string text = json::to_compact(layout());
    for (auto _ : state) {
        auto r = json::from_text<Layout>(text);
        if (!r.ok()) state.SkipWithError(r.error().text().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadCompact)->Unit(benchmark::kMillisecond);

void BM_ReadPrettyBytes(benchmark::State& state) {
    const std::string text = json::to_pretty(layout());
    for (auto _ : state) {
        auto r = json::from_bytes<Layout>(text);
        if (!r.ok()) state.SkipWithError(r.error().text().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPrettyBytes)->Unit(benchmark::kMillisecond);

void BM_WriteCompact(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string s = json::to_compact(layout());
        bytes = s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

void BM_WritePretty(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string s = json::to_pretty(layout());
        bytes = s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);

// As the layout autosave writes: with room for the size of its last text.
void BM_WriteCompactSized(benchmark::State& state) {
    // The first size is measured before timing starts; after that each pass hands over the length
    // of the text before it.
    std::size_t bytes = json::to_compact(layout()).size();
    for (auto _ : state) {
        std::string s = json::to_compact(layout(), bytes);
        bytes = s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteCompactSized)->Unit(benchmark::kMillisecond);

// The "pins" key comes after the large value, so the reader must find where that value ends before
// it can go on.
void BM_SkipUnknown(benchmark::State& state) {
    // The whole layout as the value of a key nobody reads.
    const std::string text = "{\"ignored\": " + json::to_compact(layout()) + ", \"pins\": []}";
    for (auto _ : state) {
        auto r = json::from_text<Layout>(text);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SkipUnknown)->Unit(benchmark::kMillisecond);

} // namespace bench_layout
