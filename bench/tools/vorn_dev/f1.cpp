// vorn_dev f1: one car of one OpenF1 session downloaded and converted, as the
// F1 dialog does it, against any service root (a loopback stub in tests).
//
//   f1 --base URL --cache DIR --meeting KEY --session KEY --driver NUMBER
//      [--positions] [--laps] [--lang fr|en]
//     finds the session among the meeting's sessions and the driver among the
//     session's drivers (the list requests), downloads the car (answers kept
//     in DIR) and prints "OK channels=<n> laps=<n> duration_s=<d> label=<label>"
//     or "ERR <message>" (exit 1).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/i18n.h"
#include "common.h"
#include "core/import/openf1_car.h"

namespace vorn::dev {
namespace {

std::optional<std::int64_t> read_key(std::string_view text) {
    const std::optional<double> v = read_number(text);
    if (!v || *v != double(std::int64_t(*v))) return std::nullopt;
    return std::int64_t(*v);
}

} // namespace

int f1_main(Args args) {
    std::string base, cache;
    std::optional<std::int64_t> meeting, session, driver;
    bool positions = false, laps = false;
    std::uint8_t lang = 0;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--positions") {
            positions = true;
            continue;
        }
        if (a == "--laps") {
            laps = true;
            continue;
        }
        const std::optional<std::string_view> v = args.value();
        if (!v) return usage(fmt::format("f1: {} needs a value", a));
        if (a == "--base") base = *v;
        else if (a == "--cache") cache = *v;
        else if (a == "--meeting") meeting = read_key(*v);
        else if (a == "--session") session = read_key(*v);
        else if (a == "--driver") driver = read_key(*v);
        else if (a == "--lang") {
            const auto l = read_lang(*v);
            if (!l) return usage("f1: --lang fr|en");
            lang = *l;
        } else {
            return usage(fmt::format("f1: unknown option {}", a));
        }
    }
    if (base.empty() || cache.empty() || !meeting || !session || !driver)
        return usage("f1: --base, --cache, --meeting, --session and --driver are needed (whole numbers)");
    set_language(lang);

    const net::OpenF1Client client(base, std::filesystem::path(cache));
    auto sessions = net::openf1_get_list(client, client.sessions_url(*meeting), net::parse_openf1_sessions);
    if (!sessions) return error(sessions.error().text());
    const openf1::Session* s = nullptr;
    for (const openf1::Session& x : *sessions)
        if (x.session_key == *session) s = &x;
    if (!s) return error(fmt::format("session {} not found in meeting {}", *session, *meeting));
    auto drivers = net::openf1_get_list(client, client.drivers_url(*session), net::parse_openf1_drivers);
    if (!drivers) return error(drivers.error().text());
    const openf1::Driver* d = nullptr;
    for (const openf1::Driver& x : *drivers)
        if (x.driver_number == *driver) d = &x;
    if (!d) return error(fmt::format("driver {} not found in session {}", *driver, *session));

    auto car = load_openf1_driver(client, *s, *d, positions, laps);
    if (!car) return error(car.error().text());
    std::printf("OK channels=%zu laps=%zu duration_s=%.3f label=%s\n", car->dataset.channels.size(), car->laps.size(),
                car->dataset.time.back(), car->label.c_str());
    return 0;
}

} // namespace vorn::dev
