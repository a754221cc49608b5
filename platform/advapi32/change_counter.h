// A counter of the changes made to a hive, shared by every process that has the hive open, so
// that a process can tell without asking SQLite (and without the file locks each SQLite read
// transaction costs) whether what it read before is still what the hive holds.
#pragma once

#include <cstdint>
#include <string>

namespace platform::registry {

class ChangeCounter {
public:
    // Maps <hive file>-changes, creating it when missing. Without it (a folder this process cannot
    // write) nothing is ever taken as unchanged.
    explicit ChangeCounter(const std::string& hive_file);
    ~ChangeCounter();
    ChangeCounter(const ChangeCounter&) = delete;
    ChangeCounter& operator=(const ChangeCounter&) = delete;

    // ERROR_SUCCESS when this process can move the count; else why not (ERROR_DISK_FULL when no
    // room could be set aside for it, ERROR_ACCESS_DENIED when the file cannot be written). A
    // process that cannot move the count must not change the hive: other processes would go on
    // trusting what they read before.
    long write_error() const { return write_error_; }

    // The writer holding the hive's write lock brackets its transaction with these. An odd count
    // means a change is (or was, when its writer died) on its way: nothing read then is trusted.
    // begin_change gives the count it found.
    uint64_t begin_change();
    // Given what begin_change gave: the count is made even again only if it is still where that
    // change left it. The count moves on after the commit, when the write lock is already free:
    // a writer of another process may have begun meanwhile, and its change must stay odd until
    // it ends too. The count the change ended at (or the count now, when it had moved on).
    uint64_t end_change(uint64_t began);

    // The count now, or kUntrusted (an odd number, never a count at rest) when what is read now
    // cannot be trusted to stay valid.
    static constexpr uint64_t kUntrusted = 1;
    uint64_t stable_count() const;

private:
    uint64_t* count_ = nullptr;
    long write_error_;
};

}  // namespace platform::registry
