// One hive file: its SQLite connection, the check that it is a sound registry database, cached
// statements and transactions. Nothing here is thread-safe; the store serialises access.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_map>
#include <vector>

#include "advapi32/change_counter.h"

namespace platform::registry {

// An SQLite failure inside the layer. It never leaves the layer: the store turns it into a Win32
// error code at the API boundary.
struct SqlError {
    int rc;
};

// The Win32 error an SQLite result code stands for.
long win32_error(int rc);

// Key ids that every hive has. The root of HKEY_LOCAL_MACHINE's hive also holds SOFTWARE and
// SOFTWARE\Classes, the key HKEY_CLASSES_ROOT stands for; these ids are fixed when a hive is made.
inline constexpr int64_t kRootKeyId = 1;
inline constexpr int64_t kSoftwareKeyId = 2;
inline constexpr int64_t kClassesKeyId = 3;
inline constexpr const char* kClassesPath = "SOFTWARE\\CLASSES";

// What changed in a hive since a reader last looked; equal trusted versions mean nothing was
// committed in between, by this process or any other.
struct HiveVersion {
    uint64_t connection = 0;
    uint64_t changes = ChangeCounter::kUntrusted;
    bool trusted() const { return changes != ChangeCounter::kUntrusted; }
    bool operator==(const HiveVersion&) const = default;
};

struct KeyRow {
    int64_t id;
    bool is_protected;
};

struct CachedValue {
    uint32_t type;
    std::vector<unsigned char> data;
};

// What this process last read from the hive, valid while the hive's change count stays where it
// was when it was read. Opening a key and reading a value then cost no SQLite call at all.
class ReadCache {
public:
    // Drops everything when the hive changed since; true when `changes` can be trusted at all.
    bool sync(uint64_t changes);
    std::optional<std::optional<KeyRow>> key_by_path(const std::string& path) const;
    std::optional<std::optional<KeyRow>> key_by_id(int64_t id) const;
    const CachedValue* value(int64_t key, const std::string& fold) const;
    void put_path(const std::string& path, std::optional<KeyRow> row);
    void put_id(int64_t id, std::optional<KeyRow> row);
    void put_value(int64_t key, const std::string& fold, CachedValue value);

private:
    void make_room(size_t bytes);
    uint64_t changes_ = ChangeCounter::kUntrusted;
    size_t bytes_ = 0;
    std::unordered_map<std::string, std::optional<KeyRow>> paths_;
    std::unordered_map<int64_t, std::optional<KeyRow>> ids_;
    std::unordered_map<std::string, CachedValue> values_;  // by value_key()
};

class Hive {
public:
    // Opens (creating when missing and writable) and checks the hive file. On failure gives null
    // and the Win32 error: ERROR_BADDB when the file is not a sound registry database, which is
    // then left exactly as it was.
    static std::unique_ptr<Hive> open(const std::string& file, bool read_only, bool has_classes, long& error);
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    bool writable() const { return writable_; }
    sqlite3* db() const { return db_; }
    sqlite3_stmt* statement(const char* sql);
    void exec(const char* sql);
    // Runs SQL that is not worth a cached statement (schema set-up, administration).
    void run(const std::string& sql);
    HiveVersion version() const;
    ReadCache& cache() { return cache_; }
    // The hive's change count when no change is under way, else ChangeCounter::kUntrusted.
    uint64_t stable_changes() const { return counter_ ? counter_->stable_count() : ChangeCounter::kUntrusted; }
    ChangeCounter* counter() { return counter_.get(); }
    // Leaves the connection unclosed: a forked child must not touch its parent's connection.
    void abandon() { db_ = nullptr; statements_.clear(); }

private:
    Hive(sqlite3* db, bool writable);
    long check_and_prepare(bool has_classes);
    void create_schema(bool has_classes);

    sqlite3* db_;
    bool writable_;
    uint64_t connection_id_;
    std::unique_ptr<ChangeCounter> counter_;  // made once the file is known to be a sound hive
    ReadCache cache_;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// A cached statement in use; resets it when done so the hive's read snapshot is released.
class Query {
public:
    Query(Hive& hive, const char* sql) : stmt_(hive.statement(sql)) {}
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int index, int64_t v);
    Query& bind(int index, std::string_view text);
    Query& bind_blob(int index, const void* data, size_t size);
    // True while there is a row; throws SqlError on failure.
    bool step();
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const;
    std::span<const unsigned char> blob(int column) const;

private:
    sqlite3_stmt* stmt_;
};

// One transaction per changing call: BEGIN IMMEDIATE takes the write lock up front so that the
// checks inside see what the change will be applied to. On a hive that cannot be written it is a
// plain read transaction, so that lookups still give their own errors before the refusal.
class Transaction {
public:
    explicit Transaction(Hive& hive);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Hive& hive_;
    bool open_ = true;
};

}  // namespace platform::registry
