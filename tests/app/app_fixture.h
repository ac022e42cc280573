#pragma once
// An application built as the program builds it, in a scratch home folder of
// its own, with a headless ImGui context for its frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/i18n.h"
#include "framework/window.h"
#include "support/imgui_headless.h"

namespace vorn::test {

inline Channel chan(std::string name, std::vector<double> values) {
    Channel c;
    c.name = std::move(name);
    c.values = std::move(values);
    return c;
}

// A channel "v" equal to its time, one sample a second from 0 to `seconds`,
// on the UTC clock from `start` when given.
inline Dataset seconds_of_data(std::optional<double> start, int seconds = 60,
                               std::string source = "/data/essai.csv") {
    Dataset ds;
    ds.source = std::move(source);
    ds.start_utc = start;
    Channel v = chan("v", {});
    for (int i = 0; i <= seconds; ++i) {
        ds.time.push_back(i);
        v.values.push_back(i);
    }
    ds.channels.push_back(std::move(v));
    return ds;
}

inline PrefsLoad prefs_hiding_about() {
    PrefsLoad p;
    p.prefs.hide_about_on_startup = true;
    return p;
}

class AppTest : public ::testing::Test {
protected:
    HeadlessImGui gui;
    // ctest runs each test in its own process, in parallel: one folder per test.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (std::string("vorn_app_test_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("HOME", dir.c_str(), 1);
        // Tests share one process when the program runs whole: a Quit of an
        // earlier test must not be taken as this one's.
        ui::clear_close_request();
    }
    void TearDown() override {
        set_language(0);
        std::filesystem::remove_all(dir);
    }
};

} // namespace vorn::test
