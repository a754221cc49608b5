// The calling thread's apartment, for the runtime's own bookkeeping.
#pragma once

#include <cstdint>

namespace platform {

// The apartment the calling thread is in; 0 when it never called CoInitialize(Ex) or has left.
// All multithreaded-apartment threads share one identifier; each single-threaded one has its own.
uint64_t current_apartment();

// Called when an apartment ends (its last CoUninitialize): the class objects registered from it are
// revoked, as COM does at apartment teardown.
void revoke_class_objects_of_apartment(uint64_t apartment);

}  // namespace platform
