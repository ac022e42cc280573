// The folder analysis's worker steps: the regular files of a listing (links
// followed, folders and entries that cannot be examined skipped) and the
// progress count, which goes on when nobody listens.
#include "core/import/folder_steps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace vorn {
namespace {

namespace fs = std::filesystem;

class FolderListing : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() /
                   (std::string("vorn_folder_steps_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
    }
    void TearDown() override {
        std::error_code ec;  // absent in the tests that made no locked folder
        fs::permissions(dir / "locked", fs::perms::owner_all, ec);
        fs::remove_all(dir);
    }
    void touch(const fs::path& p) { std::ofstream(p) << "x"; }
    std::vector<std::string> names() {
        fs::directory_iterator listing(dir);
        std::vector<std::string> out;
        while (auto p = next_regular_file(listing)) out.push_back(p->filename().string());
        EXPECT_EQ(listing, fs::directory_iterator()) << "the listing is closed once exhausted";
        EXPECT_FALSE(next_regular_file(listing)) << "and stays so";
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(FolderListing, RegularFilesAndLinksToThemOnly) {
    touch(dir / "a.qvr");
    touch(dir / "clip.mp4");
    touch(dir / "sub" / "inner.qvr");  // not listed: the listing does not go down
    fs::create_symlink(dir / "a.qvr", dir / "link_to_file");
    fs::create_directory_symlink(dir / "sub", dir / "link_to_dir");
    fs::create_symlink(dir / "missing", dir / "broken_link");
    fs::create_symlink(dir / "loop", dir / "loop");  // cannot be examined: too many levels of links
    // A file the user may not read is still a regular file; one in a folder
    // that may not be searched cannot be examined (for anyone but root).
    touch(dir / "unreadable.csv");
    fs::permissions(dir / "unreadable.csv", fs::perms::none);
    fs::create_directories(dir / "locked");
    touch(dir / "locked" / "hidden.qvr");
    fs::create_symlink(dir / "locked" / "hidden.qvr", dir / "link_into_locked");
    fs::permissions(dir / "locked", fs::perms::none);
    const bool root = ::geteuid() == 0;

    std::vector<std::string> expected = {"a.qvr", "clip.mp4", "link_to_file", "unreadable.csv"};
    if (root) expected.push_back("link_into_locked");  // root searches any folder
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}

TEST_F(FolderListing, EmptyFolderGivesNothing) { EXPECT_TRUE(names().empty()); }

// The worker's own message type, made from the progress.
struct Done {};
using ScanMessage = std::variant<FolderScanProgress, Done>;
struct Record {
    std::string name;
    bool operator==(const Record&) const = default;
};

TEST(CountAndReportProgress, CountsSendsAndHandsTheRecordBack) {
    auto [tx, rx] = vorn::make_channel<ScanMessage>();
    std::atomic<std::size_t> done{0};
    EXPECT_EQ(count_and_report_progress(done, 3, tx, Record{"a.mp4"}), Record{"a.mp4"});
    EXPECT_EQ(count_and_report_progress(done, 3, tx, Record{"b.qvr"}), Record{"b.qvr"});
    EXPECT_EQ(done.load(), 2u);
    for (std::size_t n : {1u, 2u}) {
        std::optional<ScanMessage> m = rx.try_recv();
        ASSERT_TRUE(m);
        EXPECT_EQ(std::get<FolderScanProgress>(*m), (FolderScanProgress{n, 3}));
    }
    EXPECT_FALSE(rx.try_recv());
}

TEST(CountAndReportProgress, GoesOnWhenTheReceiverIsGoneAndAcrossThreads) {
    std::optional<Sender<ScanMessage>> tx;
    {
        auto channel = vorn::make_channel<ScanMessage>();
        tx.emplace(std::move(channel.first));
    }  // the interface closed its end
    std::atomic<std::size_t> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            Sender<ScanMessage> mine = *tx;
            for (int i = 0; i < 25; ++i) count_and_report_progress(done, 100, mine, Record{"f"});
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(done.load(), 100u);
}

} // namespace
} // namespace vorn
