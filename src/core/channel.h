#pragma once
// Unbounded multi-producer channel between a background task and the UI thread.
// The task owns a Sender; the UI thread polls the Receiver each frame and never
// blocks. When every Sender is gone the receiver sees Disconnected once the
// queue is drained, so a task that died without a final message is noticed.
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
};
} // namespace detail

enum class RecvStatus { Value, Empty, Disconnected };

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

    void send(T value) {
        std::lock_guard lock(s_->mu);
        s_->queue.push_back(std::move(value));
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
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}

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
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(s), Receiver<T>(s)};
}

} // namespace vorn
