#include "advapi32/replay.h"

#include <algorithm>

#include "advapi32/hive.h"
#include "advapi32/tree.h"

namespace platform::registry {

void Replay::settle(Hive& hive) {
    if (emptied_ == 0) return;
    for (const auto& [fold, row] : old_rows_) {
        Query q(hive, "DELETE FROM vals WHERE id = ?1");
        q.bind(1, row);
        q.step();
    }
    // A value written since is newer than the emptying: the key's last write time is already
    // later than a touch now would make it.
    if (!rewritten_) touch_key(hive, emptied_);
    emptied_ = 0;
    old_rows_.clear();
    set_since_.clear();
    last_row_ = 0;
    rewritten_ = false;
}

std::optional<KeyRow> Replay::key_by_path(Hive& hive, const std::string& path) {
    auto it = keys_.find(path);
    if (it != keys_.end()) return it->second;
    auto row = registry::key_by_path(hive, path);
    if (row) keys_.emplace(path, *row);
    return row;
}

void Replay::empty_later(Hive& hive, int64_t key, std::vector<std::pair<int64_t, std::string>> rows) {
    settle(hive);
    emptied_ = key;
    for (auto& [row, fold] : rows) old_rows_.emplace(std::move(fold), row);
}

std::optional<int64_t> Replay::row_to_overwrite(Hive& hive, int64_t key, const std::string& fold) {
    if (key != emptied_) return std::nullopt;
    auto it = old_rows_.find(fold);
    if (it == old_rows_.end()) return std::nullopt;
    int64_t row = it->second;
    old_rows_.erase(it);
    if (row > last_row_) return row;
    Query q(hive, "DELETE FROM vals WHERE id = ?1");
    q.bind(1, row);
    q.step();
    return std::nullopt;
}

void Replay::placed(int64_t key, const std::string& fold, int64_t row) {
    if (key != emptied_) return;
    rewritten_ = true;
    // A value set again since keeps the row it got then.
    if (set_since_.insert(fold).second) last_row_ = std::max(last_row_, row);
}

}  // namespace platform::registry
