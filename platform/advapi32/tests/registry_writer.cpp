// Writes values into one key of the registry, one call per value, for the tests that run several
// processes against one hive:
//   registry_writer <key below HKCU> <name prefix> <count> [<data bytes> [abandon]]
// Value <prefix><i> holds data_bytes bytes of a pattern that depends on i (see pattern_byte). With
// "abandon" it ends without closing anything, as a killed process would, once the values are in.
//   registry_writer <key below HKCU> <name prefix> <count> <data bytes> sets <sets> [abandon]
// writes <sets> subkeys <prefix>0, <prefix>1 … instead (forever for a negative number), each in a
// transaction of its own: the count values, then "complete". With "abandon" it ends inside the
// first transaction, without committing or closing anything.
#include <ktmw32.h>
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
    if (argc > 6 && std::string(argv[5]) == "sets") {
        long sets = std::strtol(argv[6], nullptr, 10);
        bool abandon = argc > 7 && std::string(argv[7]) == "abandon";
        for (long s = 0; sets < 0 || s < sets; ++s) {
            HANDLE transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
            HKEY set = nullptr;
            std::string name = argv[2] + std::to_string(s);
            st = RegCreateKeyTransactedA(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &set, nullptr,
                                         transaction, nullptr);
            for (long i = 0; st == ERROR_SUCCESS && i < count; ++i) {
                for (size_t j = 0; j < bytes; ++j) data[j] = regtest::pattern_byte(i, j);
                st = RegSetValueExA(set, ("v" + std::to_string(i)).c_str(), 0, REG_BINARY, data.data(),
                                    static_cast<DWORD>(bytes));
            }
            if (st == ERROR_SUCCESS) st = RegSetValueExA(set, "complete", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
            if (abandon) _exit(0);
            if (st != ERROR_SUCCESS || !CommitTransaction(transaction)) {
                std::fprintf(stderr, "set %ld failed: %ld %lu\n", s, static_cast<long>(st), static_cast<unsigned long>(GetLastError()));
                return 1;
            }
            RegCloseKey(set);
            CloseHandle(transaction);
        }
        RegCloseKey(key);
        return 0;
    }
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
