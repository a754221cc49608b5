// A registry error as a person reads it, for every message that says why results could not be
// stored: "access denied …", "disk full", never a bare number where the cause is known.
#pragma once

#include <windows.h>

#include <string>

namespace cli {

std::string DescribeRegistryError(LONG code);

}  // namespace cli
