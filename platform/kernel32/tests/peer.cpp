// The second process of the kernel32 tests. Each command does one thing to the platform that a
// test then checks from its own process:
//   ini-write <file> <section> <key prefix> <count>   writes <prefix><i>=<i> for i < count
//   ini-churn <file> <size>                           rewrites key "blob" as size copies of one letter,
//                                                     another letter each time, until killed
//   map <name> <size> <byte>                          creates or opens the named mapping, prints
//                                                     "existed=<0|1> first=<byte 0>", stores <byte> at
//                                                     offset 0, prints "ready", and on a line "close"
//                                                     unmaps, closes and prints "closed"
//   mutex <name>                                      creates or opens the named mutex, prints
//                                                     "existed=<0|1>", then per line "wait <ms>"
//                                                     prints owned, abandoned, timeout or failed,
//                                                     and "release" prints released or failed
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int ini_write(const char* file, const char* section, const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) {
        std::string key = prefix + std::to_string(i);
        if (!WritePrivateProfileStringA(section, key.c_str(), std::to_string(i).c_str(), file)) return 1;
    }
    return 0;
}

int ini_churn(const char* file, size_t size) {
    std::cout << "started" << std::endl;
    for (unsigned i = 0;; ++i) {
        std::string value(size, static_cast<char>('a' + i % 26));
        if (!WritePrivateProfileStringA("churn", "blob", value.c_str(), file)) return 1;
    }
}

int map(const char* name, DWORD size, int byte) {
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!h) return 1;
    auto* view = static_cast<unsigned char*>(MapViewOfFileEx(h, FILE_MAP_WRITE, 0, 0, 0, nullptr));
    if (!view) return 2;
    std::cout << "existed=" << existed << " first=" << static_cast<int>(view[0]) << std::endl;
    view[0] = static_cast<unsigned char>(byte);
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
        if (line == "close") {
            if (!UnmapViewOfFile(view) || !CloseHandle(h)) return 3;
            std::cout << "closed" << std::endl;
        }
    return 0;
}

int mutex(const char* name) {
    HANDLE h = CreateMutexA(nullptr, FALSE, name);
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!h) return 1;
    std::cout << "existed=" << existed << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("wait ", 0) == 0) {
            DWORD r = WaitForSingleObject(h, static_cast<DWORD>(std::strtoul(line.c_str() + 5, nullptr, 10)));
            std::cout << (r == WAIT_OBJECT_0    ? "owned"
                          : r == WAIT_ABANDONED ? "abandoned"
                          : r == WAIT_TIMEOUT   ? "timeout"
                                                : "failed")
                      << std::endl;
        } else if (line == "release") {
            std::cout << (ReleaseMutex(h) ? "released" : "failed") << std::endl;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "ini-write" && argc == 6) return ini_write(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (command == "ini-churn" && argc == 4) return ini_churn(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (command == "map" && argc == 5)
        return map(argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]));
    if (command == "mutex" && argc == 3) return mutex(argv[2]);
    std::cerr << "kernel32_peer: unknown command\n";
    return 64;
}
