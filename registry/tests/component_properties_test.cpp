/*
 * Tests saving and reading a component's typed properties. Values go in through the library and
 * are compared with the raw registry contents, then read back by a size query, a full read and a
 * read into a short buffer. Other tests write raw types that the library does not map, overwrite
 * the "File" value of a registered component, and try bad arguments. The cases work on one
 * component key, and distinct value names keep the table rows apart.
 */
#include <gtest/gtest.h>

#include <VNComponentLib.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry_fixture.h"
#include "wine.h"

namespace {

using vntest::ComponentKey;
using vntest::ReadRaw;
using vntest::RawValue;

const CLSID kComponent = {0x44444444, 0x4444, 0x4444, {0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};

class ComponentProperties : public vntest::RegistryTest {};

TEST_F(ComponentProperties, ValuesKeepTheirBytesAndReadBackWithTheirType) {
    const DWORD number = 0xCAFEF00D;
    const BYTE binary[] = {9, 0, 8, 0, 7};
    struct Case {
        const char* name;
        tagVNVALUETYPE type;
        const void* data;
        DWORD size;
        DWORD stored_type;
        tagVNVALUETYPE read_type;
    };
    // "short num" stores half a DWORD, and "seven" and "minus one" use types without a mapping:
    // sizes and types are passed through, not refused. "empty" goes with a null pointer and size
    // zero.
    const Case cases[] = {
        {"bin", VNVALUETYPE_BINARY, binary, sizeof binary, REG_BINARY, VNVALUETYPE_BINARY},
        {"num", VNVALUETYPE_DWORD, &number, 4, REG_DWORD, VNVALUETYPE_DWORD},
        {"short num", VNVALUETYPE_DWORD, &number, 2, REG_DWORD, VNVALUETYPE_DWORD},  // no size check
        {"str", VNVALUETYPE_STRING, "abc", 4, REG_SZ, VNVALUETYPE_STRING},
        {"unterminated", VNVALUETYPE_STRING, "abc", 3, REG_SZ, VNVALUETYPE_STRING},
        {"seven", static_cast<tagVNVALUETYPE>(7), binary, 3, REG_NONE, VNVALUETYPE_UNKNOWN},
        {"minus one", VNVALUETYPE_UNKNOWN, binary, 3, REG_NONE, VNVALUETYPE_UNKNOWN},
        {"empty", VNVALUETYPE_BINARY, nullptr, 0, REG_BINARY, VNVALUETYPE_BINARY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(VNSaveComponentPropertyValue(kComponent, c.name, c.type, static_cast<const BYTE*>(c.data), c.size),
                  VNINTRFC_SUCCESS);
        const BYTE* bytes = static_cast<const BYTE*>(c.data);
        // For the empty case both ends are null, which makes a valid empty range.
        RawValue expected{c.stored_type, std::vector<BYTE>(bytes, bytes + c.size)};
        if (testsupport::wine_terminates_string(c.stored_type, c.data, c.size)) {
            // Wine stored the terminator the data lacks: the rest of the case reads what it stored.
            EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, ComponentKey(kComponent), c.name)->bytes.size(), c.size + 1);
            continue;
        }
        EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, ComponentKey(kComponent), c.name), expected);

        // A type outside the enumeration's values, so a write to it would show.
        tagVNVALUETYPE type = static_cast<tagVNVALUETYPE>(42);
        DWORD size = 0xAAAA;
        ASSERT_EQ(VNRetrieveComponentPropertyValue(kComponent, c.name, &type, nullptr, 0, &size), VNINTRFC_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(type, 42);  // a size query leaves the type alone

        BYTE buffer[16];
        // The filler shows where writing stopped: after the 3 bytes of "unterminated", byte 3 must
        // still be 0xEE.
        std::memset(buffer, 0xEE, sizeof buffer);
        size = 0;
        ASSERT_EQ(VNRetrieveComponentPropertyValue(kComponent, c.name, &type, buffer, sizeof buffer, &size),
                  VNINTRFC_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(type, c.read_type);
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + c.size), expected.bytes);
        EXPECT_EQ(buffer[c.size], 0xEE);  // exact bytes, no terminator added

        // An empty value has no shorter buffer, and 0 - 1 would wrap to a huge capacity.
        if (c.size > 0) {
            size = 0;
            EXPECT_EQ(VNRetrieveComponentPropertyValue(kComponent, c.name, &type, buffer, c.size - 1, &size),
                      VNINTRFC_REGISTRY_FAILURE);
            // The failure still tells the size: "short num" offered 1 byte reports 2.
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST_F(ComponentProperties, OtherRegistryTypesReadAsUnknown) {
    const std::string key = ComponentKey(kComponent);
    // The sizes count the terminators: six characters and one for "%PATH%", and five bytes for "a"
    // and "b", with the literal's own zero ending the list.
    vntest::WriteRaw(HKEY_LOCAL_MACHINE, key, "expand", REG_EXPAND_SZ, "%PATH%", 7);
    vntest::WriteRaw(HKEY_LOCAL_MACHINE, key, "multi", REG_MULTI_SZ, "a\0b\0", 5);
    for (const char* name : {"expand", "multi"}) {
        SCOPED_TRACE(name);
        // Starts as a known type, so the unknown one must have been written by the read.
        tagVNVALUETYPE type = VNVALUETYPE_STRING;
        BYTE buffer[16];
        DWORD size = 0;
        ASSERT_EQ(VNRetrieveComponentPropertyValue(kComponent, name, &type, buffer, sizeof buffer, &size),
                  VNINTRFC_SUCCESS);
        EXPECT_EQ(type, VNVALUETYPE_UNKNOWN);
    }
}

// Registration and properties use the same key, so a property called "File" replaces the path that
// registration recorded.
TEST_F(ComponentProperties, PropertiesShareTheRecordKey) {
    ASSERT_EQ(VNRegisterServer(GetModuleHandleA(nullptr), kComponent, "Name", nullptr, nullptr, nullptr),
              VNINTRFC_SUCCESS);
    const char path[] = "/elsewhere/comp.so";
    ASSERT_EQ(VNSaveComponentPropertyValue(kComponent, "File", VNVALUETYPE_STRING, reinterpret_cast<const BYTE*>(path),
                                           sizeof path),
              VNINTRFC_SUCCESS);
    char buffer[64];
    DWORD required = 0;
    ASSERT_EQ(VNGetRegistryStringValueData(HKEY_LOCAL_MACHINE, ComponentKey(kComponent).c_str(), "File", buffer,
                                           sizeof buffer, &required),
              VNINTRFC_SUCCESS);
    EXPECT_STREQ(buffer, path);
}

TEST_F(ComponentProperties, ReadFailures) {
    tagVNVALUETYPE type = VNVALUETYPE_BINARY;
    BYTE buffer[8];
    DWORD size = 0;
    // A missing value gives a registry failure, the baseline for the two calls below.
    EXPECT_EQ(VNRetrieveComponentPropertyValue(kComponent, "none", &type, buffer, sizeof buffer, &size),
              VNINTRFC_REGISTRY_FAILURE);
    // The value is still missing, so this different result shows that the arguments are checked
    // before the registry is read.
    EXPECT_EQ(VNRetrieveComponentPropertyValue(kComponent, "none", &type, buffer, sizeof buffer, nullptr),
              VNINTRFC_INVALID_PARAMETER);
    EXPECT_EQ(VNRetrieveComponentPropertyValue(kComponent, "none", nullptr, buffer, sizeof buffer, &size),
              VNINTRFC_INVALID_PARAMETER);
}

}  // namespace
