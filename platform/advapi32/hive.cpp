#include "advapi32/hive.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>

#include "advapi32/connections.h"
#include "kernel32/prefix.h"

namespace platform::registry {
namespace {

// Marks a database as a registry hive, so that some other SQLite file put in its place is refused
// rather than altered.
constexpr int64_t kApplicationId = 0x49475247;
constexpr int64_t kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;
// Idle connections kept per hive; a thread beyond that opens its own and closes it after the call.
constexpr size_t kMaxIdleConnections = 32;

std::atomic<uint64_t> g_files{0};

bool is_damage(int rc) { return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB; }

std::string dir_of(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

off_t size_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// A connection in WAL mode maps at least the first 32 KiB of the shared-memory file before it
// reads or writes; a shorter file is what a connection left that could not get that far (on a full
// disk), and no connection is using it.
bool shared_memory_in_use(const std::string& file) { return size_of(file + "-shm") >= 32 * 1024; }

// file:<path>?immutable=1, with the characters a URI path cannot hold as they are escaped.
std::string immutable_uri(const std::string& path) {
    std::string out = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "?immutable=1";
}

// Why a hive that could not be opened for writing cannot be written.
long unwritable_reason(const std::string& file, const ChangeCounter& counter) {
    std::string dir = dir_of(file);
    struct statvfs fs {};
    bool have_fs = statvfs(dir.c_str(), &fs) == 0;
    if (have_fs && (fs.f_flag & ST_RDONLY)) return ERROR_ACCESS_DENIED;
    if (access(dir.c_str(), W_OK) != 0 || (exists(file) && access(file.c_str(), W_OK) != 0)) return ERROR_ACCESS_DENIED;
    if (counter.write_error() == ERROR_DISK_FULL) return ERROR_DISK_FULL;
    // SQLite needs room for its shared-memory file (32 KiB) and the log beside the hive.
    constexpr unsigned long long kRoomNeeded = 1 << 20;
    if (have_fs && static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kRoomNeeded) return ERROR_DISK_FULL;
    return ERROR_ACCESS_DENIED;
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
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

HiveFile::HiveFile(std::string path, Mode mode, long write_error)
    : path_(std::move(path)),
      mode_(mode),
      write_error_(write_error),
      id_(++g_files),
      opened_(std::chrono::steady_clock::now()),
      counter_(path_),
      sound_mark_(path_) {}

HiveFile::~HiveFile() {
    checkpoints_.stop();
    // The last connection to close copies the log into the file.
    writing_file([this] {
        idle_.clear();
        writer_.reset();
    });
}

std::shared_ptr<HiveFile> HiveFile::open(const std::string& file, bool read_only, bool has_classes, long& error) {
    long first_error = ERROR_CANTOPEN;
    auto attempt = [&](Mode mode) -> std::shared_ptr<HiveFile> {
        std::shared_ptr<HiveFile> hive(new HiveFile(file, mode, ERROR_ACCESS_DENIED));
        if (mode == Mode::read_write) hive->write_error_ = hive->counter_.write_error();
        std::unique_ptr<Hive> first = hive->connect(error);
        if (!first) return nullptr;
        if (mode == Mode::read_write && sqlite3_db_readonly(first->db(), "main") != 0)
            hive->write_error_ = ERROR_ACCESS_DENIED;  // a file this process may not write
        // Switching a new file to WAL needs the file to itself, and SQLite answers BUSY at once
        // rather than waiting while another process makes the same hive: wait here, as the layer
        // promises.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        for (;;) {
            try {
                error = first->check_and_prepare(has_classes);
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
        if (mode != Mode::read_write && !read_only) hive->write_error_ = unwritable_reason(file, hive->counter_);
        hive->give_back(std::move(first));
        return hive;
    };
    if (!read_only) {
        make_dirs(dir_of(file));
        if (auto hive = attempt(Mode::read_write)) return hive;
        if (error == ERROR_BADDB) return nullptr;
        first_error = error;
        if (!exists(file)) return nullptr;  // nothing to read either
    }
    if (auto hive = attempt(Mode::read_only)) return hive;
    if (error == ERROR_BADDB) return nullptr;
    // Without a shared-memory file (none there, none can be made) SQLite reads a WAL hive only as
    // an immutable file, which does not see the log: sound only while the log holds nothing and no
    // other process has the hive open. A process that opens it for writing later makes the
    // shared-memory file; each call looks for that and then opens the hive afresh.
    if (!shared_memory_in_use(file) && size_of(file + "-wal") == 0) {
        if (auto hive = attempt(Mode::immutable)) return hive;
        if (error == ERROR_BADDB) return nullptr;
    }
    if (!read_only) error = first_error;
    return nullptr;
}

bool HiveFile::may_become_writable() const {
    return write_error_ == ERROR_DISK_FULL && std::chrono::steady_clock::now() - opened_ > std::chrono::seconds(1);
}

bool HiveFile::still_unchanged() const { return mode_ != Mode::immutable || !shared_memory_in_use(path_); }

namespace {

// SQLite counts the memory it allocates under one process-wide mutex unless told not to: with a
// connection per thread, that mutex is what the threads' reads would wait on. The setting must
// precede SQLite's initialisation; once SQLite is initialised it is refused, and nothing changes.
void count_no_memory() {
    static const bool once = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)once;
}

}  // namespace

std::unique_ptr<Hive> HiveFile::connect(long& error) {
    count_no_memory();
    sqlite3* db = nullptr;
    int flags = (mode_ == Mode::read_write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    std::string name = mode_ == Mode::immutable ? immutable_uri(path_) : path_;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        error = win32_error(rc);
        if (error == ERROR_BADDB) error = ERROR_CANTOPEN;
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Committed changes survive the process being killed; RegFlushKey adds the sync that makes
    // them survive power loss too. The setting belongs to each connection.
    if (sqlite3_db_readonly(db, "main") == 0) sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    error = ERROR_SUCCESS;
    return std::unique_ptr<Hive>(new Hive(*this, db));
}

std::unique_ptr<Hive> HiveFile::take_connection(long& error) {
    {
        std::lock_guard lock(pool_mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<Hive> hive = std::move(idle_.back());
            idle_.pop_back();
            return hive;
        }
    }
    return connect(error);
}

void HiveFile::give_back(std::unique_ptr<Hive> hive) {
    {
        std::lock_guard lock(pool_mutex_);
        if (idle_.size() < kMaxIdleConnections) {
            idle_.push_back(std::move(hive));
            return;
        }
    }
    hive.reset();  // closed outside the lock
}

namespace {

// SQLite's own point for a checkpoint: a log of about 4 MB. Copies made while other threads
// commit rarely catch up with the log's end, and only a copy that does lets the next commit start
// the log afresh: one in four is made with commits held back.
constexpr int kCheckpointFrames = 1000;
constexpr int kCheckpointOverdueFrames = 4 * kCheckpointFrames;

int note_log_frames(void* file, sqlite3*, const char*, int frames) {
    static_cast<std::atomic<int>*>(file)->store(frames, std::memory_order_relaxed);
    return SQLITE_OK;
}

}  // namespace

Hive* HiveFile::writer(long& error) {
    if (!writer_) {
        writer_ = connect(error);
        // In place of SQLite's checkpoint at the end of a commit, which would hold the write
        // lock, and every thread waiting for it, through the copy and its syncs.
        if (writer_) sqlite3_wal_hook(writer_->db(), note_log_frames, &log_frames_);
    }
    return writer_.get();
}

int HiveFile::log_frames_since_checkpoint() const {
    // Counted from the last checkpoint, or from the log's start once a writer started it afresh.
    int frames = log_frames_.load(std::memory_order_relaxed);
    int since = checkpointed_frames_.load(std::memory_order_relaxed);
    return frames - (frames >= since ? since : 0);
}

bool HiveFile::checkpoint_due() const { return log_frames_since_checkpoint() >= kCheckpointFrames; }

bool HiveFile::checkpoint_overdue() const {
    return log_frames_.load(std::memory_order_relaxed) >= kCheckpointOverdueFrames;
}

void HiveFile::checkpoint(bool wait) {
    std::unique_lock running(checkpoint_mutex_, std::defer_lock);
    if (wait)
        running.lock();
    else if (!running.try_lock())
        return;
    // A passive checkpoint runs beside readers and writers, and copies what no reader still
    // needs; the rest goes with the next one.
    Connection c(*this);
    if (!c.get()) return;
    writing_file([&] {
        int log = 0, copied = 0;
        if (sqlite3_wal_checkpoint_v2(c.get()->db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied) == SQLITE_OK)
            checkpointed_frames_.store(log, std::memory_order_relaxed);
    });
}

void HiveFile::abandon_connections() {
    for (auto& hive : idle_) hive->abandon();
    if (writer_) writer_->abandon();
}

Hive::~Hive() {
    if (abandoned_) return;
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close_v2(db_);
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
    bool checked = false;
    if (!fresh) {
        if (app_id != kApplicationId) return ERROR_BADDB;
        Query v(*this, "PRAGMA user_version");
        if (v.step()) schema_version = v.integer(0);
        if (schema_version != kSchemaVersion) return ERROR_BADDB;
        // Every page is read unless the file is as this layer last left it, known sound.
        if (!file_.sound_mark().holds()) {
            Query q(*this, "PRAGMA quick_check");
            if (!q.step() || q.text(0) != "ok") return ERROR_BADDB;
            checked = true;
        }
    }
    bool can_write = file_.mode() == HiveFile::Mode::read_write && sqlite3_db_readonly(db_, "main") == 0;
    // The log mode is stored in the file: every later connection finds it.
    if (can_write) exec("PRAGMA journal_mode=WAL");
    if (fresh) {
        if (!can_write || !writable()) return ERROR_CANTOPEN;
        create_schema(has_classes);
    }
    if (fresh || checked) file_.sound_mark().renew();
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
        sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_STATIC);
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
    hive.exec("BEGIN IMMEDIATE");
    // With the write lock held, no other writer moves the count until this transaction ends.
    began_ = hive.file().counter().begin_change();
}

Transaction::~Transaction() {
    if (!open_ || !hive_.db()) return;
    sqlite3_exec(hive_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    hive_.file().counter().end_change(began_);
}

void Transaction::commit() {
    hive_.exec("COMMIT");
    open_ = false;
    hive_.file().counter().end_change(began_);
}

}  // namespace platform::registry
