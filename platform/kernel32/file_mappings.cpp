// File mappings backed by no file: CreateFileMappingA with INVALID_HANDLE_VALUE, views, and their
// release. A handle and every view each keep the section alive in this process.
#include <windows.h>

#include <sys/mman.h>

#include <map>
#include <mutex>

#include "kernel32/handles.h"
#include "kernel32/named_sections.h"
#include "kernel32/win32_errors.h"

namespace {

constexpr uint64_t kAllocationGranularity = 65536;
constexpr DWORD kSecCommit = 0x08000000;  // the default for paging-file sections, allowed and ignored

class FileMapping : public platform::KernelObject {
public:
    FileMapping(std::shared_ptr<platform::Section> section, bool writable)
        : section(std::move(section)), writable(writable) {}
    std::shared_ptr<platform::Section> section;
    bool writable;
};

struct View {
    std::shared_ptr<platform::Section> section;
    size_t length;
};

std::mutex g_views_mutex;
std::map<const void*, View> g_views;

// Windows keeps "Local\" names and plain names in the same namespace of a session.
std::string object_name(LPCSTR name) {
    std::string n = name;
    if (n.rfind("Local\\", 0) == 0) n.erase(0, 6);
    return n;
}

}  // namespace

HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                                 DWORD dwMaximumSizeLow, LPCSTR lpName) {
    if (hFile != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);  // only mappings without a file exist on this platform
        return nullptr;
    }
    DWORD protect = flProtect & ~kSecCommit;
    uint64_t size = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    if ((protect != PAGE_READWRITE && protect != PAGE_READONLY) || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int error = 0;
    bool existed = false;
    std::shared_ptr<platform::Section> section =
        lpName && *lpName ? platform::Section::open_or_create(object_name(lpName), size, &existed, &error)
                          : platform::Section::create_unnamed(size, &error);
    if (!section) {
        SetLastError(platform::win32_error_from_errno(error));
        return nullptr;
    }
    HANDLE h = platform::insert_handle(std::make_shared<FileMapping>(std::move(section), protect == PAGE_READWRITE));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

LPVOID WINAPI MapViewOfFileEx(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                              DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap, LPVOID lpBaseAddress) {
    auto mapping = platform::find_handle_as<FileMapping>(hFileMappingObject);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool copy = dwDesiredAccess & FILE_MAP_COPY;
    bool write = (dwDesiredAccess & FILE_MAP_WRITE) || copy;
    if (!(dwDesiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (write && !copy && !mapping->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    uint64_t size = mapping->section->size();
    if (offset % kAllocationGranularity || reinterpret_cast<uintptr_t>(lpBaseAddress) % kAllocationGranularity) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    uint64_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : (offset < size ? size - offset : 0);
    if (offset >= size || length > size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int prot = PROT_READ | (write ? PROT_WRITE : 0);
    int flags = (copy ? MAP_PRIVATE : MAP_SHARED) | (lpBaseAddress ? MAP_FIXED_NOREPLACE : 0);
    void* view = mmap(lpBaseAddress, length, prot, flags, mapping->section->fd(), static_cast<off_t>(offset));
    if (view == MAP_FAILED || (lpBaseAddress && view != lpBaseAddress)) {
        if (view != MAP_FAILED) munmap(view, length);
        SetLastError(lpBaseAddress ? ERROR_INVALID_ADDRESS : platform::win32_error_from_errno(errno));
        return nullptr;
    }
    std::lock_guard lock(g_views_mutex);
    g_views[view] = View{mapping->section, static_cast<size_t>(length)};
    SetLastError(ERROR_SUCCESS);
    return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
    View released;  // the section may go with it, after the lock is let go
    {
        std::lock_guard lock(g_views_mutex);
        auto it = g_views.find(lpBaseAddress);
        if (it == g_views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        munmap(const_cast<void*>(lpBaseAddress), it->second.length);
        released = std::move(it->second);
        g_views.erase(it);
    }
    return TRUE;
}
