/*
 * Checks the two exported calls that tie an object key to its identifier: VNGenerateObjectID,
 * which finds or makes the identifier, and VNGetObjectKey, which searches the map the other way.
 * The tests plant or read map values raw in the machine and user hives, call the library, and
 * compare what it returned with what it left stored. Both fixtures start from the emptied database
 * of RegistryTest, since many expectations depend on which map already holds an entry. The later
 * generation tests race threads, then two peer processes, over keys that are new to the map.
 */
#include <gtest/gtest.h>

#include <VNComponentLib.h>

#include <barrier>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "advapi32/registry_admin.h"
#endif
#include "peer_process.h"
#include "registry_fixture.h"

namespace {

using vntest::ComponentKey;
using vntest::KeyExists;
using vntest::KeyName;
using vntest::ReadRaw;
using vntest::RawValue;
using vntest::WriteRaw;

const CLSID kComponent = {0x66666666, 0x6666, 0x6666, {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66}};
// The two identifiers differ in every field, so a result shows at once which hive's entry it came
// from.
const GUID kMachineId = {0xaaaaaaaa, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kUserId = {0xbbbbbbbb, 0x0003, 0x0004, {8, 7, 6, 5, 4, 3, 2, 1}};
// The object key becomes the name of a registry value, so its slashes and its space have to be
// kept as they are.
constexpr char kObjectKey[] = "/media/music/track one.flac";

// The map value expected for an identifier: its 16 bytes in memory order. RawValue compares the
// type as well as the bytes, so the right bytes under another type do not match.
RawValue Binary(const GUID& id) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&id);
    return RawValue{REG_BINARY, std::vector<BYTE>(b, b + sizeof id)};
}

#ifndef _WIN32
// Denied writes need the stand-in registry's administrative calls; Windows has no such calls.
// Makes a hive refuse every write for the length of a scope.
class ReadOnlyHive {
public:
    explicit ReadOnlyHive(HKEY root) : m_root(root) { EXPECT_EQ(platform::set_registry_read_only(root, true), 0); }
    // Lifts the refusal also when a test leaves its scope early, so the next test can empty and
    // fill the hive again.
    ~ReadOnlyHive() { platform::set_registry_read_only(m_root, false); }

private:
    HKEY m_root;
};
#endif

class ObjectIds : public vntest::RegistryTest {
protected:
    std::string Map() const { return ComponentKey(kComponent) + "\\Object ID Map"; }
    std::string ObjectKeyOf(const GUID& id) const { return ComponentKey(kComponent) + "\\Object\\" + KeyName(id); }
    // The identifier starts as GUID_NULL, so a call that delivers nothing can be told from one
    // that does. It is returned whatever the result was, which lets a test look at the identifier
    // of a failed call.
    GUID Generate(BOOL force, tagVNINTRFCRESULT expected = VNINTRFC_SUCCESS) {
        GUID id = GUID_NULL;
        EXPECT_EQ(VNGenerateObjectID(kComponent, kObjectKey, &id, force), expected);
        return id;
    }
};

TEST_F(ObjectIds, AnObjectKeepsItsIdentifierUntilForced) {
    const GUID first = Generate(FALSE);
    EXPECT_NE(first, GUID_NULL);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, Map(), kObjectKey), Binary(first));
    // An empty optional means that the value does not exist: with a writable machine map, nothing
    // is stored per user.
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, Map(), kObjectKey));
    EXPECT_EQ(Generate(FALSE), first);

    const GUID forced = Generate(TRUE);
    EXPECT_NE(forced, first);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, Map(), kObjectKey), Binary(forced));
    // The forced identifier replaced the stored one, so an unforced call now finds it instead of
    // the first.
    EXPECT_EQ(Generate(FALSE), forced);
}

#ifndef _WIN32
// Denied writes need the stand-in registry's administrative calls; Windows has no such calls.
TEST_F(ObjectIds, PerUserIdentifierWhileTheMachineMapCannotBeWritten) {
    GUID id;
    {
        // The inner block limits the refusal to the next four lines; its end makes the machine
        // hive writable for the call that follows.
        ReadOnlyHive machine(HKEY_LOCAL_MACHINE);
        id = Generate(FALSE);
        EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, Map(), kObjectKey), Binary(id));
        EXPECT_EQ(Generate(FALSE), id);  // kept per user, the move refused
        EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, Map(), kObjectKey), Binary(id));
    }
    // Writable again: the next call moves the entry to the machine-wide map.
    EXPECT_EQ(Generate(FALSE), id);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, Map(), kObjectKey), Binary(id));
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, Map(), kObjectKey));
}

// With nowhere to store it the identifier is still delivered, but the result reports the denied
// write, so the caller knows that it will not be found again.
TEST_F(ObjectIds, NeitherMapWritableGivesTheFailureAndStillANewIdentifier) {
    ReadOnlyHive machine(HKEY_LOCAL_MACHINE);
    ReadOnlyHive user(HKEY_CURRENT_USER);
    EXPECT_NE(Generate(FALSE, VNINTRFC_ACCESS_DENIED), GUID_NULL);
}
#endif

TEST_F(ObjectIds, TheMachineIdentifierWinsAndUserSettingsMoveToIt) {
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), kObjectKey, REG_BINARY, &kMachineId, sizeof kMachineId);
    WriteRaw(HKEY_CURRENT_USER, Map(), kObjectKey, REG_BINARY, &kUserId, sizeof kUserId);
    const DWORD level = 5;
    // Settings stored under the user's identifier, which must still be reachable once the
    // machine's identifier takes over.
    WriteRaw(HKEY_CURRENT_USER, ObjectKeyOf(kUserId) + "\\User Settings\\Player", "level", REG_DWORD, &level, 4);

    EXPECT_EQ(Generate(FALSE), kMachineId);
    // The DWORD 5 is stored low byte first, hence the bytes 5, 0, 0, 0.
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, ObjectKeyOf(kMachineId) + "\\User Settings\\Player", "level"),
              (RawValue{REG_DWORD, {5, 0, 0, 0}}));
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, Map(), kObjectKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ObjectKeyOf(kUserId)));
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, Map(), kObjectKey), Binary(kMachineId));
}

TEST_F(ObjectIds, AMoveWithoutUserSettingsLeavesTheUserEntryForLater) {
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), kObjectKey, REG_BINARY, &kMachineId, sizeof kMachineId);
    WriteRaw(HKEY_CURRENT_USER, Map(), kObjectKey, REG_BINARY, &kUserId, sizeof kUserId);
    EXPECT_EQ(Generate(FALSE), kMachineId);
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, Map(), kObjectKey), Binary(kUserId));
    // The key under the machine's identifier exists in the user hive even though there were no
    // settings to move into it.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, ObjectKeyOf(kMachineId)));
}

TEST_F(ObjectIds, MapValuesThatAreNotSixteenBinaryBytesCountAsAbsent) {
    const BYTE bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    struct Case {
        const char* what;
        DWORD type;
        DWORD size;
    };
    // Two cases have the right type and a wrong size, two the right size and a wrong type. No size
    // may exceed the 20 bytes of the array above.
    const Case cases[] = {
        {"8 bytes", REG_BINARY, 8},
        {"20 bytes", REG_BINARY, 20},
        {"16 bytes of REG_NONE", REG_NONE, 16},
        {"16 bytes of REG_SZ", REG_SZ, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites the good identifier that the previous case left under the same name.
        WriteRaw(HKEY_LOCAL_MACHINE, Map(), kObjectKey, c.type, bytes, c.size);
        const GUID id = Generate(FALSE);
        // Eight bytes are compared because the shortest case stores no more; a partly copied value
        // would show there.
        EXPECT_NE(std::memcmp(&id, bytes, 8), 0);  // no part of the stored bytes
        EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, Map(), kObjectKey), Binary(id));
    }
}

std::string Hex(const GUID& id) {
    const auto* b = reinterpret_cast<const unsigned char*>(&id);
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last, at
    // offset 30, puts its terminator in hex[32]. The peer process prints the same form, so the two
    // strings can be compared directly.
    for (int j = 0; j < 16; ++j) std::snprintf(hex + 2 * j, 3, "%02x", b[j]);
    return hex;
}

// Calls made at once for object keys that no map holds yet agree on each key's identifier, the
// one the machine-wide map then holds: otherwise an object's settings would be stored under an
// identifier that its key no longer leads to.
TEST_F(ObjectIds, ThreadsAtOnceAgreeOnANewObjectsIdentifier) {
    constexpr int kThreads = 8, kKeys = 40;
    // Each thread writes only its own row here and its own element of the failure counts, so no
    // lock is needed; the results are read after the joins.
    std::vector<std::vector<GUID>> got(kThreads, std::vector<GUID>(kKeys, GUID_NULL));
    std::vector<int> failures(kThreads, 0);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "object " + std::to_string(k);
                // Lines up all eight threads before each key, so that they ask for it while it is
                // new. A failure is counted and the loop goes on, because a thread that left early
                // would keep the others waiting here.
                start.arrive_and_wait();
                if (VNGenerateObjectID(kComponent, key.c_str(), &got[t][k], FALSE) != VNINTRFC_SUCCESS) ++failures[t];
            }
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    int disagreements = 0;
    for (int k = 0; k < kKeys; ++k) {
        std::string key = "object " + std::to_string(k);
        for (int t = 0; t < kThreads; ++t) disagreements += got[t][k] != got[0][k];
        EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, Map(), key.c_str()), Binary(got[0][k])) << key;
    }
    EXPECT_EQ(disagreements, 0);
}

TEST_F(ObjectIds, ProcessesAtOnceAgreeOnANewObjectsIdentifier) {
    constexpr int kKeys = 60;
    const std::vector<std::string> args = {"object-ids", KeyName(kComponent)};
    testsupport::PeerProcess a(REGISTRY_PEER_PATH, args), b(REGISTRY_PEER_PATH, args);
    int disagreements = 0;
    for (int k = 0; k < kKeys; ++k) {
        // Asked of both at once, each key new to both.
        std::string key = "object " + std::to_string(k);
        // Both requests go out before either answer is read; waiting for the first answer would
        // let the processes run one after the other.
        a.write_line(key);
        b.write_line(key);
        std::string from_a = a.read_line(), from_b = b.read_line();
        // Sixteen bytes give 32 digits; a "failed" line has another length and is printed by the
        // assertion.
        ASSERT_EQ(from_a.size(), 32u) << from_a;
        ASSERT_EQ(from_b.size(), 32u) << from_b;
        disagreements += from_a != from_b;
        auto stored = ReadRaw(HKEY_LOCAL_MACHINE, Map(), key.c_str());
        ASSERT_TRUE(stored && stored->bytes.size() == sizeof(GUID)) << key;
        GUID in_map;
        std::memcpy(&in_map, stored->bytes.data(), sizeof in_map);
        EXPECT_EQ(Hex(in_map), from_a) << key;
    }
    EXPECT_EQ(disagreements, 0);
}

TEST_F(ObjectIds, BadArguments) {
    GUID id;
    EXPECT_EQ(VNGenerateObjectID(kComponent, nullptr, &id, FALSE), VNINTRFC_INVALID_PARAMETER);
    EXPECT_EQ(VNGenerateObjectID(kComponent, kObjectKey, nullptr, FALSE), VNINTRFC_INVALID_PARAMETER);
    char buffer[8];
    EXPECT_EQ(VNGetObjectKey(kComponent, kMachineId, buffer, sizeof buffer, nullptr), VNINTRFC_INVALID_PARAMETER);
    // Refused arguments must not leave even the component's key behind.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ComponentKey(kComponent)));
}

class ObjectKeys : public ObjectIds {
protected:
    // The capacity may not exceed the 256 bytes of the local buffer. The required size starts at a
    // marker, 0xAAAA, so that a test can see whether the call stored one, and the buffer is read
    // only after success.
    tagVNINTRFCRESULT Lookup(const GUID& id, std::string& key, DWORD capacity = 256, DWORD* required_out = nullptr) {
        char buffer[256];
        DWORD required = 0xAAAA;
        tagVNINTRFCRESULT r = VNGetObjectKey(kComponent, id, buffer, capacity, &required);
        key = r == VNINTRFC_SUCCESS ? buffer : "";
        if (required_out) *required_out = required;
        return r;
    }
};

TEST_F(ObjectKeys, TheMachineMapIsAskedFirst) {
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), "machine key", REG_BINARY, &kMachineId, sizeof kMachineId);
    // The same identifier under another name in the user hive: the name that comes back tells
    // which map answered.
    WriteRaw(HKEY_CURRENT_USER, Map(), "user key", REG_BINARY, &kMachineId, sizeof kMachineId);
    WriteRaw(HKEY_CURRENT_USER, Map(), "user only", REG_BINARY, &kUserId, sizeof kUserId);
    std::string key;
    EXPECT_EQ(Lookup(kMachineId, key), VNINTRFC_SUCCESS);
    EXPECT_EQ(key, "machine key");
    EXPECT_EQ(Lookup(kUserId, key), VNINTRFC_SUCCESS);
    EXPECT_EQ(key, "user only");
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(Lookup(unknown, key), VNINTRFC_REGISTRY_FAILURE);

    // Sizes: the key's length + 1, reported to a size query and to a buffer one byte short.
    DWORD required = 0;
    EXPECT_EQ(VNGetObjectKey(kComponent, kMachineId, nullptr, 0, &required), VNINTRFC_SUCCESS);
    // "machine key" has 11 characters, 12 with the terminator.
    EXPECT_EQ(required, 12u);
    EXPECT_EQ(Lookup(kMachineId, key, 11, &required), VNINTRFC_BUFFER_TOO_SMALL);
    EXPECT_EQ(required, 12u);
    EXPECT_EQ(Lookup(kMachineId, key, 12, &required), VNINTRFC_SUCCESS);
    // The marker is still there: a delivered key leaves the required size untouched.
    EXPECT_EQ(required, 0xAAAAu);
    EXPECT_EQ(key, "machine key");
}

TEST_F(ObjectKeys, OnlySixteenBinaryBytesMatch) {
    const BYTE* id = reinterpret_cast<const BYTE*>(&kMachineId);
    // The wanted 16 bytes with a zero after them, 17 in all, so that comparing only the first 16
    // would match wrongly.
    std::vector<BYTE> longer(id, id + 16);
    longer.push_back(0);
    std::vector<BYTE> large(4000, 0x5A);
    // Near misses and large values before the match and after it.
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), "as string", REG_SZ, id, 16);
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), "as none", REG_NONE, id, 16);
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), "prefix", REG_BINARY, id, 15);
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), "longer", REG_BINARY, longer.data(), 17);
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), "large", REG_BINARY, large.data(), 4000);
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), "the one", REG_BINARY, id, 16);
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), "after", REG_BINARY, large.data(), 100);
    // Enumeration order is not documented (Wine sorts by name, the stand-in keeps creation order):
    // the later match comes after the first in both orders.
    WriteRaw(HKEY_LOCAL_MACHINE, Map(), "unwanted match", REG_BINARY, id, 16);
    std::string key;
    EXPECT_EQ(Lookup(kMachineId, key), VNINTRFC_SUCCESS);
    EXPECT_EQ(key, "the one");

    // Both true matches have to go, or the second would answer; what remains are near misses, and
    // the lookup must fail on them.
    ASSERT_EQ(VNDeleteRegistryValueName(HKEY_LOCAL_MACHINE, Map().c_str(), "the one"), VNINTRFC_SUCCESS);
    ASSERT_EQ(VNDeleteRegistryValueName(HKEY_LOCAL_MACHINE, Map().c_str(), "unwanted match"), VNINTRFC_SUCCESS);
    EXPECT_EQ(Lookup(kMachineId, key), VNINTRFC_REGISTRY_FAILURE);
}

}  // namespace
