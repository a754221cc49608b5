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

// A value's data as the tests write it: "@N:c" stands for N bytes of c, anything else for itself.
std::string make_data(const std::string& spec) {
    if (spec.size() > 3 && spec[0] == '@') {
        size_t colon = spec.find(':');
        return std::string(std::stoul(spec.substr(1, colon - 1)), spec[colon + 1]);
    }
    return spec;
}

// The key's values as name=data in order, data over 16 bytes as "@N:c" (size and first byte).
std::string listed(HKEY key) {
    std::string out;
    char name[64];
    std::vector<BYTE> data(64 * 1024);
    for (DWORD i = 0;; ++i) {
        DWORD cch = sizeof name, cb = static_cast<DWORD>(data.size());
        if (RegEnumValueA(key, i, name, &cch, nullptr, nullptr, data.data(), &cb) != ERROR_SUCCESS) break;
        std::string bytes(reinterpret_cast<char*>(data.data()), cb);
        if (bytes.size() > 16) bytes = "@" + std::to_string(bytes.size()) + ":" + bytes[0];
        out += std::string(name, cch) + "=" + bytes + ";";
    }
    return out;
}

// Of the key at `path`, as a plain handle sees it: "missing", or its values name=data in order.
std::string seen(const char* path) {
    Key key;
    if (open_plain(path, key) != ERROR_SUCCESS) return "missing";
    return listed(key);
}

// The key's last write time, as a plain handle reads it.
uint64_t last_written(const char* path) {
    Key key;
    FILETIME written{};
    if (open_plain(path, key) != ERROR_SUCCESS ||
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &written) != ERROR_SUCCESS)
        return 0;
    return (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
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

// A rescan empties a key and writes its values again: what the key holds after the commit is the
// values set, in the order they were set, whatever the key held before and in whatever order, size
// or case of name the values come back; the transaction sees the same before it commits, and
// others see the old set until then.
TEST(RegistryTransactions, AnEmptiedKeyHoldsWhatWasSetSince) {
    struct Case {
        const char* name;
        std::vector<const char*> before;  // name=data, set without a transaction
        // Through the transaction, in order: "*" empties the key (RegDeleteTreeA), "-v" deletes a
        // value, "name=data" sets one, "other:name=data" sets one on a key beside it.
        std::vector<const char*> steps;
        const char* after;
        const char* other_after = "";
    };
    const Case cases[] = {
        {"the same names in the same order", {"a=1", "b=2", "wave=@5000:x"}, {"*", "a=3", "b=4", "wave=@5000:y"},
         "a=3;b=4;wave=@5000:y;"},
        {"the same data again", {"a=1", "wave=@5000:x"}, {"*", "a=1", "wave=@5000:x"}, "a=1;wave=@5000:x;"},
        {"values not set again are gone", {"a=1", "b=2", "c=3", "d=4"}, {"*", "a=5", "c=6"}, "a=5;c=6;"},
        {"set in another order", {"a=1", "b=2", "c=3"}, {"*", "c=7", "a=8", "b=9"}, "c=7;a=8;b=9;"},
        {"new names among the old", {"a=1", "b=2"}, {"*", "a=3", "x=4", "b=5"}, "a=3;x=4;b=5;"},
        {"a name in other case, data of other sizes", {"Alpha=1", "wave=@5000:x", "small=1"},
         {"*", "ALPHA=@300:z", "wave=ab", "small=@9000:q"}, "ALPHA=@300:z;wave=ab;small=@9000:q;"},
        {"a value set twice", {"a=1", "b=2"}, {"*", "a=3", "b=4", "a=5"}, "a=5;b=4;"},
        {"nothing set again", {"a=1", "b=2"}, {"*"}, ""},
        {"a value deleted after it was set", {"a=1", "b=2"}, {"*", "a=3", "b=4", "-a"}, "b=4;"},
        {"emptied twice", {"a=1", "b=2"}, {"*", "b=3", "*", "a=4"}, "a=4;"},
        {"values set on another key in between", {"a=1", "b=2"}, {"*", "a=3", "other:z=1", "b=4"}, "a=3;b=4;",
         "z=1;"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "Software\\Tx\\Rewrite\\K" + std::to_string(n);
        std::string other_path = "Software\\Tx\\Rewrite\\Other" + std::to_string(n++);
        {
            Key plain;
            ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, path.c_str(), plain), ERROR_SUCCESS);
            for (std::string v : c.before) {
                size_t eq = v.find('=');
                ASSERT_EQ(regtest::set_string(plain, v.substr(0, eq).c_str(), make_data(v.substr(eq + 1))), ERROR_SUCCESS);
            }
        }
        const std::string old_set = seen(path.c_str());
        const uint64_t old_written = last_written(path.c_str());
        Transaction t;
        Key key, other;
        ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, path.c_str(), t, key), ERROR_SUCCESS);
        ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, other_path.c_str(), t, other), ERROR_SUCCESS);
        for (std::string step : c.steps) {
            HKEY target = key;
            if (step.rfind("other:", 0) == 0) {
                target = other;
                step = step.substr(6);
            }
            if (step == "*") {
                ASSERT_EQ(RegDeleteTreeA(target, nullptr), ERROR_SUCCESS);
            } else if (step[0] == '-') {
                ASSERT_EQ(RegDeleteValueA(target, step.c_str() + 1), ERROR_SUCCESS);
            } else {
                size_t eq = step.find('=');
                ASSERT_EQ(regtest::set_string(target, step.substr(0, eq).c_str(), make_data(step.substr(eq + 1))),
                          ERROR_SUCCESS);
            }
        }
        EXPECT_EQ(listed(key), c.after) << "as the transaction sees it";
        std::string before_commit;
        std::thread([&] { before_commit = seen(path.c_str()); }).join();
        EXPECT_EQ(before_commit, old_set);
        ASSERT_TRUE(CommitTransaction(t.get()));
        platform::close_registry_hives();
        EXPECT_EQ(seen(path.c_str()), c.after);
        EXPECT_EQ(seen(other_path.c_str()), c.other_after);
        EXPECT_GT(last_written(path.c_str()), old_written) << "the key's last write is the commit's";
    }
}

TEST(RegistryTransactions, AnEmptiedKeyKeepsItsSetUnlessTheTransactionCommits) {
    Key plain, locked;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Tx\\Kept\\Set", plain), ERROR_SUCCESS);
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Tx\\Kept\\Locked", locked), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(plain, "a", "1"), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(plain, "wave", std::string(5000, 'x')), ERROR_SUCCESS);
    const std::string old_set = seen("Software\\Tx\\Kept\\Set");
    ASSERT_EQ(old_set, "a=1;wave=@5000:x;");
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused at the commit" : "rolled back");
        Transaction t;
        Key key, other;
        ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, "Software\\Tx\\Kept\\Set", t, key), ERROR_SUCCESS);
        ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, "Software\\Tx\\Kept\\Locked", t, other), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(regtest::set_string(key, "a", "2"), ERROR_SUCCESS);
        ASSERT_EQ(regtest::set_string(key, "wave", std::string(5000, 'y')), ERROR_SUCCESS);
        // The last change is refused at the commit, after the key's values were written over.
        ASSERT_EQ(regtest::set_string(other, "late", "1"), ERROR_SUCCESS);
        if (refused) {
            ASSERT_EQ(platform::protect_registry_key(HKEY_CURRENT_USER, "Software\\Tx\\Kept\\Locked", true),
                      ERROR_SUCCESS);
            EXPECT_FALSE(CommitTransaction(t.get()));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            ASSERT_EQ(platform::protect_registry_key(HKEY_CURRENT_USER, "Software\\Tx\\Kept\\Locked", false),
                      ERROR_SUCCESS);
        } else {
            EXPECT_EQ(listed(key), "a=2;wave=@5000:y;");
            EXPECT_TRUE(RollbackTransaction(t.get()));
        }
        platform::close_registry_hives();
        EXPECT_EQ(seen("Software\\Tx\\Kept\\Set"), old_set);
        EXPECT_EQ(seen("Software\\Tx\\Kept\\Locked"), "");
    }
}

// A transacted handle finds its key by path at the commit, each time afresh once the transaction
// deleted or made a key before: the key made again under the path, or none.
TEST(RegistryTransactions, AHandleWritesToTheKeyItsPathLeadsToAtTheCommit) {
    for (bool made_again : {true, false}) {
        SCOPED_TRACE(made_again ? "made again" : "deleted");
        Key plain;
        ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Tx\\Remade\\Sub", plain), ERROR_SUCCESS);
        ASSERT_EQ(regtest::set_string(plain, "old", "1"), ERROR_SUCCESS);
        Transaction t;
        Key parent, sub, again;
        ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, "Software\\Tx\\Remade", t, parent), ERROR_SUCCESS);
        ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, "Software\\Tx\\Remade\\Sub", t, sub), ERROR_SUCCESS);
        ASSERT_EQ(regtest::set_string(sub, "a", "1"), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteTreeA(parent, "Sub"), ERROR_SUCCESS);
        if (made_again) {
            ASSERT_EQ(create_transacted(parent, "Sub", t, again), ERROR_SUCCESS);
            ASSERT_EQ(regtest::set_string(sub, "b", "2"), ERROR_SUCCESS);
            ASSERT_TRUE(CommitTransaction(t.get()));
            EXPECT_EQ(seen("Software\\Tx\\Remade\\Sub"), "b=2;");
        } else {
            // Set while the key is gone, as the transaction sees it: refused at the commit.
            regtest::set_string(sub, "b", "2");
            EXPECT_FALSE(CommitTransaction(t.get()));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_KEY_DELETED));
            EXPECT_EQ(seen("Software\\Tx\\Remade\\Sub"), "old=1;");
        }
        ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tx\\Remade"), ERROR_SUCCESS);
    }
}

// A transaction that creates a key which another transaction, a plain call or another process made
// and committed meanwhile commits into that key, as a rescan does beside another scan of the same
// file: what it set replaces what the other stored, and nothing is refused.
TEST(RegistryTransactions, AKeyMadeMeanwhileElsewhereTakesTheCommit) {
    const std::string parent = "Software\\Tx\\Meanwhile";
    struct Case {
        const char* who;
        std::string leaf;
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"another transaction", "ByTransaction",
         [](const std::string& path) {
             std::thread([&] {
                 Transaction other;
                 Key key;
                 ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, path.c_str(), other, key), ERROR_SUCCESS);
                 ASSERT_EQ(regtest::set_string(key, "theirs", "1"), ERROR_SUCCESS);
                 ASSERT_TRUE(CommitTransaction(other.get()));
             }).join();
         }},
        {"a plain call", "ByCall",
         [](const std::string& path) {
             Key key;
             ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, path.c_str(), key), ERROR_SUCCESS);
             ASSERT_EQ(regtest::set_string(key, "theirs", "1"), ERROR_SUCCESS);
         }},
        // The writer makes <parent>\<prefix>0 in a transaction of its own.
        {"another process", "s0",
         [](const std::string& path) {
             pid_t writer = regtest::spawn_registry_writer(
                 {path.substr(0, path.rfind('\\')), "s", "1", "4", "sets", "1"});
             ASSERT_GT(writer, 0);
             int status = 0;
             ASSERT_EQ(waitpid(writer, &status, 0), writer);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        const std::string path = parent + "\\" + c.leaf;
        Transaction t;
        Key key;
        DWORD disposition = 0;
        ASSERT_EQ(create_transacted(HKEY_CURRENT_USER, path.c_str(), t, key, &disposition), ERROR_SUCCESS);
        EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
        ASSERT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(regtest::set_string(key, "mine", "2"), ERROR_SUCCESS);
        c.make(path);
        ASSERT_NE(seen(path.c_str()), "missing") << "made and committed elsewhere";
        EXPECT_TRUE(CommitTransaction(t.get())) << GetLastError();
        EXPECT_EQ(seen(path.c_str()), "mine=2;");
    }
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
