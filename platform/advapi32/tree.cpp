#include "advapi32/tree.h"

#include <chrono>
#include <vector>

#include "advapi32/replay.h"

namespace platform::registry {

Target target_below(const OpenKey& from, const char* sub) {
    Target t;
    std::string_view s = sub ? sub : "";
    if (!s.empty() && s.front() == '\\') {
        t.error = ERROR_BAD_PATHNAME;
        return t;
    }
    t.split = split_key_path(s);
    if (t.split.error != ERROR_SUCCESS) {
        t.error = t.split.error;
        return t;
    }
    t.path = from.path;
    for (auto part : t.split.parts) t.path = child_path(t.path, fold_name(part));
    return t;
}

bool is_fixed_key(HiveId hive, int64_t id) { return id == kRootKeyId || (hive == HiveId::system && id == kClassesKeyId); }

namespace {

std::optional<KeyRow> read_key_by_id(Hive& hive, int64_t id) {
    Query q(hive, "SELECT protected FROM keys WHERE id = ?1");
    q.bind(1, id);
    if (!q.step()) return std::nullopt;
    return KeyRow{id, q.integer(0) != 0};
}

std::optional<KeyRow> read_key_by_path(Hive& hive, const std::string& path) {
    Query q(hive, "SELECT id, protected FROM keys WHERE path = ?1");
    q.bind(1, path);
    if (!q.step()) return std::nullopt;
    return KeyRow{q.integer(0), q.integer(1) != 0};
}

}  // namespace

// What is read goes into the cache only when the count stayed the same across the read: no change
// began or ended in between, so the row is what the hive held at that count.
std::optional<KeyRow> key_by_id(Hive& hive, int64_t id) {
    uint64_t changes = hive.stable_changes();
    bool ready = hive.cache_ready(changes);
    if (ready) {
        if (auto hit = hive.cache().key_by_id(id)) return *hit;
    }
    auto row = read_key_by_id(hive, id);
    if (ready && hive.stable_changes() == changes) hive.cache().put_id(id, row);
    return row;
}

std::optional<KeyRow> key_by_path(Hive& hive, const std::string& path) {
    uint64_t changes = hive.stable_changes();
    bool ready = hive.cache_ready(changes);
    if (ready) {
        if (auto hit = hive.cache().key_by_path(path)) return *hit;
    }
    auto row = read_key_by_path(hive, path);
    if (ready && hive.stable_changes() == changes) hive.cache().put_path(path, row);
    return row;
}

namespace {

std::optional<KeyRow> transacted_key(Hive& hive, const OpenKey& key) {
    Replay* replay = hive.replay();
    return replay ? replay->key_by_path(hive, key.path) : key_by_path(hive, key.path);
}

}  // namespace

std::optional<KeyRow> handle_key(Hive& hive, const OpenKey& key) {
    return key.transaction ? transacted_key(hive, key) : key_by_id(hive, key.id);
}

std::optional<int64_t> handle_key_id(Hive& hive, const OpenKey& key) {
    if (!key.transaction) return key.id;
    auto row = transacted_key(hive, key);
    return row ? std::optional<int64_t>(row->id) : std::nullopt;
}

Lookup look_up(Hive& hive, const OpenKey& from, const std::string& path) {
    Lookup out{handle_key(hive, from).has_value(), std::nullopt};
    if (out.from_exists) out.key = key_by_path(hive, path);
    return out;
}

namespace {

// What a change to the keys table makes stale besides the read caches: the lookups of the
// transaction being replayed.
Touched& keys_changed(Hive& hive) {
    if (Replay* replay = hive.replay()) replay->forget_keys();
    return hive.touched();
}

}  // namespace

int64_t insert_key(Hive& hive, int64_t parent, std::string_view name, const std::string& fold, const std::string& path) {
    Query q(hive, "INSERT INTO keys(parent, name, fold, path, written) VALUES(?1, ?2, ?3, ?4, ?5)");
    q.bind(1, parent).bind(2, name).bind(3, fold).bind(4, path).bind(5, filetime_now());
    q.step();
    keys_changed(hive).keys_made = true;
    return sqlite3_last_insert_rowid(hive.db());
}

bool has_subkeys(Hive& hive, int64_t id) {
    Query q(hive, "SELECT EXISTS(SELECT 1 FROM keys WHERE parent = ?1)");
    q.bind(1, id);
    return q.step() && q.integer(0) != 0;
}

bool has_values(Hive& hive, int64_t id) {
    Query q(hive, "SELECT EXISTS(SELECT 1 FROM vals WHERE key = ?1)");
    q.bind(1, id);
    return q.step() && q.integer(0) != 0;
}

void erase_key(Hive& hive, int64_t id) {
    keys_changed(hive).keys_changed = true;
    {
        Query q(hive, "DELETE FROM vals WHERE key = ?1");
        q.bind(1, id);
        q.step();
    }
    Query q(hive, "DELETE FROM keys WHERE id = ?1");
    q.bind(1, id);
    q.step();
}

LSTATUS erase_tree(Hive& hive, HiveId hive_id, const KeyRow& top, bool with_key) {
    if (top.is_protected || (with_key && is_fixed_key(hive_id, top.id))) return ERROR_ACCESS_DENIED;
    if (!hive.writable()) return hive.write_error();
    std::vector<int64_t> below;
    if (has_subkeys(hive, top.id)) {
        Query q(hive,
                "WITH RECURSIVE below(id, protected) AS ("
                " SELECT id, protected FROM keys WHERE parent = ?1"
                " UNION ALL SELECT k.id, k.protected FROM keys AS k JOIN below ON k.parent = below.id)"
                " SELECT id, protected FROM below");
        q.bind(1, top.id);
        while (q.step()) {
            if (q.integer(1) != 0 || is_fixed_key(hive_id, q.integer(0))) return ERROR_ACCESS_DENIED;
            below.push_back(q.integer(0));
        }
    }
    for (int64_t id : below) erase_key(hive, id);
    if (with_key) {
        erase_key(hive, top.id);
        return ERROR_SUCCESS;
    }
    std::vector<std::pair<int64_t, std::string>> rows;
    {
        Query q(hive, "SELECT id, fold FROM vals WHERE key = ?1");
        q.bind(1, top.id);
        while (q.step()) rows.emplace_back(q.integer(0), q.text(1));
    }
    if (rows.empty() && below.empty()) return ERROR_SUCCESS;
    for (const auto& [row, fold] : rows) hive.touched().values.emplace_back(top.id, fold);
    if (Replay* replay = hive.replay(); replay && !rows.empty()) {
        replay->empty_later(hive, top.id, std::move(rows));
        return ERROR_SUCCESS;
    }
    {
        Query q(hive, "DELETE FROM vals WHERE key = ?1");
        q.bind(1, top.id);
        q.step();
    }
    touch_key(hive, top.id);
    return ERROR_SUCCESS;
}

void touch_key(Hive& hive, int64_t id) {
    Query q(hive, "UPDATE keys SET written = ?2 WHERE id = ?1");
    q.bind(1, id).bind(2, filetime_now());
    q.step();
}

void set_key_protected(Hive& hive, int64_t id, bool is_protected) {
    keys_changed(hive).keys_changed = true;
    Query q(hive, "UPDATE keys SET protected = ?2 WHERE id = ?1");
    q.bind(1, id).bind(2, is_protected ? 1 : 0);
    q.step();
}

namespace {

// A listing is taken afresh at the start of each walk and whenever the hive is known to have
// changed; when changes cannot be told, a walk goes on with the listing it started with.
template <class Entry>
bool listing_current(const Listing<Entry>& listing, const HiveVersion& now, DWORD index) {
    if (!listing.taken || index == 0) return false;
    return !now.trusted() || listing.version == now;
}

}  // namespace

LSTATUS refresh_subkeys(Hive& hive, OpenKey& key, DWORD index) {
    HiveVersion now = hive.version();
    if (listing_current(key.subkeys, now, index)) return ERROR_SUCCESS;
    key.subkeys.taken = false;
    key.subkeys.entries.clear();
    auto row = handle_key(hive, key);
    if (!row) return ERROR_KEY_DELETED;
    Query q(hive,
            "SELECT k.name, max(k.written, (SELECT ifnull(max(written), 0) FROM vals WHERE key = k.id))"
            " FROM keys AS k WHERE k.parent = ?1 ORDER BY k.fold");
    q.bind(1, row->id);
    while (q.step()) key.subkeys.entries.push_back({q.text(0), q.integer(1)});
    key.subkeys.version = now;
    key.subkeys.taken = true;
    return ERROR_SUCCESS;
}

LSTATUS refresh_values(Hive& hive, OpenKey& key, DWORD index) {
    HiveVersion now = hive.version();
    if (listing_current(key.values, now, index)) return ERROR_SUCCESS;
    key.values.taken = false;
    key.values.entries.clear();
    auto row = handle_key(hive, key);
    if (!row) return ERROR_KEY_DELETED;
    Query q(hive, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
    q.bind(1, row->id);
    while (q.step()) {
        auto data = q.blob(2);
        key.values.entries.push_back({q.text(0), static_cast<DWORD>(q.integer(1)), {data.begin(), data.end()}});
    }
    key.values.version = now;
    key.values.taken = true;
    return ERROR_SUCCESS;
}

int64_t filetime_now() {
    using namespace std::chrono;
    constexpr int64_t kUnixEpochAsFiletime = 116444736000000000LL;
    auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return kUnixEpochAsFiletime + ns / 100;
}

}  // namespace platform::registry
