// A second process for tests that need two: a helper program started with a pipe to its standard
// input and one from its standard output. It inherits the environment, so it runs in the same
// platform prefix as the test.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <string>
#include <vector>

namespace testsupport {

class PeerProcess {
public:
    PeerProcess(const std::string& program, const std::vector<std::string>& args);
    ~PeerProcess();  // kills a peer still running and reaps it
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next line the peer wrote, without its line end; empty at end of output.
    std::string read_line();
    void write_line(const std::string& line);
    void kill_now();  // SIGKILL (TerminateProcess): the peer gets no chance to clean up
    int wait_exit();  // exit status, or 128 + signal
#ifndef _WIN32
    pid_t pid() const { return pid_; }  // for signals a test sends (SIGSTOP, SIGCONT)
#endif

private:
#ifdef _WIN32
    void* process_ = nullptr;
    void* to_peer_ = nullptr;
    void* from_peer_ = nullptr;
#else
    pid_t pid_ = -1;
    int to_peer_ = -1;
    int from_peer_ = -1;
#endif
    std::string buffered_;
    int status_ = -1;
};

}  // namespace testsupport
