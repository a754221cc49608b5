/*
 * Maps the registry error codes that have a plain cause to a phrase meant to be put into a longer
 * message.
 */
#include "registry_errors.h"

namespace cli {

std::string DescribeRegistryError(LONG code) {
    switch (code) {
    case ERROR_ACCESS_DENIED: return "access denied (the prefix's registry cannot be written by this user)";
    case ERROR_DISK_FULL: return "disk full";
    case ERROR_CANTOPEN:
        return "the prefix's registry cannot be opened (a file of it cannot be read, or cannot be made by this user)";
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
    case ERROR_BADDB: return "the registry database is damaged";
    case ERROR_BUSY: return "the registry is busy";
    // Other codes keep their decimal number, so that they can still be looked up.
    default: return "registry error " + std::to_string(code);
    }
}

}  // namespace cli
