#pragma once
// A home folder of the test's own (HOME), emptied before and removed after: the files the code under test
// writes there never reach the user's, and parallel test processes do not meet.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/env_guard.h"

namespace vorn::test {

class ScratchHome {
public:
    explicit ScratchHome(const std::string& prefix)
        : dir_(std::filesystem::temp_directory_path() /
               (prefix + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        env_.set("HOME", dir_.c_str());
    }
    ~ScratchHome() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // The studio's library file in it.
    std::filesystem::path studio_file() const { return dir_ / ".vornviewer" / "studio.json"; }

private:
    std::filesystem::path dir_;
    EnvGuard env_;
};

} // namespace vorn::test
