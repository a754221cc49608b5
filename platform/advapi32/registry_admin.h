// Administration of the registry layer, beyond the Win32 API: what an administrator would do with
// security descriptors and file permissions on Windows, in calls that work for root too.
#pragma once

#include <windows.h>

namespace platform {

// Protects the key `subkey` below `root` (an open handle or a predefined key; "" or null for `root`
// itself) against writing, or lifts the protection. A protected key refuses, with
// ERROR_ACCESS_DENIED: opening or creating it with any write right, setting or deleting its values,
// creating subkeys directly below it, and deleting it. Reads go on as before; subkeys that exist
// keep their own protection state. The mark is stored in the hive, so it holds for every process.
// Gives ERROR_FILE_NOT_FOUND when the key does not exist, ERROR_ACCESS_DENIED when the hive cannot be
// written.
LSTATUS protect_registry_key(HKEY root, const char* subkey, bool protect);

// Opens the hive of `root` (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT or HKEY_CURRENT_USER) read-only
// from the next call on, as if this process could not write its file, or goes back to read-write.
// Every change then fails with ERROR_ACCESS_DENIED while reads go on. Open handles stay valid.
LSTATUS set_registry_read_only(HKEY root, bool read_only);

// Closes this thread's connections to the hives and lets the files go; other threads let theirs go at
// their next call. The next registry call opens the hives again, under
// the prefix of that moment and with the file checked afresh. Open handles stay valid.
void close_registry_hives();

}  // namespace platform
