// Mutexes as Windows documents them: one owning thread at a time, among the threads of a process
// and, by name, among processes; a process that dies owning one abandons it to the next waiter.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"

namespace {

using testsupport::PeerProcess;

std::string unique_name(const char* tag) { return std::string("Local\\kernel32-mutex-test-") + tag; }

// A mutex handle closed at the end of the scope.
class MutexHandle {
public:
    MutexHandle(BOOL initial_owner, const char* name) : h_(CreateMutexA(nullptr, initial_owner, name)), error_(GetLastError()) {}
    ~MutexHandle() {
        if (h_) CloseHandle(h_);
    }
    MutexHandle(const MutexHandle&) = delete;
    MutexHandle& operator=(const MutexHandle&) = delete;
    HANDLE get() const { return h_; }
    DWORD error() const { return error_; }  // GetLastError() right after CreateMutexA

private:
    HANDLE h_;
    DWORD error_;
};

TEST(Mutex, OneThreadOwnsItAtATimeAndMayWaitAgain) {
    const std::string named = unique_name("threads");
    for (const char* name : {static_cast<const char*>(nullptr), named.c_str()}) {
        SCOPED_TRACE(name ? "named" : "unnamed");
        MutexHandle m(FALSE, name);
        ASSERT_NE(m.get(), nullptr);
        constexpr int kThreads = 4, kRounds = 300;
        std::atomic<int> inside{0}, overlaps{0}, failures{0};
        int counter = 0;  // plain: only the owner touches it
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i) {
                    if (WaitForSingleObject(m.get(), INFINITE) != static_cast<DWORD>(WAIT_OBJECT_0)) ++failures;
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    // The owner waits again without blocking and releases as often.
                    if (WaitForSingleObject(m.get(), 0) != static_cast<DWORD>(WAIT_OBJECT_0)) ++failures;
                    ++counter;
                    if (!ReleaseMutex(m.get())) ++failures;
                    inside.fetch_sub(1);
                    if (!ReleaseMutex(m.get())) ++failures;
                }
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(overlaps.load(), 0);
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(counter, kThreads * kRounds);

        // Owned by this thread: another thread is told it is not the owner, and times out waiting.
        ASSERT_EQ(WaitForSingleObject(m.get(), INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        DWORD waited = 0, release_error = 0;
        BOOL released = TRUE;
        std::thread([&] {
            released = ReleaseMutex(m.get());
            release_error = GetLastError();
            waited = WaitForSingleObject(m.get(), 30);
        }).join();
        EXPECT_FALSE(released);
        EXPECT_EQ(release_error, static_cast<DWORD>(ERROR_NOT_OWNER));
        EXPECT_EQ(waited, static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_TRUE(ReleaseMutex(m.get()));
        EXPECT_FALSE(ReleaseMutex(m.get())) << "released once more than it was waited on";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    }
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7ff0), 0), static_cast<DWORD>(WAIT_FAILED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Mutex, ANameIsOneMutexForEveryProcess) {
    const std::string name = unique_name("processes");
    MutexHandle mine(TRUE, name.c_str());
    ASSERT_NE(mine.get(), nullptr);
    EXPECT_EQ(mine.error(), static_cast<DWORD>(ERROR_SUCCESS)) << "made here, so owned here";
    PeerProcess peer(PEER_PATH, {"mutex", name});
    ASSERT_EQ(peer.read_line(), "existed=1");
    peer.write_line("wait 0");
    EXPECT_EQ(peer.read_line(), "timeout");
    peer.write_line("release");
    EXPECT_EQ(peer.read_line(), "failed") << "not the owner";

    // Released here, the peer gets it; this process then waits in vain until the peer lets go.
    ASSERT_TRUE(ReleaseMutex(mine.get()));
    peer.write_line("wait 5000");
    EXPECT_EQ(peer.read_line(), "owned");
    EXPECT_EQ(WaitForSingleObject(mine.get(), 30), static_cast<DWORD>(WAIT_TIMEOUT));
    // A second handle of this process opens the same mutex, and does not take it from the peer.
    {
        MutexHandle again(TRUE, name.c_str());
        EXPECT_EQ(again.error(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        EXPECT_EQ(WaitForSingleObject(again.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    // The peer waits while this process owns it, and gets it once released.
    peer.write_line("release");
    EXPECT_EQ(peer.read_line(), "released");
    ASSERT_EQ(WaitForSingleObject(mine.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    peer.write_line("wait 5000");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(ReleaseMutex(mine.get()));
    EXPECT_EQ(peer.read_line(), "owned");
    peer.write_line("release");
    EXPECT_EQ(peer.read_line(), "released");
}

TEST(Mutex, AProcessThatDiesOwningItAbandonsIt) {
    const std::string name = unique_name("abandoned");
    MutexHandle mine(FALSE, name.c_str());
    ASSERT_NE(mine.get(), nullptr);
    {
        PeerProcess owner(PEER_PATH, {"mutex", name});
        ASSERT_EQ(owner.read_line(), "existed=1");
        owner.write_line("wait 0");
        ASSERT_EQ(owner.read_line(), "owned");
        owner.kill_now();
        owner.wait_exit();
    }
    EXPECT_EQ(WaitForSingleObject(mine.get(), 5000), static_cast<DWORD>(WAIT_ABANDONED));
    // Abandoned, it is still owned by whoever was told so, and is whole again once released.
    PeerProcess other(PEER_PATH, {"mutex", name});
    ASSERT_EQ(other.read_line(), "existed=1");
    other.write_line("wait 0");
    EXPECT_EQ(other.read_line(), "timeout");
    ASSERT_TRUE(ReleaseMutex(mine.get()));
    other.write_line("wait 0");
    EXPECT_EQ(other.read_line(), "owned");
    other.write_line("release");
    EXPECT_EQ(other.read_line(), "released");
    EXPECT_EQ(WaitForSingleObject(mine.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(mine.get()));
}

TEST(Mutex, ANameNoProcessHoldsAnyMoreStartsAfresh) {
    const std::string name = unique_name("afresh");
    {
        PeerProcess owner(PEER_PATH, {"mutex", name});
        ASSERT_EQ(owner.read_line(), "existed=0");
        owner.write_line("wait 0");
        ASSERT_EQ(owner.read_line(), "owned");
        owner.kill_now();
        owner.wait_exit();
    }
    MutexHandle mine(TRUE, name.c_str());
    ASSERT_NE(mine.get(), nullptr);
    EXPECT_EQ(mine.error(), static_cast<DWORD>(ERROR_SUCCESS)) << "the dead owner took the mutex with it";
    EXPECT_TRUE(ReleaseMutex(mine.get()));
    EXPECT_EQ(WaitForSingleObject(mine.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "nothing was abandoned";
    EXPECT_TRUE(ReleaseMutex(mine.get()));
}

}  // namespace
