// PeerProcess on Windows: CreateProcessA with pipes to standard input and from standard output.
#include "peer_process.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

#include "win32_command_line.h"
#include "win32_last_error.h"

namespace testsupport {

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0)) throw std::runtime_error(win32_failure("CreatePipe"));
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        std::string failure = win32_failure("CreatePipe");
        CloseHandle(in_read);
        CloseHandle(in_write);
        throw std::runtime_error(failure);
    }
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string command = win32_command_line(argv);
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &si, &pi);
    DWORD start_error = GetLastError();
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (!started) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        throw std::runtime_error(win32_failure("CreateProcessA of " + command, start_error));
    }
    to_peer_ = in_write;
    from_peer_ = out_read;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
}

PeerProcess::~PeerProcess() {
    if (status_ < 0) {
        kill_now();
        WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(to_peer_);
    CloseHandle(from_peer_);
    CloseHandle(process_);
}

std::string PeerProcess::read_line() {
    for (;;) {
        if (size_t nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        char buf[256];
        DWORD n = 0;
        if (!ReadFile(from_peer_, buf, sizeof buf, &n, nullptr) || n == 0) return std::exchange(buffered_, {});
        buffered_.append(buf, n);
    }
}

void PeerProcess::write_line(const std::string& line) {
    std::string text = line + "\n";
    DWORD written = 0;
    if (!WriteFile(to_peer_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        throw std::runtime_error(win32_failure("WriteFile to the peer"));
    if (written != text.size()) throw std::runtime_error("the peer took only part of a line");
}

// The exit code of a process ended this way, as 128 + SIGKILL is on POSIX.
void PeerProcess::kill_now() { TerminateProcess(process_, 128 + 9); }

int PeerProcess::wait_exit() {
    if (status_ >= 0) return status_;
    if (WaitForSingleObject(process_, INFINITE) == WAIT_FAILED)
        throw std::runtime_error(win32_failure("WaitForSingleObject on the peer"));
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) throw std::runtime_error(win32_failure("GetExitCodeProcess of the peer"));
    status_ = static_cast<int>(code);
    return status_;
}

}  // namespace testsupport
