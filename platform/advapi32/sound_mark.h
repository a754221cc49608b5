// What a hive file looked like when it was last known to be sound: checked page by page, or
// written since only by this layer (its checkpoints and closes). A process that finds the file
// still so skips the page-by-page check, which reads the whole file: a second or more on a hive
// of a few GB, at every start of every program. Any other change to the file (another program
// writing it, a copy put in its place, a cut) gets it checked again: the file's status change time
// moves with every write and cannot be set back.
#pragma once

#include <string>

namespace platform::registry {

class SoundMark {
public:
    // The mark of <hive file>, kept beside it in <hive file>-sound.
    explicit SoundMark(const std::string& hive_file);

    // True when the file is exactly as it was when last marked.
    bool holds() const;
    // Marks the file as it is now. Best effort: a mark that cannot be written (a read-only
    // folder, a full disk) only means the next process checks the file again.
    void renew() const;

private:
    const std::string file_;
    const std::string mark_;
};

}  // namespace platform::registry
