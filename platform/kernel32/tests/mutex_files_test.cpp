// How named mutexes are kept on this platform: a small file per name under the prefix, there while
// some process holds the name, and gone with the last handle, so that a scan that locks every file
// it reads leaves nothing behind per file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "peer_process.h"
#include "temp_prefix.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

TEST(MutexFiles, ANameKeepsItsFileWhileSomeProcessHoldsIt) {
    const char name[] = "Local\\mutex-files";
    const std::string file = testsupport::test_prefix() + "/kernel_objects/mutexes/mutex-files";

    HANDLE a = CreateMutexA(nullptr, FALSE, name);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(exists(file));
    HANDLE b = CreateMutexA(nullptr, FALSE, name);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(exists(file)) << "the second handle holds it";
    ASSERT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_FALSE(exists(file)) << "closed while owned, the last handle still takes the file with it";

    {
        testsupport::PeerProcess peer(PEER_PATH, {"mutex", name});
        ASSERT_EQ(peer.read_line(), "existed=0");
        HANDLE mine = CreateMutexA(nullptr, FALSE, name);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        EXPECT_TRUE(CloseHandle(mine));
        EXPECT_TRUE(exists(file)) << "the peer holds it";
        peer.kill_now();
        peer.wait_exit();
    }
    // A killed holder could not remove it; the next last holder does.
    EXPECT_TRUE(exists(file));
    HANDLE again = CreateMutexA(nullptr, FALSE, name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "no process holds it any more";
    EXPECT_TRUE(CloseHandle(again));
    EXPECT_FALSE(exists(file));
}

}  // namespace
