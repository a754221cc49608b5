// The infoglean binary run from a test: standard output and standard error kept apart, and a
// running process that can be watched and sent a signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace clitest {

struct CliResult {
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string out, err;
};

class CliProcess {
public:
    // Starts infoglean with the arguments; stdin is /dev/null, stdout and stderr are pipes.
    explicit CliProcess(const std::vector<std::string>& args);
    // The same as a user without privileges: as root, through setpriv as nobody, since root
    // reads and writes past every permission.
    CliProcess(const std::vector<std::string>& args, bool unprivileged);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // True once standard error holds the text; false when the time ran out or the process ended first.
    bool WaitForError(const std::string& text, std::chrono::milliseconds timeout);
    // What it wrote to standard error so far.
    std::string ErrorText();
    void Signal(int sig);
    CliResult Wait();

private:
    pid_t m_pid = -1;
    std::mutex m_mutex;
    std::string m_out, m_err;
    bool m_errClosed = false;
    std::thread m_outReader, m_errReader;
};

// The arguments with "--prefix" and the test process's own prefix before them.
std::vector<std::string> WithPrefix(std::vector<std::string> args);

// Each line of a --json output, parsed.
std::vector<nlohmann::json> JsonLines(const std::string& text);

// Runs infoglean to its end.
CliResult RunCli(const std::vector<std::string>& args);

// Why infoglean cannot be run without privileges here (for a test to skip with), or "" when
// RunCliUnprivileged can. Files it is to reach must be open to others (chmod o+rx).
std::string UnprivilegedUnavailable();
CliResult RunCliUnprivileged(const std::vector<std::string>& args);

}  // namespace clitest
