// Writes values into one key of the registry, one call per value, for the tests that run several
// processes against one hive:
//   registry_writer <key below HKCU> <name prefix> <count> [<data bytes> [abandon]]
// Value <prefix><i> holds data_bytes bytes of a pattern that depends on i (see pattern_byte). With
// "abandon" it ends without closing anything, as a killed process would, once the values are in.
#include <windows.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "writer_pattern.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s key prefix count [data-bytes]\n", argv[0]);
        return 2;
    }
    long count = std::strtol(argv[3], nullptr, 10);
    size_t bytes = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 8;
    HKEY key = nullptr;
    LSTATUS st = RegCreateKeyExA(HKEY_CURRENT_USER, argv[1], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (st != ERROR_SUCCESS) {
        std::fprintf(stderr, "create failed: %ld\n", static_cast<long>(st));
        return 1;
    }
    std::vector<BYTE> data(bytes);
    for (long i = 0; count < 0 || i < count; ++i) {
        for (size_t j = 0; j < bytes; ++j) data[j] = regtest::pattern_byte(i, j);
        std::string name = argv[2] + std::to_string(i);
        st = RegSetValueExA(key, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(bytes));
        if (st != ERROR_SUCCESS) {
            std::fprintf(stderr, "write %ld failed: %ld\n", i, static_cast<long>(st));
            return 1;
        }
    }
    if (argc > 5 && std::string(argv[5]) == "abandon") _exit(0);
    RegCloseKey(key);
    return 0;
}
