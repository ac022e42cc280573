/*
 * Turns one service address into a typed list, taking the answer from disk when it can and from
 * the network otherwise. A job hands its client, address and matching parser to openf1_get_list,
 * which wraps the parser in a reader and calls openf1_get; the reader's verdict decides both
 * whether a cached body will do and whether a new one is stored. Callers build the address with
 * the client's own methods, because cache_name strips that same base to form the file name.
 * Concurrent jobs each own a copy of the client and meet only in the cache folder.
 */
#include "core/net/openf1.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/io/atomic_file.h"
#include "platform/paths.h"

namespace vorn::net {
namespace {

// Counts repeats, not requests: the first attempt runs with retries at 0, and a refusal at retries
// 5 is final.
constexpr int kMaxRetries = 5;
constexpr double kPauseS = 0.35;  // before each uncached download: keeps a job under the rate limit
// Applied before ".json" is added, so a file name has at most 185 characters. The sanitised text
// is pure ASCII, so the cut can't split a character.
constexpr std::size_t kMaxCacheName = 180;

Msg unreadable(const json::Error& e) {
    return e.to_msg("Réponse OpenF1 illisible : ", "Unreadable OpenF1 response: ");
}

// Takes the parse result by value so that a long list, such as car data, is moved out instead of
// copied.
template <class T>
Result<std::vector<T>> to_result(json::Parsed<std::vector<T>> parsed) {
    if (!parsed) return unreadable(parsed.error());
    return std::move(parsed.value());
}

// The cached body, when there is a non-empty one.
std::optional<std::string> read_cached(const std::filesystem::path& file) {
    // A file that is absent or can't be read counts as a plain cache miss, not as an error for the
    // caller.
    Result<std::string> bytes = read_file_text(file);
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::move(bytes.value());
}

// Both results are ignored on purpose: the caller already has its data, and a failed write only
// costs another download next time.
void write_cached(const std::filesystem::path& dir, const std::filesystem::path& file, std::string_view body) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // mkstemp and rename: two jobs writing one address never mix their bytes.
    (void)write_file_atomic(file, body);
}

template <class T>
void list_job(OpenF1Client client, std::string url, Sender<Result<std::vector<T>>> tx,
              Result<std::vector<T>> (*parse)(std::string_view)) {
    // A receiver that is gone (the dialog moved on) makes the send fail: nothing to do then.
    (void)tx.send(openf1_get_list<T>(client, url, parse));
}

} // namespace

std::string default_openf1_base() { return VORN_OPENF1_BASE; }

std::optional<std::filesystem::path> f1_cache_dir() {
    std::optional<std::filesystem::path> home = platform::home_dir();
    if (!home) return std::nullopt;
    return *home / ".vornviewer" / "f1cache";
}

// For example "/meetings?year=2024" becomes "_meetings_year_2024". A two-byte "é" gives a single
// "_", while a stray continuation byte gets one of its own.
std::string sanitize_cache_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += char(c);
            ++i;
            continue;
        }
        out += '_';
        // Skip the continuation bytes of a multi-byte character: one "_" per character.
        ++i;
        if (c >= 0xC0)
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

OpenF1Client::OpenF1Client(std::string base_url, std::optional<std::filesystem::path> cache_dir, Sleep sleep_fn)
    : base(std::move(base_url)), cache(std::move(cache_dir)), sleep(std::move(sleep_fn)) {}

// A floating-point duration keeps fractions of a second, which the 0.35 s pause needs.
void OpenF1Client::real_sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// These addresses insert integers only, so nothing needs percent-encoding. The base is used as it
// stands, so a trailing slash there would be doubled.
std::string OpenF1Client::meetings_url(std::int64_t year) const { return fmt::format("{}/meetings?year={}", base, year); }
std::string OpenF1Client::sessions_url(std::int64_t meeting_key) const {
    return fmt::format("{}/sessions?meeting_key={}", base, meeting_key);
}
std::string OpenF1Client::drivers_url(std::int64_t session_key) const {
    return fmt::format("{}/drivers?session_key={}", base, session_key);
}
std::string OpenF1Client::car_data_url(std::int64_t session_key, std::int64_t driver_number) const {
    return fmt::format("{}/car_data?session_key={}&driver_number={}", base, session_key, driver_number);
}
std::string OpenF1Client::location_url(std::int64_t session_key, std::int64_t driver_number) const {
    return fmt::format("{}/location?session_key={}&driver_number={}", base, session_key, driver_number);
}
std::string OpenF1Client::laps_url(std::int64_t session_key, std::int64_t driver_number) const {
    return fmt::format("{}/laps?session_key={}&driver_number={}", base, session_key, driver_number);
}

// Since the base is removed, the name doesn't depend on the host: clients with different bases
// that use one folder also share its files.
std::string OpenF1Client::cache_name(std::string_view url) const {
    if (url.size() >= base.size() && url.substr(0, base.size()) == base) url.remove_prefix(base.size());
    std::string name = sanitize_cache_name(url);
    if (name.size() > kMaxCacheName) name.resize(kMaxCacheName);
    return name + ".json";
}

// `read` may run twice in one call, first on a cached body that is then turned down and again on
// the downloaded one. A reader that stores its result must therefore replace what it kept before,
// not add to it.
Result<void> openf1_get(const OpenF1Client& client, const std::string& url, const BodyReader& read) {
    std::optional<std::filesystem::path> file;
    if (client.cache) {
        file = *client.cache / client.cache_name(url);
        // A cached body that no longer reads, or an empty list, is fetched again.
        if (std::optional<std::string> cached = read_cached(*file)) {
            Result<bool> r = read(*cached);
            if (r && *r) return {};
        }
    }
    // Made once per download and not on a cache hit; repeats use the wait computed from the answer
    // instead.
    client.sleep(kPauseS);
    HttpOptions options;
    options.headers = {{"Accept", "*/*"}};
    for (int retries = 0;; ++retries) {
        Result<HttpResponse> answer = client.get(url, options);
        // No HTTP answer at all ends the call at once; only refusals by status are repeated.
        if (!answer)
            return fail("Réseau : " + transport_failure_text(answer.error().fr),
                        "Network: " + transport_failure_text(answer.error().en));
        const int status = answer->status;
        if (status >= 200 && status <= 299) {
            Result<bool> r = read(answer->body);
            // A successful answer that can't be read is neither stored nor asked for again; the
            // reader's error goes back unchanged.
            if (!r) return r.error();
            if (*r && file) write_cached(*client.cache, *file, answer->body);
            return {};
        }
        // With a steady 503, the passes with retries 0 to 4 wait and loop, and the pass with
        // retries 5 falls through to the error. Other statuses outside 2xx, such as 404, fail on
        // the first pass.
        if ((status == 429 || status >= 500) && retries < kMaxRetries) {
            client.sleep(retry_after_seconds(*answer, retries));
            continue;
        }
        return fail(fmt::format("OpenF1 : HTTP {} (limite de débit ? réessayez plus tard)", status),
                    fmt::format("OpenF1: HTTP {} (rate limit? try again later)", status));
    }
}

// The parsers share one signature, so each can be passed as the function pointer that
// openf1_get_list expects.
Result<std::vector<openf1::Meeting>> parse_openf1_meetings(std::string_view body) {
    return to_result(openf1::deserialize_openf1_meetings(body));
}
Result<std::vector<openf1::Session>> parse_openf1_sessions(std::string_view body) {
    return to_result(openf1::deserialize_openf1_sessions(body));
}
Result<std::vector<openf1::Driver>> parse_openf1_drivers(std::string_view body) {
    return to_result(openf1::deserialize_openf1_drivers(body));
}
Result<std::vector<openf1::CarData>> parse_openf1_car_data(std::string_view body) {
    return to_result(openf1::deserialize_openf1_car_data(body));
}
Result<std::vector<openf1::LocRow>> parse_openf1_locations(std::string_view body) {
    return to_result(openf1::deserialize_openf1_locations(body));
}
Result<std::vector<openf1::LapRow>> parse_openf1_laps(std::string_view body) {
    return to_result(openf1::deserialize_openf1_laps(body));
}

// The jobs fix the element type and parser of list_job, giving a thread a plain function to start.
// Arguments come by value and are moved on, so nothing refers back to the caller's stack.
void openf1_meetings_job(OpenF1Client client, std::string url, Sender<Result<std::vector<openf1::Meeting>>> tx) {
    list_job<openf1::Meeting>(std::move(client), std::move(url), std::move(tx), parse_openf1_meetings);
}
void openf1_sessions_job(OpenF1Client client, std::string url, Sender<Result<std::vector<openf1::Session>>> tx) {
    list_job<openf1::Session>(std::move(client), std::move(url), std::move(tx), parse_openf1_sessions);
}
void openf1_drivers_job(OpenF1Client client, std::string url, Sender<Result<std::vector<openf1::Driver>>> tx) {
    list_job<openf1::Driver>(std::move(client), std::move(url), std::move(tx), parse_openf1_drivers);
}

} // namespace vorn::net
