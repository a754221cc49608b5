// What the test modules did, in order, for the tests to read back after the module is gone.
#pragma once

#include <string>
#include <vector>

// One journal for the tests and the modules they load: on Windows a DLL that exports it alone.
#if defined(_WIN32) && defined(MFC_TEST_JOURNAL_BUILD)
#define MFC_TEST_JOURNAL_API __declspec(dllexport)
#elif defined(_WIN32)
#define MFC_TEST_JOURNAL_API __declspec(dllimport)
#else
#define MFC_TEST_JOURNAL_API
#endif

MFC_TEST_JOURNAL_API std::vector<std::string>& mfc_journal();
inline void note(std::string what) { mfc_journal().push_back(std::move(what)); }
