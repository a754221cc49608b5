// A registration script, parsed: the registrar parses a whole script before it applies any of it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::registrar {

enum class KeyFlag { None, NoRemove, ForceRemove, Delete };

struct Value {
    std::string name;  // empty for the key's default value
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
};

struct Key {
    std::string name;
    KeyFlag flag = KeyFlag::None;
    bool has_default = false;
    Value default_value;
    std::vector<Value> values;  // named values, in script order
    std::vector<Key> subkeys;
};

struct Root {
    HKEY hive;
    std::vector<Key> keys;
};

using Replacements = std::vector<std::pair<std::string, std::string>>;

// Replaces every %NAME% (looked up ignoring case) and %% in the script text. False, with
// `error` saying why, for an unknown name or an unterminated one.
bool expand_replacements(std::string_view script, const Replacements& replacements, std::string& out,
                         std::string& error);

// Parses an expanded script. False, with `error` saying what and where, for a malformed one.
bool parse_script(std::string_view script, std::vector<Root>& out, std::string& error);

// Applies a parsed script; the first registry failure ends the run with its HRESULT.
HRESULT register_script(const std::vector<Root>& roots);
// Unregisters what a parsed script names; carries on past failures and returns the first.
HRESULT unregister_script(const std::vector<Root>& roots);

}  // namespace platform::registrar
