// What the test modules did, in order, for the tests to read back after the module is gone.
#pragma once

#include <string>
#include <vector>

std::vector<std::string>& mfc_journal();
inline void note(std::string what) { mfc_journal().push_back(std::move(what)); }
