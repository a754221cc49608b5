#include <gtest/gtest.h>
#include <mbstring.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(LastError, IsKeptPerThread) {
    // Each thread sets its own while the other is there to be disturbed: starting and joining a
    // thread are themselves calls that may set the caller's last error.
    std::atomic<int> step{0};
    DWORD seen_in_other = 99;
    std::thread other([&] {
        while (step != 1) std::this_thread::yield();
        seen_in_other = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
        step = 2;
    });
    SetLastError(1234);
    step = 1;
    while (step != 2) std::this_thread::yield();
    DWORD mine = GetLastError();
    other.join();
    EXPECT_NE(seen_in_other, 1234u);
    EXPECT_EQ(mine, 1234u);
}

TEST(Strings, LstrcpynCutsAndTerminates) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(lstrcpynA(buf, "abcdef", sizeof buf), buf);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA("abc"), 3);
}

TEST(Mbslwr, LowersAsciiAndKeepsMultiByteSequences) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"C:\\Music\\Song.MP3", "c:\\music\\song.mp3"},
        {"\xC3\x89t\xC3\xA9.FLAC", "\xC3\x89t\xC3\xA9.flac"},  // É stays É: only ASCII changes
        {"", ""},
        {"already lower 123", "already lower 123"},
    };
    for (Case& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(reinterpret_cast<char*>(_mbslwr(reinterpret_cast<unsigned char*>(s.data()))), s.data());
        EXPECT_EQ(s, c.out);
    }
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs)) << "the owner may enter again";
    BOOL other_got_it = TRUE;
    std::thread([&] { other_got_it = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other_got_it);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other_got_it = TryEnterCriticalSection(&cs);
        if (other_got_it) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(other_got_it);
    DeleteCriticalSection(&cs);
}

TEST(Time, CounterIsMonotonicAndSystemTimeIsUtc) {
    LARGE_INTEGER freq, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&freq));
    EXPECT_EQ(freq.QuadPart, 10'000'000);
    QueryPerformanceCounter(&a);
    Sleep(20);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b.QuadPart - a.QuadPart, 20 * freq.QuadPart / 1000);

    SYSTEMTIME st;
    GetSystemTime(&st);
    time_t now = time(nullptr);
    tm utc = *gmtime(&now);
    EXPECT_EQ(st.wYear, utc.tm_year + 1900);
    EXPECT_EQ(st.wDayOfWeek, utc.tm_wday);
    EXPECT_LT(st.wMilliseconds, 1000);
}

}  // namespace
