/*
 * Runs blocking GETs through libcurl and turns each outcome into a response or a bilingual error.
 * `http_get` checks the address and headers first, then drives one easy handle inside a multi
 * handle on the calling thread, while `on_body` and `on_header` fill a `Transfer` on its stack.
 * When the transfer ends, either `error_for` words the failure or the status is added and the
 * response moved out. The retry helpers only compute a wait; they neither sleep nor send. The one
 * state shared between calls is the once flag around curl's global set-up.
 */
#include "core/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vorn::net {
namespace {

// Folds ASCII letters only, so the locale has no say. The sizes must be compared first, because
// `std::equal` is given no end for `b`.
bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The back also loses CR and LF because curl hands over header lines with their line ending. The
// result is a view into the caller's buffer.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Expects the host without its port, IPv6 still in brackets. Short forms such as "127.1" are
// refused, since exactly four parts are required.
bool is_loopback_host(std::string_view host) {
    if (iequal(host, "localhost") || host == "[::1]") return true;
    // 127.0.0.0/8 written as four decimal parts.
    int parts = 0;
    int first = -1;
    while (!host.empty()) {
        std::size_t dot = host.find('.');
        std::string_view part = host.substr(0, dot);
        unsigned v = 0;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        // `from_chars` stops at the first non-digit, so `p` must have reached the end of the part:
        // "1a" fails here, as does the empty part in "127..0.1".
        if (part.empty() || ec != std::errc() || p != part.data() + part.size() || v > 255) return false;
        if (parts == 0) first = int(v);
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
        // Refuses a trailing dot: "127.0.0.1." would otherwise leave the loop with four parts and
        // pass.
        if (host.empty()) return false;
    }
    return parts == 4 && first == 127;
}

// What the two curl callbacks and `http_get` share through the `void*` user pointer; it must stay
// in place until the transfer is over.
struct Transfer {
    HttpResponse response;
    std::size_t max_body = 0;
    bool too_big = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    // Tested before appending, so the body never exceeds `max_body`; a body of exactly that size
    // passes. With compressed transfer these are the inflated bytes.
    if (t->response.body.size() + n > t->max_body) {
        t->too_big = true;
        return 0;  // makes curl stop with a write error
    }
    t->response.body.append(data, n);
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
        t->response.headers.clear();  // a redirect or an interim answer starts over
        return n;
    }
    // Splits at the first colon only, so a value such as "12:30" stays whole. The blank line that
    // ends the headers has no colon and is skipped, yet `n` is still returned: any other count
    // would make curl abort.
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
        t->response.headers.push_back({std::string(trim(line.substr(0, colon))),
                                       std::string(trim(line.substr(colon + 1)))});
    return n;
}

// `too_big` comes first because curl reports the stop made by `on_body` as a mere write error.
Msg error_for(CURLcode code, const Transfer& t) {
    if (t.too_big) return fail("réseau : réponse trop grande", "network: response too large");
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return fail("réseau : délai dépassé", "network: timed out");
    // The scheme of the first address is checked before curl starts, so an unsupported protocol
    // here points to a redirect towards something other than https.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
        return fail("réseau : redirection refusée", "network: redirect refused");
    default: break;
    }
    // curl's fixed description of the code: it never holds the address.
    std::string what = curl_easy_strerror(code);
    return fail("réseau : " + what, "network: " + what);
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

// The view points into this response's own headers and dies with them.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    for (const HttpHeader& h : headers)
        if (iequal(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

bool url_allowed(std::string_view url) {
    std::size_t sep = url.find("://");
    if (sep == std::string_view::npos) return false;
    std::string_view scheme = url.substr(0, sep);
    std::string_view rest = url.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty()) return false;
    if (iequal(scheme, "https")) return true;
    if (!iequal(scheme, "http")) return false;
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    // An IPv6 address contains colons, so it is cut after ']' rather than at the port's colon:
    // "[::1]:8080" gives "[::1]".
    if (host.front() == '[') {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return is_loopback_host(host);
}

std::string transport_failure_text(std::string_view text) {
    for (const std::string_view lead : {std::string_view("réseau : "), std::string_view("network: ")})
        if (text.substr(0, lead.size()) == lead) return std::string(text.substr(lead.size()));
    return std::string(text);
}

// Refusing CR and LF keeps a value from starting a header line of its own. Bytes from 0x80 up fail
// whether `char` is signed or not.
bool valid_header_value(std::string_view value) {
    if (value.empty() || value != trim(value)) return false;
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options) {
    const bool plain_http = options.allow_plain_http && url.size() > 7 && iequal(std::string_view(url).substr(0, 7), "http://");
    if (!url_allowed(url) && !plain_http)
        return fail("réseau : adresse refusée (https requis)", "network: address refused (https required)");
    for (const HttpHeader& h : options.headers)
        if (h.name.empty() || h.name.find_first_of(":\r\n ") != std::string::npos || !valid_header_value(h.value))
            return fail("réseau : en-tête invalide", "network: invalid header");
    http_global_init();

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return fail("réseau : initialisation impossible", "network: cannot initialise");

    Transfer t;
    t.max_body = options.max_body;
    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const HttpHeader& h : options.headers) {
        std::string line = h.name + ": " + h.value;
        // The append returns the head of the list, or null with the old list intact. Ownership
        // therefore moves only after success, and `release` must precede `reset`, which would
        // otherwise free the nodes `next` still uses.
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) return fail("réseau : mémoire insuffisante", "network: out of memory");
        list.release();
        list.reset(next);
    }

    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Without this curl may use signals for time-outs, which does not suit worker threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.timeout_ms);
    // Stops early when the server declares too long a body; `on_body` covers undeclared lengths
    // and data that grows when inflated.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    if (options.accept_encoding) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (options.low_speed_bytes > 0 && options.low_speed_seconds > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
    }
    // curl keeps the pointer without copying the list, so `list` has to outlive the transfer.
    if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    if (!options.user_agent.empty() && valid_header_value(options.user_agent))
        curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());

    // The multi interface lets the wait end every 50 ms to look at the
    // cancel flag, so closing a window never waits on a slow server.
    curl_multi_add_handle(multi.get(), c);
    int running = 1;
    CURLcode code = CURLE_OK;
    bool cancelled = false;
    while (running > 0) {
        // Looked at before the first `curl_multi_perform`, so a flag already set sends nothing.
        // Relaxed order is enough, as the flag publishes no other data.
        if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
            cancelled = true;
            break;
        }
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            curl_multi_remove_handle(multi.get(), c);
            return fail("réseau : " + std::string(curl_multi_strerror(mc)),
                        "network: " + std::string(curl_multi_strerror(mc)));
        }
        if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
    if (!cancelled) {
        int left = 0;
        // `CURLM_OK` says nothing about the transfer itself; its result comes only through this
        // queue, which must be read before the handle is removed.
        while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
            if (m->msg == CURLMSG_DONE) code = m->data.result;
    }
    curl_multi_remove_handle(multi.get(), c);
    if (cancelled) return fail("réseau : requête annulée", "network: request cancelled");
    if (code != CURLE_OK) return error_for(code, t);

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = int(status);
    return std::move(t.response);
}

int retry_after_seconds(std::optional<std::string_view> retry_after, int retries_done) {
    if (retry_after) {
        std::string_view v = trim(*retry_after);
        if (!v.empty() && v.front() == '+') v.remove_prefix(1);
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        bool digits = !v.empty() && std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        if (digits && ec == std::errc() && p == v.data() + v.size()) return int(std::clamp<std::uint64_t>(n, 1, 60));
    }
    if (retries_done < 0) retries_done = 0;
    // 5 retries done give 32 s, 6 give 60 instead of 64. The test also keeps the shift count
    // small, since shifting by the width of `int` is undefined.
    return retries_done >= 6 ? 60 : std::min(1 << retries_done, 60);
}

int retry_after_seconds(const HttpResponse& response, int retries_done) {
    return retry_after_seconds(response.header("retry-after"), retries_done);
}

} // namespace vorn::net
