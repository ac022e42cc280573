#pragma once
// Unbounded multi-producer channel between a background task and the UI thread.
// The task owns a Sender; the UI thread polls the Receiver each frame and never
// blocks. When every Sender is gone the receiver sees Disconnected once the
// queue is drained, so a task that died without a final message is noticed.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vorn {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mu;
    std::deque<T> queue;
    int senders = 0;
    int receivers = 0;
};
} // namespace detail

enum class RecvStatus { Value, Empty, Disconnected };
enum class TrySendStatus { Sent, Full, Disconnected };

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept { std::swap(s_, o.s_); return *this; }
    ~Sender() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        --s_->senders;
    }

    // False (value dropped) once every receiver is gone, so a task whose
    // answer nobody reads any more can stop.
    bool send(T value) {
        std::lock_guard lock(s_->mu);
        if (s_->receivers == 0) return false;
        s_->queue.push_back(std::move(value));
        return true;
    }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        ++s_->senders;
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
    Receiver(const Receiver& o) : s_(o.s_) { attach(); }
    Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
    Receiver& operator=(Receiver o) noexcept { std::swap(s_, o.s_); return *this; }
    ~Receiver() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        --s_->receivers;
    }

    // Takes the oldest message, if any. Disconnected means empty and no sender left.
    RecvStatus try_recv(T& out) {
        std::lock_guard lock(s_->mu);
        if (!s_->queue.empty()) {
            out = std::move(s_->queue.front());
            s_->queue.pop_front();
            return RecvStatus::Value;
        }
        return s_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(s_->mu);
        if (s_->queue.empty()) return std::nullopt;
        T v = std::move(s_->queue.front());
        s_->queue.pop_front();
        return v;
    }

    bool disconnected() const {
        std::lock_guard lock(s_->mu);
        return s_->queue.empty() && s_->senders == 0;
    }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        ++s_->receivers;
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(s), Receiver<T>(s)};
}

// ---- bounded channel ----------------------------------------------------------
// A producer that must not run ahead (a decoder child filling memory with
// frames) sends on a bounded channel: send waits while it is full, and fails
// once the receiver is gone so the producer can stop.

namespace detail {
template <class T>
struct BoundedState {
    std::mutex mu;
    std::condition_variable not_full, not_empty;
    std::deque<T> queue;
    std::size_t capacity = 1;
    int senders = 0;
    bool receiver_alive = true;
};
} // namespace detail

template <class T>
class BoundedSender {
public:
    explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> s) : s_(std::move(s)) { attach(); }
    BoundedSender(const BoundedSender& o) : s_(o.s_) { attach(); }
    BoundedSender(BoundedSender&& o) noexcept : s_(std::move(o.s_)) {}
    BoundedSender& operator=(BoundedSender o) noexcept { std::swap(s_, o.s_); return *this; }
    ~BoundedSender() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        if (--s_->senders == 0) s_->not_empty.notify_all();
    }

    // Waits while the channel is full; false (value dropped) once the receiver is gone.
    bool send(T value) {
        std::unique_lock lock(s_->mu);
        s_->not_full.wait(lock, [&] { return !s_->receiver_alive || s_->queue.size() < s_->capacity; });
        if (!s_->receiver_alive) return false;
        s_->queue.push_back(std::move(value));
        s_->not_empty.notify_one();
        return true;
    }

    // Never waits: a producer that must not stall (the UI thread, a decoder
    // that must keep answering its commands) sends only when there is room.
    // `value` is moved from only when it was sent; on Full the caller keeps
    // it and may offer it again.
    TrySendStatus try_send(T& value) {
        std::lock_guard lock(s_->mu);
        if (!s_->receiver_alive) return TrySendStatus::Disconnected;
        if (s_->queue.size() >= s_->capacity) return TrySendStatus::Full;
        s_->queue.push_back(std::move(value));
        s_->not_empty.notify_one();
        return TrySendStatus::Sent;
    }
    TrySendStatus try_send(T&& value) { return try_send(value); }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        ++s_->senders;
    }
    std::shared_ptr<detail::BoundedState<T>> s_;
};

template <class T>
class BoundedReceiver {
public:
    explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> s) : s_(std::move(s)) {}
    BoundedReceiver(BoundedReceiver&&) noexcept = default;
    BoundedReceiver& operator=(BoundedReceiver&& o) noexcept {
        if (this != &o) { close(); s_ = std::move(o.s_); }
        return *this;
    }
    BoundedReceiver(const BoundedReceiver&) = delete;
    BoundedReceiver& operator=(const BoundedReceiver&) = delete;
    ~BoundedReceiver() { close(); }

    // Never waits. Disconnected means empty and no sender left.
    RecvStatus try_recv(T& out) { return recv_for(out, std::chrono::nanoseconds(0)); }

    // Waits for a value (a worker thread's loop); Disconnected once every
    // sender is gone and the queue is drained.
    RecvStatus recv(T& out) {
        std::unique_lock lock(s_->mu);
        s_->not_empty.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
        if (s_->queue.empty()) return RecvStatus::Disconnected;
        out = std::move(s_->queue.front());
        s_->queue.pop_front();
        s_->not_full.notify_one();
        return RecvStatus::Value;
    }

    // Waits up to `wait` for a value; Empty when the time ran out.
    template <class Rep, class Period>
    RecvStatus recv_for(T& out, std::chrono::duration<Rep, Period> wait) {
        std::unique_lock lock(s_->mu);
        s_->not_empty.wait_for(lock, wait, [&] { return !s_->queue.empty() || s_->senders == 0; });
        if (!s_->queue.empty()) {
            out = std::move(s_->queue.front());
            s_->queue.pop_front();
            s_->not_full.notify_one();
            return RecvStatus::Value;
        }
        return s_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
    }

private:
    void close() {
        if (!s_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(s_->mu);
            s_->receiver_alive = false;
            dropped.swap(s_->queue);
            s_->not_full.notify_all();
        }
        s_.reset();
    }
    std::shared_ptr<detail::BoundedState<T>> s_;
};

// Capacity 0 counts as 1.
template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel(std::size_t capacity) {
    auto s = std::make_shared<detail::BoundedState<T>>();
    s->capacity = capacity == 0 ? 1 : capacity;
    return {BoundedSender<T>(s), BoundedReceiver<T>(s)};
}

} // namespace vorn
