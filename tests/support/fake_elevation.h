/*
 * client() hands out callbacks that capture this object, so it must outlive every use of that
 * client. A request first passes the hold gate, then is recorded under a second mutex, and is then
 * answered by the height function if there is one, otherwise by the next scripted answer. The
 * points are read back out of the URL, which is how computed heights match what was asked.
 */
#pragma once
// A fake transport and clock for the elevation services: scripted answers,
// or answers made from the points each request asks for; it records every
// URL, header list and wait.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/net/elevation.h"

namespace vorn::test {

class FakeElevation {
public:
    struct Answer {
        int status = 200;  // 0: a transport failure
        std::vector<net::HttpHeader> headers;
        std::string body;
    };
    using Headers = std::vector<std::pair<std::string, std::string>>;
    using Height = std::function<double(double lat, double lng)>;

    // Answers are used up from the front, one per request; height_ stays empty, which is what
    // makes get() take them.
    explicit FakeElevation(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {}
    // Every request answered with one height per point asked.
    explicit FakeElevation(Height height) : height_(std::move(height)) {}
    // Latitude alone sets the height, so a result shows which point it belongs to: 45.5 gives
    // 45500.
    static double by_latitude(double lat, double) { return lat * 1000.0; }

    net::ElevationClient client() {
        net::ElevationClient c;
        c.open_meteo_base = "https://om";
        c.open_topo_base = "https://ot";
        c.get = [this](const std::string& url, const net::HttpOptions& options) { return get(url, options); };
        // Returns at once: the wait is only noted, so retries and pauses cost a test no time.
        c.sleep = [this](double s, const std::atomic<bool>*) {
            std::lock_guard lock(mu_);
            waits.push_back(s);
        };
        return c;
    }

    // While held, every request waits until release() or until its job is abandoned.
    void hold() { held_ = true; }
    // The flag changes under the gate's mutex, so a request between its check and its wait cannot
    // miss the notification.
    void release() {
        std::lock_guard lock(gate_mu_);
        held_ = false;
        gate_.notify_all();
    }

    // Filled under mu_ but read directly by tests, so read these once the requests are over.
    std::vector<std::string> urls;
    std::vector<Headers> headers;
    std::vector<double> waits;
    std::vector<std::size_t> points;  // per request
    std::vector<double> lats, lngs;   // every point asked, in order

private:
    Result<net::HttpResponse> get(const std::string& url, const net::HttpOptions& options) {
        {
            std::unique_lock gate(gate_mu_);
            // Nothing notifies the gate when a job is cancelled, so the wait wakes every 5 ms to
            // look at the flag again.
            while (held_ && !(options.cancel && options.cancel->load()))
                gate_.wait_for(gate, std::chrono::milliseconds(5));
            // A cancelled request leaves before the recording below and uses up no scripted
            // answer.
            if (options.cancel && options.cancel->load()) return fail("annulé", "cancelled");
        }
        std::lock_guard lock(mu_);
        urls.push_back(url);
        Headers h;
        for (const net::HttpHeader& x : options.headers) h.emplace_back(x.name, x.value);
        headers.push_back(std::move(h));
        const auto asked = parse(url);
        points.push_back(asked.size());
        for (const auto& [la, lo] : asked) {
            lats.push_back(la);
            lngs.push_back(lo);
        }
        if (height_) {
            // The query's form decides the reply's form: heights 1.5 and 2.5 become two objects
            // under "results" for "locations=", otherwise "elevation":[1.5,2.5].
            const bool topo = url.find("locations=") != std::string::npos;
            std::string body = topo ? R"({"results":[)" : R"({"elevation":[)";
            for (std::size_t i = 0; i < asked.size(); ++i) {
                const double v = height_(asked[i].first, asked[i].second);
                body += i ? "," : "";
                body += topo ? fmt::format(R"({{"elevation":{}}})", v) : fmt::format("{}", v);
            }
            body += topo ? R"(],"status":"OK"})" : "]}";
            return net::HttpResponse{200, {}, body};
        }
        // The request is already recorded here, so one call too many still shows in urls.
        if (answers_.empty()) return fail("plus de réponse", "no more answers");
        Answer a = std::move(answers_.front());
        answers_.pop_front();
        if (a.status == 0) return fail("connexion refusée", "connection refused");
        return net::HttpResponse{a.status, std::move(a.headers), std::move(a.body)};
    }

    // The points of either URL form.
    static std::vector<std::pair<double, double>> parse(const std::string& url) {
        std::vector<std::pair<double, double>> out;
        // Empty pieces are skipped: "40.5,,41" gives two numbers.
        auto numbers = [](std::string list, const std::string& sep) {
            std::vector<double> v;
            for (std::size_t at = 0; at <= list.size();) {
                std::size_t end = list.find(sep, at);
                if (end == std::string::npos) end = list.size();
                if (end > at) v.push_back(std::strtod(list.substr(at, end - at).c_str(), nullptr));
                at = end + sep.size();
            }
            return v;
        };
        // Gives an empty string when `from` is absent, and runs to the URL's end when `to` is.
        auto between = [&](const std::string& from, const std::string& to) {
            const std::size_t a = url.find(from);
            if (a == std::string::npos) return std::string();
            const std::size_t b = url.find(to, a + from.size());
            return url.substr(a + from.size(), (b == std::string::npos ? url.size() : b) - a - from.size());
        };
        if (url.find("locations=") != std::string::npos) {
            // The URL is not decoded, so the bar between points is sought as %7C:
            // "40,-105%7C41,-104" gives two points.
            for (const std::string& p : split(between("locations=", "&"), "%7C")) {
                const auto v = numbers(p, ",");
                if (v.size() == 2) out.emplace_back(v[0], v[1]);
            }
            return out;
        }
        const auto la = numbers(between("latitude=", "&"), ","), lo = numbers(between("longitude=", "&"), ",");
        // Latitudes and longitudes pair up by position; the longer list's surplus is dropped.
        for (std::size_t i = 0; i < la.size() && i < lo.size(); ++i) out.emplace_back(la[i], lo[i]);
        return out;
    }
    static std::vector<std::string> split(const std::string& s, const std::string& sep) {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < s.size();) {
            std::size_t end = s.find(sep, at);
            if (end == std::string::npos) end = s.size();
            out.push_back(s.substr(at, end - at));
            at = end + sep.size();
        }
        return out;
    }

    // get() lets go of gate_mu_ before taking mu_, so held requests do not block the recording of
    // others' waits.
    std::mutex mu_;
    std::mutex gate_mu_;
    std::condition_variable gate_;
    std::atomic<bool> held_{false};
    std::deque<Answer> answers_;
    Height height_;
};

} // namespace vorn::test
