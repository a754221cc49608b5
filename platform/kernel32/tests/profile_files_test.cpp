// INI files as this platform keeps them: a replaced file keeps its mode, Windows paths land in
// the prefix, and writers in several threads and processes never lose or tear each other's work.
#include <gtest/gtest.h>
#include <windows.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "profile_fixture.h"

namespace {

using namespace profile_tests;
using testsupport::PeerProcess;

TEST_F(Profile, KeepsTheModeOfTheFileItReplaces) {
    chmod(odd.c_str(), 0640);
    ASSERT_TRUE(WritePrivateProfileStringA("General", "Name", "x", odd.c_str()));
    struct stat st;
    ASSERT_EQ(stat(odd.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Profile, WindowsPathsAndBareNamesLandInThePrefix) {
    const std::string& prefix = testsupport::test_prefix();
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "1", "C:\\drive.ini"));
    EXPECT_EQ(read_bytes(prefix + "/drive_c/drive.ini"), "[s]\r\nk=1\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "2", "bare.ini"));
    EXPECT_EQ(read_bytes(prefix + "/drive_c/Windows/bare.ini"), "[s]\r\nk=2\r\n");
    char buf[8];
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", nullptr, buf, sizeof buf, "bare.ini"), 1u);
    EXPECT_STREQ(buf, "2");
}

// Threads of this process and two other processes add keys to one file at once; no write may be
// lost, so every writer must read the file the previous one left.
TEST_F(Profile, ConcurrentWritersLoseNothing) {
    std::string shared = dir.file("shared.ini");
    constexpr int kPerWriter = 40;
    PeerProcess first(PEER_PATH, {"ini-write", shared, "w", "p1-", std::to_string(kPerWriter)});
    PeerProcess second(PEER_PATH, {"ini-write", shared, "w", "p2-", std::to_string(kPerWriter)});
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerWriter; ++i) {
                std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
                WritePrivateProfileStringA("w", key.c_str(), std::to_string(i).c_str(), shared.c_str());
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_EQ(second.wait_exit(), 0);

    std::vector<std::string> writers = {"p1-", "p2-", "t0-", "t1-", "t2-"};
    for (const std::string& w : writers)
        for (int i = 0; i < kPerWriter; ++i) {
            std::string key = w + std::to_string(i);
            char buf[16];
            GetPrivateProfileStringA("w", key.c_str(), "lost", buf, sizeof buf, shared.c_str());
            EXPECT_EQ(std::string(buf), std::to_string(i)) << key;
        }
    char list[8192];
    DWORD n = GetPrivateProfileStringA("w", nullptr, nullptr, list, sizeof list, shared.c_str());
    EXPECT_EQ(std::count(list, list + n, '\0'), static_cast<long>(writers.size() * kPerWriter));
}

// Another process rewrites a large value over and over and is killed at some point. Every read,
// before and after, must see one whole value: all one letter, of the full length.
TEST_F(Profile, ReadersAndCrashesNeverSeeAHalfWrittenFile) {
    std::string churn = dir.file("churn.ini");
    constexpr size_t kValue = 200000;
    ASSERT_TRUE(WritePrivateProfileStringA("churn", "blob", std::string(kValue, 'z').c_str(), churn.c_str()));
    PeerProcess writer(PEER_PATH, {"ini-churn", churn, std::to_string(kValue)});
    ASSERT_EQ(writer.read_line(), "started");
    std::vector<char> buf(kValue + 16);
    // Reads one whole value and answers its letter; a torn file shows as a short or mixed value.
    auto whole_value_letter = [&]() -> char {
        DWORD n = GetPrivateProfileStringA("churn", "blob", "", buf.data(), static_cast<DWORD>(buf.size()), churn.c_str());
        bool whole = n == kValue && std::all_of(buf.begin(), buf.begin() + kValue, [&](char c) { return c == buf[0]; });
        return whole ? buf[0] : '?';
    };
    // Read while the writer works, until it has replaced the value a few times.
    int changes = 0;
    char last = 'z';
    for (int reads = 0; changes < 5 && reads < 100000; ++reads) {
        char letter = whole_value_letter();
        ASSERT_NE(letter, '?') << "read " << reads << " saw a half-written file";
        if (letter != last) ++changes;
        last = letter;
    }
    EXPECT_EQ(changes, 5) << "the writer kept rewriting the file";
    writer.kill_now();
    EXPECT_EQ(writer.wait_exit(), 128 + SIGKILL);
    EXPECT_NE(whole_value_letter(), '?') << "the file the killed writer left is whole";
}

}  // namespace
