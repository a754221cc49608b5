#pragma once
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exit_code = -1;  // -1 when the program could not be started or did not exit normally
    std::string output;  // standard output and standard error together, then why it could not be
                         // started or waited for, if so
};

// Runs the program (argv[0] is its path) in this process's environment and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv);

}  // namespace testsupport
