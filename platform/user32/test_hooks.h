// Hooks of the window system for tests. Code that must survive a window it cannot have (a host
// that lives on without its window) is tested by making a creation fail on purpose.
#pragma once

#include <windows.h>

namespace platform {

// For tests only. The next CreateWindowExA, on whichever thread, fails before it sends any message:
// it returns NULL and sets the last error to `error`. Later creations are not affected.
void fail_next_create_window(DWORD error = ERROR_NOT_ENOUGH_MEMORY);

}  // namespace platform
