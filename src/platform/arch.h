#pragma once
// Processor architectures, for the warning shown when the program (or the
// ffmpeg it runs) is not native to the machine, i.e. runs under emulation.
#include <filesystem>
#include <optional>
#include <string>

namespace vorn::platform {

// Names as Windows spells PROCESSOR_ARCHITECTURE: "AMD64", "ARM64", "x86",
// "ARM", or "" when unknown.
//
// The machine's architecture. Windows reads PROCESSOR_ARCHITEW6432 (set for a
// 32-bit process on a 64-bit system), then PROCESSOR_ARCHITECTURE. Those are
// honoured here when set; otherwise the kernel's machine name (uname) answers.
std::string machine_arch();

// The architecture this program was built for.
std::string own_arch();

// The architecture an executable file was built for, from its header (ELF
// e_machine here, the PE machine field on Windows), in the names the about box
// and the video menu show: "x86", "x64", "ARM64", or "?" for another machine.
// None when the file cannot be read or is no executable.
std::optional<std::string> executable_arch(const std::filesystem::path& exe);

// This build's architecture in the same names ("x64" on x86-64).
std::string program_arch();

// This build's architecture as GNU spells it ("x86_64", "aarch64", "i686",
// "arm"): the name GStreamer's registry files and the video self-test carry.
std::string gnu_arch();

// The machine's architecture when this process runs under emulation: Windows
// sets PROCESSOR_ARCHITEW6432 for a process that is not native. Upper-cased;
// none when unset, empty or equal to PROCESSOR_ARCHITECTURE (both unset here).
std::optional<std::string> emulated_host_arch();

// True when nobody but the user or root can change the file or any folder
// above it (a folder with the sticky bit, like /tmp, counts as safe): a program
// found by searching is run only then, so none planted by another user is.
bool owned_safely(const std::filesystem::path& file);

} // namespace vorn::platform
