#include "advapi32/hive.h"

#include <windows.h>

#include <atomic>
#include <chrono>

#include "kernel32/prefix.h"

namespace platform::registry {
namespace {

// Marks a database as a registry hive, so that some other SQLite file put in its place is refused
// rather than altered.
constexpr int64_t kApplicationId = 0x49475247;
constexpr int64_t kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;

std::atomic<uint64_t> g_connections{0};

bool is_damage(int rc) { return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB; }

std::string dir_of(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

}  // namespace

long win32_error(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
        return ERROR_SUCCESS;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:  // a table or column missing: not a database this layer made
        return ERROR_BADDB;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

Hive::Hive(sqlite3* db, bool writable) : db_(db), writable_(writable), connection_id_(++g_connections) {}

Hive::~Hive() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close_v2(db_);
}

std::unique_ptr<Hive> Hive::open(const std::string& file, bool read_only, bool has_classes, long& error) {
    if (!read_only) make_dirs(dir_of(file));
    sqlite3* db = nullptr;
    int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        error = win32_error(rc);
        if (error == ERROR_BADDB) error = ERROR_CANTOPEN;
        sqlite3_close_v2(db);
        return nullptr;
    }
    // A file this process may not write opens read-only without complaint; it is then treated like
    // a hive opened read-only on purpose.
    std::unique_ptr<Hive> hive(new Hive(db, sqlite3_db_readonly(db, "main") == 0));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Switching a new file to WAL needs the file to itself, and SQLite answers BUSY at once rather
    // than waiting while another process makes the same hive: wait here, as the layer promises.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        try {
            error = hive->check_and_prepare(has_classes);
        } catch (const SqlError& e) {
            if ((e.rc & 0xFF) == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline) {
                Sleep(2);
                continue;
            }
            error = is_damage(e.rc & 0xFF) ? ERROR_BADDB : win32_error(e.rc);
        }
        break;
    }
    if (error != ERROR_SUCCESS) return nullptr;
    hive->counter_ = std::make_unique<ChangeCounter>(file);
    return hive;
}

// Until the file is known to be a sound hive, only reads touch it: a damaged hive stays exactly as
// it was found, for the user to inspect or restore.
long Hive::check_and_prepare(bool has_classes) {
    int64_t app_id = 0, schema_objects = 0, schema_version = 0;
    {
        // One statement, so one snapshot: another process may be making the hive meanwhile, and its
        // tables must not be seen without its mark or the other way round.
        Query q(*this, "SELECT application_id, (SELECT count(*) FROM sqlite_schema) FROM pragma_application_id");
        if (q.step()) {
            app_id = q.integer(0);
            schema_objects = q.integer(1);
        }
    }
    bool fresh = app_id == 0 && schema_objects == 0;
    if (!fresh) {
        if (app_id != kApplicationId) return ERROR_BADDB;
        Query v(*this, "PRAGMA user_version");
        if (v.step()) schema_version = v.integer(0);
        if (schema_version != kSchemaVersion) return ERROR_BADDB;
        Query q(*this, "PRAGMA quick_check");
        if (!q.step() || q.text(0) != "ok") return ERROR_BADDB;
    }
    if (writable_) {
        // Committed changes survive the process being killed; RegFlushKey adds the sync that makes
        // them survive power loss too.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
    }
    if (fresh) {
        if (!writable_) return ERROR_CANTOPEN;
        create_schema(has_classes);
    }
    return ERROR_SUCCESS;
}

void Hive::create_schema(bool has_classes) {
    Transaction t(*this);
    {
        // Another process may have made the hive while this one waited for the write lock.
        Query q(*this, "PRAGMA application_id");
        if (q.step() && q.integer(0) == kApplicationId) return;
    }
    run("CREATE TABLE keys("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " parent INTEGER NOT NULL,"
        " name TEXT NOT NULL,"
        " fold TEXT NOT NULL,"
        " path TEXT NOT NULL UNIQUE,"
        " protected INTEGER NOT NULL DEFAULT 0,"
        " written INTEGER NOT NULL);"
        "CREATE INDEX keys_children ON keys(parent, fold);"
        "CREATE TABLE vals("
        " id INTEGER PRIMARY KEY,"
        " key INTEGER NOT NULL,"
        " name TEXT NOT NULL,"
        " fold TEXT NOT NULL,"
        " type INTEGER NOT NULL,"
        " data BLOB NOT NULL,"
        " written INTEGER NOT NULL,"
        " UNIQUE(key, fold));"
        "INSERT INTO keys(id, parent, name, fold, path, written) VALUES(1, 0, '', '', '', 0);");
    if (has_classes)
        run("INSERT INTO keys(id, parent, name, fold, path, written)"
            " VALUES(2, 1, 'SOFTWARE', 'SOFTWARE', 'SOFTWARE', 0), (3, 2, 'Classes', 'CLASSES', 'SOFTWARE\\CLASSES', 0);");
    run("PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";PRAGMA application_id=" +
        std::to_string(kApplicationId) + ";");
    t.commit();
}

sqlite3_stmt* Hive::statement(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) throw SqlError{rc};
    statements_.emplace(sql, stmt);
    return stmt;
}

void Hive::exec(const char* sql) {
    Query q(*this, sql);
    while (q.step()) {
    }
}

void Hive::run(const std::string& sql) {
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqlError{rc};
}

HiveVersion Hive::version() const { return {connection_id_, stable_changes()}; }

bool ReadCache::sync(uint64_t changes) {
    if (changes != changes_) {
        paths_.clear();
        ids_.clear();
        values_.clear();
        bytes_ = 0;
        changes_ = changes;
    }
    return changes != ChangeCounter::kUntrusted;
}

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

namespace {
std::string value_key(int64_t key, const std::string& fold) {
    std::string out(reinterpret_cast<const char*>(&key), sizeof key);
    out += fold;
    return out;
}
}  // namespace

const CachedValue* ReadCache::value(int64_t key, const std::string& fold) const {
    auto it = values_.find(value_key(key, fold));
    return it == values_.end() ? nullptr : &it->second;
}

// The cache stays small: once it holds more than this, it starts again from empty.
void ReadCache::make_room(size_t bytes) {
    constexpr size_t kMaxBytes = 4 << 20;
    if (bytes_ + bytes > kMaxBytes) {
        paths_.clear();
        ids_.clear();
        values_.clear();
        bytes_ = 0;
    }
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

Query::~Query() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Query& Query::bind(int index, int64_t v) {
    sqlite3_bind_int64(stmt_, index, v);
    return *this;
}

Query& Query::bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Query& Query::bind_blob(int index, const void* data, size_t size) {
    // A null pointer would bind SQL NULL; an empty value is a zero-length blob.
    if (size == 0)
        sqlite3_bind_zeroblob(stmt_, index, 0);
    else
        sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
    return *this;
}

bool Query::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SqlError{rc};
}

std::string Query::text(int column) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::span<const unsigned char> Query::blob(int column) const {
    auto p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, column));
    return {p, p ? static_cast<size_t>(sqlite3_column_bytes(stmt_, column)) : 0};
}

Transaction::Transaction(Hive& hive) : hive_(hive) {
    hive.exec(hive.writable() ? "BEGIN IMMEDIATE" : "BEGIN");
    // With the write lock held, no other writer moves the count until this transaction ends.
    if (hive.writable() && hive.counter()) hive.counter()->begin_change();
}

Transaction::~Transaction() {
    if (!open_ || !hive_.db()) return;
    sqlite3_exec(hive_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    if (hive_.writable() && hive_.counter()) hive_.counter()->end_change();
}

void Transaction::commit() {
    hive_.exec("COMMIT");
    open_ = false;
    if (hive_.writable() && hive_.counter()) hive_.counter()->end_change();
}

}  // namespace platform::registry
