// Apartments: each thread chooses its model with its first CoInitialize(Ex) and keeps it until the
// matching last CoUninitialize. The calls are counted per thread, as documented.
#include <objbase.h>

#include <atomic>
#include <mutex>

#include "ole32/apartment.h"

namespace {

constexpr uint64_t kMultithreadedApartment = 1;

struct ThreadApartment {
    int inits = 0;
    bool single_threaded = false;
    uint64_t id = 0;
};

thread_local ThreadApartment t_apartment;

std::atomic<uint64_t> g_next_sta_id{kMultithreadedApartment + 1};
std::mutex g_mta_mutex;
int g_mta_threads = 0;

}  // namespace

namespace platform {

uint64_t current_apartment() { return t_apartment.inits > 0 ? t_apartment.id : 0; }

}  // namespace platform

STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved) return E_INVALIDARG;
    bool single_threaded = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
    ThreadApartment& a = t_apartment;
    if (a.inits > 0) {
        if (a.single_threaded != single_threaded) return RPC_E_CHANGED_MODE;
        ++a.inits;
        return S_FALSE;
    }
    a.single_threaded = single_threaded;
    if (single_threaded) {
        a.id = g_next_sta_id++;
    } else {
        std::lock_guard lock(g_mta_mutex);
        ++g_mta_threads;
        a.id = kMultithreadedApartment;
    }
    a.inits = 1;
    return S_OK;
}

STDAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

STDAPI_(void) CoUninitialize(void) {
    ThreadApartment& a = t_apartment;
    if (a.inits == 0 || --a.inits > 0) return;
    bool apartment_ends = true;
    if (!a.single_threaded) {
        std::lock_guard lock(g_mta_mutex);
        apartment_ends = --g_mta_threads == 0;
    }
    if (apartment_ends) platform::revoke_class_objects_of_apartment(a.id);
    a.id = 0;
}
