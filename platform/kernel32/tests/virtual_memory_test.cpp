#include <gtest/gtest.h>
#include <windows.h>

#include <sys/mman.h>
#include <unistd.h>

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
