#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varn::test {

struct ProcessResult {
    int exit_code = -1; // -1 when the process did not exit normally
    std::string out;
    std::string err;
    long peak_memory_kb = 0; // the program's peak resident set (getrusage's ru_maxrss)
};

struct ProcessRequest {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // Variables set (or, with no value, removed) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    std::string input;                       // written to standard input, which is then closed
    std::filesystem::path working_directory; // empty: this process's
};

// A started program and our ends of its three standard streams.
struct SpawnedProcess {
    int pid = -1;
    int input = -1;  // written by us
    int output = -1; // read by us
    int error = -1;  // read by us
};

// Starts a program on pipes (`request.input` is not written). The program is killed when the
// thread that started it ends, however the test process dies. Throws std::runtime_error
// "Cannot create process pipes" or "Cannot start process".
SpawnedProcess spawn_process(ProcessRequest const& request);

// For a child between fork and exec: the child is killed when the thread that forked it ends,
// however its process dies, and ends at once where `parent` (the forker's getpid()) has already
// gone. A test that crashes or is killed then leaves nothing running.
void end_with_parent(int parent) noexcept;

// Reaps a started program: its exit code, or -1 when it did not exit normally. With
// `peak_memory_kb`, also its peak resident set in KiB.
int wait_for_exit(int pid, long* peak_memory_kb = nullptr);

// Runs a program to its end and collects its exit code and output.
ProcessResult run_process(ProcessRequest const& request);

// The varn executable of this build tree.
std::filesystem::path varn_executable();

} // namespace varn::test
