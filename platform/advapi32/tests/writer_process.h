#pragma once

// Starts the registry_writer program (registry_writer.cpp) as a process of its own, so that a test
// can have another process write, die or be killed beside it.

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace regtest {

// The writer's pid, or -1 when it could not be started. `args` follow the program's name.
inline pid_t spawn_registry_writer(std::vector<std::string> args) {
    args.insert(args.begin(), REGISTRY_WRITER_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, REGISTRY_WRITER_PATH, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

}  // namespace regtest
