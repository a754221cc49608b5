// What the loader knows of a module, for the other parts of kernel32.
#pragma once

#include <link.h>
#include <windows.h>

namespace platform {

// The loader's map of a loaded module (a null handle means the executable), or nullptr when the
// handle names no loaded module.
link_map* module_link_map(HMODULE module);

}  // namespace platform
