// Whole-file reads and atomic, serialised whole-file rewrites, for small text files that several
// threads and processes edit (INI profiles).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

// The file's bytes; nullopt with the errno value in *error when it cannot be read.
std::optional<std::string> read_whole_file(const std::string& path, int* error);

// Calls edit with the file's current bytes (nullopt when it does not exist) while no other
// update_file_atomically of the same file runs, in this process or another. When edit answers a new
// text, the file is replaced by it in one step: a reader, or a crash at any point, sees the old
// file or the new one, never a mix. Answers 0 or an errno value.
int update_file_atomically(const std::string& path,
                           const std::function<std::optional<std::string>(const std::optional<std::string>&)>& edit);

}  // namespace platform
