// Whether the tests run on Wine, for the few places where Wine departs from Windows' documented
// behaviour: the test then expects what Wine does and says why, so it notices when Wine changes.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace testsupport {

inline bool running_on_wine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// Wine's RegSetValueExA stores an unterminated REG_SZ with a terminator added. Windows stores the
// bytes as given: RegQueryValueEx's size "includes any terminating null character or characters
// unless the data was stored without them".
inline bool wine_terminates_string(unsigned long type, const void* data, unsigned long size) {
    return running_on_wine() && type == 1 /* REG_SZ */ && size > 0 &&
           static_cast<const char*>(data)[size - 1] != '\0';
}

}  // namespace testsupport
