// The DLL as COM and its clients see it: the class object, aggregation, the unload rule,
// registration by regsvr32 and creation through the registry, and what the DLL exports.
#include <gtest/gtest.h>

#include <InfogleanMgr.h>
#include <VNComponentLib.h>

#ifdef _WIN32
#include <cxxabi.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "run_process.h"
#include "temp_prefix.h"

namespace {

constexpr char kClsidKey[] = "CLSID\\{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615}";

struct Entries {
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
    HRESULT(STDAPICALLTYPE* registerServer)() = nullptr;
    HRESULT(STDAPICALLTYPE* unregisterServer)() = nullptr;
};

// Counts the references the aggregate hands to it; answers nothing itself.
class Outer : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

std::string ReadDefault(const std::string& key, const char* value = nullptr) {
    char data[1024] = {};
    DWORD size = sizeof data;
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    LONG rc = RegQueryValueExA(h, value, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

bool KeyExists(const std::string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

std::vector<std::string> Subkeys(const std::string& key) {
    std::vector<std::string> names;
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name;
        if (RegEnumKeyExA(h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    RegCloseKey(h);
    return names;
}

class Server : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        module = LoadLibraryA(INFOGLEAN_MGR_PATH);
        ASSERT_NE(nullptr, module);
        Entry(dll.getClassObject, "DllGetClassObject");
        Entry(dll.canUnloadNow, "DllCanUnloadNow");
        Entry(dll.registerServer, "DllRegisterServer");
        Entry(dll.unregisterServer, "DllUnregisterServer");
        ASSERT_TRUE(dll.getClassObject && dll.canUnloadNow && dll.registerServer && dll.unregisterServer);
    }
    void TearDown() override {
        FreeLibrary(module);
        CoUninitialize();
    }
    // Through void (*)(), the type that converts to any function type without a warning.
    template <class Function>
    void Entry(Function& entry, const char* name) {
        entry = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    }
    IClassFactory* ClassObject() {
        IClassFactory* cf = nullptr;
        EXPECT_EQ(S_OK, dll.getClassObject(CLSID_InfogleanManager, IID_IClassFactory, reinterpret_cast<void**>(&cf)));
        return cf;
    }

    HMODULE module = nullptr;
    Entries dll;
};

TEST_F(Server, HandsOutOneCachedClassObjectForItsOneClass) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, dll.getClassObject(IID_IInfogleaner, IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(E_POINTER, dll.getClassObject(CLSID_InfogleanManager, IID_IClassFactory, nullptr));
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, dll.getClassObject(CLSID_InfogleanManager, IID_IInfogleanManager, &p));
    EXPECT_EQ(nullptr, p);

    IClassFactory* first = ClassObject();
    IClassFactory* second = ClassObject();
    IUnknown* unknown = nullptr;
    EXPECT_EQ(S_OK, dll.getClassObject(CLSID_InfogleanManager, IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(first, second);
    EXPECT_EQ(static_cast<IUnknown*>(first), unknown);
    unknown->Release();
    second->Release();
    first->Release();
}

TEST_F(Server, CreatesManagersPlainAndAggregated) {
    IClassFactory* cf = ClassObject();
    IInfogleanManager* manager = nullptr;
    EXPECT_EQ(E_POINTER, cf->CreateInstance(nullptr, IID_IInfogleanManager, nullptr));
    ASSERT_EQ(S_OK, cf->CreateInstance(nullptr, IID_IInfogleanManager, reinterpret_cast<void**>(&manager)));
    IUnknown* unknown = nullptr;
    EXPECT_EQ(S_OK, manager->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, manager->QueryInterface(IID_IClassFactory, &other));
    EXPECT_EQ(nullptr, other);
    unknown->Release();
    EXPECT_EQ(0u, manager->Release());

    EXPECT_EQ(E_NOINTERFACE, cf->CreateInstance(nullptr, IID_IInfogleaner, &other));
    EXPECT_EQ(nullptr, other);

    Outer outer;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, cf->CreateInstance(&outer, IID_IInfogleanManager, &other));
    IUnknown* inner = nullptr;
    ASSERT_EQ(S_OK, cf->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
    IUnknown* innerAgain = nullptr;
    EXPECT_EQ(S_OK, inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerAgain)));
    EXPECT_EQ(inner, innerAgain);
    innerAgain->Release();
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IInfogleanManager, reinterpret_cast<void**>(&manager)));
    // The contained object's references are the outer object's.
    EXPECT_EQ(2u, outer.refs);
    EXPECT_EQ(S_OK, manager->SetMediaFile("x.wav"));
    manager->Release();
    EXPECT_EQ(1u, outer.refs);
    EXPECT_EQ(0u, inner->Release());
    cf->Release();
    EXPECT_EQ(S_OK, dll.canUnloadNow());
}

TEST_F(Server, CanUnloadOnlyWhenNoManagerClassObjectOrLockRemains) {
    EXPECT_EQ(S_OK, dll.canUnloadNow());
    IClassFactory* cf = ClassObject();
    EXPECT_EQ(S_FALSE, dll.canUnloadNow());  // a client holds the class object

    IInfogleanManager* manager = nullptr;
    ASSERT_EQ(S_OK, cf->CreateInstance(nullptr, IID_IInfogleanManager, reinterpret_cast<void**>(&manager)));
    EXPECT_EQ(S_OK, cf->LockServer(TRUE));
    cf->Release();
    EXPECT_EQ(S_FALSE, dll.canUnloadNow());  // a manager and a lock
    manager->Release();
    EXPECT_EQ(S_FALSE, dll.canUnloadNow());  // the lock
    cf = ClassObject();
    EXPECT_EQ(S_OK, cf->LockServer(FALSE));
    cf->Release();
    EXPECT_EQ(S_OK, dll.canUnloadNow());
}

TEST_F(Server, RegistersInProcessAndIsCreatedThroughTheRegistry) {
    ASSERT_EQ(S_OK, dll.registerServer());
    char path[MAX_PATH];
    GetModuleFileNameA(module, path, sizeof path);
    EXPECT_EQ(path, ReadDefault(std::string(kClsidKey) + "\\InprocServer32"));

    CLSID clsid{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(OLESTR("InfogleanMgr.InfogleanManager"), &clsid));
    EXPECT_EQ(CLSID_InfogleanManager, clsid);
    ASSERT_EQ(S_OK, CLSIDFromProgID(OLESTR("InfogleanMgr.InfogleanManager.1"), &clsid));
    EXPECT_EQ(CLSID_InfogleanManager, clsid);
    IInfogleanManager* manager = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_InfogleanManager, nullptr, CLSCTX_INPROC_SERVER, IID_IInfogleanManager,
                                     reinterpret_cast<void**>(&manager)));
    EXPECT_EQ(S_FALSE, manager->StopAcquisition());
    manager->Release();
    EXPECT_EQ(S_OK, dll.unregisterServer());
}

TEST_F(Server, Regsvr32WritesTheScriptsKeysOnceAndRemovesThemAgain) {
    // A folder with a single quote in its name: the script quotes the path with single quotes.
    testsupport::TempDir dir("it's-here");
    std::string copy = std::filesystem::path(dir.file(std::filesystem::path(INFOGLEAN_MGR_PATH).filename().string()))
                           .make_preferred()
                           .string();
    std::filesystem::copy_file(INFOGLEAN_MGR_PATH, copy);
    for (int round = 0; round < 2; ++round) {
        testsupport::ProcessResult r = testsupport::run_process({REGSVR32_PATH, "/s", copy});
        ASSERT_EQ(0, r.exit_code) << r.output;
    }
    const std::string clsid = kClsidKey;
    EXPECT_EQ(copy, ReadDefault(clsid + "\\InprocServer32"));
    EXPECT_EQ("Apartment", ReadDefault(clsid + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ("InfogleanManager Class", ReadDefault(clsid));
    EXPECT_EQ("InfogleanMgr.InfogleanManager.1", ReadDefault(clsid + "\\ProgID"));
    EXPECT_EQ("InfogleanMgr.InfogleanManager", ReadDefault(clsid + "\\VersionIndependentProgID"));
    EXPECT_EQ("{4E8A1C93-B57D-4A02-9C6E-D31F0A7B2E58}", ReadDefault(clsid + "\\TypeLib"));
    EXPECT_EQ((std::vector<std::string>{"InprocServer32", "ProgID", "Programmable", "TypeLib",
                                        "VersionIndependentProgID"}),
              Subkeys(clsid));
    EXPECT_EQ("InfogleanManager Class", ReadDefault("InfogleanMgr.InfogleanManager"));
    EXPECT_EQ("InfogleanMgr.InfogleanManager.1", ReadDefault("InfogleanMgr.InfogleanManager\\CurVer"));
    EXPECT_EQ("{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615}", ReadDefault("InfogleanMgr.InfogleanManager\\CLSID"));
    EXPECT_EQ("{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615}", ReadDefault("InfogleanMgr.InfogleanManager.1\\CLSID"));

    // Another process registered it; this one finds the class by its ProgID.
    CLSID found{};
    EXPECT_EQ(S_OK, CLSIDFromProgID(OLESTR("InfogleanMgr.InfogleanManager"), &found));
    EXPECT_EQ(CLSID_InfogleanManager, found);

    for (int round = 0; round < 2; ++round) {
        testsupport::ProcessResult r = testsupport::run_process({REGSVR32_PATH, "/s", "/u", copy});
        EXPECT_EQ(0, r.exit_code) << r.output;
    }
    EXPECT_FALSE(KeyExists(clsid));
    EXPECT_FALSE(KeyExists("InfogleanMgr.InfogleanManager"));
    EXPECT_FALSE(KeyExists("InfogleanMgr.InfogleanManager.1"));
    EXPECT_TRUE(KeyExists("CLSID"));
}

#ifdef _WIN32
// The names in the DLL's export directory, demangled.
std::set<std::string> ExportedNames(const char* path) {
    std::set<std::string> names;
    HMODULE module = LoadLibraryA(path);
    if (!module) return names;
    auto* base = reinterpret_cast<const BYTE*>(module);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto* rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const char* name = reinterpret_cast<const char*>(base + rvas[i]);
        int status = 0;
        char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        names.insert(status == 0 ? demangled : name);
        std::free(demangled);
    }
    FreeLibrary(module);
    return names;
}
#else
// The names in the library's dynamic symbol table, as nm lists them demangled.
std::set<std::string> ExportedNames(const char* path) {
    std::set<std::string> names;
    testsupport::ProcessResult nm = testsupport::run_process({"/usr/bin/nm", "-DC", "--defined-only", path});
    EXPECT_EQ(0, nm.exit_code) << nm.output;
    std::istringstream lines(nm.output);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>"
        size_t first = line.find(' '), second = line.find(' ', first + 1);
        if (second == std::string::npos) continue;
        names.insert(line.substr(second + 1));
    }
    return names;
}
#endif

// The names a public header declares for export, against what the library exports.
TEST(ServerExports, AreExactlyTheEntryPointsAndThePublicLibrary) {
    std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                      "DllUnregisterServer"};
#ifdef _WIN32
    const std::string dword = "unsigned long";  // a Windows DLL's entry point is no export
#else
    const std::string dword = "unsigned int";
    expected.insert("DllMain");
#endif
    std::ifstream header(VNCOMPONENTLIB_HEADER);
    ASSERT_TRUE(header);
    std::stringstream text;
    text << header.rdbuf();
    std::string source = text.str();
    std::regex function(R"(VNCOMPONENTLIB_API\s+[\w\s\*]*?WINAPI\s+(\w+)\s*\()");
    for (std::sregex_iterator it(source.begin(), source.end(), function), end; it != end; ++it)
        expected.insert((*it)[1]);
    // CVNGlobalMemObj's members, as declared in the class (the deleted copy constructor is not one).
    for (const std::string& member :
         {std::string("CVNGlobalMemObj::CVNGlobalMemObj()"), std::string("CVNGlobalMemObj::~CVNGlobalMemObj()"),
          std::string("CVNGlobalMemObj::operator=(CVNGlobalMemObj const&)"),
          "CVNGlobalMemObj::Create(" + dword + ", char const*, int*, " + dword + "*)",
          "CVNGlobalMemObj::Destroy(" + dword + "*)"})
        expected.insert(member);
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(expected, ExportedNames(INFOGLEAN_MGR_PATH));
}

#ifndef _WIN32
// The DLL's static objects are made in the order of its start-up: the application object (with
// MFC's module state for the DLL, which it makes first) before the component library's list of
// loaded libraries, and destroyed the other way round. The loader runs a shared library's
// initialisers in the order of its .init_array.
TEST(ServerStaticObjects, TheApplicationObjectComesBeforeTheLoadedLibraryList) {
    testsupport::ProcessResult nm = testsupport::run_process({"/usr/bin/nm", INFOGLEAN_MGR_PATH});
    ASSERT_EQ(0, nm.exit_code) << nm.output;
    std::map<unsigned long long, std::string> initialisers;
    std::istringstream symbols(nm.output);
    std::string symbol;
    while (std::getline(symbols, symbol)) {
        // "<address> <type> <name>"; undefined symbols have no address
        std::istringstream fields(symbol);
        std::string address, type, name;
        if ((fields >> address >> type >> name) && name.starts_with("_GLOBAL__sub_I_"))
            initialisers[std::stoull(address, nullptr, 16)] = name;
    }

    testsupport::ProcessResult dump =
        testsupport::run_process({"/usr/bin/objdump", "-s", "-j", ".init_array", INFOGLEAN_MGR_PATH});
    ASSERT_EQ(0, dump.exit_code) << dump.output;
    // " 11880 a04b0000 00000000 504a0000 00000000  .K......PJ......": an offset, up to four
    // groups of four bytes, then the same bytes as text.
    std::vector<unsigned char> bytes;
    std::istringstream lines(dump.output);
    std::string line;
    static const std::regex row(R"(^ [0-9a-f]+((?: [0-9a-f]{2,8}){1,4})  )");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        std::istringstream groups(m[1].str());
        std::string group;
        while (groups >> group)
            for (size_t i = 0; i + 1 < group.size(); i += 2) bytes.push_back(std::stoi(group.substr(i, 2), nullptr, 16));
    }
    ASSERT_EQ(0u, bytes.size() % 8) << dump.output;
    std::vector<std::string> order;
    for (size_t i = 0; i < bytes.size(); i += 8) {
        unsigned long long entry = 0;
        for (int b = 7; b >= 0; --b) entry = entry << 8 | bytes[i + b];
        if (auto it = initialisers.find(entry); it != initialisers.end()) order.push_back(it->second);
    }
    EXPECT_EQ((std::vector<std::string>{"_GLOBAL__sub_I_InfogleanMgr.cpp", "_GLOBAL__sub_I_component_loading.cpp"}),
              order);
}
#endif

}  // namespace
