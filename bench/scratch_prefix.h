// A platform prefix of the benchmark's own for the whole run, removed at its end, so that nothing
// of the user's registry or profiles is touched. Made before the platform is first used.
#pragma once

#include <cstdlib>
#include <string>

#include "temp_prefix.h"

class ScratchPrefix {
public:
    explicit ScratchPrefix(const char* tag) : m_dir(tag) { setenv("INFOGLEAN_PREFIX", m_dir.path().c_str(), 1); }
    const std::string& dir() const { return m_dir.path(); }

private:
    testsupport::TempDir m_dir;
};
