// What the library's tests share: a registry emptied of the database before each test, and raw
// views of keys and values to check what the library really stored.
#pragma once

#include <gtest/gtest.h>

#include <VNComponentLib.h>

#include <optional>
#include <string>
#include <vector>

namespace vntest {

inline constexpr char kRoot[] = "SOFTWARE\\Vantrel Tech\\Component Installed\\";
inline constexpr char kScratch[] = "SOFTWARE\\Infoglean Tests";

struct RawValue {
    DWORD type;
    std::vector<BYTE> bytes;
    bool operator==(const RawValue&) const = default;
};

std::optional<RawValue> ReadRaw(HKEY root, const std::string& path, const char* name);
void WriteRaw(HKEY root, const std::string& path, const char* name, DWORD type, const void* data, DWORD size);
bool KeyExists(HKEY root, const std::string& path);
// The whole tree below a key as text: subkeys in order, each value with its type and bytes.
std::string DumpTree(HKEY root, const std::string& path);
// The braced, upper-case form of a GUID, formatted here independently of the library.
std::string KeyName(const GUID& guid);
std::string ComponentKey(const GUID& clsid);

// Each test starts without a component database or scratch keys in either hive.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override;
};

}  // namespace vntest
