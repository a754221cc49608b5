/*
 * Exercises CVNGlobalMemObj, which maps shared memory under a name: what Create returns and
 * reports, and what Destroy releases. The existed flag is the main witness, since 0 from a later
 * Create shows that the earlier mapping is gone. Each test therefore uses a mapping name of its
 * own, so nothing one test leaves behind can change the flag in another. The last test also starts
 * a helper process and trades lines with it, to see both sides work on the same bytes.
 */
#include <gtest/gtest.h>
#include <VNComponentLib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cerrno>
#include <string>

#include "peer_process.h"

namespace {

using testsupport::PeerProcess;

#ifdef _WIN32
// Whether an address is mapped in this process: VirtualQuery finds it reserved or committed.
bool is_mapped(void* p) {
    MEMORY_BASIC_INFORMATION info;
    // VirtualQuery returns the number of bytes it stored, so any other count than the full
    // structure is a failed query and counts as unmapped.
    return VirtualQuery(p, &info, sizeof info) == sizeof info && info.State != MEM_FREE;
}
#else
// Whether an address is mapped in this process: msync answers ENOMEM for an unmapped one.
bool is_mapped(void* p) {
    // msync takes only page-aligned addresses, so round down to a multiple of 4096: 0x12345
    // becomes 0x12000.
    auto page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{4095});
    return msync(page, 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}
#endif

TEST(GlobalMem, SizeZeroIsRefused) {
    CVNGlobalMemObj mem;
    // 5 is neither of the flag's values, so finding it again shows that a refused Create leaves
    // the flag alone.
    int existed = 5;
    DWORD error = 0;
    EXPECT_EQ(mem.Create(0, "vn-zero", &existed, &error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(existed, 5);
    // Nothing was made: the name is new to the next Create.
    EXPECT_NE(mem.Create(64, "vn-zero", &existed, &error), nullptr);
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(mem.Destroy(&error), 1);
}

TEST(GlobalMem, TwoObjectsShareOneName) {
    CVNGlobalMemObj first, second;
    int existed = -1;
    DWORD error = 12345;
    auto* a = static_cast<char*>(first.Create(4096, "vn-shared", &existed, &error));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(existed, 0);
    // Asks for 16 bytes of a mapping that has 4096; offset 4000 below lies far past the request,
    // yet inside the mapping.
    auto* b = static_cast<char*>(second.Create(16, "vn-shared", &existed, &error));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(error, 12345u) << "the error code is written only on failure";
    a[4000] = 'q';
    EXPECT_EQ(b[4000], 'q') << "the second view maps the creator's 4096 bytes";
    EXPECT_EQ(first.Destroy(nullptr), 1);
    EXPECT_EQ(second.Destroy(nullptr), 1);
}

TEST(GlobalMem, DestroyReleasesOnce) {
    CVNGlobalMemObj mem;
    DWORD error = 0;
    EXPECT_EQ(mem.Destroy(&error), 0) << "nothing created yet";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));

    void* view = mem.Create(4096, "vn-destroyed", nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(is_mapped(view));
    EXPECT_EQ(mem.Destroy(&error), 1);
    error = 0;
    EXPECT_EQ(mem.Destroy(&error), 0) << "the record holds nothing any more";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The mapping itself is gone: its name is new again. (The freed address range proves nothing:
    // the process may have mapped something else there since.)
    CVNGlobalMemObj again;
    int existed = -1;
    EXPECT_NE(again.Create(4096, "vn-destroyed", &existed, nullptr), nullptr);
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(again.Destroy(nullptr), 1);
}

TEST(GlobalMem, AssignmentSharesTheMapping) {
    CVNGlobalMemObj a;
    void* view = a.Create(4096, "vn-assigned", nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    {
        CVNGlobalMemObj b;
        b = a;
        b = b;  // assigning an object to itself changes nothing
        EXPECT_EQ(b.Destroy(nullptr), 1) << "b releases what a created";
        DWORD error = 0;
        EXPECT_EQ(b.Destroy(&error), 0) << "b's record was emptied by its Destroy";
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // The mapping's end shows in the flag: a never called Destroy itself, yet the name is new.
    CVNGlobalMemObj c;
    int existed = -1;
    EXPECT_NE(c.Create(4096, "vn-assigned", &existed, nullptr), nullptr);
    EXPECT_EQ(existed, 0) << "the mapping went with b's Destroy";
    EXPECT_EQ(c.Destroy(nullptr), 1);
}

TEST(GlobalMem, AnotherProcessSharesTheName) {
    CVNGlobalMemObj mem;
    int existed = -1;
    auto* view = static_cast<unsigned char*>(mem.Create(4096, "vn-two-processes", &existed, nullptr));
    ASSERT_NE(view, nullptr);
    view[0] = 33;
    {
        PeerProcess peer(REGISTRY_PEER_PATH, {"vn-two-processes", "4096", "44"});
        EXPECT_EQ(peer.read_line(), "existed=1 first=33");
        // Wait for this line before looking at the memory: the peer has stored its 44 by then.
        EXPECT_EQ(peer.read_line(), "ready");
        EXPECT_EQ(view[0], 44);
        peer.write_line("destroy");
        EXPECT_EQ(peer.read_line(), "destroyed");
    }
    EXPECT_EQ(mem.Destroy(nullptr), 1);
    PeerProcess alone(REGISTRY_PEER_PATH, {"vn-two-processes", "4096", "1"});
    // A fresh mapping starts zeroed, so neither 33 nor 44 may reappear.
    EXPECT_EQ(alone.read_line(), "existed=0 first=0");
}

}  // namespace
