// How registry names compare and how a subkey path splits into key names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

// Longest key name component and value name, in characters.
inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxValueNameChars = 16383;
// How deep a key may lie below its hive's root: no key is created deeper.
inline constexpr size_t kMaxKeyDepth = 512;

// The form under which names compare: each character upper-cased, as Windows compares registry
// names. Sorting by it gives Windows' enumeration order.
std::string fold_name(std::string_view name);

// Number of characters in a UTF-8 name (bytes that are not continuation bytes).
size_t name_chars(std::string_view name);

// Splits "a\b\c" into its components. A trailing '\' is allowed; a leading one, an empty component
// or a component longer than kMaxKeyNameChars is refused with the Win32 error to return.
struct SplitPath {
    long error = 0;  // ERROR_SUCCESS or why the path is refused
    std::vector<std::string_view> parts;
};
SplitPath split_key_path(std::string_view path);

// How many names a key's full path holds: 0 for a hive's root.
size_t key_depth(std::string_view path);

// The folded full path of a child below a key whose folded path is `base` ("" for a hive's root).
std::string child_path(std::string_view base, std::string_view folded_part);

}  // namespace platform::registry
