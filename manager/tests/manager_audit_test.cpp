// The listing's block as the client receives it: no byte of it comes from the heap's previous use,
// and an entry whose name cannot be read does not inherit a name.
#include <gtest/gtest.h>

#include <VNComponentLib.h>

#include <cstring>
#include <string>

#include "manager_fixture.h"

namespace managertest {
namespace {

constexpr char kCategory[] = "CATEGORY_Infogleaner";

// Hands out every task allocation filled with 0xAB, as reused heap memory may be.
class DirtyingSpy : public IMallocSpy {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IMallocSpy) {
            *ppv = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T cb) override {
        m_requested = cb;
        return cb;
    }
    STDMETHODIMP_(void*) PostAlloc(void* actual) override {
        if (actual) std::memset(actual, 0xAB, m_requested);
        return actual;
    }
    STDMETHODIMP_(void*) PreFree(void* request, BOOL) override { return request; }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void* request, SIZE_T cb, void** newRequest, BOOL) override {
        *newRequest = request;
        return cb;
    }
    STDMETHODIMP_(void*) PostRealloc(void* actual, BOOL) override { return actual; }
    STDMETHODIMP_(void*) PreGetSize(void* request, BOOL) override { return request; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T cb, BOOL) override { return cb; }
    STDMETHODIMP_(void*) PreDidAlloc(void* request, BOOL) override { return request; }
    STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

private:
    SIZE_T m_requested = 0;
};

using AcquirerListingBlock = ManagerTest;

TEST_F(AcquirerListingBlock, AnUnreadableNameIsEmptyAndNoHeapBytesReachTheClient) {
    struct Case {
        const char* name;
        bool asNumber;  // the name's value holds a number; otherwise it is gone
    };
    const Case cases[] = {{"name missing", false}, {"name stored as a number", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* names[] = {"Loudness", "Spectrum", "Tempo"};
        for (int id = 1; id <= 3; ++id)
            ASSERT_EQ(VNINTRFC_SUCCESS, VNRegisterServer(GetModuleHandleA(nullptr), TestAcquirerClsid(id),
                                                         names[id - 1], kCategory, nullptr, nullptr));
        // The second component keeps its record and its category entry, but no readable name.
        char keyPath[1024];
        DWORD required = 0;
        ASSERT_EQ(VNINTRFC_SUCCESS,
                  VNQueryRegistrySubKeyNameForComponent(TestAcquirerClsid(2), keyPath, sizeof keyPath, &required));
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS, &key));
        if (c.asNumber) {
            const DWORD number = 0x00434241;  // "ABC" as bytes
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                                    sizeof number));
        } else {
            ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, nullptr));
        }
        RegCloseKey(key);
        MakeManager();

        DirtyingSpy spy;
        ASSERT_EQ(S_OK, CoRegisterMallocSpy(&spy));
        ACQUIRERINFO* entries = nullptr;
        ULONG count = 0;
        HRESULT hr = manager->GetAvailableAcquirers(&entries, &count);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(3u, count);
        const char* expected[] = {"Loudness", "", "Tempo"};
        for (ULONG i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(TestAcquirerClsid(int(i) + 1), entries[i].clsid);
            EXPECT_EQ(std::string(expected[i]), std::string(entries[i].szName));
            // The field's bytes after the terminator: all zero.
            size_t b = std::strlen(entries[i].szName);
            while (b < sizeof entries[i].szName && entries[i].szName[b] == 0) ++b;
            EXPECT_EQ(sizeof entries[i].szName, b) << "first non-zero byte after the name";
        }
        CoTaskMemFree(entries);
        EXPECT_EQ(S_OK, CoRevokeMallocSpy());

        for (int id = 1; id <= 3; ++id) VNUnregisterServer(TestAcquirerClsid(id), kCategory, nullptr, nullptr);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace managertest
