/*
 * Looks at and fills the registry through the Win32 calls instead of the library under test, so a
 * fault in the library cannot hide itself in the check. ReadRaw and DumpTree turn stored data into
 * values that tests can compare, and WriteRaw plants data. SetUp is the exception: it clears the
 * keys of earlier tests with the library's own delete call.
 */
#include "registry_fixture.h"

#include <algorithm>
#include <cstdio>

namespace vntest {

// A missing key and a missing value both give nullopt. The first query asks for the size, the
// second fetches that many bytes; a value without data comes back as an empty vector, not as
// nullopt.
std::optional<RawValue> ReadRaw(HKEY root, const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key)) return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<RawValue> out;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        RawValue v{type, std::vector<BYTE>(size)};
        if (RegQueryValueExA(key, name, nullptr, &type, v.bytes.data(), &size) == ERROR_SUCCESS) out = v;
    }
    RegCloseKey(key);
    return out;
}

// Creates the missing keys of the path. A failed ASSERT leaves just this function, so the calling
// test goes on.
void WriteRaw(HKEY root, const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key)) return false;
    RegCloseKey(key);
    return true;
}

namespace {

// Values sorted by name: a merging copy keeps the destination's own order of creation.
void Dump(HKEY key, const std::string& indent, std::string& out) {
    std::vector<std::string> values;
    // Any non-zero result ends the loop, so test values must fit these buffers: 255 characters of
    // name and 4096 bytes of data.
    for (DWORD i = 0;; ++i) {
        char name[256];
        BYTE data[4096];
        // The call overwrites both lengths with the actual sizes, so they are set again in each
        // round.
        DWORD name_length = sizeof name, size = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &name_length, nullptr, &type, data, &size)) break;
        std::string line = indent + "'" + name + "' type " + std::to_string(type) + ":";
        for (DWORD b = 0; b < size; ++b) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", data[b]);
            line += hex;
        }
        values.push_back(line + "\n");
    }
    std::sort(values.begin(), values.end());
    for (const std::string& line : values) out += line;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
        out += indent + "[" + name + "]\n";
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            Dump(sub, indent + "  ", out);
            RegCloseKey(sub);
        }
    }
}

}  // namespace

std::string DumpTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    // A missing key must differ from an existing empty one, which dumps as an empty string.
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key)) return "(missing)";
    std::string out;
    Dump(key, "", out);
    RegCloseKey(key);
    return out;
}

std::string KeyName(const GUID& g) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::string ComponentKey(const GUID& clsid) { return kRoot + KeyName(clsid); }

void RegistryTest::SetUp() {
    // Checked first because deleting a key that does not exist is reported as a failure.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const char* path : {"SOFTWARE\\Vantrel Tech", kScratch}) {
            if (KeyExists(root, path)) {
                ASSERT_EQ(VNDeleteRegistryKey(root, path), VNINTRFC_SUCCESS);
            }
        }
    }
}

}  // namespace vntest
