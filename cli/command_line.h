// What the command line's parser does not say well by itself: which command was meant, numbers
// out of range in words, the folder-walk options that several commands share, a prefix that is
// not a folder.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "media_paths.h"

namespace cli {

// A whole number from low to high; anything else is refused with both bounds in the message.
CLI::Validator WholeNumberIn(long low, long high);

// --include, --exclude and --follow-symlinks, for the commands that walk folders.
void AddWalkOptions(CLI::App& command, WalkOptions& walk);

// Before parsing: `help [COMMAND]`, a missing command and an unknown one are answered here, with
// the commands there are. The exit code when the line was answered, nothing when it is to be parsed.
std::optional<int> AnswerWithoutCommand(CLI::App& app, int argc, char** argv);

// "" when the prefix named is usable as one (a folder, or nothing yet), else why not.
std::string PrefixOptionProblem(const std::string& prefix);

}  // namespace cli
