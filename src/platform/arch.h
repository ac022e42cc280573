#pragma once
// Processor architectures, for the warning shown when the program (or the
// ffmpeg it runs) is not native to the machine, i.e. runs under emulation.
#include <filesystem>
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
// e_machine here, the PE machine field on Windows). "" when the file cannot be
// read or is not an executable of a known kind.
std::string executable_arch(const std::filesystem::path& exe);

} // namespace vorn::platform
