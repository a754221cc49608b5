#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "peer_process.h"
#include "wine.h"

namespace {

using testsupport::PeerProcess;

// Names are per test, so one test never meets another's leftovers.
std::string unique_name(const char* tag) { return std::string("Local\\kernel32-test-") + tag; }

TEST(FileMapping, RefusedArguments) {
    struct Case {
        HANDLE file;
        DWORD protect, high, low;
        DWORD error;
        bool stand_in_only;
    } cases[] = {
        // A mapping of the paging file needs a size. Wine makes one of size zero.
        {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, ERROR_INVALID_PARAMETER, testsupport::running_on_wine()},
        // This platform makes no executable sections; Windows does.
        {INVALID_HANDLE_VALUE, 0x40 /* PAGE_EXECUTE_READWRITE */, 0, 4096, ERROR_INVALID_PARAMETER, true},
        // Wine makes a mapping from this made-up file handle.
        {reinterpret_cast<HANDLE>(0x1234), PAGE_READWRITE, 0, 4096, ERROR_INVALID_HANDLE, testsupport::running_on_wine()},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        if (c.stand_in_only) continue;
#endif
        SetLastError(0);
        EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, c.high, c.low, "refused"), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    int not_a_view = 0;
    EXPECT_FALSE(UnmapViewOfFile(&not_a_view));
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
    // Beyond the section is refused ("All bytes must be within the maximum size specified by
    // CreateFileMapping"). Wine maps to the end of the page.
    const bool wine = testsupport::running_on_wine();
    void* beyond = MapViewOfFileEx(b, FILE_MAP_READ, 0, 0, 100001, nullptr);
    if (wine) {
        EXPECT_NE(beyond, nullptr);
        UnmapViewOfFile(beyond);
    } else {
        EXPECT_EQ(beyond, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(MapViewOfFileEx(b, FILE_MAP_READ, 0, 4096, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));

    // The memory outlives both handles while a view remains ("a file mapping object does not
    // close until all references to it are released"), and here the name still leads to it. On
    // Wine the name goes with the last handle.
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_FALSE(CloseHandle(b));
    HANDLE c = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(wine ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(UnmapViewOfFile(va));
    EXPECT_TRUE(UnmapViewOfFile(vb));
    EXPECT_FALSE(UnmapViewOfFile(vb));
    EXPECT_TRUE(CloseHandle(c));

    // Everything closed: the name is free, and new memory starts out zero.
    HANDLE d = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100000, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* vd = static_cast<char*>(MapViewOfFileEx(d, FILE_MAP_WRITE, 0, 0, 0, nullptr));
    EXPECT_EQ(vd[99990], 0);
    UnmapViewOfFile(vd);
    CloseHandle(d);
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
