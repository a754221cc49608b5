// What one connection (one thread at a time) last read from a hive, valid while the hive's change
// count stays where it was when it was read. Opening a key and reading a value then cost no SQLite
// call and no lock at all. The commits of this process, logged with what each touched, move every
// connection's cache forward without dropping what they left alone.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "advapi32/change_counter.h"

namespace platform::registry {

struct KeyRow {
    int64_t id;
    bool is_protected;
};

struct CachedValue {
    uint32_t type;
    std::vector<unsigned char> data;
};

// What one transaction changed.
struct Touched {
    bool keys_made = false;     // a path looked up before may exist now
    bool keys_changed = false;  // a key deleted or protected: any lookup and value may differ
    std::vector<std::pair<int64_t, std::string>> values;  // (key id, folded name)
    void clear() {
        keys_made = keys_changed = false;
        values.clear();
    }
};

class ReadCache;

// The recent commits of this process to one hive: each moved the count from `before` to `after`
// while its writer held the write lock, so nothing else changed in between.
class CommitLog {
public:
    void add(uint64_t before, uint64_t after, const Touched& touched);
    // Brings the cache from the count `from` to `to` through the logged commits; false when some
    // step is not logged (another process committed, or the log moved on), and nothing is known.
    bool replay(uint64_t from, uint64_t to, ReadCache& cache) const;

private:
    struct Entry {
        uint64_t before, after;
        Touched touched;
    };
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
};

class ReadCache {
public:
    // Makes the cache hold only what is valid at `changes`; true when `changes` can be trusted at
    // all (only then may the cache be used or filled).
    bool sync(uint64_t changes, const CommitLog& log);
    std::optional<std::optional<KeyRow>> key_by_path(const std::string& path) const;
    std::optional<std::optional<KeyRow>> key_by_id(int64_t id) const;
    const CachedValue* value(int64_t key, const std::string& fold) const;
    void put_path(const std::string& path, std::optional<KeyRow> row);
    void put_id(int64_t id, std::optional<KeyRow> row);
    void put_value(int64_t key, const std::string& fold, CachedValue value);
    // Drops what a commit touched.
    void forget(const Touched& touched);

private:
    static std::string value_key(int64_t key, const std::string& fold);
    void make_room(size_t bytes);
    void clear();

    uint64_t changes_ = ChangeCounter::kUntrusted;
    size_t bytes_ = 0;
    std::unordered_map<std::string, std::optional<KeyRow>> paths_;
    std::unordered_map<int64_t, std::optional<KeyRow>> ids_;
    std::unordered_map<std::string, CachedValue> values_;  // by value_key()
};

}  // namespace platform::registry
