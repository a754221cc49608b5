/*
 * Checks how the settings of one object are saved, read back and located in the registry, by
 * client name, hive and defaults flag. The fixture's Save and Read fix the component, the object
 * and the setting name, so a test varies just the client and the flags. Raw registry access beside
 * the library calls shows where a value really landed and plants defaults that Save has no flag
 * for. The path tests ask for key names alone and then check that no component key has appeared.
 */
#include <gtest/gtest.h>

#include <VNComponentLib.h>

#include <array>
#include <cstring>
#include <string>

#include "registry_fixture.h"

namespace {

using vntest::ComponentKey;
using vntest::KeyExists;
using vntest::KeyName;
using vntest::ReadRaw;

const CLSID kComponent = {0x55555555, 0x5555, 0x5555, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// No two bytes are alike, so a swapped field or byte order would show up in the key name.
const GUID kObject = {0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10}};

// The record starts zeroed and the copy stops one byte short of the field, so the result is
// terminated even when a longer name is cut.
tagVNCLIENTID Client(const char* name) {
    tagVNCLIENTID client{};
    std::strncpy(client.szClientName, name, sizeof client.szClientName - 1);
    return client;
}

class ObjectSettings : public vntest::RegistryTest {
protected:
    // The path carries no hive, because the same path is used below both HKEY_LOCAL_MACHINE and
    // HKEY_CURRENT_USER.
    std::string ObjectKey() const { return ComponentKey(kComponent) + "\\Object\\" + KeyName(kObject); }

    // The DWORD setting read back, or the failure.
    tagVNINTRFCRESULT Read(const tagVNCLIENTID& client, BOOL per_user, BOOL defaults, DWORD& value) {
        tagVNVALUETYPE type = VNVALUETYPE_UNKNOWN;
        DWORD size = 0;
        // Cleared before the call, because the failing rows of the table expect to find 0 here.
        value = 0;
        return VNRetrieveObjectPropertyValue(kComponent, kObject, client, per_user, defaults, "level", &type,
                                             reinterpret_cast<BYTE*>(&value), sizeof value, &size);
    }
    tagVNINTRFCRESULT Save(const tagVNCLIENTID& client, BOOL per_user, DWORD value) {
        return VNSaveObjectPropertyValue(kComponent, kObject, client, per_user, "level", VNVALUETYPE_DWORD,
                                         reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
};

TEST_F(ObjectSettings, SettingsLivePerClientAndHiveWithoutFallback) {
    // Three different numbers, so a read that went to the wrong client or hive would return a
    // recognisable wrong value.
    ASSERT_EQ(Save(Client(""), FALSE, 1), VNINTRFC_SUCCESS);
    ASSERT_EQ(Save(Client("Player"), FALSE, 2), VNINTRFC_SUCCESS);
    ASSERT_EQ(Save(Client("Player"), TRUE, 3), VNINTRFC_SUCCESS);
    // An empty client name is stored under "Default Client", and the per-user flag moves the same
    // path to HKEY_CURRENT_USER.
    EXPECT_TRUE(ReadRaw(HKEY_LOCAL_MACHINE, ObjectKey() + "\\User Settings\\Default Client", "level"));
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, ObjectKey() + "\\User Settings\\Player", "level"));
    // Planted without the library. The bytes 9, 0, 0, 0 are the little-endian DWORD 9, and the
    // temporary array lives until the call has returned.
    vntest::WriteRaw(HKEY_LOCAL_MACHINE, ObjectKey() + "\\Default Settings", "level", REG_DWORD,
                     std::array<BYTE, 4>{9, 0, 0, 0}.data(), 4);

    struct Case {
        const char* client;
        BOOL per_user;
        BOOL defaults;
        tagVNINTRFCRESULT result;
        DWORD value;
    };
    // "Player" with the per-user flag reads 3 from the user's hive; adding the defaults flag turns
    // the same request to the machine's default key and gives 9.
    const Case cases[] = {
        {"", FALSE, FALSE, VNINTRFC_SUCCESS, 1},
        {"Default Client", FALSE, FALSE, VNINTRFC_SUCCESS, 1},  // the same key as the empty name
        {"Player", FALSE, FALSE, VNINTRFC_SUCCESS, 2},
        {"Player", TRUE, FALSE, VNINTRFC_SUCCESS, 3},
        {"", TRUE, FALSE, VNINTRFC_REGISTRY_FAILURE, 0},  // no per-user setting, and no fallback
        {"Nobody", FALSE, FALSE, VNINTRFC_REGISTRY_FAILURE, 0},
        // The defaults are machine-wide, whoever asks.
        {"Player", TRUE, TRUE, VNINTRFC_SUCCESS, 9},
        {"Nobody", FALSE, TRUE, VNINTRFC_SUCCESS, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.client << "' per user " << c.per_user << " defaults "
                                        << c.defaults);
        DWORD value = 0;
        EXPECT_EQ(Read(Client(c.client), c.per_user, c.defaults, value), c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(ObjectSettings, SettingsPathsAreGivenWithoutTouchingTheRegistry) {
    struct Case {
        const char* client;
        BOOL defaults;
        std::string tail;
    };
    const Case cases[] = {
        {"", FALSE, "\\User Settings\\Default Client"},
        {"Player", FALSE, "\\User Settings\\Player"},
        {"Player", TRUE, "\\Default Settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const std::string expected = ObjectKey() + c.tail;
        // Length with the terminator. For "\\Default Settings" the path has 126 characters up to
        // the object's GUID and 17 after it, so n is 144, well inside the 256-byte buffer.
        const DWORD n = static_cast<DWORD>(expected.size() + 1);
        char buffer[256];
        DWORD required = 0;
        ASSERT_EQ(VNQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, Client(c.client), c.defaults,
                                                             nullptr, 0, &required),
                  VNINTRFC_SUCCESS);
        EXPECT_EQ(required, n);
        // Reset so that the refused call has to report the size itself and cannot pass on the
        // earlier answer.
        required = 0;
        EXPECT_EQ(VNQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, Client(c.client), c.defaults, buffer,
                                                             n - 1, &required),
                  VNINTRFC_BUFFER_TOO_SMALL);
        EXPECT_EQ(required, n);
        ASSERT_EQ(VNQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, Client(c.client), c.defaults, buffer,
                                                             n, &required),
                  VNINTRFC_SUCCESS);
        EXPECT_EQ(buffer, expected);
    }
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ComponentKey(kComponent)));
}

TEST_F(ObjectSettings, AClientNameWithoutItsTerminatorIsRefused) {
    // Left without any zero byte, so a library that looked for the end of the name would run past
    // the field.
    tagVNCLIENTID unterminated;
    std::memset(unterminated.szClientName, 'u', sizeof unterminated.szClientName);
    // The longest name the record holds still makes a path that fits.
    tagVNCLIENTID longest = Client(std::string(255, 'l').c_str());
    // Even with all 255 characters kept, the path takes 126 + 15 + 255 + 1 = 397 bytes.
    char buffer[1024];
    DWORD required = 0;
    EXPECT_EQ(VNQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, unterminated, FALSE, buffer,
                                                         sizeof buffer, &required),
              VNINTRFC_INVALID_PARAMETER);
    EXPECT_EQ(Save(unterminated, FALSE, 1), VNINTRFC_INVALID_PARAMETER);
    DWORD value = 0;
    EXPECT_EQ(Read(unterminated, TRUE, FALSE, value), VNINTRFC_INVALID_PARAMETER);
    // Both hives are checked because the refused Save aimed at the machine and the refused Read at
    // the user.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ComponentKey(kComponent)));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ComponentKey(kComponent)));

    EXPECT_EQ(VNQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, longest, FALSE, buffer, sizeof buffer,
                                                         &required),
              VNINTRFC_SUCCESS);
    // The size pointer is required even when the buffer is large enough for the whole path.
    EXPECT_EQ(VNQueryRegistrySubKeyNameForObjectSettings(kComponent, kObject, longest, FALSE, buffer, sizeof buffer,
                                                         nullptr),
              VNINTRFC_INVALID_PARAMETER);
}

}  // namespace
