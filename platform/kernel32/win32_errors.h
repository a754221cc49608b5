// Win32 error codes for the POSIX errors that file and memory calls report.
#pragma once

#include <windows.h>

namespace platform {

DWORD win32_error_from_errno(int error);

}  // namespace platform
