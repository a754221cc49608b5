// The text of a failed Win32 call for a test's failure message: what was tried, GetLastError()'s
// code and the system's message for it.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

inline std::string win32_failure(const std::string& what, DWORD code = GetLastError()) {
    std::string text = what + " failed: error " + std::to_string(code);
    char message[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message,
                             sizeof message, nullptr);
    while (n > 0 && (message[n - 1] == '\r' || message[n - 1] == '\n' || message[n - 1] == ' ')) --n;
    if (n > 0) text += " (" + std::string(message, n) + ")";
    return text;
}

}  // namespace testsupport
