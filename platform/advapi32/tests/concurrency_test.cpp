#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "advapi32/change_counter.h"
#include "advapi32/registry_admin.h"
#include "registry_test_util.h"
#include "temp_prefix.h"
#include "writer_pattern.h"
#include "writer_process.h"

namespace {

using regtest::Key;

pid_t spawn_writer(const std::string& key, const std::string& prefix, long count, size_t bytes) {
    return regtest::spawn_registry_writer({key, prefix, std::to_string(count), std::to_string(bytes)});
}

int wait_exit_code(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string expected_data(long i, size_t bytes) {
    std::string out(bytes, '\0');
    for (size_t j = 0; j < bytes; ++j) out[j] = static_cast<char>(regtest::pattern_byte(i, j));
    return out;
}

DWORD value_count(HKEY key) {
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    return values;
}

TEST(RegistryConcurrency, TwoProcessesWritingOneHiveLoseNothing) {
    constexpr long kEach = 1000;
    pid_t a = spawn_writer("Shared\\Two", "a", kEach, 16);
    pid_t b = spawn_writer("Shared\\Two", "b", kEach, 16);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(wait_exit_code(a), 0);
    EXPECT_EQ(wait_exit_code(b), 0);

    Key key;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Shared\\Two", key), ERROR_SUCCESS);
    EXPECT_EQ(value_count(key), 2 * static_cast<DWORD>(kEach));
    for (const char* prefix : {"a", "b"}) {
        for (long i = 0; i < kEach; ++i) {
            std::string name = prefix + std::to_string(i);
            ASSERT_EQ(regtest::get_bytes(key, name.c_str()), expected_data(i, 16)) << name;
        }
    }
}

TEST(RegistryConcurrency, ProcessesMakingANewHiveTogetherAllSucceed) {
    // Each round gives the writers a prefix of their own, so they all find no hive and make it at
    // the same moment: the first open of a hive must wait for the others, never fail.
    constexpr int kRounds = 10;
    constexpr int kWriters = 6;
    std::string saved = getenv("INFOGLEAN_PREFIX");
    for (int round = 0; round < kRounds; ++round) {
        testsupport::TempDir prefix("infoglean-new-hive");
        setenv("INFOGLEAN_PREFIX", prefix.path().c_str(), 1);
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) writers.push_back(spawn_writer("Fresh", "w" + std::to_string(w) + "_", 3, 8));
        setenv("INFOGLEAN_PREFIX", saved.c_str(), 1);
        for (pid_t pid : writers) {
            ASSERT_GT(pid, 0);
            EXPECT_EQ(wait_exit_code(pid), 0) << "round " << round;
        }
    }
}

TEST(RegistryConcurrency, ReadsSeeWhatAnotherProcessChanged) {
    // Read first, so that what this process read is what it remembers when the other one writes.
    Key missing;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Shared\\Seen", missing), ERROR_FILE_NOT_FOUND);
    Key parent;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Shared", parent), ERROR_SUCCESS);
    DWORD subkeys_before = 0;
    ASSERT_EQ(RegQueryInfoKeyA(parent, nullptr, nullptr, nullptr, &subkeys_before, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);

    pid_t writer = spawn_writer("Shared\\Seen", "s", 2, 32);
    ASSERT_GT(writer, 0);
    ASSERT_EQ(wait_exit_code(writer), 0);

    Key seen;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Shared\\Seen", seen, KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_bytes(seen, "s1"), expected_data(1, 32));
    ASSERT_EQ(regtest::set_string(seen, "s0", "mine"), ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_bytes(seen, "s0"), "mine");

    // And the other way round: a value this process read, rewritten by another process.
    writer = spawn_writer("Shared\\Seen", "s", 1, 32);
    ASSERT_GT(writer, 0);
    ASSERT_EQ(wait_exit_code(writer), 0);
    EXPECT_EQ(regtest::get_bytes(seen, "s0"), expected_data(0, 32));
    DWORD subkeys_after = 0;
    ASSERT_EQ(RegQueryInfoKeyA(parent, nullptr, nullptr, nullptr, &subkeys_after, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys_after, subkeys_before + 1);
}

TEST(RegistryConcurrency, KilledWriterLeavesAConsistentPrefixOfItsWrites) {
    constexpr size_t kBytes = 6000;  // more than a page, so a torn write would show
    pid_t writer = spawn_writer("Shared\\Killed", "w", -1, kBytes);
    ASSERT_GT(writer, 0);
    {
        Key key;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (regtest::open(HKEY_CURRENT_USER, "Shared\\Killed", key) == ERROR_SUCCESS && value_count(key) >= 300)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));

    platform::close_registry_hives();  // look at the file as the next process would
    Key key;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Shared\\Killed", key, KEY_ALL_ACCESS), ERROR_SUCCESS);
    DWORD count = value_count(key);
    ASSERT_GE(count, 300u);
    std::vector<char> name(32), data(kBytes + 1);
    for (DWORD i = 0; i < count; ++i) {
        DWORD cch = static_cast<DWORD>(name.size()), cb = static_cast<DWORD>(data.size());
        ASSERT_EQ(RegEnumValueA(key, i, name.data(), &cch, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &cb),
                  ERROR_SUCCESS);
        ASSERT_EQ(std::string(name.data(), cch), "w" + std::to_string(i)) << "writes land in order, none missing";
        ASSERT_EQ(std::string(data.data(), cb), expected_data(static_cast<long>(i), kBytes)) << "value " << i;
    }
    EXPECT_EQ(regtest::set_string(key, "after", "x"), ERROR_SUCCESS) << "the hive takes writes again";
}

// A forked child gets copies of its parent's open hives, which it may neither use nor close: it
// opens its own, and what it inherited stays held, not lost, so that the child also ends cleanly
// under a leak checker.
TEST(RegistryConcurrency, AForkedChildUsesTheRegistryAndEndsCleanly) {
    Key key;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Shared\\Forked", key), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(key, "parent", "1"), ERROR_SUCCESS);
    Key machine;
    ASSERT_EQ(regtest::create(HKEY_LOCAL_MACHINE, "Software\\Forked", machine), ERROR_SUCCESS);
    // A thread that ended left its connections to the pool.
    std::thread([] {
        Key seen;
        EXPECT_EQ(regtest::open(HKEY_CURRENT_USER, "Shared\\Forked", seen), ERROR_SUCCESS);
    }).join();

    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        int code = 0;
        {
            Key mine;
            if (regtest::open(HKEY_CURRENT_USER, "Shared\\Forked", mine, KEY_ALL_ACCESS) != ERROR_SUCCESS)
                code = 1;
            else if (regtest::get_bytes(mine, "parent") != "1")
                code = 2;
            else if (regtest::set_string(mine, "child", "2") != ERROR_SUCCESS)
                code = 3;
        }
        std::exit(code);  // not _exit: the exit handlers, a leak checker's among them, run
    }
    close(err[1]);
    std::string said;
    char buf[4096];
    for (ssize_t got; (got = read(err[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(got));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    said.resize(std::min<size_t>(said.size(), 4000));  // a leak report's first allocations tell enough
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_EQ(regtest::get_bytes(key, "child"), "2");
}

TEST(RegistryConcurrency, ThreadsShareOneHive) {
    constexpr int kThreads = 8, kEach = 250;
    Key parent;
    ASSERT_EQ(regtest::create(HKEY_LOCAL_MACHINE, "Software\\Threads", parent), ERROR_SUCCESS);
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Key key, sub;
            if (regtest::create(HKEY_LOCAL_MACHINE, "Software\\Threads", key) != ERROR_SUCCESS) ++failures;
            if (regtest::create(key, ("T" + std::to_string(t)).c_str(), sub) != ERROR_SUCCESS) ++failures;
            for (int i = 0; i < kEach; ++i) {
                std::string name = std::to_string(t) + "-" + std::to_string(i);
                if (regtest::set_string(key, name.c_str(), name) != ERROR_SUCCESS) ++failures;
            }
        });
    }
    std::thread reader([&] {
        while (!done) {
            char name[32];
            for (DWORD i = 0;; ++i) {
                DWORD cch = sizeof name;
                LSTATUS st = RegEnumValueA(parent, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
                if (st == ERROR_NO_MORE_ITEMS) break;
                if (st != ERROR_SUCCESS) {
                    ++failures;
                    break;
                }
            }
        }
    });
    for (auto& t : threads) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(value_count(parent), static_cast<DWORD>(kThreads * kEach));
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKeyA(parent, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, static_cast<DWORD>(kThreads));
    EXPECT_EQ(regtest::get_bytes(parent, "7-249"), "7-249");
}

TEST(RegistryConcurrency, ARefusedChangeUndoesOnlyItselfAmongOtherThreadsChanges) {
    // Changes of threads that meet are committed together; one that is refused must neither be
    // stored nor take the others with it.
    constexpr int kThreads = 8, kEach = 200;
    Key good, gone;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Grouped\\Good", good), ERROR_SUCCESS);
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Grouped\\Gone", gone), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Grouped\\Gone"), ERROR_SUCCESS);
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string name = std::to_string(t) + "-" + std::to_string(i);
                LSTATUS want = t % 2 == 0 ? ERROR_SUCCESS : ERROR_KEY_DELETED;
                if (regtest::set_string(t % 2 == 0 ? good : gone, name.c_str(), name) != want) ++unexpected;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0);
    platform::close_registry_hives();  // what is stored, not what this process remembers
    EXPECT_EQ(value_count(good), static_cast<DWORD>(kThreads / 2 * kEach));
    for (int t = 0; t < kThreads; t += 2)
        for (int i = 0; i < kEach; i += 37) {
            std::string name = std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(regtest::get_bytes(good, name.c_str()), name);
        }
    Key reopened;
    EXPECT_EQ(regtest::open(HKEY_CURRENT_USER, "Software\\Grouped\\Gone", reopened), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryConcurrency, AChangeCountIsNeverEvenWhileAWriterIsUnderWay) {
    // Two processes' counters over one hive. A writer moves the count on after its commit, when the
    // write lock is free again: a writer of the other process may have begun by then, and readers
    // must not take the count for one at rest (and trust what they read) until that one ends too.
    testsupport::TempDir dir("change-count");
    const std::string hive = dir.file("user.db");
    platform::registry::ChangeCounter first(hive), second(hive);
    ASSERT_EQ(first.write_error(), ERROR_SUCCESS);
    const uint64_t rest = first.stable_count();
    ASSERT_NE(rest, platform::registry::ChangeCounter::kUntrusted);

    const uint64_t a = first.begin_change();  // first commits, and has not moved the count on yet
    const uint64_t b = second.begin_change();  // second has the write lock now
    first.end_change(a);
    EXPECT_EQ(first.stable_count(), platform::registry::ChangeCounter::kUntrusted);
    EXPECT_EQ(second.stable_count(), platform::registry::ChangeCounter::kUntrusted);
    second.end_change(b);
    const uint64_t after = second.stable_count();
    EXPECT_NE(after, platform::registry::ChangeCounter::kUntrusted);
    EXPECT_GT(after, rest);

    // One that died under way leaves the count odd; the next change still ends at rest.
    (void)first.begin_change();
    EXPECT_EQ(second.stable_count(), platform::registry::ChangeCounter::kUntrusted);
    second.end_change(second.begin_change());
    EXPECT_GT(first.stable_count(), after);
    EXPECT_NE(first.stable_count(), platform::registry::ChangeCounter::kUntrusted);
}

TEST(RegistryConcurrency, ReadersOnOtherThreadsNeverGoBackInTime) {
    // One thread counts up in a value that others read all along (from their caches where they
    // can): a reader may lag, but never reads an older count after a newer one, and reads the last
    // one once the writer is done.
    constexpr DWORD kLast = 3000;
    Key key;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Counting", key), ERROR_SUCCESS);
    DWORD zero = 0;
    ASSERT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(key, "Other", "steady"), ERROR_SUCCESS);
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    auto read_count = [&](HKEY k) {
        DWORD n = 0, size = sizeof n;
        if (RegQueryValueExA(k, "Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size) != ERROR_SUCCESS) ++faults;
        return n;
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            Key mine;
            if (regtest::open(HKEY_CURRENT_USER, "Software\\Counting", mine) != ERROR_SUCCESS) ++faults;
            DWORD last = 0;
            while (!done) {
                DWORD n = read_count(mine);
                if (n < last) ++faults;
                last = n;
                if (regtest::get_bytes(mine, "Other") != "steady") ++faults;
            }
            if (read_count(mine) != kLast) ++faults;
        });
    }
    for (DWORD i = 1; i <= kLast; ++i) {
        if (RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i) != ERROR_SUCCESS) {
            ++faults;
            break;
        }
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(faults.load(), 0);
}

}  // namespace

namespace {

off_t file_size(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(RegistryConcurrency, TheLogIsCopiedIntoTheHiveWhileThreadsCommit) {
    // Some 65 MB go through the log, in thousands of commits: it is copied into the hive file and
    // started afresh as it goes (at 16 MB at the latest), rather than growing for as long as the
    // process writes.
    constexpr int kThreads = 4, kEach = 4000;
    const std::string log = testsupport::test_prefix() + "/registry/user.db-wal";
    std::atomic<int> failures{0};
    std::atomic<off_t> longest{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Key key;
            if (regtest::create(HKEY_CURRENT_USER, ("Software\\Log\\T" + std::to_string(t)).c_str(), key)) ++failures;
            const std::string data(4000, static_cast<char>('a' + t));
            for (int i = 0; i < kEach; ++i) {
                if (regtest::set_string(key, std::to_string(i % 50).c_str(), data) != ERROR_SUCCESS) ++failures;
                if (i % 100 == 0) {
                    off_t now = file_size(log), seen = longest.load();
                    while (now > seen && !longest.compare_exchange_weak(seen, now)) {
                    }
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(longest.load(), 0) << "the hive is in WAL mode";
    EXPECT_LT(longest.load(), 24 << 20);
}

}  // namespace
