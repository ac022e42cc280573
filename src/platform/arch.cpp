/*
 * Tells which processor the machine, this build or a given executable is for, and whether only
 * root and the current user can alter a file's path. The machine's name comes from environment
 * variables or uname, the build's from compiler macros, a file's from its header bytes. Spellings
 * differ: machine_arch and own_arch say AMD64 where executable_arch and program_arch say x64 and
 * gnu_arch says x86_64, so compare results only within one spelling.
 */
#include "platform/arch.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vorn::platform {
namespace {

std::string from_uname_machine(const std::string& m) {
    if (m == "x86_64" || m == "amd64") return "AMD64";
    if (m == "aarch64" || m == "arm64") return "ARM64";
    if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return "x86";
    // Catches names such as armv7l. It has to follow the ARM64 test, since "arm64" starts with the
    // same letters.
    if (m.rfind("arm", 0) == 0) return "ARM";
    return "";
}

} // namespace

std::string machine_arch() {
    for (const char* name : {"PROCESSOR_ARCHITEW6432", "PROCESSOR_ARCHITECTURE"}) {
        const char* v = std::getenv(name);
        // An empty variable counts as unset, and a set one is returned as it stands, without
        // changing its case.
        if (v && *v) return v;
    }
    utsname u{};
    if (uname(&u) != 0) return "";
    return from_uname_machine(u.machine);
}

std::string own_arch() {
#if defined(__x86_64__)
    return "AMD64";
#elif defined(__aarch64__)
    return "ARM64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "ARM";
#else
    return "";
#endif
}

std::optional<std::string> executable_arch(const std::filesystem::path& exe) {
    std::ifstream f(exe, std::ios::binary);
    if (!f) return std::nullopt;
    std::array<unsigned char, 64> h{};
    f.read(reinterpret_cast<char*>(h.data()), h.size());
    const auto got = static_cast<size_t>(f.gcount());
    // ELF: e_ident then e_type (2 bytes) then e_machine (2 bytes) at offset 18.
    if (got >= 20 && h[0] == 0x7F && h[1] == 'E' && h[2] == 'L' && h[3] == 'F') {
        const bool little = h[5] == 1;
        // The field follows the file's own byte order: bytes 3E 00 in a little-endian file and 00
        // 3E in a big-endian one both give 0x3E.
        const std::uint16_t machine = little ? std::uint16_t(h[18] | (h[19] << 8)) : std::uint16_t((h[18] << 8) | h[19]);
        switch (machine) {
            case 0x3E: return "x64";
            case 0xB7: return "ARM64";
            case 0x03: return "x86";
            default: return "?";
        }
    }
    // PE: "MZ", e_lfanew at 0x3C, then "PE\0\0" and the machine field.
    if (got >= 0x40 && h[0] == 'M' && h[1] == 'Z') {
        // The top byte is widened to unsigned before the shift, as shifting it by 24 in a signed
        // int could reach the sign bit.
        std::uint32_t pe = h[0x3C] | (h[0x3D] << 8) | (h[0x3E] << 16) | (std::uint32_t(h[0x3F]) << 24);
        std::array<unsigned char, 6> p{};
        f.clear();
        f.seekg(pe);
        f.read(reinterpret_cast<char*>(p.data()), p.size());
        // An offset past the end of the file gives a short read and ends here too, so an MZ file
        // without a PE header yields none rather than "?".
        if (f.gcount() != 6 || std::memcmp(p.data(), "PE\0\0", 4) != 0) return std::nullopt;
        switch (p[4] | (p[5] << 8)) {
            case 0x8664: return "x64";
            case 0xAA64: return "ARM64";
            case 0x014C: return "x86";
            default: return "?";
        }
    }
    return std::nullopt;
}

std::string program_arch() {
#if defined(__x86_64__)
    return "x64";
#elif defined(__aarch64__)
    return "ARM64";
#elif defined(__i386__)
    return "x86";
#else
    return "?";
#endif
}

std::string gnu_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

std::optional<std::string> emulated_host_arch() {
    auto upper = [](const char* v) {
        std::string s = v ? v : "";
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return s;
    };
    const char* wow = std::getenv("PROCESSOR_ARCHITEW6432");
    if (!wow || !*wow) return std::nullopt;
    std::string host = upper(wow);
    // An unset PROCESSOR_ARCHITECTURE becomes an empty string, which differs from the host, so the
    // host is still reported.
    if (host == upper(std::getenv("PROCESSOR_ARCHITECTURE"))) return std::nullopt;
    return host;
}

bool owned_safely(const std::filesystem::path& file) {
    std::error_code ec;
    // Symbolic links are resolved first, so the walk checks the folders that really hold the file.
    // A missing file fails here.
    const auto real = std::filesystem::canonical(file, ec);
    if (ec) return false;
    const uid_t me = ::getuid();
    for (auto p = real;; p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) return false;
        if (st.st_uid != me && st.st_uid != 0) return false;
        const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool sticky_dir = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        // Group write counts as much as world write. The sticky bit excuses a folder because
        // others may add entries there but not rename or remove ones they do not own; it excuses
        // no file.
        if (others_write && !sticky_dir) return false;
        // The root is its own parent, so the walk ends only after the root itself has passed the
        // checks.
        if (p == p.parent_path()) return true;
    }
}

} // namespace vorn::platform
