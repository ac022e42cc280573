/*
 * Exercises the platform helpers against the real system: folders and processor names taken from
 * the environment, executable headers, file ownership, child processes and error texts. Tests that
 * depend on environment variables set them through an EnvGuard, and the header and ownership tests
 * write small files under the temporary folder. The process tests start ordinary Unix tools and
 * check what comes back through the pipes.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "base/sys_error.h"
#include "platform/arch.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/env_guard.h"

namespace vorn::platform {
namespace {

using test::EnvGuard;

TEST(Paths, HomeIsHomeAndAnEmptyOneIsNone) {
    // USERPROFILE is Windows' own: a Linux session that happens to carry one
    // still keeps its files under HOME.
    struct Case { const char* profile; const char* home; std::optional<std::string> want; } cases[] = {
        {"/p", "/h", "/h"},
        {nullptr, "/h", "/h"},
        {"/p", nullptr, std::nullopt},
        {nullptr, "", std::nullopt},
        {"/p", "", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // One guard per case. Null stands for a variable that is not set and "" for one set to
        // nothing; neither gives a home folder.
        EnvGuard env;
        env.set("USERPROFILE", c.profile);
        env.set("HOME", c.home);
        auto got = home_dir();
        // Both arms need the same type, hence the explicit optional around the path's text.
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.want);
    }
}

TEST(Paths, LocalAppDataFallsBackToXdg) {
    EnvGuard env;
    // All three sources are set, then taken away from the strongest down, so each step shows the
    // next in line: LOCALAPPDATA, XDG_DATA_HOME, then .local/share under HOME. With none left
    // there is no folder.
    env.set("LOCALAPPDATA", "/lad");
    env.set("XDG_DATA_HOME", "/xdg");
    env.set("HOME", "/home/u");
    EXPECT_EQ(local_app_data()->string(), "/lad");
    env.set("LOCALAPPDATA", nullptr);
    EXPECT_EQ(local_app_data()->string(), "/xdg");
    env.set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(local_app_data()->string(), "/home/u/.local/share");
    EXPECT_EQ(program_data_dir()->string(), "/home/u/.local/share/VornViewer");
    env.set("HOME", nullptr);
    EXPECT_FALSE(local_app_data().has_value());
}

TEST(Arch, MachineHonoursWindowsVariablesThenKernel) {
    EnvGuard env;
    env.set("PROCESSOR_ARCHITEW6432", nullptr);
    env.set("PROCESSOR_ARCHITECTURE", nullptr);
    EXPECT_EQ(machine_arch(), own_arch());  // this test runs natively
    env.set("PROCESSOR_ARCHITECTURE", "x86");
    EXPECT_EQ(machine_arch(), "x86");
    // Wins over PROCESSOR_ARCHITECTURE, which still says x86 here.
    env.set("PROCESSOR_ARCHITEW6432", "ARM64");
    EXPECT_EQ(machine_arch(), "ARM64");
}

TEST(Arch, ExecutableHeaders) {
    // /proc/self/exe is this test program, so its header must agree with what the program was
    // built for.
    EXPECT_EQ(executable_arch("/proc/self/exe"), program_arch());
    EXPECT_EQ(executable_arch("/nonexistent/file"), std::nullopt);

    auto dir = std::filesystem::temp_directory_path();
    // Writes the bytes to a temporary file and returns its path. The same name is overwritten by a
    // later call, so each result has to be read before the next write.
    auto write = [&](const std::string& name, std::string bytes) {
        auto p = dir / (name + std::to_string(::getpid()));
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    };
    // ELF e_machine (little-endian) → the about box's names; another machine
    // is "?", which differs from an unreadable header (none).
    struct ElfCase { char lo, hi; const char* arch; };
    for (const auto& c : {ElfCase{'\x3E', 0, "x64"}, ElfCase{'\xB7', 0, "ARM64"}, ElfCase{'\x03', 0, "x86"},
                          ElfCase{'\x28', 0, "?"}, ElfCase{'\xF3', 0, "?"}}) {
        // 64 bytes is the size of a 64-bit ELF header. The machine is the two bytes at 18 and 19,
        // low byte first: 3E 00 reads as 0x003E, x64.
        std::string elf(64, '\0');
        // The literal is split after \x7F because the E that follows is a hexadecimal digit and
        // would be taken into the escape.
        elf.replace(0, 4, "\x7F" "ELF");
        elf[5] = 1;  // little-endian
        elf[18] = c.lo;
        elf[19] = c.hi;
        EXPECT_EQ(executable_arch(write("vorn_arch_elf", elf)), std::optional<std::string>(c.arch)) << c.arch;
    }

    std::string pe(0x90, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    // The four bytes at 0x3C give the place of the PE header, 0x80 here. Its signature takes four
    // bytes, which puts the machine at 0x84 and 0x85.
    pe[0x3C] = 0x80;
    // Built with an explicit length, since the two zero bytes would otherwise end the string after
    // "PE".
    pe.replace(0x80, 4, std::string("PE\0\0", 4));
    pe[0x84] = '\x64';
    pe[0x85] = '\xAA';  // ARM64 machine 0xAA64
    EXPECT_EQ(executable_arch(write("vorn_arch_pe", pe)), "ARM64");
    // Only the high byte changes: both machine numbers have 0x64 as their low byte.
    pe[0x85] = '\x86';  // 0x8664
    EXPECT_EQ(executable_arch(write("vorn_arch_pe", pe)), "x64");

    // The place becomes 0x7F7F, or 32639, in a file of 144 bytes. There is then no header to read,
    // which gives no answer rather than "?".
    pe[0x3C] = '\x7F';  // header points past the end of the file
    pe[0x3D] = '\x7F';
    EXPECT_EQ(executable_arch(write("vorn_arch_pe_bad", pe)), std::nullopt);
    EXPECT_EQ(executable_arch(write("vorn_arch_short", "\x7F" "EL")), std::nullopt);
    EXPECT_EQ(executable_arch(write("vorn_arch_text", "#!/bin/sh\necho garbage\n")), std::nullopt);
}

TEST(Arch, EmulatedHostFromTheTwoVariables) {
    EnvGuard env;
    env.set("PROCESSOR_ARCHITEW6432", nullptr);
    env.set("PROCESSOR_ARCHITECTURE", nullptr);
    EXPECT_EQ(emulated_host_arch(), std::nullopt);  // unset here: native
    // A host is reported only when this variable is set and names another machine than
    // PROCESSOR_ARCHITECTURE. The lower-case value comes back as "ARM64".
    env.set("PROCESSOR_ARCHITEW6432", "arm64");
    env.set("PROCESSOR_ARCHITECTURE", "AMD64");
    EXPECT_EQ(emulated_host_arch(), "ARM64");
    // The two now differ only in case and count as the same machine, so nothing is emulated.
    env.set("PROCESSOR_ARCHITECTURE", "ARM64");
    EXPECT_EQ(emulated_host_arch(), std::nullopt);
    env.set("PROCESSOR_ARCHITEW6432", "");
    EXPECT_EQ(emulated_host_arch(), std::nullopt);
}

TEST(Arch, OwnedSafelyRefusesWhatOthersCanChange) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("vorn_owned_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    // Set explicitly, since the umask could otherwise leave the folders writable by the group and
    // spoil the first check.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(root / "bin", fs::perms::owner_all);
    const fs::path prog = root / "bin" / "tool";
    std::ofstream(prog) << "x";
    fs::permissions(prog, fs::perms::owner_all);
    EXPECT_TRUE(owned_safely(prog));
    EXPECT_TRUE(owned_safely("/bin/sh"));
    fs::permissions(prog, fs::perms::others_write, fs::perm_options::add);
    EXPECT_FALSE(owned_safely(prog));
    // Taken off again, so that the next refusal comes from the folder's permission alone.
    fs::permissions(prog, fs::perms::others_write, fs::perm_options::remove);
    fs::permissions(root / "bin", fs::perms::group_write, fs::perm_options::add);
    EXPECT_FALSE(owned_safely(prog));  // a writable folder lets anyone swap the file
    EXPECT_FALSE(owned_safely(root / "bin" / "missing"));
    fs::remove_all(root);
}

TEST(Process, ArgumentsReachTheChildUnchanged) {
    // Shell metacharacters must arrive as plain text.
    auto r = run_capture({"printf", "%s|", "a b", "$(echo x)", ";rm -rf /"});
    ASSERT_TRUE(r) << r.error().en;
    EXPECT_EQ(r->exit_code, 0);
    // printf repeats its format for each argument, so a bar marks where each one ends. Had "a b"
    // been split on its way, the text would begin with "a|b|".
    EXPECT_EQ(r->out, "a b|$(echo x)|;rm -rf /|");
}

TEST(Process, NullStdinAndHandedOverPipes) {
    // With the null device as input the child reads an end at once, never our terminal.
    auto c = ChildProcess::spawn({"sh", "-c", "cat; echo done; echo err >&2"},
                                 {.capture_stdout = true, .capture_stderr = true, .feed_stdin = false,
                                  .null_stdin = true, .stdout_pipe_bytes = 0, .working_dir = {}});
    ASSERT_TRUE(c);
    // The descriptor now belongs to the test, which has to close it; stderr stays with the child
    // object for collect().
    const int out = c->take_stdout_fd();
    ASSERT_GE(out, 0);
    EXPECT_EQ(c->stdout_fd(), -1);  // the child no longer closes it
    std::string text;
    char buf[64];
    // Reads until the child's end of the pipe is closed. The few bytes on stderr fit in their own
    // pipe meanwhile, so the child is not held up.
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    ::close(out);
    EXPECT_EQ(text, "done\n");
    EXPECT_EQ(c->collect().err, "err\n");
}

TEST(Process, ExitCodesErrorsAndMissingPrograms) {
    auto r = run_capture({"sh", "-c", "echo oops >&2; exit 3"});
    ASSERT_TRUE(r);
    // A program that ran and failed is still a result, with its exit code and stderr. The error
    // side is for one that could not be started.
    EXPECT_EQ(r->exit_code, 3);
    EXPECT_EQ(r->err, "oops\n");

    auto missing = run_capture({"vorn-no-such-program"});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().en.find("vorn-no-such-program"), std::string::npos);
    // Each half wholly in its own language: the C library's reason is English.
    EXPECT_EQ(missing.error().fr, "Impossible de lancer « vorn-no-such-program » : fichier ou dossier absent");
    EXPECT_EQ(missing.error().en, "Cannot start \"vorn-no-such-program\": No such file or directory");

    // An empty list names no program and is refused.
    EXPECT_FALSE(run_capture({}));
}

TEST(Process, SystemReasonsInBothLanguages) {
    struct Case {
        std::error_code ec;
        const char* fr;
    };
    const Case cases[] = {
        {std::make_error_code(std::errc::permission_denied), "permission refusée"},
        {std::make_error_code(std::errc::no_space_on_device), "plus de place sur le disque"},
        {std::error_code(ENOENT, std::system_category()), "fichier ou dossier absent"},
        // An unusual reason keeps no English in the French half.
        {std::make_error_code(std::errc::protocol_error), "erreur système 71"},
    };
    // The English half is the C++ library's own message. The overload taking a plain errno value
    // must give the same pair as the one taking an error code.
    for (const Case& c : cases) {
        const Msg m = sys_error(c.ec);
        EXPECT_EQ(m.fr, c.fr);
        EXPECT_EQ(m.en, c.ec.message());
        EXPECT_EQ(sys_error(c.ec.value()), m);
    }
}

TEST(Process, LargeOutputOnBothStreamsDoesNotStall) {
    // Each stream carries far more than a Linux pipe usually holds, 64 KiB. Reading one to its end
    // before the other could leave the child blocked on the full pipe and both sides waiting, so
    // the two have to be drained together.
    auto r = run_capture({"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out.size(), 300000u);
    EXPECT_EQ(r->err.size(), 300000u);
}

// The inner scope drops a child that would sleep for 30 seconds. waitpid() would give 0 for one
// still running and its pid for one that had ended but was not collected; -1 shows that neither is
// left.
TEST(Process, DroppedChildIsKilledAndReaped) {
    pid_t pid = -1;
    {
        auto c = ChildProcess::spawn({"sleep", "30"});
        ASSERT_TRUE(c);
        pid = c->pid();
        EXPECT_FALSE(c->try_wait().has_value());
    }
    // Reaped: the pid is no longer our child.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(Process, StdinFeedsTheChild) {
    auto c = ChildProcess::spawn({"cat"}, {.capture_stdout = true, .capture_stderr = false, .feed_stdin = true, .null_stdin = false, .stdout_pipe_bytes = 0, .working_dir = {}});
    ASSERT_TRUE(c);
    ASSERT_EQ(::write(c->stdin_fd(), "hello", 5), 5);
    // cat ends only when its input does, so collect() has to close the feeding end before it
    // waits, or this call would not return.
    auto out = c->collect();
    EXPECT_EQ(out.out, "hello");
    EXPECT_EQ(out.exit_code, 0);
}

TEST(OpenUrl, RefusesAddressesThatAreNotLinks) {
    // Something that looks like an option, a local path, a script scheme and an empty text: each
    // must be refused.
    for (const char* bad : {"--help", "/etc/passwd", "javascript:alert(1)", ""}) {
        EXPECT_FALSE(open_url(bad)) << bad;
    }
}

} // namespace
} // namespace vorn::platform
