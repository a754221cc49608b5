// run_process on Windows: CreateProcessA with one pipe for standard output and standard error.
#include "run_process.h"

#include <windows.h>

#include "win32_command_line.h"
#include "win32_last_error.h"

namespace testsupport {

ProcessResult run_process(const std::vector<std::string>& argv) {
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        result.output = win32_failure("CreatePipe for " + argv[0]);
        return result;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi = {};
    std::string command = win32_command_line(argv);
    BOOL started = CreateProcessA(argv[0].c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &si, &pi);
    DWORD start_error = GetLastError();
    CloseHandle(write_end);
    if (!started) {
        result.output = win32_failure("CreateProcessA of " + command, start_error);
    } else if (!pi.hProcess) {
        // Wine starts a host (Unix) program detached and returns TRUE without filling in the
        // process information: hProcess stays NULL and hThread holds whatever was on the stack
        // (measured: 0x2, 0x6, 0x21d850). Closing that "handle" closed a live one of this process
        // (0x6 is handle 0x4 with its tag bits), such as a filter's I/O completion port, which then
        // hung its release. Nothing here is ours to wait for or close.
        result.output = "no process handle for " + command + ": started detached";
    } else {
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) result.output.append(buf, n);
        DWORD code = 0;
        if (WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_FAILED)
            result.output += win32_failure("WaitForSingleObject on " + command);
        else if (!GetExitCodeProcess(pi.hProcess, &code))
            result.output += win32_failure("GetExitCodeProcess of " + command);
        else
            result.exit_code = static_cast<int>(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(read_end);
    return result;
}

}  // namespace testsupport
