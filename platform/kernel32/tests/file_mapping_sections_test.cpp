// Sections as this platform keeps them: one memfd each, held only while a handle or a view is.
#include <gtest/gtest.h>
#include <windows.h>

#include <dirent.h>
#include <unistd.h>

#include <string>

namespace {

// The memfds this process holds open: each live section is one.
int open_sections() {
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) {
        char target[256];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).find("memfd:file-mapping") != std::string::npos) ++count;
    }
    closedir(d);
    return count;
}

TEST(FileMappingSections, RefusedCallsAndClosedMappingsHoldNoMemory) {
    int before = open_sections();
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "refused"), nullptr);
    EXPECT_EQ(CreateFileMappingA(reinterpret_cast<HANDLE>(0x1234), nullptr, PAGE_READWRITE, 0, 4096, "refused"),
              nullptr);
    EXPECT_EQ(open_sections(), before) << "a refused call creates nothing";

    HANDLE a = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100000, "Local\\sections");
    HANDLE b = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "sections");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    void* view = MapViewOfFileEx(b, FILE_MAP_READ, 0, 0, 0, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(open_sections(), before + 1) << "one name, one section";
    CloseHandle(a);
    CloseHandle(b);
    EXPECT_EQ(open_sections(), before + 1) << "the view holds it";
    UnmapViewOfFile(view);
    EXPECT_EQ(open_sections(), before) << "no section is left open in the process";
}

}  // namespace
