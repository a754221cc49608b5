// A second process for tests that need two: a helper program started with a pipe to its standard
// input and one from its standard output. It inherits the environment, so it runs in the same
// platform prefix as the test.
#pragma once

#include <sys/types.h>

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
    void kill_now();  // SIGKILL: the peer gets no chance to clean up
    int wait_exit();  // exit status, or 128 + signal
    pid_t pid() const { return pid_; }  // for signals a test sends (SIGSTOP, SIGCONT)

private:
    pid_t pid_ = -1;
    int to_peer_ = -1;
    int from_peer_ = -1;
    std::string buffered_;
    int status_ = -1;
};

}  // namespace testsupport
