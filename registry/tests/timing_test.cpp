#include <gtest/gtest.h>
#include <VNComponentLib.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "registry/timing.h"
#include "temp_prefix.h"

namespace {

std::string log_path() { return testsupport::drive_c_file("VNMeasureTiming.ini"); }

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Timing : public testing::Test {
protected:
    void SetUp() override { std::remove(log_path().c_str()); }
};

TEST(TimingMicroseconds, ArithmeticOfTheCounter) {
    struct Case {
        LONGLONG start, stop, frequency;
        DWORD microseconds;
    } cases[] = {
        {1000, 1000 + 12345, 10'000'000, 1234},                      // the quotient is truncated
        {0, 4'295'000'000LL, 1'000'000, 32704},                      // low 32 bits of 4 295 000 000
        {500, 490, 10'000'000, 4'294'967'295u},                      // low 32 bits of -1
        {-5, 5, 1'000'000, 10},                                      // across zero
        {0, INT64_MAX, 1, static_cast<DWORD>(static_cast<uint64_t>(INT64_MAX) * 1'000'000u)},  // the product wraps
        {0, 3, -1, static_cast<DWORD>(-3'000'000)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vnlib::TimingMicroseconds(c.start, c.stop, c.frequency), c.microseconds)
            << c.start << " → " << c.stop << " at " << c.frequency;
}

TEST_F(Timing, LogKeyAndValueForAKnownTime) {
    SYSTEMTIME st{};
    st.wYear = 2010;
    st.wMonth = 3;
    st.wDay = 15;
    st.wHour = 9;
    st.wMinute = 5;
    st.wSecond = 7;
    st.wMilliseconds = 42;
    vnlib::LogTiming(st, 1234, "decode");
    EXPECT_EQ(read_bytes(log_path()), "[VNMeasureTiming]\r\n<20100315 9:5:7:42> decode=1234 micro-second\r\n");

    // Another label adds a key; the key is cut at 1023 characters.
    st.wMilliseconds = 43;
    vnlib::LogTiming(st, 5, std::string(2000, 'L').c_str());
    char keys[4096];
    DWORD n = GetPrivateProfileStringA("VNMeasureTiming", nullptr, nullptr, keys, sizeof keys, "C:\\VNMeasureTiming.ini");
    std::string stamp = "<20100315 9:5:7:43> ";
    std::string expected = std::string("<20100315 9:5:7:42> decode") + '\0' + stamp + std::string(1023 - stamp.size(), 'L') + '\0';
    EXPECT_EQ(n, expected.size());
    EXPECT_TRUE(std::string(keys, n) == expected) << "the second key is the stamp and the label's first characters";
}

TEST_F(Timing, StartAndStopWithNothingRequested) {
    LARGE_INTEGER frequency{}, start{};
    ASSERT_NE(VNMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    Sleep(20);
    LARGE_INTEGER kept_frequency = frequency, kept_start = start;
    DWORD microseconds = 0;
    EXPECT_NE(VNMeasureTiming(0, &frequency, &start, &microseconds, nullptr, nullptr), 0);
    EXPECT_GE(microseconds, 20'000u);
    EXPECT_EQ(frequency.QuadPart, kept_frequency.QuadPart) << "the stop call changes neither";
    EXPECT_EQ(start.QuadPart, kept_start.QuadPart);
    EXPECT_NE(VNMeasureTiming(0, &frequency, &start, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(log_path())) << "no label, no log";
}

TEST_F(Timing, StopWithoutAStartDoesNothing) {
    LARGE_INTEGER frequency{}, start{};
    DWORD microseconds = 77;
    EXPECT_EQ(VNMeasureTiming(0, &frequency, &start, &microseconds, nullptr, "never"), 0);
    EXPECT_EQ(microseconds, 77u);
    EXPECT_FALSE(std::filesystem::exists(log_path()));
}

uint64_t ms_since_epoch(const SYSTEMTIME& st) {
    std::tm t{};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
#ifdef _WIN32
    return static_cast<uint64_t>(_mkgmtime(&t)) * 1000 + st.wMilliseconds;
#else
    return static_cast<uint64_t>(timegm(&t)) * 1000 + st.wMilliseconds;
#endif
}

TEST_F(Timing, StopLogsTheMeasurementStampedWithTheTimeInUtc) {
    LARGE_INTEGER frequency{}, start{};
    ASSERT_NE(VNMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr), 0);
    SYSTEMTIME before, after;
    GetSystemTime(&before);
    DWORD microseconds = 0;
    ASSERT_NE(VNMeasureTiming(0, &frequency, &start, &microseconds, nullptr, "stage one"), 0);
    GetSystemTime(&after);

    char keys[256];
    DWORD n = GetPrivateProfileStringA("VNMeasureTiming", nullptr, nullptr, keys, sizeof keys, "C:\\VNMeasureTiming.ini");
    ASSERT_GT(n, 0u);
    std::string key(keys);
    EXPECT_EQ(key.size() + 1, n) << "one key";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(key, m, std::regex(R"(<(\d{4})(\d{2})(\d{2}) (\d+):(\d+):(\d+):(\d+)> stage one)")))
        << key;
    SYSTEMTIME logged{};
    logged.wYear = static_cast<WORD>(std::stoi(m[1]));
    logged.wMonth = static_cast<WORD>(std::stoi(m[2]));
    logged.wDay = static_cast<WORD>(std::stoi(m[3]));
    logged.wHour = static_cast<WORD>(std::stoi(m[4]));
    logged.wMinute = static_cast<WORD>(std::stoi(m[5]));
    logged.wSecond = static_cast<WORD>(std::stoi(m[6]));
    logged.wMilliseconds = static_cast<WORD>(std::stoi(m[7]));
    EXPECT_LE(ms_since_epoch(before), ms_since_epoch(logged));
    EXPECT_LE(ms_since_epoch(logged), ms_since_epoch(after));

    char value[64];
    GetPrivateProfileStringA("VNMeasureTiming", key.c_str(), nullptr, value, sizeof value, "C:\\VNMeasureTiming.ini");
    EXPECT_EQ(std::string(value), std::to_string(microseconds) + " micro-second");
}

#ifndef _WIN32
// The message box of a process without a terminal goes to standard error and does not wait; the
// stop call runs in a child made to have no terminal, whose standard error the test reads. (On
// Windows the message box is a modal window that waits for a user.)
TEST_F(Timing, StopShowsTheResultInAMessageBox) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        dup2(err[1], STDERR_FILENO);
        LARGE_INTEGER frequency{}, start{};
        DWORD microseconds = 0;
        bool ok = VNMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr) &&
                  VNMeasureTiming(0, &frequency, &start, &microseconds, "Decoder", nullptr);
        fprintf(stderr, "measured %lu\n", static_cast<unsigned long>(microseconds));
        _exit(ok ? 0 : 1);
    }
    close(err[1]);
    std::string text;
    char buf[256];
    for (ssize_t got; (got = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(got));
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(measured (\d+))"))) << text;
    EXPECT_NE(text.find("Decoder"), std::string::npos) << text;
    EXPECT_NE(text.find("Time taken = " + m[1].str() + " micro-second"), std::string::npos) << text;
}
#endif

}  // namespace
