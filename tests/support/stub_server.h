#pragma once
// A small HTTP/1.1 server on 127.0.0.1 and an ephemeral port for the tests of
// the web features: each path answers with a set status, headers and body,
// after a delay, truncated, or not at all (the connection is dropped). It
// records every request with its headers, and the requests whose client hung
// up while it waited to answer. No test touches the network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.h"

namespace vorn::test {

struct StubRoute {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delay_ms = 0;             // before the answer; a stop or the client hanging up ends the wait
    bool drop = false;            // close the connection without answering
    long declared_length = -1;    // Content-Length to announce when it should differ from the body's
};

struct StubRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;

    std::optional<std::string> header(const std::string& name) const {
        auto lower = [](std::string s) {
            for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        for (const auto& [n, v] : headers)
            if (lower(n) == lower(name)) return v;
        return std::nullopt;
    }
};

class StubServer {
public:
    StubServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listen_fd_ < 0) throw std::runtime_error("stub server: socket");
        int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
            throw std::runtime_error("stub server: bind");
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        accept_thread_ = std::thread([this] { accept_loop(); });
    }
    StubServer(const StubServer&) = delete;
    StubServer& operator=(const StubServer&) = delete;
    ~StubServer() { stop(); }

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // `path` is the request target as sent, query included.
    void set(const std::string& path, StubRoute route) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }

    // The answer to every path without its own route (404 unless set).
    void set_fallback(StubRoute route) {
        std::lock_guard lock(mutex_);
        fallback_ = std::move(route);
    }

    std::vector<StubRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Waits until a request for `path` has come in or, with `answered`, until
    // its answer has been sent in full; false when the wait's limit passes first.
    bool wait_for(const std::string& path, bool answered = false) const {
        return eventually([&] {
            std::lock_guard lock(mutex_);
            if (answered) return std::find(answered_.begin(), answered_.end(), path) != answered_.end();
            return std::any_of(requests_.begin(), requests_.end(), [&](const StubRequest& r) { return r.path == path; });
        });
    }

    // Waits until the client of a request for `path` has hung up before its
    // delayed answer was due; false when the wait's limit passes first.
    bool wait_for_hang_up(const std::string& path) const {
        return eventually([&] {
            std::lock_guard lock(mutex_);
            return std::find(hung_up_.begin(), hung_up_.end(), path) != hung_up_.end();
        });
    }

    // Stops answering and closes every connection; later requests are refused.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        wake_.notify_all();
        if (accept_thread_.joinable()) accept_thread_.join();
        for (std::thread& t : workers_)
            if (t.joinable()) t.join();
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
    }

private:
    void accept_loop() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            pollfd p{listen_fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            workers_.emplace_back([this, fd] { serve(fd); ::close(fd); });
        }
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void serve(int fd) {
        std::string in;
        char buf[4096];
        while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                if (stopping()) return;
                continue;
            }
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, std::size_t(n));
        }
        StubRequest req = parse(in.substr(0, in.find("\r\n\r\n")));
        StubRoute route;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(req);
            auto it = routes_.find(req.path);
            if (it != routes_.end()) route = it->second;
            else route = fallback_;
        }
        if (route.delay_ms > 0) {
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(route.delay_ms);
            while (std::chrono::steady_clock::now() < due) {
                {
                    std::unique_lock lock(mutex_);
                    if (wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; })) return;
                }
                if (client_left(fd)) {
                    std::lock_guard lock(mutex_);
                    hung_up_.push_back(req.path);
                    return;
                }
            }
        }
        if (route.drop) return;
        std::string out = "HTTP/1.1 " + std::to_string(route.status) + " Stub\r\n";
        long length = route.declared_length >= 0 ? route.declared_length : long(route.body.size());
        out += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n";
        for (const auto& [n, v] : route.headers) out += n + ": " + v + "\r\n";
        out += "\r\n";
        out += route.body;
        std::size_t sent = 0;
        while (sent < out.size()) {
            ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += std::size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
        std::lock_guard lock(mutex_);
        answered_.push_back(req.path);
    }

    // Whether the client closed its end (nothing more is ever sent on a
    // request this server has read whole).
    static bool client_left(int fd) {
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
        char c;
        return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    static StubRequest parse(const std::string& head) {
        StubRequest r;
        std::size_t eol = head.find("\r\n");
        std::string first = head.substr(0, eol);
        std::size_t s1 = first.find(' ');
        std::size_t s2 = first.find(' ', s1 + 1);
        r.method = first.substr(0, s1);
        if (s1 != std::string::npos) r.path = first.substr(s1 + 1, s2 == std::string::npos ? s2 : s2 - s1 - 1);
        std::size_t pos = eol == std::string::npos ? head.size() : eol + 2;
        while (pos < head.size()) {
            std::size_t end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(pos, end - pos);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string v = line.substr(colon + 1);
                v.erase(0, v.find_first_not_of(" \t"));
                r.headers.emplace_back(line.substr(0, colon), v);
            }
            pos = end + 2;
        }
        return r;
    }

    int listen_fd_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, StubRoute> routes_;
    StubRoute fallback_{404, {}, "not found"};
    std::vector<StubRequest> requests_;
    std::vector<std::string> answered_;
    std::vector<std::string> hung_up_;
    std::thread accept_thread_;
    std::vector<std::thread> workers_;  // touched only by the accept thread until stop() joins it
};

} // namespace vorn::test
