// Making what is committed to a hive survive a power loss, as RegFlushKey promises.
#pragma once

#include <windows.h>

#include "advapi32/hive.h"

namespace platform::registry {

// Syncs the hive's log and file to the disk: every committed change is then durable, in the log
// if not yet in the file. Copies into the file what it can without waiting: a reader that holds an
// older snapshot (another process in a long read, or stopped) keeps the rest in the log, for a
// later checkpoint. Never waits on other connections.
LSTATUS flush_hive(Hive& hive);

}  // namespace platform::registry
