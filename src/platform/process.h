#pragma once
// Child processes, always started from an argument vector (never through a
// shell, so no argument can change what runs), and always waited for.
// Windows: CreateProcess with a quoted command line and handles closed;
// here: posix_spawnp and waitpid.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vorn::platform {

struct SpawnOptions {
    bool capture_stdout = false;
    bool capture_stderr = false;
    bool feed_stdin = false;         // a pipe the caller writes to
    bool null_stdin = false;         // the null device, so the child never waits on our input
    // Asks for a larger stdout pipe (bytes; the system may cap it): a child
    // writing big records (raw video frames) then wakes its reader less often.
    std::size_t stdout_pipe_bytes = 0;
    std::optional<std::filesystem::path> working_dir;
};

class ChildProcess {
public:
    // argv[0] is looked up in PATH when it holds no slash. On failure the
    // system's error number goes to `error_code` when given.
    static Result<ChildProcess> spawn(const std::vector<std::string>& argv, const SpawnOptions& opts = {},
                                      int* error_code = nullptr);

    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running when its owner goes is killed, then waited for.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    int stdout_fd() const { return out_fd_; }
    int stderr_fd() const { return err_fd_; }
    int stdin_fd() const { return in_fd_; }
    void close_stdin();
    // Writes all of `bytes` to the child's input pipe. A child that has gone
    // gives an error, never a SIGPIPE that would end this program.
    Result<void> write_stdin(const std::uint8_t* bytes, std::size_t size);
    // Hands a pipe end over to its new owner (a reading thread), which closes
    // it; the child process no longer closes it. -1 when there is none.
    int take_stdout_fd() { return std::exchange(out_fd_, -1); }
    int take_stderr_fd() { return std::exchange(err_fd_, -1); }

    // Reads everything the child writes to stdout and stderr (both drained
    // together so neither pipe can fill and stall the child), then waits.
    struct Output { int exit_code = -1; std::string out; std::string err; };
    Output collect();

    // Blocks until the child ends; its exit code, or 128 + signal when killed.
    int wait();
    // Exit code when it has ended, none while it runs.
    std::optional<int> try_wait();
    void kill();

private:
    ChildProcess() = default;
    void release();
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1, in_fd_ = -1;
    std::optional<int> status_;
};

// Runs a program to its end and returns what it printed.
Result<ChildProcess::Output> run_capture(const std::vector<std::string>& argv);

// Opens an address in the desktop's default handler (Windows: ShellExecute
// "open"; here xdg-open). Only http, https, file and mailto addresses are
// accepted, so a text from outside cannot smuggle in an option or a command.
Result<void> open_url(const std::string& url);

} // namespace vorn::platform
