// A transaction's changes, replayed at its commit inside the hive's write transaction, carry what
// they found from one to the next: the key a handle stands for stays what the first of them looked
// up until one makes, deletes or protects a key; and the values of a key that one emptied stay in
// their rows until the changes that only set values, which follow, are written over them.
//
// A rescan that empties a key and writes its values again under the same names then overwrites
// each row where it lies, so that its index entries, its overflow pages and the pages around it
// stay as they were, instead of every row being deleted and made again at the table's end. What
// the key holds at the commit is the same either way: the values set, in the order they were set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "advapi32/read_cache.h"

namespace platform::registry {

class Hive;

class Replay {
public:
    // Before a change that may do more than set values, and after the last change: the values of
    // an emptied key that were not written again are deleted.
    void settle(Hive& hive);
    // The key at this folded path, looked up once until forget_keys().
    std::optional<KeyRow> key_by_path(Hive& hive, const std::string& path);
    // A key was made, deleted or protected.
    void forget_keys() { keys_.clear(); }

    // The key's values are to go: they stay in their rows, to be written over, until settle().
    // `rows` are their row ids and folded names.
    void empty_later(Hive& hive, int64_t key, std::vector<std::pair<int64_t, std::string>> rows);
    // A value to set on `key`: the id of the row it is written over, when the key was emptied and
    // the value's old row can take it without moving it before values set after the emptying.
    // When the old row cannot, it is deleted here and the value is made anew.
    std::optional<int64_t> row_to_overwrite(Hive& hive, int64_t key, const std::string& fold);
    // A value of `key` was set, in row `row` (the new one's, when it was made).
    void placed(int64_t key, const std::string& fold, int64_t row);

private:
    std::unordered_map<std::string, KeyRow> keys_;
    // The key emptied last (0: none), the rows of its old values not yet written over (by folded
    // name), the values set since, and the highest row given to one of them: an old row below it
    // would put its value before those.
    int64_t emptied_ = 0;
    std::unordered_map<std::string, int64_t> old_rows_;
    std::unordered_set<std::string> set_since_;
    int64_t last_row_ = 0;
    bool rewritten_ = false;
};

}  // namespace platform::registry
