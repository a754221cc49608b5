// The transacted registry: what a transaction changes is seen by others only once it commits,
// all of it at once, and nothing of it when it is rolled back, abandoned or refused at the commit.
#include <gtest/gtest.h>
#include <ktmw32.h>
#include <signal.h>
#include <sys/wait.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "advapi32/registry_admin.h"
#include "registry_test_util.h"
#include "writer_pattern.h"
#include "writer_process.h"

namespace {

using regtest::Key;

// A transaction that rolls back when the test leaves it open.
class Transaction {
public:
    Transaction() : h_(CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr)) {}
    explicit Transaction(DWORD timeout_ms) : h_(CreateTransaction(nullptr, nullptr, 0, 0, 0, timeout_ms, nullptr)) {}
    ~Transaction() { close(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    HANDLE get() const { return h_; }
    void close() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

LSTATUS create_transacted(HKEY root, const char* path, const Transaction& t, Key& key, DWORD* disposition = nullptr) {
    return RegCreateKeyTransactedA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), disposition, t.get(),
                                   nullptr);
}

LSTATUS open_plain(const char* path, Key& key) { return regtest::open(HKEY_CURRENT_USER, path, key); }

// Of the key at `path`, as a plain handle sees it: "missing", or its values name=data in order.
std::string seen(const char* path) {
    Key key;
    if (open_plain(path, key) != ERROR_SUCCESS) return "missing";
    std::string out;
    char name[64];
    BYTE data[64];
    for (DWORD i = 0;; ++i) {
        DWORD cch = sizeof name, cb = sizeof data;
        if (RegEnumValueA(key, i, name, &cch, nullptr, nullptr, data, &cb) != ERROR_SUCCESS) break;
        out += std::string(name, cch) + "=" + std::string(reinterpret_cast<char*>(data), cb) + ";";
    }
    return out;
}

TEST(RegistryTransactions, ChangesAppearTogetherAtTheCommit) {
    Key plain;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Tx\\Commit", plain), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(plain, "old", "1"), ERROR_SUCCESS);
    Transaction t;
    ASSERT_NE(t.get(), INVALID_HANDLE_VALUE);
    Key key, made, missing;
    EXPECT_EQ(RegOpenKeyTransactedA(HKEY_CURRENT_USER, "Software\\Tx\\Commit\\New", 0, KEY_ALL_ACCESS, missing.out(),
                                    t.get(), nullptr),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyTransactedA(HKEY_CURRENT_USER, "Software\\Tx\\Commit", 0, KEY_ALL_ACCESS, key.out(), t.get(),
                                    nullptr),
              ERROR_SUCCESS);
    DWORD disposition = 0;
    ASSERT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(create_transacted(key, "New\\Deeper", t, made, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    Key again;
    ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, "Software\\Tx\\Commit\\New\\Deeper", t, again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY)) << "the transaction sees what it made";
    ASSERT_EQ(regtest::set_string(key, "a", "x"), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(made, "b", "y"), ERROR_SUCCESS);

    // Another thread, like another process, sees only what is committed.
    std::string before_outer, before_made;
    std::thread([&] {
        before_outer = seen("Software\\Tx\\Commit");
        before_made = seen("Software\\Tx\\Commit\\New\\Deeper");
    }).join();
    EXPECT_EQ(before_outer, "old=1;");
    EXPECT_EQ(before_made, "missing");
    // The transaction's own handles see its changes.
    EXPECT_EQ(regtest::get_bytes(key, "a"), "x");
    LSTATUS st = ERROR_SUCCESS;
    regtest::get_bytes(key, "old", &st);
    EXPECT_EQ(st, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(regtest::get_bytes(made, "b"), "y");

    ASSERT_TRUE(CommitTransaction(t.get()));
    platform::close_registry_hives();  // what is stored, not what this process remembers
    EXPECT_EQ(seen("Software\\Tx\\Commit"), "a=x;");
    EXPECT_EQ(seen("Software\\Tx\\Commit\\New\\Deeper"), "b=y;");
    // A handle outlives its transaction, but no longer changes anything.
    EXPECT_EQ(regtest::set_string(key, "late", "z"), ERROR_TRANSACTION_NOT_ACTIVE);
    EXPECT_EQ(seen("Software\\Tx\\Commit"), "a=x;");
}

TEST(RegistryTransactions, NothingIsStoredUnlessItCommits) {
    struct Case {
        const char* name;
        void (*end)(Transaction&);
        DWORD commit_error;  // CommitTransaction's error afterwards (0: not tried, the handle is gone)
    };
    const Case cases[] = {
        {"rolled back", [](Transaction& t) { EXPECT_TRUE(RollbackTransaction(t.get())); },
         ERROR_TRANSACTION_ALREADY_ABORTED},
        {"last handle closed", [](Transaction& t) { t.close(); }, 0},
        {"timed out", [](Transaction&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); },
         ERROR_TRANSACTION_ALREADY_ABORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string("Software\\Tx\\Dropped\\") + c.name;
        Transaction t(std::string(c.name) == "timed out" ? 100 : 0);
        Key key;
        ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, path.c_str(), t, key), ERROR_SUCCESS);
        ASSERT_EQ(regtest::set_string(key, "v", "1"), ERROR_SUCCESS);
        c.end(t);
        if (c.commit_error) {
            EXPECT_FALSE(CommitTransaction(t.get()));
            EXPECT_EQ(GetLastError(), c.commit_error);
        }
        EXPECT_EQ(seen(path.c_str()), "missing");
        EXPECT_EQ(regtest::set_string(key, "w", "2"), ERROR_TRANSACTION_NOT_ACTIVE);
    }
    Transaction done;
    EXPECT_TRUE(CommitTransaction(done.get()));
    EXPECT_FALSE(CommitTransaction(done.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TRANSACTION_ALREADY_COMMITTED));
    EXPECT_FALSE(RollbackTransaction(done.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TRANSACTION_ALREADY_COMMITTED));
    EXPECT_FALSE(CommitTransaction(reinterpret_cast<HANDLE>(0x7ff0)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(RegistryTransactions, ACommitRefusedByTheHiveStoresNothing) {
    Key plain;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Tx\\Refused\\Locked", plain), ERROR_SUCCESS);
    Transaction t;
    Key open_key, locked;
    ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, "Software\\Tx\\Refused", t, open_key), ERROR_SUCCESS);
    ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, "Software\\Tx\\Refused\\Locked", t, locked), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(open_key, "first", "1"), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(locked, "second", "2"), ERROR_SUCCESS);
    // Protected after the change was made: the commit finds it so, and keeps none of the changes.
    ASSERT_EQ(platform::protect_registry_key(HKEY_CURRENT_USER, "Software\\Tx\\Refused\\Locked", true), ERROR_SUCCESS);
    EXPECT_FALSE(CommitTransaction(t.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(seen("Software\\Tx\\Refused"), "");
    EXPECT_EQ(seen("Software\\Tx\\Refused\\Locked"), "");
    ASSERT_EQ(platform::protect_registry_key(HKEY_CURRENT_USER, "Software\\Tx\\Refused\\Locked", false), ERROR_SUCCESS);

    // What can be told when the change is made is told then.
    Transaction u;
    Key key;
    ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, "Software\\Tx\\Refused", u, key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "never there"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeA(key, "Not\\There"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(regtest::set_string(key, "made", "1"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "made"), ERROR_SUCCESS);
    EXPECT_TRUE(CommitTransaction(u.get()));
    EXPECT_EQ(seen("Software\\Tx\\Refused"), "");
}

TEST(RegistryTransactions, DeleteTreeTakesAWholeTreeOrNothing) {
    auto make_tree = [](const char* root) {
        Key a, b;
        ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, (std::string(root) + "\\A\\B").c_str(), b), ERROR_SUCCESS);
        ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, root, a), ERROR_SUCCESS);
        ASSERT_EQ(regtest::set_string(a, "top", "1"), ERROR_SUCCESS);
        ASSERT_EQ(regtest::set_string(b, "deep", "2"), ERROR_SUCCESS);
    };
    make_tree("Software\\Tree\\Whole");
    Key parent;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Software\\Tree", parent, KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(parent, "Whole"), ERROR_SUCCESS);
    EXPECT_EQ(seen("Software\\Tree\\Whole"), "missing");
    EXPECT_EQ(RegDeleteTreeA(parent, "Whole"), ERROR_FILE_NOT_FOUND);

    make_tree("Software\\Tree\\Contents");
    Key contents;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Software\\Tree\\Contents", contents, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(contents, nullptr), ERROR_ACCESS_DENIED) << "a handle for reading";
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Software\\Tree\\Contents", contents, KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(contents, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(seen("Software\\Tree\\Contents"), "") << "the key stays, emptied";
    EXPECT_EQ(seen("Software\\Tree\\Contents\\A"), "missing");

    make_tree("Software\\Tree\\Guarded");
    ASSERT_EQ(platform::protect_registry_key(HKEY_CURRENT_USER, "Software\\Tree\\Guarded\\A\\B", true), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(parent, "Guarded"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(seen("Software\\Tree\\Guarded"), "top=1;");
    EXPECT_EQ(seen("Software\\Tree\\Guarded\\A\\B"), "deep=2;");
    ASSERT_EQ(platform::protect_registry_key(HKEY_CURRENT_USER, "Software\\Tree\\Guarded\\A\\B", false), ERROR_SUCCESS);

    // The machine hive's fixed keys are part of its shape.
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, nullptr), ERROR_ACCESS_DENIED);
    Key classes;
    EXPECT_EQ(regtest::open(HKEY_CLASSES_ROOT, "", classes), ERROR_SUCCESS);
}

// The round as three digits: a value read between its size and its data keeps its size.
std::string round_name(int s) {
    std::string n = std::to_string(s);
    return std::string(3 - n.size(), '0') + n;
}

TEST(RegistryTransactions, ThreadsNeverSeePartOfATransaction) {
    constexpr int kWriters = 6, kSets = 60, kValues = 12;
    std::atomic<bool> done{false};
    std::atomic<int> faults{0}, partial{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int s = 0; s < kSets; ++s) {
                Transaction t;
                Key key;
                std::string path = "Software\\Tx\\Threads\\W" + std::to_string(w);
                if (create_transacted(HKEY_CURRENT_USER, path.c_str(), t, key) != ERROR_SUCCESS) ++faults;
                // Each round replaces the set: the old one goes, the new one comes, marker last.
                if (RegDeleteTreeA(key, nullptr) != ERROR_SUCCESS) ++faults;
                for (int v = 0; v < kValues; ++v)
                    if (regtest::set_string(key, ("v" + std::to_string(v)).c_str(), round_name(s)) != ERROR_SUCCESS)
                        ++faults;
                if (regtest::set_string(key, "complete", round_name(s)) != ERROR_SUCCESS) ++faults;
                if (!CommitTransaction(t.get())) ++faults;
            }
        });
    }
    // Reads of one value after another are no snapshot: a reader reading a set in the order it is
    // written may see later rounds as it goes, but never an earlier one after a later one, and
    // never a value missing, unless it sees part of a transaction.
    std::thread reader([&] {
        while (!done) {
            for (int w = 0; w < kWriters; ++w) {
                Key key;
                if (open_plain(("Software\\Tx\\Threads\\W" + std::to_string(w)).c_str(), key) != ERROR_SUCCESS) continue;
                int last = -1;
                for (int v = 0; v <= kValues; ++v) {
                    LSTATUS st = ERROR_SUCCESS;
                    std::string name = v < kValues ? "v" + std::to_string(v) : "complete";
                    std::string round = regtest::get_bytes(key, name.c_str(), &st);
                    if (st != ERROR_SUCCESS || std::stoi(round) < last) {
                        ++partial;
                        break;
                    }
                    last = std::stoi(round);
                }
            }
        }
    });
    for (auto& t : writers) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(partial.load(), 0);
    std::string last;
    for (int v = 0; v < kValues; ++v) last += "v" + std::to_string(v) + "=" + round_name(kSets - 1) + ";";
    EXPECT_EQ(seen("Software\\Tx\\Threads\\W0"), last + "complete=" + round_name(kSets - 1) + ";");
}

pid_t spawn_set_writer(const std::string& key, long sets, bool abandon) {
    std::vector<std::string> args = {key, "s", "10", "3000", "sets", std::to_string(sets)};
    if (abandon) args.push_back("abandon");
    return regtest::spawn_registry_writer(std::move(args));
}

DWORD subkey_count(HKEY key) {
    DWORD subkeys = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    return subkeys;
}

TEST(RegistryTransactions, AProcessThatDiesLeavesOnlyWholeTransactions) {
    // One writer ends inside its first transaction; another is killed while it commits set after
    // set, each of ten values of more than half a page.
    pid_t abandoned = spawn_set_writer("Software\\Tx\\Abandoned", 1, true);
    ASSERT_GT(abandoned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(abandoned, &status, 0), abandoned);
    ASSERT_TRUE(WIFEXITED(status));

    pid_t killed = spawn_set_writer("Software\\Tx\\Killed", -1, false);
    ASSERT_GT(killed, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        Key key;
        if (open_plain("Software\\Tx\\Killed", key) == ERROR_SUCCESS && subkey_count(key) >= 50) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));

    platform::close_registry_hives();  // look at the file as the next process would
    Key abandoned_key;
    ASSERT_EQ(open_plain("Software\\Tx\\Abandoned", abandoned_key), ERROR_SUCCESS);
    EXPECT_EQ(subkey_count(abandoned_key), 0u);
    Key key;
    ASSERT_EQ(open_plain("Software\\Tx\\Killed", key), ERROR_SUCCESS);
    DWORD sets = subkey_count(key);
    ASSERT_GE(sets, 50u);
    for (DWORD s = 0; s < sets; ++s) {
        Key set;
        ASSERT_EQ(regtest::open(key, ("s" + std::to_string(s)).c_str(), set), ERROR_SUCCESS) << "sets land in order";
        for (long i = 0; i < 10; ++i) {
            std::string want(3000, '\0');
            for (size_t j = 0; j < want.size(); ++j) want[j] = static_cast<char>(regtest::pattern_byte(i, j));
            ASSERT_EQ(regtest::get_bytes(set, ("v" + std::to_string(i)).c_str()), want) << "set " << s << " value " << i;
        }
        ASSERT_EQ(regtest::get_bytes(set, "complete"), std::string("1", 2));
    }
}

}  // namespace
