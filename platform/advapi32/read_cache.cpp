/*
 * Keeps what one connection has read and brings it up to date by change counts. CommitLog records
 * what each commit touched; ReadCache::sync replays the commits since its own count and drops only
 * what they changed, or empties the cache when the log cannot bridge the gap. A lookup is
 * therefore valid only after sync returned true.
 */
#include "advapi32/read_cache.h"

namespace platform::registry {
namespace {
// An odd count is not trusted, so sync refuses it and leaves the cache as it is.
bool trusted(uint64_t changes) { return (changes & 1) == 0; }
// Enough for the commits that land while a thread is busy elsewhere; older ones are not needed.
constexpr size_t kLoggedCommits = 256;
}  // namespace

void CommitLog::add(uint64_t before, uint64_t after, const Touched& touched) {
    std::lock_guard lock(mutex_);
    // A cache older than the oldest entry kept finds no starting point in replay and is emptied.
    if (entries_.size() == kLoggedCommits) entries_.pop_front();
    entries_.push_back({before, after, touched});
}

bool CommitLog::replay(uint64_t from, uint64_t to, ReadCache& cache) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.begin();
    while (it != entries_.end() && it->before != from) ++it;
    for (; it != entries_.end() && from != to; ++it) {
        // The entries must form a chain: from 10 to 14, (10, 12) and (12, 14) do. A gap fails
        // after some entries were already forgotten, which is harmless because sync then clears
        // everything.
        if (it->before != from) return false;
        cache.forget(it->touched);
        from = it->after;
    }
    return from == to;
}

std::string ReadCache::value_key(int64_t key, const std::string& fold) {
    // The id takes a fixed number of bytes in front, so two different pairs cannot give the same
    // string.
    std::string out(reinterpret_cast<const char*>(&key), sizeof key);
    out += fold;
    return out;
}

void ReadCache::clear() {
    paths_.clear();
    ids_.clear();
    values_.clear();
    bytes_ = 0;
}

bool ReadCache::sync(uint64_t changes, const CommitLog& log) {
    if (!trusted(changes)) return false;
    if (changes == changes_) return true;
    if (!trusted(changes_) || changes < changes_ || !log.replay(changes_, changes, *this)) clear();
    changes_ = changes;
    return true;
}

// An empty outer optional means the path is not cached; an empty inner one means it is cached as
// having no key.
std::optional<std::optional<KeyRow>> ReadCache::key_by_path(const std::string& path) const {
    auto it = paths_.find(path);
    if (it == paths_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::optional<KeyRow>> ReadCache::key_by_id(int64_t id) const {
    auto it = ids_.find(id);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
}

// The pointer leads into the map, so a later put or sync may invalidate it.
const CachedValue* ReadCache::value(int64_t key, const std::string& fold) const {
    auto it = values_.find(value_key(key, fold));
    return it == values_.end() ? nullptr : &it->second;
}

// The cache stays small: once it holds more than this, it starts again from empty.
void ReadCache::make_room(size_t bytes) {
    constexpr size_t kMaxBytes = 4 << 20;
    // The limit is 4 MiB of estimated size. Replacing or erasing entries does not lower the sum;
    // only clear() does.
    if (bytes_ + bytes > kMaxBytes) clear();
    bytes_ += bytes;
}

void ReadCache::put_path(const std::string& path, std::optional<KeyRow> row) {
    make_room(path.size() + 64);
    paths_[path] = row;
}

void ReadCache::put_id(int64_t id, std::optional<KeyRow> row) {
    make_room(32);
    ids_[id] = row;
}

void ReadCache::put_value(int64_t key, const std::string& fold, CachedValue value) {
    make_room(fold.size() + value.data.size() + 96);
    values_[value_key(key, fold)] = std::move(value);
}

void ReadCache::forget(const Touched& touched) {
    if (touched.keys_changed) return clear();
    // Key ids are never reused, so a key made changes only what a path lookup gives.
    if (touched.keys_made) paths_.clear();
    for (const auto& [key, fold] : touched.values) values_.erase(value_key(key, fold));
}

}  // namespace platform::registry
