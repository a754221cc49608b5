#include <atlbase.h>
extern CComModule _Module;
#include <atlcom.h>
#include <gtest/gtest.h>

#include <utility>

#include <thread>
#include <vector>

#include "test_interfaces.h"

CComModule _Module;

namespace {

constexpr CLSID kCounterClass = {0x7A3F0101, 0x1C2D, 0x4E5F, {0x9A, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
constexpr CLSID kFailingClass = {0x7A3F0102, 0x1C2D, 0x4E5F, {0x9A, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

int g_live_counters = 0;

class CCounter : public ITestCounter,
                 public ITestOther,
                 public CComObjectRootEx<CComSingleThreadModel>,
                 public CComCoClass<CCounter, &kCounterClass> {
public:
    CCounter() { ++g_live_counters; }
    ~CCounter() { --g_live_counters; }
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CCounter)
    COM_INTERFACE_ENTRY(ITestCounter)
    COM_INTERFACE_ENTRY(ITestOther)
    END_COM_MAP()

    STDMETHODIMP Bump() override {
        ++m_value;
        return S_OK;
    }
    STDMETHODIMP Get(LONG* pValue) override {
        *pValue = m_value;
        return S_OK;
    }
    STDMETHODIMP Name(LPCSTR* ppName) override {
        *ppName = "counter";
        return S_OK;
    }

private:
    LONG m_value = 0;
};

// A class whose construction fails half-way.
class CFailing : public ITestCounter,
                 public CComObjectRootEx<CComSingleThreadModel>,
                 public CComCoClass<CFailing, &kFailingClass> {
public:
    DECLARE_NO_REGISTRY()
    DECLARE_NOT_AGGREGATABLE(CFailing)
    BEGIN_COM_MAP(CFailing)
    COM_INTERFACE_ENTRY(ITestCounter)
    END_COM_MAP()
    HRESULT FinalConstruct() { return E_OUTOFMEMORY; }
    STDMETHODIMP Bump() override { return S_OK; }
    STDMETHODIMP Get(LONG*) override { return S_OK; }
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(kCounterClass, CCounter)
OBJECT_ENTRY(kFailingClass, CFailing)
END_OBJECT_MAP()

// A hand-made outer object that aggregates a CCounter and counts its own references.
class Outer final : public IUnknown {
public:
    LONG refs = 1;
    CComPtr<IUnknown> inner;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        if (riid == IID_ITestCounter) return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

class AtlObjects : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(_Module.Init(ObjectMap, nullptr), S_OK); }
    void TearDown() override {
        _Module.Term();
        EXPECT_EQ(_Module.GetLockCount(), 0);
        EXPECT_EQ(g_live_counters, 0);
    }
};

TEST_F(AtlObjects, PlainObjectAnswersItsMapAndHoldsTheModule) {
    CComPtr<ITestCounter> counter;
    ASSERT_EQ(CCounter::CreateInstance(&counter), S_OK);
    EXPECT_EQ(_Module.GetLockCount(), 1);
    counter->Bump();

    CComQIPtr<ITestOther> other(counter);
    ASSERT_TRUE(other);
    LPCSTR name = nullptr;
    other->Name(&name);
    EXPECT_STREQ(name, "counter");
    EXPECT_TRUE(counter.IsEqualObject(other)) << "both interfaces lead to one IUnknown";

    CComQIPtr<IClassFactory> none(counter);
    EXPECT_FALSE(none);
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(counter->QueryInterface(IID_IClassFactory, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);

    CComPtr<ITestCounter> copy = counter;
    counter.Release();
    other.Release();
    LONG value = 0;
    copy->Get(&value);
    EXPECT_EQ(value, 1) << "the copy keeps the object alive";
    CComPtr<ITestCounter> moved;
    moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(g_live_counters, 1) << "the move hands the reference over";
    moved = std::move(moved);
    EXPECT_TRUE(moved) << "moving onto itself keeps the pointer";
    moved.Release();
    EXPECT_EQ(g_live_counters, 0);
    EXPECT_EQ(_Module.GetLockCount(), 0);
}

TEST_F(AtlObjects, AggregatedObjectDelegatesToTheOuter) {
    Outer outer;
    ASSERT_EQ(CCounter::_CreatorClass::CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    EXPECT_EQ(_Module.GetLockCount(), 1);
    EXPECT_EQ(outer.refs, 1) << "the inner unknown does not count on the outer";

    CComPtr<IUnknown> again;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again.p, outer.inner.p) << "the inner unknown answers IUnknown with itself";
    again.Release();

    ITestCounter* counter = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_ITestCounter, reinterpret_cast<void**>(&counter)), S_OK);
    EXPECT_EQ(outer.refs, 2) << "the contained object's references are the outer's";
    IUnknown* identity = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, &outer) << "the contained object's IUnknown is the outer's";
    identity->Release();
    counter->Release();
    EXPECT_EQ(outer.refs, 1);

    outer.inner.Release();
    EXPECT_EQ(g_live_counters, 0);
}

TEST_F(AtlObjects, CachedClassObjectAndTheModuleLock) {
    IClassFactory* first = nullptr;
    IClassFactory* second = nullptr;
    ASSERT_EQ(_Module.GetClassObject(kCounterClass, IID_IClassFactory, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(_Module.GetClassObject(kCounterClass, IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(_Module.GetLockCount(), 1) << "client references hold one lock between them";
    second->Release();
    EXPECT_EQ(_Module.GetLockCount(), 1);

    EXPECT_EQ(first->LockServer(TRUE), S_OK);
    EXPECT_EQ(_Module.GetLockCount(), 2);
    EXPECT_EQ(first->LockServer(FALSE), S_OK);

    Outer outer;
    ITestCounter* counter = nullptr;
    EXPECT_EQ(first->CreateInstance(&outer, IID_ITestCounter, reinterpret_cast<void**>(&counter)), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(first->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&counter)), E_NOINTERFACE);
    EXPECT_EQ(counter, nullptr);
    EXPECT_EQ(_Module.GetLockCount(), 1) << "a refused creation leaves no object behind";
    ASSERT_EQ(first->CreateInstance(nullptr, IID_ITestCounter, reinterpret_cast<void**>(&counter)), S_OK);
    EXPECT_EQ(_Module.GetLockCount(), 2);
    counter->Release();

    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(first->QueryInterface(IID_ITestCounter, &pv), E_NOINTERFACE);
    first->Release();
    EXPECT_EQ(_Module.GetLockCount(), 0) << "the cache's own reference does not hold the module";

    pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(_Module.GetClassObject(IID_ITestOther, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(_Module.GetClassObject(kCounterClass, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(AtlObjects, FailedConstructionLeavesNothing) {
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(_Module.GetClassObject(kFailingClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    CComPtr<ITestCounter> counter;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestCounter, reinterpret_cast<void**>(&counter)), E_OUTOFMEMORY);
    EXPECT_EQ(_Module.GetLockCount(), 1) << "only the client's class-object reference";
    Outer outer;
    CComPtr<IUnknown> inner;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), CLASS_E_NOAGGREGATION);
}

TEST_F(AtlObjects, CoCreateInstanceThroughARegisteredModuleClassObject) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    CComPtr<IUnknown> factory;
    ASSERT_EQ(_Module.GetClassObject(kCounterClass, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kCounterClass, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    {
        CComPtr<ITestCounter> counter;
        ASSERT_EQ(counter.CoCreateInstance(kCounterClass), S_OK);
        EXPECT_EQ(counter->Bump(), S_OK);
        ITestOther* other = nullptr;
        ASSERT_EQ(counter->QueryInterface(IID_ITestOther, reinterpret_cast<void**>(&other)), S_OK);
        other->Release();
    }
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    factory.Release();
    CoUninitialize();
}

// An object any thread may call: its count must survive concurrent AddRef/Release.
class CShared : public ITestCounter, public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CShared)
    COM_INTERFACE_ENTRY(ITestCounter)
    END_COM_MAP()
    STDMETHODIMP Bump() override {
        Lock();
        ++m_value;
        Unlock();
        return S_OK;
    }
    STDMETHODIMP Get(LONG* pValue) override {
        *pValue = m_value;
        return S_OK;
    }
    LONG m_value = 0;
};

TEST_F(AtlObjects, MultiThreadModelCountsAcrossThreads) {
    CComObject<CShared>* shared = nullptr;
    ASSERT_EQ(CComObject<CShared>::CreateInstance(&shared), S_OK);
    shared->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                shared->AddRef();
                shared->Bump();
                shared->Release();
            }
        });
    for (auto& t : threads) t.join();
    LONG value = 0;
    shared->Get(&value);
    EXPECT_EQ(value, 8 * 20000);
    EXPECT_EQ(shared->AddRef(), 2u);
    shared->Release();
    EXPECT_EQ(shared->Release(), 0u);
}

}  // namespace
