/*
 * Exercises a result type that carries either a value or a message in two languages, then an
 * unbounded and a bounded channel between threads. Values go in through a sender and come out
 * through a receiver, and both ends can be copied. What a call reports depends on which handles
 * still live, so the tests end a handle by moving it into a local that dies with its block.
 * Receiving ends with Disconnected once the senders are gone and the queue is drained; sending
 * fails once the receivers are gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/channel.h"
#include "base/result.h"

namespace vorn {
namespace {

// Zero is refused along with the negatives. The first text is the one read under language 0, the
// second under language 1.
Result<int> parse_positive(int v) {
    if (v <= 0) return fail("Valeur négative.", "Negative value.");
    return v;
}

TEST(ResultType, CarriesValueOrBilingualMessage) {
    auto ok = parse_positive(3);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 3);

    auto bad = parse_positive(-1);
    ASSERT_FALSE(bad);
    // The language is applied when text() is called, not when the error is built: the same object
    // reads in English, then in French.
    set_language(1);
    EXPECT_EQ(bad.error().text(), "Negative value.");
    set_language(0);
    EXPECT_EQ(bad.error().text(), "Valeur négative.");

    Result<void> done;
    EXPECT_TRUE(done);
    Result<void> failed = fail("a", "b");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error().en, "b");
}

TEST(Channel, DeliversInOrderThenReportsDroppedSender) {
    auto [tx, rx] = vorn::make_channel<std::string>();
    // The only sender moves into the thread and dies with it, so after the join the 1000 values
    // are queued and nobody can send more.
    std::thread worker([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 1000; ++i) tx.send(std::to_string(i));
    });
    worker.join();

    std::string v;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(rx.try_recv(v), RecvStatus::Value);
        EXPECT_EQ(v, std::to_string(i));
    }
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Disconnected);
}

TEST(Channel, EmptyWhileASenderLivesEvenAfterCopiesGo) {
    auto [tx, rx] = vorn::make_channel<int>();
    {
        Sender<int> copy = tx;
        copy.send(7);
    }
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Empty);
    { Sender<int> gone = std::move(tx); }
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Disconnected);
    EXPECT_TRUE(rx.disconnected());
}

TEST(Channel, SendFailsOnceEveryReceiverIsGone) {
    auto [tx, rx] = vorn::make_channel<int>();
    Receiver<int> copy = rx;
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.send(1));  // the copy still listens
    { auto gone = std::move(copy); }
    EXPECT_FALSE(tx.send(2));
}

TEST(BoundedChannel, SendWaitsWhileFullAndFailsWithoutReceiver) {
    auto [tx, rx] = make_bounded_channel<int>(0);  // capacity 0 counts as 1
    ASSERT_TRUE(tx.send(1));
    std::atomic<bool> second_sent{false};
    // The thread gets its own copy of the sender, so the outer one stays usable and later receives
    // report Empty, not Disconnected.
    std::thread producer([&, tx = tx]() mutable {
        tx.send(2);
        second_sent = true;
    });
    // A slow start of the thread cannot fail the check below, since the flag is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(second_sent.load());  // full: the producer waits
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(rx.recv_for(v, std::chrono::seconds(5)), RecvStatus::Value);
    EXPECT_EQ(v, 2);
    producer.join();
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Empty);
    EXPECT_EQ(rx.recv_for(v, std::chrono::milliseconds(5)), RecvStatus::Empty);  // timed out

    // A producer blocked on a full channel is released when the receiver goes.
    ASSERT_TRUE(tx.send(3));
    std::atomic<int> result{-1};
    std::thread blocked([&, tx = tx]() mutable { result = tx.send(4) ? 1 : 0; });
    {
        auto gone = std::move(rx);
    }
    blocked.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(BoundedChannel, DisconnectedOnceDrained) {
    auto [tx, rx] = make_bounded_channel<int>(4);
    tx.send(7);
    { auto last = std::move(tx); }
    int v = 0;
    EXPECT_EQ(rx.recv_for(v, std::chrono::seconds(5)), RecvStatus::Value);
    EXPECT_EQ(rx.recv_for(v, std::chrono::seconds(5)), RecvStatus::Disconnected);  // no wait once closed
}

TEST(BoundedChannel, TrySendKeepsTheValueWhileFull) {
    auto [tx, rx] = make_bounded_channel<std::string>(1);
    std::string a = "a", b = "b";
    EXPECT_EQ(tx.try_send(a), TrySendStatus::Sent);
    EXPECT_EQ(tx.try_send(b), TrySendStatus::Full);
    EXPECT_EQ(b, "b");  // not taken: the caller offers it again later
    std::string v;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, "a");
    EXPECT_EQ(tx.try_send(b), TrySendStatus::Sent);
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, "b");
    { auto gone = std::move(rx); }
    std::string c = "c";
    EXPECT_EQ(tx.try_send(c), TrySendStatus::Disconnected);
}

} // namespace
} // namespace vorn
