// The process's table of kernel object handles. Every kind of kernel object derives from
// KernelObject; CloseHandle drops the table's reference, and the object goes when the last holder
// (a handle, or something like a mapped view) lets go of it.
#pragma once

#include <windows.h>

#include <memory>

namespace platform {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// A new handle for the object.
HANDLE insert_handle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or nullptr; find_handle_as also answers nullptr for another type.
std::shared_ptr<KernelObject> find_handle(HANDLE handle);
template <class T>
std::shared_ptr<T> find_handle_as(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(find_handle(handle));
}

}  // namespace platform
