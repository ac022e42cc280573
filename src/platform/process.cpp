/*
 * Starts child processes with posix_spawnp, moves bytes through their pipes and reaps them. spawn
 * makes the requested pipes, ties the child's ends to its standard streams and gives the parent's
 * ends to a ChildProcess, which owns them together with the pid. A caller then works with the
 * descriptors itself or lets collect drain the output and wait. The exit status is stored in
 * status_ once waitpid has delivered it; later calls consult it first, because a reaped pid may be
 * given to another process.
 */
#include "platform/process.h"
#include "base/sys_error.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace vorn::platform {
namespace {

// Sets the caller's variable to -1, so closing twice does no harm and cannot hit a descriptor
// number that has been reused since.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

Result<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv, const SpawnOptions& opts,
                                         int* error_code) {
    if (argv.empty() || argv[0].empty())
        return fail("Commande vide.", "Empty command.");

    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};
    auto close_all = [&] {
        for (int* p : {out_pipe, err_pipe, in_pipe}) { close_fd(p[0]); close_fd(p[1]); }
    };
    // O_CLOEXEC keeps these descriptors out of the started program, and out of children started by
    // other threads. The copies made by dup2 below do not inherit the flag, so the child keeps
    // just its standard streams.
    if ((opts.capture_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
        (opts.capture_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0) ||
        (opts.feed_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0)) {
        if (error_code) *error_code = errno;
        close_all();
        const Msg why = sys_error(errno);
        return fail(fmt::format("Impossible de créer un tube : {}", why.fr),
                    fmt::format("Cannot create a pipe: {}", why.en));
    }

    // Best effort: a refused size leaves the default pipe.
    if (opts.capture_stdout && opts.stdout_pipe_bytes > 0) ::fcntl(out_pipe[0], F_SETPIPE_SZ, int(opts.stdout_pipe_bytes));

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (opts.capture_stdout) posix_spawn_file_actions_adddup2(&fa, out_pipe[1], STDOUT_FILENO);
    if (opts.capture_stderr) posix_spawn_file_actions_adddup2(&fa, err_pipe[1], STDERR_FILENO);
    if (opts.feed_stdin) posix_spawn_file_actions_adddup2(&fa, in_pipe[0], STDIN_FILENO);
    else if (opts.null_stdin) posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (opts.working_dir) posix_spawn_file_actions_addchdir_np(&fa, opts.working_dir->c_str());

    // The pointers refer to the strings in argv, which outlive the call; the list must end with a
    // null pointer.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The child has its own copies now. If the parent kept the write ends open, reading the output
    // would never reach its end; if it kept the read end of stdin, writing to a child that has
    // gone would not give EPIPE.
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    close_fd(in_pipe[0]);
    if (rc != 0) {
        // posix_spawnp returns its error number, so the message is built from rc and not from
        // errno.
        if (error_code) *error_code = rc;
        close_all();
        const Msg why = sys_error(rc);
        return fail(fmt::format("Impossible de lancer « {} » : {}", argv[0], why.fr),
                    fmt::format("Cannot start \"{}\": {}", argv[0], why.en));
    }
    ChildProcess c;
    c.pid_ = pid;
    c.out_fd_ = out_pipe[0];
    c.err_fd_ = err_pipe[0];
    c.in_fd_ = in_pipe[1];
    return c;
}

// The member defaults (-1, no status) are in place before the assignment runs, so its release()
// finds nothing to close or kill.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept { *this = std::move(o); }

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
        release();
        pid_ = std::exchange(o.pid_, -1);
        out_fd_ = std::exchange(o.out_fd_, -1);
        err_fd_ = std::exchange(o.err_fd_, -1);
        in_fd_ = std::exchange(o.in_fd_, -1);
        status_ = std::exchange(o.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
    close_fd(in_fd_);
    close_fd(out_fd_);
    close_fd(err_fd_);
    // A child that has already ended is reaped by try_wait and keeps its own exit status.
    // Otherwise it is killed, and the wait after that is what prevents a zombie.
    if (pid_ > 0 && !status_) {
        if (!try_wait()) {
            kill();
            wait();
        }
    }
    pid_ = -1;
}

void ChildProcess::close_stdin() { close_fd(in_fd_); }

Result<void> ChildProcess::write_stdin(const std::uint8_t* bytes, std::size_t size) {
    if (in_fd_ < 0) return fail("stdin", "stdin");
    // SIGPIPE is held back on this thread while writing; one raised by a
    // closed pipe is taken off the pending set before the mask is restored.
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending from before this call belongs to someone else, so it is noted here and not
    // consumed below.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    int error = 0;
    while (size > 0) {
        // The pipe may take fewer bytes than offered, so the loop moves on by n: of 100 bytes with
        // 60 taken, the next write offers the last 40.
        const ssize_t n = ::write(in_fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        bytes += n;
        size -= std::size_t(n);
    }
    if (error == EPIPE && !was_pending) {
        // A zero timeout makes this a poll: it removes the signal if it is there and returns at
        // once if not.
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    if (error == 0) return {};
    const Msg why = sys_error(error);
    return fail(fmt::format("Écriture impossible : {}", why.fr), fmt::format("Write failed: {}", why.en));
}

int ChildProcess::wait() {
    if (status_) return *status_;
    if (pid_ <= 0) return -1;
    int st = 0;
    pid_t r;
    do { r = ::waitpid(pid_, &st, 0); } while (r < 0 && errno == EINTR);
    // A failed waitpid is stored as -1 too, so later calls return that and do not ask again.
    status_ = r == pid_ ? decode_status(st) : -1;
    return *status_;
}

std::optional<int> ChildProcess::try_wait() {
    if (status_) return status_;
    if (pid_ <= 0) return -1;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0) return std::nullopt;
    status_ = r == pid_ ? decode_status(st) : -1;
    return status_;
}

void ChildProcess::kill() {
    if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

ChildProcess::Output ChildProcess::collect() {
    Output o;
    // A child that reads its input to the end would otherwise keep waiting, and its output would
    // never finish.
    close_stdin();
    char buf[65536];
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        pollfd fds[2];
        int n = 0;
        if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
        if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            // POLLHUP counts as readable because the last bytes may still be in the pipe; read
            // then returns them, and 0 once it is empty, which closes that end and finally stops
            // the loop.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            std::string& dst = fds[i].fd == out_fd_ ? o.out : o.err;
            if (got <= 0) {
                close_fd(fds[i].fd == out_fd_ ? out_fd_ : err_fd_);
            } else {
                dst.append(buf, size_t(got));
            }
        }
    }
    o.exit_code = wait();
    return o;
}

// An error here means the program could not be started; one that ran and failed gives an Output
// with its exit code.
Result<ChildProcess::Output> run_capture(const std::vector<std::string>& argv) {
    auto child = ChildProcess::spawn(argv, {.capture_stdout = true, .capture_stderr = true, .feed_stdin = false, .null_stdin = false, .stdout_pipe_bytes = 0, .working_dir = {}});
    if (!child) return child.error();
    return child->collect();
}

Result<void> open_url(const std::string& url) {
    auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
    if (!(starts("http://") || starts("https://") || starts("file://") || starts("mailto:")))
        return fail(fmt::format("Adresse refusée : {}", url), fmt::format("Address refused: {}", url));
    auto child = ChildProcess::spawn({"xdg-open", url});
    if (!child) return child.error();
    // xdg-open may stay until the browser has started; wait for it off the UI
    // thread. The waiting thread owns the child and ends when it does.
    std::thread([c = std::move(child.value())]() mutable { c.wait(); }).detach();
    return {};
}

} // namespace vorn::platform
