/*
 * Tests how components are found, loaded, created and unloaded from their registry records. A test
 * writes a "File" value for a CLSID, calls VNCreateInstance, and then looks at the result, the
 * returned pointer, the loaded modules and the counters that the test modules export. Unloading is
 * checked by releasing the objects first and then calling VNFreeUnusedLibraries. The file also
 * replaces the global allocator, so that one allocation can be made to fail on demand. The current
 * folder is process-wide state, which the fixture saves and restores.
 */
#include <gtest/gtest.h>

#include <VNComponentLib.h>
#include <objbase.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "peer_process.h"
#include "registry_fixture.h"
#include "temp_prefix.h"
#include "test_component.h"

// The replacement below pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The list entry of a creation is the one allocation that can be made to fail from inside the
// component: the replaced allocator fails once when the component asks for it.
namespace {
// Armed from outside and cleared by the allocation that fails.
std::atomic<bool> g_fail_next_allocation{false};
}

#ifdef _WIN32
#define TEST_EXPORT __declspec(dllexport)
#else
#define TEST_EXPORT __attribute__((visibility("default")))
#endif
// C linkage and export let code in another module find this function by its plain name.
EXTERN_C TEST_EXPORT void TestFailNextAllocation() { g_fail_next_allocation = true; }

void* operator new(std::size_t size) {
    // The exchange reads and clears the flag in one step, so a single allocation fails and the
    // ones after it succeed, also with several threads.
    if (g_fail_next_allocation.exchange(false)) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhaustion; one byte is asked for instead.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to be replaced too, so that memory from malloc is returned to free whichever
// form the compiler calls.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

// An outer object that the component is asked to aggregate into; the component refuses before using it.
struct Outer final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        // COM requires the out pointer to be null when an interface is refused.
        return E_NOINTERFACE;
    }
    // Fixed counts: the object lives on the stack, so no Release may destroy it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// The module has no class under this CLSID, so its DllGetClassObject is reached but refuses.
const CLSID kUnknownToTheModule = {0x7e57c0de, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

// Adds to the registry fixture a saved current folder, and helpers to record a module and look
// into it.
class ComponentLoading : public vntest::RegistryTest {
protected:
    void SetUp() override {
        vntest::RegistryTest::SetUp();
        m_cwd = fs::current_path();
    }
    // Without this, a test that moved to a temporary folder would leave the next one running
    // there.
    void TearDown() override { fs::current_path(m_cwd); }

    // A failed ASSERT leaves this helper only; the calling test goes on and fails at its next
    // check.
    static void Record(const CLSID& clsid, const std::string& file) {
        ASSERT_EQ(VNSetRegistryStringValueData(HKEY_LOCAL_MACHINE, vntest::ComponentKey(clsid).c_str(), "File",
                                               file.c_str()),
                  VNINTRFC_SUCCESS);
    }
    // GetModuleHandleA takes no reference, so looking does not change when the module unloads.
    static bool IsLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }
    static LONG Counter(const std::string& path, const char* name) {
        HMODULE module = GetModuleHandleA(path.c_str());
        // The step through void (*)() keeps compilers from warning about a cast between unlike
        // function types.
        auto proc = reinterpret_cast<TestCounterProc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
        // The answer -1 keeps a missing export apart from a true count of zero.
        return proc ? proc() : -1;
    }
    static std::string ExecutableFolder() {
        char path[MAX_PATH];
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        return fs::path(path).parent_path().string();
    }

    fs::path m_cwd;
};

TEST_F(ComponentLoading, CreatesFromAnAbsolutePathAndFreesWhenUnused) {
    Record(CLSID_TestComponent, TEST_COMPONENT_PATH);
    ITestAnswer* first = nullptr;
    ITestAnswer* second = nullptr;
    ASSERT_EQ(VNCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAnswer,
                               reinterpret_cast<void**>(&first)),
              VNINTRFC_SUCCESS);
    ASSERT_EQ(VNCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAnswer,
                               reinterpret_cast<void**>(&second)),
              VNINTRFC_SUCCESS);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Answer(), 42);
    EXPECT_EQ(Counter(TEST_COMPONENT_PATH, "TestComponentObjects"), 2);
    // Creation must have given back its class factory, or the factory would keep the module in use
    // after the objects are gone.
    EXPECT_EQ(Counter(TEST_COMPONENT_PATH, "TestComponentFactoryRefs"), 0);

    // While objects live the module refuses to go, and stays listed.
    VNFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(TEST_COMPONENT_PATH));
    // One of two objects is gone. The module still counts the other, so the next walk must leave
    // it loaded.
    first->Release();
    VNFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(TEST_COMPONENT_PATH));
    second->Release();

    // Two creations, two entries: one walk gives back both load references.
    VNFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(TEST_COMPONENT_PATH));
    VNFreeUnusedLibraries();  // on an empty list
}

TEST_F(ComponentLoading, ABareNameIsLookedForBesideTheExecutable) {
    const std::string name = fs::path(TEST_COMPONENT_PATH).filename().string();
    // A precondition of the test: the build has to put the component beside the executable.
    ASSERT_EQ(fs::path(TEST_COMPONENT_PATH).parent_path(), fs::path(ExecutableFolder()));
    testsupport::TempDir elsewhere("vn-cwd");
    // The new current folder does not hold the module, so finding it proves that the executable's
    // folder was searched.
    fs::current_path(elsewhere.path());

    Record(CLSID_TestComponent, name);
    IUnknown* object = nullptr;
    ASSERT_EQ(VNCreateInstance(CLSID_TestComponent, nullptr, 0, IID_IUnknown, reinterpret_cast<void**>(&object)),
              VNINTRFC_SUCCESS);
    EXPECT_TRUE(IsLoaded(ExecutableFolder() + "/" + name));
    object->Release();
    VNFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(TEST_COMPONENT_PATH));
}

#ifndef _WIN32
// Windows' ANSI loader and CreateProcessA refuse paths beyond MAX_PATH, so this case needs the
// stand-in, which loads from any path.
TEST_F(ComponentLoading, ABareNameIsNotLookedForElsewhereWhenTheExecutablesPathIsTooLong) {
    // The peer runs from a folder whose path does not fit in MAX_PATH; the current folder holds
    // a module under the bare name, which must not be the one loaded.
    testsupport::TempDir root("vn-long-exe");
    fs::path deep = root.path();
    while (deep.string().size() < MAX_PATH) deep /= std::string(40, 'd');
    fs::create_directories(deep);
    const fs::path peer = deep / "loading_peer";
    fs::copy_file(LOADING_PEER_PATH, peer);
    // The added bit lets the copy run; the other permissions stay as copied.
    fs::permissions(peer, fs::perms::owner_exec, fs::perm_options::add);
    testsupport::TempDir cwd("vn-planted");
    fs::copy_file(TEST_COMPONENT_PATH, cwd.file("planted_component.so"));
    fs::current_path(cwd.path());

    Record(CLSID_TestComponent, "planted_component.so");
    // The creation happens in the peer, because the path that matters is that of the running
    // executable.
    testsupport::PeerProcess process(peer.string(), {});
    // VNINTRFC_NOT_FOUND says the search gave up before loading. A fall back to the current folder
    // would have found the planted module and given another result.
    EXPECT_EQ("result=" + std::to_string(VNINTRFC_NOT_FOUND), process.read_line());
    EXPECT_EQ(0, process.wait_exit());
}
#endif

TEST_F(ComponentLoading, ARelativePathIsUsedAsItIs) {
    testsupport::TempDir folder("vn-relative");
    fs::create_directory(folder.file("sub"));
    // A copy under another name and path makes it visible which of the two files was loaded.
    const std::string copy = folder.file("sub/copied_component.so");
    fs::copy_file(TEST_COMPONENT_PATH, copy);
    fs::current_path(folder.path());

    // The backslash makes this a path and not a bare name, so it is taken relative to the current
    // folder and not joined to the executable's.
    Record(CLSID_TestComponent, "sub\\copied_component.so");
    IUnknown* object = nullptr;
    ASSERT_EQ(VNCreateInstance(CLSID_TestComponent, nullptr, 0, IID_IUnknown, reinterpret_cast<void**>(&object)),
              VNINTRFC_SUCCESS);
    EXPECT_TRUE(IsLoaded(copy));
    EXPECT_FALSE(IsLoaded(TEST_COMPONENT_PATH));
    object->Release();
    VNFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(copy));
}

TEST_F(ComponentLoading, RecordsThatNameNoLoadableFileLoadNothing) {
    const std::string key = vntest::ComponentKey(CLSID_TestComponent);
    // Exactly 260 characters that name the real module: no room for the terminator.
    std::string padded = fs::path(TEST_COMPONENT_PATH).parent_path().string() + "/";
    const std::string name = fs::path(TEST_COMPONENT_PATH).filename().string();
    while (padded.size() + name.size() < 260) padded += "/";
    // Repeated slashes do not change which file is named. The record would load if its length were
    // accepted, so the refusal must come from the length.
    padded += name;
    ASSERT_EQ(padded.size(), 260u);
    // A bare name that fits on its own, but not joined to the executable's folder.
    const std::string long_bare(259 - ExecutableFolder().size(), 'n');

    struct Case {
        const char* what;
        std::string file;
        DWORD type;
        tagVNINTRFCRESULT result;
    };
    // REG_NONE marks the row that gets a key but no "File" value. The missing file is the one row
    // that reaches the loader, hence its own result.
    const Case cases[] = {
        {"no File value", "", REG_NONE, VNINTRFC_NOT_FOUND},
        {"REG_EXPAND_SZ", TEST_COMPONENT_PATH, REG_EXPAND_SZ, VNINTRFC_NOT_FOUND},
        {"260 characters", padded, REG_SZ, VNINTRFC_NOT_FOUND},
        {"bare name too long to join", long_bare, REG_SZ, VNINTRFC_NOT_FOUND},
        {"missing file", "/nonexistent/component.so", REG_SZ, VNINTRFC_LOADLIBRARY_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Deleting a key that is not there is a failure, and the first pass finds none. Later
        // passes clear the old "File" value so that it cannot answer for the new case.
        if (vntest::KeyExists(HKEY_LOCAL_MACHINE, key)) {
            ASSERT_EQ(VNDeleteRegistryKey(HKEY_LOCAL_MACHINE, key.c_str()), VNINTRFC_SUCCESS);
        }
        ASSERT_EQ(VNAddRegistryKey(HKEY_LOCAL_MACHINE, key.c_str()), VNINTRFC_SUCCESS);
        if (c.type != REG_NONE)
            vntest::WriteRaw(HKEY_LOCAL_MACHINE, key, "File", c.type, c.file.c_str(),
                             static_cast<DWORD>(c.file.size() + 1));
        // A pointer that is not null shows that the failed call itself cleared it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(VNCreateInstance(CLSID_TestComponent, nullptr, 0, IID_IUnknown, &object), c.result);
        EXPECT_EQ(object, nullptr);
        EXPECT_FALSE(IsLoaded(TEST_COMPONENT_PATH));
    }
    EXPECT_EQ(VNCreateInstance(kUnknownToTheModule, nullptr, 0, IID_IUnknown, nullptr), VNINTRFC_INVALID_PARAMETER);
}

TEST_F(ComponentLoading, EveryFailureAfterLoadingFreesTheModuleOnce) {
    struct Case {
        const char* what;
        const char* module;
        const CLSID* clsid;
        bool aggregate;
        const IID* iid;
        tagVNINTRFCRESULT result;
    };
    // The rows fail at successive stages: finding the entry, getting the class object, creating
    // the object, and listing the module after the creation. In the last row the finished object
    // has to be released again.
    const Case cases[] = {
        {"no DllGetClassObject", TEST_COMPONENT_NO_ENTRY_PATH, &CLSID_TestComponent, false, &IID_IUnknown,
         VNINTRFC_NO_CLASS_OBJECT_ENTRY},
        {"class not served", TEST_COMPONENT_PATH, &kUnknownToTheModule, false, &IID_IUnknown,
         VNINTRFC_GET_CLASS_OBJECT_FAILED},
        {"aggregation refused", TEST_COMPONENT_PATH, &CLSID_TestComponent, true, &IID_IUnknown,
         VNINTRFC_CREATE_INSTANCE_FAILED},
        {"interface not served", TEST_COMPONENT_PATH, &CLSID_TestComponent, false, &IID_IClassFactory,
         VNINTRFC_CREATE_INSTANCE_FAILED},
        {"no memory for the list entry", TEST_COMPONENT_PATH, &CLSID_TestComponentExhausting, false,
         &IID_ITestAnswer, VNINTRFC_CREATE_INSTANCE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record(*c.clsid, c.module);
        // Our own reference: after the call the module must be back to it, neither more nor less.
        HMODULE held = LoadLibraryA(c.module);
        // Without a held reference the counters could not be read after the failed call.
        ASSERT_TRUE(held);
        Outer outer_stand_in;
        // Only the aggregation row passes an outer object; the others must not fail for that
        // reason.
        IUnknown* outer = c.aggregate ? &outer_stand_in : nullptr;
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(VNCreateInstance(*c.clsid, outer, 0, *c.iid, &object), c.result);
        EXPECT_EQ(object, nullptr);
        // Zero, and not -1, also shows that the module was still loaded and exports the counter.
        EXPECT_EQ(Counter(c.module, "TestComponentObjects"), 0);
        EXPECT_EQ(Counter(c.module, "TestComponentFactoryRefs"), 0);
        VNFreeUnusedLibraries();  // nothing was listed for it
        ASSERT_TRUE(FreeLibrary(held));
        // One FreeLibrary must be enough. A reference leaked by the failed call would keep the
        // module loaded here.
        EXPECT_FALSE(IsLoaded(c.module));
    }
}

TEST_F(ComponentLoading, AModuleWithoutAnUnloadEntryStaysLoaded) {
    Record(CLSID_TestComponent, TEST_COMPONENT_NO_UNLOAD_PATH);
    IUnknown* object = nullptr;
    ASSERT_EQ(VNCreateInstance(CLSID_TestComponent, nullptr, 0, IID_IUnknown, reinterpret_cast<void**>(&object)),
              VNINTRFC_SUCCESS);
    object->Release();
    VNFreeUnusedLibraries();
    VNFreeUnusedLibraries();
    // The module cannot say that it is unused, so it must be kept. The zero count below shows that
    // no live object is the cause.
    EXPECT_TRUE(IsLoaded(TEST_COMPONENT_NO_UNLOAD_PATH));
    EXPECT_EQ(Counter(TEST_COMPONENT_NO_UNLOAD_PATH, "TestComponentObjects"), 0);
}

}  // namespace
