// The registry on storage that fails it: a disk that is full or nearly so, a prefix that cannot be
// written, another process that holds an old snapshot of a hive. Reads go on, changes are refused
// with a code that says why, nothing stored is lost, and no call kills or stalls its caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "advapi32/registry_admin.h"
#include "peer_process.h"
#include "registry_change_cases.h"
#include "registry_test_util.h"
#include "run_process.h"
#include "temp_prefix.h"
#include "writer_pattern.h"

namespace {

using regtest::Key;

std::string pattern(long i, size_t bytes) {
    std::string out(bytes, '\0');
    for (size_t j = 0; j < bytes; ++j) out[j] = static_cast<char>(regtest::pattern_byte(i, j));
    return out;
}

// A small file system of its own (a tmpfs mounted for the test) to fill up or make read-only.
class SmallDisk : public testing::Test {
protected:
    void SetUp() override {
        if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "): the test needs root and a kernel that allows mounts";
        mounted_ = true;
    }
    void TearDown() override {
        use_prefix(testsupport::test_prefix());
        if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
    }
    const std::string& prefix() const { return dir_.path(); }
    std::string hive() const { return prefix() + "/registry/user.db"; }

    // This process's registry moves to `dir`, as a process started there would see it.
    static void use_prefix(const std::string& dir) {
        platform::close_registry_hives();
        setenv("INFOGLEAN_PREFIX", dir.c_str(), 1);
    }

    // Takes every block left, so that the next write of any size fails.
    void fill() {
        int fd = ::open((prefix() + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        std::string block(64 * 1024, 'f');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        ::close(fd);
    }
    void unfill() { ::unlink((prefix() + "/filler").c_str()); }

    void make_read_only() {
        ASSERT_EQ(mount(nullptr, prefix().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    }

    testsupport::ProcessResult run_writer(const std::string& key, const std::string& name_prefix, long count,
                                          size_t bytes, bool abandon = false) {
        setenv("INFOGLEAN_PREFIX", prefix().c_str(), 1);
        std::vector<std::string> argv = {REGISTRY_WRITER_PATH, key, name_prefix, std::to_string(count), std::to_string(bytes)};
        if (abandon) argv.push_back("abandon");
        auto result = testsupport::run_process(argv);
        setenv("INFOGLEAN_PREFIX", testsupport::test_prefix().c_str(), 1);
        return result;
    }

private:
    testsupport::TempDir dir_{"small-disk"};
    bool mounted_ = false;
};

TEST_F(SmallDisk, FullDiskRefusesWritesWithACodeAndNeverKillsTheWriter) {
    // The hive is open in another process (so SQLite itself still works), and its change counter
    // file is to be made when there is no room left for it.
    ASSERT_EQ(run_writer("Shared\\Full", "v", 10, 100).exit_code, 0);
    testsupport::PeerProcess reader(HIVE_READER_PATH, {hive()});
    ASSERT_EQ(reader.read_line(), "ready 10");
    ASSERT_EQ(::unlink((hive() + "-changes").c_str()), 0);
    fill();

    auto writer = run_writer("Shared\\Full", "late", 1, 100);
    EXPECT_EQ(writer.exit_code, 1) << "the writer ends on its own, not by a signal: " << writer.output;
    EXPECT_NE(writer.output.find("failed: " + std::to_string(ERROR_DISK_FULL)), std::string::npos) << writer.output;
    reader.write_line("done");
    EXPECT_EQ(reader.wait_exit(), 0);
}

TEST_F(SmallDisk, FullDiskKeepsReadsAndRefusesChangesUntilThereIsRoom) {
    use_prefix(prefix());
    regtest::make_guarded(HKEY_CURRENT_USER);
    Key writer;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Guarded", writer, KEY_ALL_ACCESS), ERROR_SUCCESS);
    platform::close_registry_hives();  // the next call is a new process's first, on a full disk
    fill();

    for (const auto& change : regtest::kChanges)
        EXPECT_EQ(change.run(HKEY_CURRENT_USER, writer), change.only_opens ? ERROR_SUCCESS : ERROR_DISK_FULL)
            << change.what;
    regtest::expect_reads_work(HKEY_CURRENT_USER);

    // Once there is room again, the same process writes again.
    unfill();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(regtest::set_string(writer, "after", "room"), ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_bytes(writer, "after"), "room");
    EXPECT_EQ(regtest::get_bytes(writer, "kept"), "value");
}

TEST_F(SmallDisk, ReadOnlyMountKeepsReadsAndRefusesEveryChange) {
    use_prefix(prefix());
    regtest::make_guarded(HKEY_CURRENT_USER);
    Key writer;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Guarded", writer, KEY_ALL_ACCESS), ERROR_SUCCESS);
    platform::close_registry_hives();
    make_read_only();

    for (const auto& change : regtest::kChanges)
        EXPECT_EQ(change.run(HKEY_CURRENT_USER, writer), ERROR_ACCESS_DENIED) << change.what;
    regtest::expect_reads_work(HKEY_CURRENT_USER);
    EXPECT_EQ(RegFlushKey(writer), ERROR_SUCCESS) << "nothing to flush";
}

TEST_F(SmallDisk, ReadOnlyMountShowsWhatAKilledWriterLeftInTheLog) {
    // The writer ends without closing: its last values are in the log, not yet in the hive file.
    constexpr long kValues = 50;
    ASSERT_EQ(run_writer("Shared\\Left", "w", kValues, 200, true).exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::stat((hive() + "-wal").c_str(), &st), 0);
    ASSERT_GT(st.st_size, 0);
    make_read_only();
    use_prefix(prefix());

    Key key;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Shared\\Left", key), ERROR_SUCCESS);
    for (long i = 0; i < kValues; ++i)
        EXPECT_EQ(regtest::get_bytes(key, ("w" + std::to_string(i)).c_str()), pattern(i, 200)) << i;
    Key other;
    EXPECT_EQ(regtest::create(HKEY_CURRENT_USER, "Shared\\New", other), ERROR_ACCESS_DENIED);
}

TEST(RegistryFlush, DoesNotWaitForAReaderThatHoldsAnOldSnapshot) {
    Key key;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Flush", key), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(key, "first", "1"), ERROR_SUCCESS);
    testsupport::PeerProcess reader(HIVE_READER_PATH, {testsupport::test_prefix() + "/registry/user.db"});
    ASSERT_EQ(reader.read_line().rfind("ready ", 0), 0u);
    // Changes the reader's snapshot does not have, and the reader stopped where it is.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(regtest::set_string(key, ("v" + std::to_string(i)).c_str(), "x"), ERROR_SUCCESS);
    ASSERT_EQ(kill(reader.pid(), SIGSTOP), 0);

    auto flushed = std::async(std::launch::async, [&] { return RegFlushKey(key); });
    // Waiting on the reader would take the 30 s busy timeout; a flush on its own takes milliseconds.
    ASSERT_EQ(flushed.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "RegFlushKey waited on the reader";
    EXPECT_EQ(flushed.get(), ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_bytes(key, "v19"), "x");

    kill(reader.pid(), SIGCONT);
    reader.write_line("done");
    EXPECT_EQ(reader.wait_exit(), 0);
}

TEST(RegistryFlush, DeletedKeyAnswersKeyDeleted) {
    Key key;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\FlushGone", key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\FlushGone"), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(key), ERROR_KEY_DELETED);
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(reinterpret_cast<HKEY>(0x4321)), ERROR_INVALID_HANDLE);
}

}  // namespace
