#pragma once
// The desktop's file chooser replaced, for one test, by a script on PATH
// that answers a given line (nothing: cancelled) and keeps the arguments it
// was called with. PATH is put back when it goes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vorn::test {

class FakeChooser {
public:
    explicit FakeChooser(std::filesystem::path bin) : bin_(std::move(bin)) {
        if (const char* p = std::getenv("PATH")) saved_ = p;
    }
    ~FakeChooser() { ::setenv("PATH", saved_.c_str(), 1); }
    FakeChooser(const FakeChooser&) = delete;
    FakeChooser& operator=(const FakeChooser&) = delete;

    void answer(const std::string& line) {
        std::filesystem::create_directories(bin_);
        const std::filesystem::path script = bin_ / "zenity";
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" > '" << (bin_ / "args").string() << "'\n"
                              << (line.empty() ? "exit 1\n" : "echo '" + line + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ::setenv("PATH", (bin_.string() + ":" + saved_).c_str(), 1);
    }
    // The arguments of the last call, on one line.
    std::string args() const {
        std::ifstream in(bin_ / "args");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::filesystem::path bin_;
    std::string saved_;
};

} // namespace vorn::test
