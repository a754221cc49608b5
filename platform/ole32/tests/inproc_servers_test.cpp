#include <gtest/gtest.h>
#include <objbase.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "run_process.h"
#include "temp_prefix.h"
#include "test_server.h"

namespace {

const char kServerKey[] = "CLSID\\{3E5A7C90-1B2D-4F6E-8A9B-0C1D2E3F4051}";

bool read_default(const std::string& subkey, std::string& value, const char* name = nullptr) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char buf[1024];
    DWORD size = sizeof buf, type = 0;
    LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) return false;
    value.assign(buf);
    return true;
}

bool key_exists(const std::string& subkey) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

int regsvr32(const std::string& module, bool unregister = false) {
    std::vector<std::string> argv{REGSVR32_PATH, "/s"};
    if (unregister) argv.push_back("/u");
    argv.push_back(module);
    return testsupport::run_process(argv).exit_code;
}

std::string module_path_of(ITestServer* server) {
    char path[MAX_PATH] = {};
    EXPECT_EQ(server->GetModulePath(path, MAX_PATH), S_OK);
    return path;
}

// Points a class's InprocServer32 at a module, as a registration would.
void register_inproc(const char* clsid_key, const std::string& module) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(clsid_key) + "\\InprocServer32").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                   static_cast<DWORD>(module.size() + 1));
    RegCloseKey(key);
}

class InprocServers : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(InprocServers, RegisteredWithRegsvr32AndCreatedByClsidAndProgId) {
    ASSERT_EQ(regsvr32(TEST_SERVER_PATH), 0);
    std::string value;
    ASSERT_TRUE(read_default(std::string(kServerKey) + "\\InprocServer32", value));
    EXPECT_EQ(value, TEST_SERVER_PATH);
    ASSERT_TRUE(read_default(std::string(kServerKey) + "\\InprocServer32", value, "ThreadingModel"));
    EXPECT_EQ(value, "Apartment");

    ITestServer* server = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&server)), S_OK);
    EXPECT_EQ(module_path_of(server), TEST_SERVER_PATH);
    server->Release();

    const char16_t* progids[] = {u"Ole32Test.Server", u"ole32test.server.1"};
    for (const char16_t* progid : progids) {
        CLSID clsid = CLSID_NULL;
        EXPECT_EQ(CLSIDFromProgID(progid, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_TestServer);
    }
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Ole32Test.Nothing", &clsid), CO_E_CLASSSTRING);
}

TEST_F(InprocServers, CurVerLeadsToTheCurrentVersion) {
    struct Entry {
        const char* key;
        const char* value;
    };
    const Entry entries[] = {
        {"Demo.Thing\\CLSID", "{3E5A7C91-1B2D-4F6E-8A9B-0C1D2E3F4051}"},
        {"Demo.Thing\\CurVer", "Demo.Thing.2"},
        {"Demo.Thing.2\\CLSID", "{3E5A7C90-1B2D-4F6E-8A9B-0C1D2E3F4051}"},
        {"Loop.A\\CurVer", "Loop.B"},
        {"Loop.B\\CurVer", "Loop.A"},
        {"Loop.B\\CLSID", "{3E5A7C91-1B2D-4F6E-8A9B-0C1D2E3F4051}"},
        {"Bad.Thing\\CLSID", "not a clsid"},
    };
    for (const Entry& e : entries) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, e.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(e.value),
                       static_cast<DWORD>(strlen(e.value) + 1));
        RegCloseKey(key);
    }
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"Demo.Thing", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestServer) << "the current version's CLSID, not the ProgID's own";
    ASSERT_EQ(CLSIDFromProgID(u"Loop.A", &clsid), S_OK) << "a CurVer loop ends";
    EXPECT_EQ(clsid, CLSID_BrokenServer);
    EXPECT_EQ(CLSIDFromProgID(u"Bad.Thing", &clsid), CO_E_CLASSSTRING);
}

TEST_F(InprocServers, ModuleStaysLoadedWhileUsedAndIsFreedWhenNot) {
    ASSERT_EQ(regsvr32(TEST_SERVER_PATH), 0);
    std::string file = std::filesystem::path(TEST_SERVER_PATH).filename().string();
    ITestServer* first = nullptr;
    ITestServer* second = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&first)), S_OK);
    HMODULE loaded = GetModuleHandleA(file.c_str());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&second)), S_OK);
    EXPECT_EQ(GetModuleHandleA(file.c_str()), loaded);

    first->Release();
    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandleA(file.c_str()), nullptr) << "an object of the module is still alive";
    second->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleA(file.c_str()), nullptr) << "the module said it can go";

    ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&first)), S_OK)
        << "a freed module is loaded again on demand";
    first->Release();
}

TEST_F(InprocServers, RegisteredClassObjectComesBeforeTheRegistry) {
    ASSERT_EQ(regsvr32(TEST_SERVER_PATH), 0);
    IClassFactory* real = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestServer, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&real)), S_OK);
    // Register the real server's class object under the broken server's CLSID, which has no server.
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_BrokenServer, real, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    ITestServer* server = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_BrokenServer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&server)), S_OK);
    server->Release();
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_BrokenServer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&server)),
              REGDB_E_CLASSNOTREG);
    real->Release();
}

TEST_F(InprocServers, ServerFailures) {
    struct Case {
        const char* what;
        std::string module;  // empty: no InprocServer32 at all
        HRESULT expected;
    };
    testsupport::TempDir dir;
    std::filesystem::copy_file(TEST_SERVER_PATH, dir.file("truncated.so"));
    std::filesystem::resize_file(dir.file("truncated.so"), 100);
    const Case cases[] = {
        {"no server registered", "", REGDB_E_CLASSNOTREG},
        {"module missing", dir.file("missing.so"), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"not a module", dir.file("truncated.so"), HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)},
        {"no DllGetClassObject", NO_ENTRY_MODULE_PATH, CO_E_ERRORINDLL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.module.empty()) register_inproc("CLSID\\{3E5A7C91-1B2D-4F6E-8A9B-0C1D2E3F4051}", c.module);
        IUnknown* unk = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_BrokenServer, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unk)),
                  c.expected);
        EXPECT_EQ(unk, nullptr);
    }
    IUnknown* unk = nullptr;
    ASSERT_EQ(regsvr32(TEST_SERVER_PATH), 0);
    EXPECT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_ALL, IID_IClassFactory, reinterpret_cast<void**>(&unk)),
              E_NOINTERFACE)
        << "the module's own answer";
}

TEST_F(InprocServers, UnregistrationAndRepeatedRegistration) {
    ASSERT_EQ(regsvr32(TEST_SERVER_PATH), 0);
    // Something the script does not name, inside the key ForceRemove owns.
    HKEY extra;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(kServerKey) + "\\Leftover").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &extra, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(extra);
    ASSERT_EQ(regsvr32(TEST_SERVER_PATH), 0);
    EXPECT_FALSE(key_exists(std::string(kServerKey) + "\\Leftover")) << "the CLSID key is rebuilt from scratch";
    EXPECT_TRUE(key_exists(std::string(kServerKey) + "\\InprocServer32"));

    ASSERT_EQ(regsvr32(TEST_SERVER_PATH, true), 0);
    EXPECT_FALSE(key_exists(kServerKey));
    EXPECT_FALSE(key_exists("Ole32Test.Server"));
    EXPECT_FALSE(key_exists("Ole32Test.Server.1"));
    EXPECT_TRUE(key_exists("CLSID")) << "NoRemove";
    EXPECT_EQ(regsvr32(TEST_SERVER_PATH, true), 0) << "unregistering twice is fine";
}

TEST_F(InprocServers, ModulePathWithAQuote) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.file("it's here"));
    std::string copy = dir.file("it's here/server.so");
    std::filesystem::copy_file(TEST_SERVER_PATH, copy);
    ASSERT_EQ(regsvr32(copy), 0);
    std::string value;
    ASSERT_TRUE(read_default(std::string(kServerKey) + "\\InprocServer32", value));
    EXPECT_EQ(value, copy);
    ITestServer* server = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&server)), S_OK);
    EXPECT_EQ(module_path_of(server), copy);
    server->Release();
}

}  // namespace
