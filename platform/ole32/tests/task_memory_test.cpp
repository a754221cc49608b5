#include <gtest/gtest.h>
#include <objbase.h>

#include <cstring>
#include <string>

namespace {

// A spy that puts a header of its own before every block it sees and fails the n-th allocation
// (counting from 1) when asked to.
class FailingSpy : public IMallocSpy {
public:
    static constexpr SIZE_T kPad = 16;
    int fail_at = 0;
    int allocations = 0;
    int spyed_frees = 0;
    int unspyed_frees = 0;
    ULONG refs = 1;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IMallocSpy) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T cb) override {
        if (++allocations == fail_at) return 0;
        return cb + kPad;
    }
    STDMETHODIMP_(void*) PostAlloc(void* actual) override {
        if (!actual) return nullptr;
        std::memcpy(actual, "spyheader", 10);
        return static_cast<char*>(actual) + kPad;
    }
    STDMETHODIMP_(void*) PreFree(void* request, BOOL spyed) override {
        if (!spyed) {
            ++unspyed_frees;
            return request;
        }
        ++spyed_frees;
        char* actual = static_cast<char*>(request) - kPad;
        EXPECT_STREQ(actual, "spyheader");
        return actual;
    }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void* request, SIZE_T cb, void** newRequest, BOOL spyed) override {
        *newRequest = spyed ? static_cast<char*>(request) - kPad : request;
        return spyed ? cb + kPad : cb;
    }
    STDMETHODIMP_(void*) PostRealloc(void* actual, BOOL spyed) override {
        return spyed && actual ? static_cast<char*>(actual) + kPad : actual;
    }
    STDMETHODIMP_(void*) PreGetSize(void* request, BOOL spyed) override {
        return spyed ? static_cast<char*>(request) - kPad : request;
    }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T actual, BOOL spyed) override { return spyed ? actual - kPad : actual; }
    STDMETHODIMP_(void*) PreDidAlloc(void* request, BOOL) override { return request; }
    STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}
};

TEST(TaskMemory, AllocatorKeepsSizesAndContents) {
    IMalloc* malloc = nullptr;
    ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &malloc), S_OK);
    void* p = malloc->Alloc(10);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "123456789", 10);
    EXPECT_EQ(malloc->GetSize(p), 10u);
    p = CoTaskMemRealloc(p, 5000);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(static_cast<char*>(p), "123456789");
    EXPECT_EQ(malloc->GetSize(p), 5000u);
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr) << "a zero-size realloc frees";
    void* empty = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    CoTaskMemFree(nullptr);
    malloc->Release();

    EXPECT_EQ(CoGetMalloc(0, &malloc), E_INVALIDARG);
    EXPECT_EQ(malloc, nullptr);
}

TEST(TaskMemory, SpyFailsTheNthAllocation) {
    FailingSpy spy;
    spy.fail_at = 3;
    ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
    EXPECT_EQ(CoRegisterMallocSpy(&spy), CO_E_OBJISREG);

    void* first = CoTaskMemAlloc(8);
    LPOLESTR second = nullptr;
    EXPECT_EQ(StringFromCLSID(IID_IUnknown, &second), S_OK);
    LPOLESTR third = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(StringFromCLSID(IID_IUnknown, &third), E_OUTOFMEMORY);
    EXPECT_EQ(third, nullptr);
    void* fourth = CoTaskMemAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(fourth, nullptr);
    EXPECT_EQ(spy.allocations, 4);

    IMalloc* malloc = nullptr;
    ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &malloc), S_OK);
    EXPECT_EQ(malloc->GetSize(first), 8u) << "sizes come back through the spy";
    EXPECT_EQ(malloc->DidAlloc(first), 1);
    malloc->Release();

    CoTaskMemFree(first);
    CoTaskMemFree(second);
    CoTaskMemFree(fourth);
    EXPECT_EQ(spy.spyed_frees, 3);
    EXPECT_EQ(spy.unspyed_frees, 0);
    EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
    EXPECT_EQ(spy.refs, 1u);
}

TEST(TaskMemory, RevokedSpyStaysUntilItsBlocksAreFreed) {
    FailingSpy spy;
    void* before = CoTaskMemAlloc(4);
    ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
    void* during = CoTaskMemAlloc(4);
    void* grown = CoTaskMemRealloc(during, 64);
    ASSERT_NE(grown, nullptr);

    EXPECT_EQ(CoRevokeMallocSpy(), E_ACCESSDENIED);
    EXPECT_EQ(CoRevokeMallocSpy(), CO_E_OBJNOTREG) << "one revoke is enough, the second finds none";
    void* after = CoTaskMemAlloc(4);  // not seen by a spy that is on its way out
    EXPECT_EQ(spy.allocations, 1);

    CoTaskMemFree(before);
    CoTaskMemFree(after);
    EXPECT_EQ(spy.unspyed_frees, 0) << "blocks the spy never saw are not its business once revoked";
    EXPECT_EQ(spy.refs, 2u);
    CoTaskMemFree(grown);
    EXPECT_EQ(spy.spyed_frees, 1);
    EXPECT_EQ(spy.refs, 1u) << "released once the last spyed block is gone";

    FailingSpy next;
    ASSERT_EQ(CoRegisterMallocSpy(&next), S_OK);
    EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
    EXPECT_EQ(next.refs, 1u);
}

TEST(TaskMemory, RegisteredSpySeesFreesOfOlderBlocksAsUnspyed) {
    void* before = CoTaskMemAlloc(4);
    FailingSpy spy;
    ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
    CoTaskMemFree(before);
    EXPECT_EQ(spy.unspyed_frees, 1);
    EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
    EXPECT_EQ(CoRevokeMallocSpy(), CO_E_OBJNOTREG);
}

}  // namespace
