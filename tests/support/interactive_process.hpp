#pragma once

#include "tests/support/process.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varn::test {

// A program running beside the test: the test writes its standard input as it goes and reads its
// standard output line by line as the lines come, while standard error is collected.
class InteractiveProcess {
  public:
    // Starts the program and writes `request.input`; the input stays open. Throws like
    // spawn_process.
    explicit InteractiveProcess(ProcessRequest const& request);
    // Kills a program that is still running and reaps it.
    ~InteractiveProcess();
    InteractiveProcess(InteractiveProcess const&) = delete;
    InteractiveProcess& operator=(InteractiveProcess const&) = delete;

    // Writes to standard input; false when the program no longer reads it.
    bool write(std::string_view text);
    // The next line of standard output without its line feed; none when the output ended or
    // `timeout` passed first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Reads lines up to the next "VARN_STEP N" readiness line: N, or none as read_line.
    std::optional<std::uint64_t> next_step(std::chrono::milliseconds timeout);
    // Asks the program to end as closing its window would: SIGTERM, which SDL turns into a quit.
    void terminate();
    // Sends `signal_number` (SIGSTOP, SIGCONT, SIGKILL) to a program still running.
    void signal(int signal_number);
    // Closes standard input and waits for the end of the program, killing it after `timeout`
    // (exit code -1 then). The result's output holds every line, those already read included.
    ProcessResult finish(std::chrono::milliseconds timeout);

  private:
    // Takes what the program wrote, waiting at most until `deadline`; false when nothing more
    // will come.
    bool pump(std::chrono::steady_clock::time_point deadline);
    void close_input();

    SpawnedProcess process_;
    ProcessResult result_;
    std::size_t read_to_ = 0; // how much of result_.out read_line has handed out
    bool out_open_ = true;
    bool err_open_ = true;
    bool reaped_ = false;
};

// Answers the next `count` readiness lines of a step-input run with `command` ("step 4"), each
// line one step on from the one before, then hands the race to the live clock ("live"). The step
// count of the first line; none when a line did not come within `timeout` or did not follow.
std::optional<std::uint64_t> script_steps_then_live(InteractiveProcess& program, std::size_t count,
                                                    std::string_view command,
                                                    std::chrono::milliseconds timeout);

} // namespace varn::test
