#include "advapi32/tree.h"

#include <chrono>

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

std::optional<KeyRow> key_by_id(Hive& hive, int64_t id) {
    Query q(hive, "SELECT protected FROM keys WHERE id = ?1");
    q.bind(1, id);
    if (!q.step()) return std::nullopt;
    return KeyRow{id, q.integer(0) != 0};
}

std::optional<KeyRow> key_by_path(Hive& hive, const std::string& path) {
    Query q(hive, "SELECT id, protected FROM keys WHERE path = ?1");
    q.bind(1, path);
    if (!q.step()) return std::nullopt;
    return KeyRow{q.integer(0), q.integer(1) != 0};
}

Lookup look_up(Hive& hive, int64_t from, const std::string& path) {
    // One statement for both questions: opening a key is the hottest path of the registry.
    Query q(hive,
            "SELECT EXISTS(SELECT 1 FROM keys WHERE id = ?1), k.id, k.protected"
            " FROM (SELECT 1) LEFT JOIN keys AS k ON k.path = ?2");
    q.bind(1, from).bind(2, path);
    Lookup out{false, std::nullopt};
    if (!q.step()) return out;
    out.from_exists = q.integer(0) != 0;
    if (!q.is_null(1)) out.key = KeyRow{q.integer(1), q.integer(2) != 0};
    return out;
}

int64_t insert_key(Hive& hive, int64_t parent, std::string_view name, const std::string& fold, const std::string& path) {
    Query q(hive, "INSERT INTO keys(parent, name, fold, path, written) VALUES(?1, ?2, ?3, ?4, ?5)");
    q.bind(1, parent).bind(2, name).bind(3, fold).bind(4, path).bind(5, filetime_now());
    q.step();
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
    {
        Query q(hive, "DELETE FROM vals WHERE key = ?1");
        q.bind(1, id);
        q.step();
    }
    Query q(hive, "DELETE FROM keys WHERE id = ?1");
    q.bind(1, id);
    q.step();
}

void touch_key(Hive& hive, int64_t id) {
    Query q(hive, "UPDATE keys SET written = ?2 WHERE id = ?1");
    q.bind(1, id).bind(2, filetime_now());
    q.step();
}

void set_key_protected(Hive& hive, int64_t id, bool is_protected) {
    Query q(hive, "UPDATE keys SET protected = ?2 WHERE id = ?1");
    q.bind(1, id).bind(2, is_protected ? 1 : 0);
    q.step();
}

LSTATUS refresh_subkeys(Hive& hive, OpenKey& key) {
    HiveVersion now = hive.version();
    if (key.subkeys.taken && key.subkeys.version == now) return ERROR_SUCCESS;
    key.subkeys.taken = false;
    key.subkeys.entries.clear();
    if (!key_by_id(hive, key.id)) return ERROR_KEY_DELETED;
    Query q(hive, "SELECT name, written FROM keys WHERE parent = ?1 ORDER BY fold");
    q.bind(1, key.id);
    while (q.step()) key.subkeys.entries.push_back({q.text(0), q.integer(1)});
    key.subkeys.version = now;
    key.subkeys.taken = true;
    return ERROR_SUCCESS;
}

LSTATUS refresh_values(Hive& hive, OpenKey& key) {
    HiveVersion now = hive.version();
    if (key.values.taken && key.values.version == now) return ERROR_SUCCESS;
    key.values.taken = false;
    key.values.entries.clear();
    if (!key_by_id(hive, key.id)) return ERROR_KEY_DELETED;
    Query q(hive, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
    q.bind(1, key.id);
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
