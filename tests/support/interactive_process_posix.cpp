/*
 * Runs a child program through its pipes. pump does all the reading and appends both streams to
 * result_; read_line cuts lines from the output gathered there, next_step picks the readiness
 * lines out of those, and script_steps_then_live alternates next_step with write. finish ends the
 * conversation by closing the input, draining the streams and reaping the program, after which the
 * destructor neither kills nor waits.
 */
#include "tests/support/interactive_process.hpp"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace varn::test {

InteractiveProcess::InteractiveProcess(ProcessRequest const& request) : process_{spawn_process(request)}
{
    if (!request.input.empty()) {
        write(request.input);
    }
}

InteractiveProcess::~InteractiveProcess()
{
    close_input();
    // Killing before waiting keeps the destructor from blocking on a program that ignores the end
    // of its input.
    if (!reaped_) {
        kill(process_.pid, SIGKILL);
        wait_for_exit(process_.pid);
    }
    if (process_.output >= 0)
        close(process_.output);
    if (process_.error >= 0)
        close(process_.error);
}

void InteractiveProcess::close_input()
{
    if (process_.input >= 0) {
        close(process_.input);
        // The -1 marks the input as closed, so a second close does nothing and later writes return
        // false.
        process_.input = -1;
    }
}

bool InteractiveProcess::write(std::string_view text)
{
    while (!text.empty() && process_.input >= 0) {
        ssize_t const written = ::write(process_.input, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            close_input();
            return false;
        }
        // A pipe may accept only part of the text, so the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return process_.input >= 0;
}

// True means that standard output arrived or the deadline passed, so callers check the clock
// themselves; false means that both streams ended or poll failed.
bool InteractiveProcess::pump(std::chrono::steady_clock::time_point deadline)
{
    while (out_open_ || err_open_) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        pollfd fds[2];
        int n = 0;
        // An ended stream is left out, since poll would report it ready at once every time and the
        // loop would spin.
        if (out_open_)
            fds[n++] = {process_.output, POLLIN, 0};
        if (err_open_)
            fds[n++] = {process_.error, POLLIN, 0};
        int const ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return ready == 0;
        }
        bool took_output = false;
        for (int i = 0; i < n; ++i) {
            // Any event leads to a read, a hang-up included: the read then returns the remaining
            // bytes, or 0, which marks the stream as ended.
            if (fds[i].revents == 0)
                continue;
            char buffer[65536];
            ssize_t const r = read(fds[i].fd, buffer, sizeof buffer);
            bool const is_out = fds[i].fd == process_.output;
            if (r > 0) {
                (is_out ? result_.out : result_.err).append(buffer, static_cast<std::size_t>(r));
                took_output = took_output || is_out;
            } else if (r == 0 || errno != EINTR) {
                (is_out ? out_open_ : err_open_) = false;
            }
        }
        // Text on standard error alone does not end the wait, because it cannot complete a line
        // for read_line.
        if (took_output) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> InteractiveProcess::read_line(std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The gathered text is searched before the clock is checked, so a line already taken is
        // returned even with a zero timeout or after the output ended. A last piece without a line
        // feed is never returned, but stays in result_.out.
        std::size_t const end = result_.out.find('\n', read_to_);
        if (end != std::string::npos) {
            std::string line = result_.out.substr(read_to_, end - read_to_);
            read_to_ = end + 1;
            return line;
        }
        if (!out_open_ || std::chrono::steady_clock::now() >= deadline || !pump(deadline)) {
            return std::nullopt;
        }
    }
}

std::optional<std::uint64_t> InteractiveProcess::next_step(std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    constexpr std::string_view ready = "VARN_STEP ";
    while (true) {
        // Each read gets only what is left of the whole timeout, so a stream of other lines cannot
        // prolong the wait.
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::optional<std::string> const line = read_line(std::max(left, std::chrono::milliseconds{0}));
        if (!line) {
            return std::nullopt;
        }
        if (line->rfind(ready, 0) == 0) {
            return std::stoull(line->substr(ready.size()));
        }
    }
}

void InteractiveProcess::terminate()
{
    signal(SIGTERM);
}

void InteractiveProcess::signal(int signal_number)
{
    // Once reaped, the process number may belong to another process, so nothing is sent.
    if (!reaped_) {
        kill(process_.pid, signal_number);
    }
}

ProcessResult InteractiveProcess::finish(std::chrono::milliseconds timeout)
{
    close_input();
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    // pump returns after each batch of output, hence the loop until both streams end or time runs
    // out.
    while ((out_open_ || err_open_) && pump(deadline) && std::chrono::steady_clock::now() < deadline) {
    }
    if (out_open_ || err_open_) {
        kill(process_.pid, SIGKILL);
    }
    result_.exit_code = wait_for_exit(process_.pid);
    reaped_ = true;
    return result_;
}

std::optional<std::uint64_t> script_steps_then_live(InteractiveProcess& program, std::size_t count,
                                                    std::string_view command,
                                                    std::chrono::milliseconds timeout)
{
    std::optional<std::uint64_t> const first = program.next_step(timeout);
    if (!first) {
        return std::nullopt;
    }
    std::string const line = std::string(command) + "\n";
    // With a first step of 10 and a count of 3, steps 10, 11 and 12 are answered with the command
    // and step 13 with "live".
    for (std::uint64_t step = *first; step < *first + count; ++step) {
        // The first line was already read above, so only later steps wait for one. A missing line
        // compares unequal to step and ends the script too.
        if (step != *first && program.next_step(timeout) != step) {
            return std::nullopt;
        }
        if (!program.write(line)) {
            return std::nullopt;
        }
    }
    if (program.next_step(timeout) != *first + count || !program.write("live\n")) {
        return std::nullopt;
    }
    return first;
}

} // namespace varn::test
