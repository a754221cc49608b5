// What the INI tests share: a hand-written odd file in a temporary folder, and raw file access.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "temp_prefix.h"

namespace profile_tests {

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A hand-written file with what real INI files hold: comments, blank lines, spaces and quotes,
// a key without '=', a section written twice, mixed line ends and no line end at the very end.
inline const std::string kOddFile =
    "; settings\r\n"
    "[General]\r\n"
    "  Name  =  \"quoted value\"  \r\n"
    "Path='single'\r\n"
    "empty=\r\n"
    "noequals\r\n"
    "; comment inside\r\n"
    "\r\n"
    "[ Spaced Section ]\r\n"
    "Key = value with = sign\r\n"
    "[general]\r\n"
    "Name=second\r\n"
    "[Last]\n"
    "tail=no newline";

class Profile : public testing::Test {
protected:
    void SetUp() override { write_bytes(odd, kOddFile); }
    testsupport::TempDir dir{"profile"};
    std::string odd = dir.file("odd.ini");
};

}  // namespace profile_tests
