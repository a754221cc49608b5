#include "cli_process.h"

#include <sstream>

#include "temp_prefix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace clitest {

namespace {

void ReadAll(int fd, std::mutex& mutex, std::string& into, bool* closed) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard lock(mutex);
        into.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (closed) {
        std::lock_guard lock(mutex);
        *closed = true;
    }
}

}  // namespace

constexpr char kSetpriv[] = "/usr/bin/setpriv";

CliProcess::CliProcess(const std::vector<std::string>& args) : CliProcess(args, false) {}

CliProcess::CliProcess(const std::vector<std::string>& args, bool unprivileged) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    std::string binary = INFOGLEAN_BINARY, program = binary;
    std::vector<std::string> drop = {kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    if (unprivileged && geteuid() == 0) {
        program = kSetpriv;
        for (std::string& a : drop) argv.push_back(a.data());
    }
    argv.push_back(binary.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    m_outReader = std::thread(ReadAll, out[0], std::ref(m_mutex), std::ref(m_out), nullptr);
    m_errReader = std::thread(ReadAll, err[0], std::ref(m_mutex), std::ref(m_err), &m_errClosed);
}

CliProcess::~CliProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        Wait();
    }
}

bool CliProcess::WaitForError(const std::string& text, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard lock(m_mutex);
            if (m_err.find(text) != std::string::npos) return true;
            if (m_errClosed) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string CliProcess::ErrorText() {
    std::lock_guard lock(m_mutex);
    return m_err;
}

void CliProcess::Signal(int sig) {
    if (m_pid > 0) kill(m_pid, sig);
}

CliResult CliProcess::Wait() {
    CliResult result;
    if (m_outReader.joinable()) m_outReader.join();
    if (m_errReader.joinable()) m_errReader.join();
    int status = 0;
    if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    m_pid = -1;
    std::lock_guard lock(m_mutex);
    result.out = m_out;
    result.err = m_err;
    return result;
}

CliResult RunCli(const std::vector<std::string>& args) { return CliProcess(args).Wait(); }

std::string UnprivilegedUnavailable() {
    if (geteuid() != 0) return {};
    if (access(kSetpriv, X_OK) != 0) return "running as root, and no setpriv to run as nobody";
    CliResult probe = CliProcess({"--version"}, true).Wait();
    if (probe.exit_code != 0) return "running as root, and infoglean does not run as nobody: " + probe.err;
    return {};
}

CliResult RunCliUnprivileged(const std::vector<std::string>& args) { return CliProcess(args, true).Wait(); }

std::vector<std::string> WithPrefix(std::vector<std::string> args) {
    args.insert(args.begin(), {"--prefix", testsupport::test_prefix()});
    return args;
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace clitest
