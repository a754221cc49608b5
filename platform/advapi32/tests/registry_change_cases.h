// The table of every kind of change a caller can make to a key, for the tests that check each is
// refused (or allowed) the same way, and the reads that must go on working meanwhile.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "registry_test_util.h"

namespace regtest {

// Every kind of change, each on its own fresh target below `base`, with the handle `writer` opened
// for writing beforehand.
struct Change {
    const char* what;
    std::function<LSTATUS(HKEY root, HKEY writer)> run;
    bool only_opens = false;  // asks for a handle for writing, writes nothing
};

inline const Change kChanges[] = {
    {"open for writing", [](HKEY root, HKEY) { Key k; return regtest::open(root, "Guarded", k, KEY_WRITE); }, true},
    {"open for setting values", [](HKEY root, HKEY) { Key k; return regtest::open(root, "Guarded", k, KEY_SET_VALUE); }, true},
    {"create existing for writing", [](HKEY root, HKEY) { Key k; return regtest::create(root, "Guarded", k); }, true},
    {"set a value", [](HKEY, HKEY writer) { return regtest::set_string(writer, "new", "x"); }},
    {"overwrite a value", [](HKEY, HKEY writer) { return regtest::set_string(writer, "kept", "changed"); }},
    {"delete a value", [](HKEY, HKEY writer) { return RegDeleteValueA(writer, "kept"); }},
    {"create a subkey", [](HKEY root, HKEY) { Key k; return regtest::create(root, "Guarded\\NewChild", k); }},
    {"create a subkey through the handle", [](HKEY, HKEY writer) { Key k; return regtest::create(writer, "NewChild", k); }},
    {"create a subkey through a read handle",
     [](HKEY root, HKEY) {
         Key reader, k;
         if (LSTATUS st = regtest::open(root, "Guarded", reader, KEY_READ)) return st;
         return regtest::create(reader, "NewChild", k);
     }},
    {"delete the key", [](HKEY root, HKEY) { return RegDeleteKeyA(root, "Guarded"); }},
};

// The reads that go on working whatever is refused.
inline void expect_reads_work(HKEY root) {
    Key reader;
    ASSERT_EQ(regtest::open(root, "Guarded", reader, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_bytes(reader, "kept"), "value");
    char name[16];
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(reader, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    DWORD values = 0;
    EXPECT_EQ(RegQueryInfoKeyA(reader, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 1u);
}

inline void make_guarded(HKEY root) {
    Key k;
    ASSERT_EQ(regtest::create(root, "Guarded", k), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_string(k, "kept", "value"), ERROR_SUCCESS);
}

}  // namespace regtest
