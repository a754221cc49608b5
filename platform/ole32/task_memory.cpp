// The task allocator and its spy. Every block carries a small header with the size the allocator
// was asked for (by the caller, or by the spy's Pre* hook), so GetSize answers without help from
// the C library. While a spy is registered every call goes through it; blocks allocated under a
// spy are remembered, because a revoked spy must stay in place until the last of them is freed
// (only the spy knows the headers it added to them).
#include <objbase.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

struct alignas(16) BlockHeader {
    SIZE_T size;
};
constexpr SIZE_T kHeader = sizeof(BlockHeader);

void* raw_alloc(SIZE_T cb) {
    if (cb > SIZE_MAX - kHeader) return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(kHeader + cb));
    if (!h) return nullptr;
    h->size = cb;
    return h + 1;
}

void raw_free(void* p) {
    if (p) std::free(static_cast<BlockHeader*>(p) - 1);
}

void* raw_realloc(void* p, SIZE_T cb) {
    if (!p) return raw_alloc(cb);
    if (cb > SIZE_MAX - kHeader) return nullptr;
    auto* h = static_cast<BlockHeader*>(std::realloc(static_cast<BlockHeader*>(p) - 1, kHeader + cb));
    if (!h) return nullptr;
    h->size = cb;
    return h + 1;
}

SIZE_T raw_size(void* p) { return p ? (static_cast<BlockHeader*>(p) - 1)->size : SIZE_T(-1); }

// The spy, its pending revoke and the blocks it has seen. The documented guarantee that a spy's
// Pre*/Post* pair runs without interleaving is kept by holding the mutex across the pair.
struct SpyState {
    std::recursive_mutex mutex;
    IMallocSpy* spy = nullptr;
    bool revoke_pending = false;
    std::unordered_set<void*> spyed;
    // True while a spy is registered or still owes frees; lets the common path skip the mutex.
    std::atomic<bool> involved{false};

    void release_if_done() {
        if (revoke_pending && spyed.empty()) {
            IMallocSpy* old = spy;
            spy = nullptr;
            revoke_pending = false;
            involved = false;
            old->Release();
        }
    }
};

SpyState& spy_state() {
    static SpyState* state = new SpyState;  // never destroyed: frees may come from static destructors
    return *state;
}

void* task_alloc(SIZE_T cb) {
    SpyState& s = spy_state();
    if (!s.involved) return raw_alloc(cb);
    std::lock_guard lock(s.mutex);
    if (!s.spy || s.revoke_pending) return raw_alloc(cb);
    SIZE_T actual = s.spy->PreAlloc(cb);
    if (actual == 0 && cb != 0) return nullptr;
    void* p = raw_alloc(actual);
    void* user = s.spy->PostAlloc(p);
    if (user) s.spyed.insert(user);
    return user;
}

void task_free(void* pv) {
    SpyState& s = spy_state();
    if (!s.involved) return raw_free(pv);
    std::lock_guard lock(s.mutex);
    if (!s.spy) return raw_free(pv);
    BOOL spyed = s.spyed.erase(pv) ? TRUE : FALSE;
    if (s.revoke_pending && !spyed) return raw_free(pv);
    raw_free(s.spy->PreFree(pv, spyed));
    s.spy->PostFree(spyed);
    s.release_if_done();
}

void* task_realloc(void* pv, SIZE_T cb) {
    if (!pv) return task_alloc(cb);
    if (cb == 0) {
        task_free(pv);
        return nullptr;
    }
    SpyState& s = spy_state();
    if (!s.involved) return raw_realloc(pv, cb);
    std::lock_guard lock(s.mutex);
    if (!s.spy) return raw_realloc(pv, cb);
    bool was_spyed = s.spyed.count(pv) != 0;
    if (s.revoke_pending && !was_spyed) return raw_realloc(pv, cb);
    BOOL spyed = was_spyed ? TRUE : FALSE;
    void* request = pv;
    SIZE_T actual = s.spy->PreRealloc(pv, cb, &request, spyed);
    if (actual == 0) return nullptr;
    void* p = raw_realloc(request, actual);
    void* user = s.spy->PostRealloc(p, spyed);
    if (p && was_spyed) {
        s.spyed.erase(pv);
        if (user) s.spyed.insert(user);
    }
    return user;
}

SIZE_T task_size(void* pv) {
    SpyState& s = spy_state();
    if (!s.involved) return raw_size(pv);
    std::lock_guard lock(s.mutex);
    if (!s.spy) return raw_size(pv);
    BOOL spyed = s.spyed.count(pv) ? TRUE : FALSE;
    return s.spy->PostGetSize(raw_size(s.spy->PreGetSize(pv, spyed)), spyed);
}

// Blocks carry no mark that could be read safely from an arbitrary pointer, so only the blocks a
// spy has seen can be recognised; anything else is "cannot tell".
int task_did_alloc(void* pv) {
    SpyState& s = spy_state();
    if (!s.involved) return -1;
    std::lock_guard lock(s.mutex);
    if (!s.spy) return -1;
    BOOL spyed = s.spyed.count(pv) ? TRUE : FALSE;
    void* request = s.spy->PreDidAlloc(pv, spyed);
    return s.spy->PostDidAlloc(request, spyed, spyed ? 1 : -1);
}

class TaskAllocator final : public IMalloc {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMalloc) {
            *ppv = static_cast<IMalloc*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The allocator lives as long as the process; its count only keeps callers honest.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return refs_ > 1 ? --refs_ : 1; }
    STDMETHODIMP_(void*) Alloc(SIZE_T cb) override { return task_alloc(cb); }
    STDMETHODIMP_(void*) Realloc(void* pv, SIZE_T cb) override { return task_realloc(pv, cb); }
    STDMETHODIMP_(void) Free(void* pv) override { task_free(pv); }
    STDMETHODIMP_(SIZE_T) GetSize(void* pv) override { return task_size(pv); }
    STDMETHODIMP_(int) DidAlloc(void* pv) override { return task_did_alloc(pv); }
    STDMETHODIMP_(void) HeapMinimize() override {
        SpyState& s = spy_state();
        std::lock_guard lock(s.mutex);
        if (s.spy && !s.revoke_pending) s.spy->PreHeapMinimize();
        if (s.spy && !s.revoke_pending) s.spy->PostHeapMinimize();
    }

private:
    std::atomic<ULONG> refs_{1};
};

TaskAllocator g_task_allocator;

}  // namespace

STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) { return task_alloc(cb); }
STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return task_realloc(pv, cb); }
STDAPI_(void) CoTaskMemFree(LPVOID pv) {
    if (pv) task_free(pv);
}

STDAPI CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc) {
    if (!ppMalloc) return E_INVALIDARG;
    *ppMalloc = nullptr;
    if (dwMemContext != MEMCTX_TASK) return E_INVALIDARG;
    g_task_allocator.AddRef();
    *ppMalloc = &g_task_allocator;
    return S_OK;
}

STDAPI CoRegisterMallocSpy(LPMALLOCSPY pMallocSpy) {
    if (!pMallocSpy) return E_INVALIDARG;
    SpyState& s = spy_state();
    std::lock_guard lock(s.mutex);
    if (s.spy) return CO_E_OBJISREG;
    IMallocSpy* spy = nullptr;
    if (FAILED(pMallocSpy->QueryInterface(IID_IMallocSpy, reinterpret_cast<void**>(&spy))) || !spy)
        return E_INVALIDARG;
    s.spy = spy;
    s.involved = true;
    return S_OK;
}

STDAPI CoRevokeMallocSpy(void) {
    SpyState& s = spy_state();
    std::lock_guard lock(s.mutex);
    if (!s.spy || s.revoke_pending) return CO_E_OBJNOTREG;
    s.revoke_pending = true;
    if (!s.spyed.empty()) return E_ACCESSDENIED;
    s.release_if_done();
    return S_OK;
}
