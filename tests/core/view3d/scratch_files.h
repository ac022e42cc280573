/*
 * Gives a test its own folder under the system's temporary directory and removes it at scope end.
 * Tests call write to create a fixture and pass the returned path to a loader. Two live objects
 * with one name in the same process share a folder, and building the second empties it.
 */
#pragma once
// A scratch folder per test for the 3D-asset fixtures the tests write.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vorn::test {

class AssetScratchDir {
public:
    explicit AssetScratchDir(const std::string& name)
        : dir_(std::filesystem::temp_directory_path() / ("vorn_" + name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~AssetScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    AssetScratchDir(const AssetScratchDir&) = delete;
    AssetScratchDir& operator=(const AssetScratchDir&) = delete;

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, std::string_view bytes) const {
        const std::string p = path(name);
        // The temporary stream closes at the semicolon, so the file is complete before its path is
        // returned.
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p;
    }

private:
    std::filesystem::path dir_;
};

// A small deterministic generator for the corruption loops.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return std::uint32_t(state >> 33);
    }
};

} // namespace vorn::test
