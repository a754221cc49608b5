// One hive file as this process uses it (HiveFile: the check that it is a sound registry
// database, how it could be opened, its change counter and read cache) and the SQLite connections
// its threads read and write it through (Hive: one connection with its cached statements, used by
// one thread at a time).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "advapi32/background_work.h"
#include "advapi32/change_counter.h"
#include "advapi32/group_commit.h"
#include "advapi32/read_cache.h"
#include "advapi32/sound_mark.h"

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
    uint64_t file = 0;
    uint64_t changes = ChangeCounter::kUntrusted;
    bool trusted() const { return changes != ChangeCounter::kUntrusted; }
    bool operator==(const HiveVersion&) const = default;
};

class Hive;
class Replay;

class HiveFile {
public:
    // How the file is reached. Where SQLite cannot write beside the file (a read-only mount, a
    // folder this process cannot write, a full disk) a WAL database still reads through the
    // shared-memory file another process made, or, when there is none and nothing waits in the
    // log, as an immutable file.
    enum class Mode { read_write, read_only, immutable };

    // Opens (creating when missing and writable) and checks the hive file. On failure gives null
    // and the Win32 error: ERROR_BADDB when the file is not a sound registry database, which is
    // then left exactly as it was.
    static std::shared_ptr<HiveFile> open(const std::string& file, bool read_only, bool has_classes, long& error);
    ~HiveFile();
    HiveFile(const HiveFile&) = delete;
    HiveFile& operator=(const HiveFile&) = delete;

    const std::string& path() const { return path_; }
    Mode mode() const { return mode_; }
    // ERROR_SUCCESS when this process may change the hive, else the code every change is refused
    // with: ERROR_ACCESS_DENIED (read-only) or ERROR_DISK_FULL.
    long write_error() const { return write_error_; }
    // True when the refusal may pass once the disk has room again: worth opening afresh.
    bool may_become_writable() const;
    // The hive's change count when no change is under way, else ChangeCounter::kUntrusted.
    uint64_t stable_changes() const { return counter_.stable_count(); }
    HiveVersion version() const { return {id_, stable_changes()}; }
    ChangeCounter& counter() { return counter_; }
    CommitLog& log() { return log_; }
    const SoundMark& sound_mark() const { return sound_mark_; }
    // Runs what writes the hive file itself (a checkpoint, the last close), keeping the file's
    // sound mark when it held before: what this layer writes leaves a sound file sound.
    template <class F>
    void writing_file(F&& write) {
        bool sound = sound_mark_.holds();
        write();
        if (sound) sound_mark_.renew();
    }
    // Immutable access is only sound while no other process has the hive open for writing.
    bool still_unchanged() const;

    // A connection for one call: an idle one, or a new one. Null, with the Win32 error, when none
    // can be opened.
    std::unique_ptr<Hive> take_connection(long& error);
    void give_back(std::unique_ptr<Hive> hive);
    // The connection grouped commits are made through, for the thread that commits (one at a
    // time): one connection, so that its page cache stays warm from one commit to the next, while
    // a connection that another one committed through since would read its pages afresh.
    Hive* writer(long& error);
    // Checkpoints: the writer connection leaves them to the threads that committed, after their
    // commits are done, so that the copy of the log into the hive file and its syncs hold up no
    // other commit. Due once the log grew long enough since the last one; overdue once the log is
    // so long that those made beside other commits cannot have caught up with its end, which is
    // what lets the next commit start it afresh.
    bool checkpoint_due() const;
    bool checkpoint_overdue() const;
    // Copies what the log holds into the hive file. When another thread of this process is doing
    // so, gives up, or with `wait` waits for it and then copies what is left.
    void checkpoint(bool wait = false);
    // A checkpoint made on the hive's own thread, soon: the thread whose commit made it due goes
    // on with its work.
    void checkpoint_soon() { checkpoints_.ask(); }
    // For a forked child: marks every connection of the file not to be closed or used.
    void abandon_connections();
    std::mutex& pool_mutex() { return pool_mutex_; }
    GroupCommit& commits() { return commits_; }

private:
    HiveFile(std::string path, Mode mode, long write_error);
    std::unique_ptr<Hive> connect(long& error);
    int log_frames_since_checkpoint() const;

    const std::string path_;
    const Mode mode_;
    long write_error_;  // set while it is opened, then fixed
    const uint64_t id_;
    const std::chrono::steady_clock::time_point opened_;
    ChangeCounter counter_;
    SoundMark sound_mark_;
    CommitLog log_;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Hive>> idle_;
    std::unique_ptr<Hive> writer_;
    GroupCommit commits_;
    std::atomic<int> log_frames_{0};           // in the log after the writer's last commit
    std::atomic<int> checkpointed_frames_{0};  // in the log when it was last checkpointed
    std::mutex checkpoint_mutex_;
    BackgroundWork checkpoints_{[this] {
        if (checkpoint_due()) checkpoint();
    }};
};

class Hive {
public:
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    HiveFile& file() const { return file_; }
    bool writable() const { return file_.write_error() == 0; }
    long write_error() const { return file_.write_error(); }
    sqlite3* db() const { return db_; }
    sqlite3_stmt* statement(const char* sql);
    void exec(const char* sql);
    // Runs SQL that is not worth a cached statement (schema set-up, administration).
    void run(const std::string& sql);
    HiveVersion version() const { return file_.version(); }
    uint64_t stable_changes() const { return file_.stable_changes(); }
    // This connection's cache, brought to the count `changes`; usable only when this is true.
    bool cache_ready(uint64_t changes) { return cache_.sync(changes, file_.log()); }
    ReadCache& cache() { return cache_; }
    // What the transaction under way changed, for the read cache.
    Touched& touched() { return touched_; }
    // The replay of a transaction's changes under way on this connection, if any.
    Replay* replay() const { return replay_; }
    void set_replay(Replay* replay) { replay_ = replay; }
    // Leaves the connection unclosed, and unused: a forked child must not touch its parent's
    // connection. What SQLite holds for it stays reachable from here.
    void abandon() { abandoned_ = true; }

private:
    friend class HiveFile;
    Hive(HiveFile& file, sqlite3* db) : file_(file), db_(db) {}
    long check_and_prepare(bool has_classes);
    void create_schema(bool has_classes);

    HiveFile& file_;
    sqlite3* db_;
    bool abandoned_ = false;
    ReadCache cache_;
    Touched touched_;
    Replay* replay_ = nullptr;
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
    // Binds the data where it lies: it must stay as it is until the query is gone.
    Query& bind_blob(int index, const void* data, size_t size);
    // True while there is a row; throws SqlError on failure.
    bool step();
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const;
    std::span<const unsigned char> blob(int column) const;

private:
    sqlite3_stmt* stmt_;
};

// A write transaction on its own, for making a hive: BEGIN IMMEDIATE takes the write lock up front
// so that the checks inside see what the change will be applied to. The API's changes go through
// the store's grouped commits instead.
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
    uint64_t began_ = 0;  // the count begin_change found
};

}  // namespace platform::registry
