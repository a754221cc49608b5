// What a failed FindResource looked for, for tools that report a module's failure in words: the
// documented API tells only that a resource was missing, not which.
#pragma once

#include <string>

namespace platform {

// The type and name of the last resource that FindResourceA did not find on this thread
// ("REGISTRY 102"), or "" when none was missed since the last one found.
std::string last_missing_resource();

}  // namespace platform
