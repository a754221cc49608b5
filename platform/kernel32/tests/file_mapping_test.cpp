#include <gtest/gtest.h>
#include <windows.h>

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "peer_process.h"

namespace {

using testsupport::PeerProcess;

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

// Names are per test, so one test never meets another's leftovers.
std::string unique_name(const char* tag) { return std::string("Local\\kernel32-test-") + tag; }

TEST(FileMapping, RefusedArguments) {
    struct Case {
        HANDLE file;
        DWORD protect, high, low;
        DWORD error;
    } cases[] = {
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, ERROR_INVALID_PARAMETER},
        {INVALID_HANDLE_VALUE, 0x40 /* PAGE_EXECUTE_READWRITE */, 0, 4096, ERROR_INVALID_PARAMETER},
        {reinterpret_cast<HANDLE>(0x1234), PAGE_READWRITE, 0, 4096, ERROR_INVALID_HANDLE},
    };
    int before = open_sections();
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, c.high, c.low, "refused"), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(open_sections(), before) << "a refused call creates nothing";
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(UnmapViewOfFile(&before));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

TEST(FileMapping, SameNameSameMemoryAndTheCreatorsSize) {
    std::string name = unique_name("same");
    HANDLE a = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100000, name.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str() + 6);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "Local\\ names are plain names";
    EXPECT_NE(a, b);

    auto* va = static_cast<char*>(MapViewOfFileEx(a, FILE_MAP_WRITE, 0, 0, 0, nullptr));
    auto* vb = static_cast<char*>(MapViewOfFileEx(b, FILE_MAP_READ, 0, 0, 0, nullptr));
    ASSERT_NE(va, nullptr);
    ASSERT_NE(vb, nullptr);
    std::strcpy(va + 99990, "shared");
    EXPECT_STREQ(vb + 99990, "shared") << "the opener's view covers the creator's 100000 bytes";
    // Beyond the section is refused.
    EXPECT_EQ(MapViewOfFileEx(b, FILE_MAP_READ, 0, 0, 100001, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(MapViewOfFileEx(b, FILE_MAP_READ, 0, 4096, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));

    // The memory outlives both handles while a view remains, and the name still leads to it.
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_FALSE(CloseHandle(b));
    HANDLE c = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(UnmapViewOfFile(va));
    EXPECT_TRUE(UnmapViewOfFile(vb));
    EXPECT_FALSE(UnmapViewOfFile(vb));
    EXPECT_TRUE(CloseHandle(c));

    // Everything closed: the name is free, and new memory starts out zero.
    int before = open_sections();
    HANDLE d = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100000, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* vd = static_cast<char*>(MapViewOfFileEx(d, FILE_MAP_WRITE, 0, 0, 0, nullptr));
    EXPECT_EQ(vd[99990], 0);
    UnmapViewOfFile(vd);
    CloseHandle(d);
    EXPECT_EQ(open_sections(), before) << "no section is left open in the process";
}

TEST(FileMapping, UnnamedMappingsAreEachTheirOwn) {
    HANDLE a = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    HANDLE b = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* va = static_cast<char*>(MapViewOfFileEx(a, FILE_MAP_ALL_ACCESS, 0, 0, 0, nullptr));
    auto* vb = static_cast<char*>(MapViewOfFileEx(b, FILE_MAP_ALL_ACCESS, 0, 0, 0, nullptr));
    va[0] = 1;
    EXPECT_EQ(vb[0], 0);
    UnmapViewOfFile(va);
    UnmapViewOfFile(vb);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(FileMapping, ReadOnlyMappingRefusesWritableViews) {
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MapViewOfFileEx(h, FILE_MAP_WRITE, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    void* v = MapViewOfFileEx(h, FILE_MAP_READ, 0, 0, 0, nullptr);
    EXPECT_NE(v, nullptr);
    UnmapViewOfFile(v);
    CloseHandle(h);
}

TEST(FileMapping, AnotherProcessSeesTheSameMemory) {
    std::string name = unique_name("peer");
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(h, nullptr);
    auto* v = static_cast<unsigned char*>(MapViewOfFileEx(h, FILE_MAP_WRITE, 0, 0, 0, nullptr));
    v[0] = 17;
    {
        PeerProcess peer(PEER_PATH, {"map", name, "64", "42"});
        EXPECT_EQ(peer.read_line(), "existed=1 first=17");
        EXPECT_EQ(peer.read_line(), "ready");
        EXPECT_EQ(v[0], 42);
        peer.write_line("close");
        EXPECT_EQ(peer.read_line(), "closed");
    }
    UnmapViewOfFile(v);
    CloseHandle(h);
}

// The memory of a name lives while any process holds it, and a holder that is killed leaves
// nothing behind: once the last holder is gone, the name makes new, empty memory.
TEST(FileMapping, KilledHoldersLeaveNothingBehind) {
    std::string name = unique_name("killed");
    {
        PeerProcess creator(PEER_PATH, {"map", name, "4096", "7"});
        ASSERT_EQ(creator.read_line(), "existed=0 first=0");
        ASSERT_EQ(creator.read_line(), "ready");
        PeerProcess joiner(PEER_PATH, {"map", name, "4096", "8"});
        ASSERT_EQ(joiner.read_line(), "existed=1 first=7");
        ASSERT_EQ(joiner.read_line(), "ready");
        creator.kill_now();
        creator.wait_exit();
        // The survivor still holds the memory, and the name still leads to it.
        PeerProcess third(PEER_PATH, {"map", name, "4096", "9"});
        EXPECT_EQ(third.read_line(), "existed=1 first=8");
        EXPECT_EQ(third.read_line(), "ready");
        third.kill_now();
        joiner.kill_now();
    }
    PeerProcess after(PEER_PATH, {"map", name, "4096", "1"});
    EXPECT_EQ(after.read_line(), "existed=0 first=0");

    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "the live peer holds it";
    CloseHandle(h);
}

}  // namespace

namespace {

TEST(VirtualMemory, QueryDescribesViewsFromTheirBase) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, nullptr);
    ASSERT_NE(mapping, nullptr);
    struct Case {
        const char* what;
        DWORD access;
        SIZE_T bytes;
        DWORD protect;
    } cases[] = {
        {"read-write, whole", FILE_MAP_WRITE, 0, PAGE_READWRITE},
        {"read-only, part", FILE_MAP_READ, page + 1, PAGE_READONLY},
        {"copy on write", FILE_MAP_COPY, 3 * page, PAGE_WRITECOPY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* view = static_cast<char*>(MapViewOfFileEx(mapping, c.access, 0, 0, c.bytes, nullptr));
        ASSERT_NE(view, nullptr);
        const size_t mapped = (c.bytes ? (c.bytes + page - 1) / page * page : 65536);
        MEMORY_BASIC_INFORMATION info{};
        // From inside the second page: the region starts at that page and runs to the view's end.
        ASSERT_EQ(VirtualQuery(view + page + 10, &info, sizeof info), sizeof info);
        EXPECT_EQ(info.BaseAddress, view + page);
        EXPECT_EQ(info.AllocationBase, view);
        EXPECT_EQ(info.RegionSize, mapped - page);
        EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
        EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_MAPPED));
        EXPECT_EQ(info.Protect, c.protect);
        EXPECT_EQ(info.AllocationProtect, c.protect);
        ASSERT_EQ(VirtualQuery(view, &info, sizeof info), sizeof info);
        EXPECT_EQ(info.RegionSize, mapped);
        EXPECT_TRUE(UnmapViewOfFile(view));
    }
    CloseHandle(mapping);
}

TEST(VirtualMemory, QueryDescribesFreeRangesAndOtherMemory) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // A hole of one page between two mapped ones: free exactly as far as the next page.
    auto* block = static_cast<char*>(mmap(nullptr, 3 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    ASSERT_EQ(munmap(block + page, page), 0);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(block + page + 7, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.BaseAddress, block + page);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
    EXPECT_EQ(info.RegionSize, page);
    munmap(block, page);
    munmap(block + 2 * page, page);

    // The stack is the process's own committed memory, readable and writable.
    int local = 0;
    ASSERT_EQ(VirtualQuery(&local, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(info.Type, static_cast<DWORD>(MEM_PRIVATE));
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));

    SetLastError(0);
    EXPECT_EQ(VirtualQuery(&local, &info, sizeof info - 1), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
    EXPECT_EQ(VirtualQuery(reinterpret_cast<void*>(~uintptr_t{0} - 4096), &info, sizeof info), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
