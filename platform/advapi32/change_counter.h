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

    // The writer holding the hive's write lock brackets its transaction with these. An odd count
    // means a change is (or was, when its writer died) on its way: nothing read then is trusted.
    void begin_change();
    void end_change();

    // The count now, or kUntrusted (an odd number, never a count at rest) when what is read now
    // cannot be trusted to stay valid.
    static constexpr uint64_t kUntrusted = 1;
    uint64_t stable_count() const;

private:
    uint64_t* count_ = nullptr;
};

}  // namespace platform::registry
