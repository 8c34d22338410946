/*
 * Runs test programs as child processes over three pipes, using fork, execv and poll. run_process
 * starts the program through spawn_process, feeds and drains the pipes in one loop until both
 * output streams have ended, and then reaps the child with wait_for_exit. A caller that uses
 * spawn_process directly takes over the three descriptors and the pid, so closing and reaping fall
 * to it. end_with_parent has to run in the child between fork and exec, because it ties that child
 * to the thread that forked it.
 */
#include "tests/support/build_tree.hpp"
#include "tests/support/process.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace varn::test {
namespace {

// Called in the forked child, so the test process keeps its own environment. An empty string still
// sets the variable; just a missing value removes it.
void set_environment(std::map<std::string, std::optional<std::string>> const& environment)
{
    for (auto const& [name, value] : environment) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

} // namespace

void end_with_parent(int parent) noexcept
{
    // The parent may have died before the request was made: then no signal would come.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
        // _exit skips the exit handlers and stdio buffers that fork copied from the test process.
        _exit(127);
    }
}

SpawnedProcess spawn_process(ProcessRequest const& request)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec, so no other program started meanwhile holds our ends open.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
        pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("Cannot create process pipes");
    }
    std::vector<std::string> args;
    args.push_back(request.program.string());
    args.insert(args.end(), request.arguments.begin(), request.arguments.end());
    // argv points into the strings of args, so args must be complete before this and stay
    // unchanged until execv.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // Taken before fork, since getpid() in the child would give the child's own id.
    pid_t const parent = getpid();
    pid_t const pid = fork();
    if (pid < 0) {
        throw std::runtime_error("Cannot start process");
    }
    if (pid == 0) {
        end_with_parent(parent);
        // The copies made by dup2 do not inherit close-on-exec, so streams 0 to 2 stay open across
        // execv.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(fd);
        }
        set_environment(request.environment);
        // The directory changes before execv, so a relative program path is resolved against the
        // new directory.
        if (!request.working_directory.empty() && chdir(request.working_directory.c_str()) != 0) {
            _exit(127);
        }
        // execv returns only on failure and does not search PATH. A program that cannot be started
        // therefore shows up as exit code 127, not as an exception.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The child's ends must be closed here: while we held a write end, reading the output would
    // never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A program that stops reading its input must not end the test with the pipe's signal.
    signal(SIGPIPE, SIG_IGN);
    return {pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

int wait_for_exit(int pid, long* peak_memory_kb)
{
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (peak_memory_kb != nullptr) {
        *peak_memory_kb = usage.ru_maxrss;
    }
    // A program ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProcessResult run_process(ProcessRequest const& request)
{
    SpawnedProcess const process = spawn_process(request);
    int const out_fd = process.output;
    int const err_fd = process.error;
    ProcessResult result;
    std::size_t written = 0;
    int in_fd = process.input;
    // Closing at once lets a program that reads its input see end of file straight away.
    if (request.input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    char buffer[65536];
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open)
            fds[n++] = {out_fd, POLLIN, 0};
        if (err_open)
            fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0)
            fds[n++] = {in_fd, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == in_fd) {
                ssize_t const w =
                    write(in_fd, request.input.data() + written, request.input.size() - written);
                if (w > 0)
                    written += static_cast<std::size_t>(w);
                // A failed write, such as to a program that closed its input, ends the feeding but
                // not the collecting of output.
                if (w < 0 || written == request.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            // A hang-up also sets revents, so this read is reached once the writers are gone; its
            // 0 then marks the stream as ended.
            ssize_t const r = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            if (r > 0) {
                sink.append(buffer, static_cast<std::size_t>(r));
            } else {
                (fds[i].fd == out_fd ? out_open : err_open) = false;
            }
        }
    }
    // Both outputs can end before the whole input was taken.
    if (in_fd >= 0)
        close(in_fd);
    close(out_fd);
    close(err_fd);
    result.exit_code = wait_for_exit(process.pid, &result.peak_memory_kb);
    return result;
}

std::filesystem::path varn_executable()
{
    return runtime_dir() / "varn";
}

} // namespace varn::test
