#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/channel.h"
#include "base/result.h"

namespace vorn {
namespace {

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
    auto [tx, rx] = make_channel<std::string>();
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
    auto [tx, rx] = make_channel<int>();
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

} // namespace
} // namespace vorn
