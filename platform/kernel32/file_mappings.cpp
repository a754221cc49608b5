// File mappings backed by no file: CreateFileMappingA with INVALID_HANDLE_VALUE, views, and their
// release. A handle and every view each keep the section alive in this process.
#include <windows.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>

#include "kernel32/handles.h"
#include "kernel32/named_sections.h"
#include "kernel32/win32_errors.h"

namespace {

// View offsets and requested base addresses must be multiples of this, which is stricter than the
// page alignment mmap asks for.
constexpr uint64_t kAllocationGranularity = 65536;
constexpr DWORD kSecCommit = 0x08000000;  // the default for paging-file sections, allowed and ignored

class FileMapping : public platform::KernelObject {
public:
    FileMapping(std::shared_ptr<platform::Section> section, bool writable)
        : section(std::move(section)), writable(writable) {}
    std::shared_ptr<platform::Section> section;
    bool writable;
};

// A mapped view. Its own reference to the section lets it outlive the handle it was mapped from.
struct View {
    std::shared_ptr<platform::Section> section;
    // The length given to mmap, not rounded up to whole pages; UnmapViewOfFile passes it to
    // munmap.
    size_t length;
    DWORD protect;  // as VirtualQuery reports it
};

// Guards g_views.
std::mutex g_views_mutex;
// Keyed by base address. VirtualQuery depends on the ordering to find the view around a page.
std::map<const void*, View> g_views;

// Windows keeps "Local\" names and plain names in the same namespace of a session.
std::string object_name(LPCSTR name) {
    // "Local\Foo" and "Foo" thus open the same section. The prefix is matched case-sensitively,
    // and any other prefix stays part of the name.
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
    // The two halves form one 64-bit size: high 1 and low 0 means 4 GiB. Zero is refused below, as
    // there is no file to take a size from.
    uint64_t size = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    if ((protect != PAGE_READWRITE && protect != PAGE_READONLY) || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int error = 0;
    bool existed = false;
    // A null or empty name makes an unnamed section, for which existed stays false.
    std::shared_ptr<platform::Section> section =
        lpName && *lpName ? platform::Section::open_or_create(object_name(lpName), size, &existed, &error)
                          : platform::Section::create_unnamed(size, &error);
    if (!section) {
        SetLastError(platform::win32_error_from_errno(error));
        return nullptr;
    }
    HANDLE h = platform::insert_handle(std::make_shared<FileMapping>(std::move(section), protect == PAGE_READWRITE));
    // Opening an existing section is a success with a valid handle; only the last error tells the
    // caller that it was not created here.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

LPVOID WINAPI MapViewOfFileEx(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                              DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap, LPVOID lpBaseAddress) {
    // The shared pointer keeps the mapping alive through this call even if another thread closes
    // the handle meanwhile.
    auto mapping = platform::find_handle_as<FileMapping>(hFileMappingObject);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A copy view is writable, but its writes go to private pages. That is why it needs PROT_WRITE
    // below and yet is allowed on a read-only mapping.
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
    // A null base address passes this test and leaves the choice of address to mmap.
    if (offset % kAllocationGranularity || reinterpret_cast<uintptr_t>(lpBaseAddress) % kAllocationGranularity) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // A length of 0 means the rest of the section: offset 65536 in a section of 100000 bytes gives
    // 34464. An offset at or past the end gives 0 and is refused next.
    uint64_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : (offset < size ? size - offset : 0);
    // Comparing with size - offset avoids the overflow that offset + length could have; testing
    // offset first keeps the subtraction from wrapping.
    if (offset >= size || length > size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int prot = PROT_READ | (write ? PROT_WRITE : 0);
    // MAP_FIXED_NOREPLACE makes mmap fail when the requested range is occupied, where MAP_FIXED
    // would silently replace what is mapped there.
    int flags = (copy ? MAP_PRIVATE : MAP_SHARED) | (lpBaseAddress ? MAP_FIXED_NOREPLACE : 0);
    void* view = mmap(lpBaseAddress, length, prot, flags, mapping->section->fd(), static_cast<off_t>(offset));
    // A kernel that does not know MAP_FIXED_NOREPLACE treats the address as a hint and may map
    // elsewhere, so a view in the wrong place is undone and reported as a failure.
    if (view == MAP_FAILED || (lpBaseAddress && view != lpBaseAddress)) {
        if (view != MAP_FAILED) munmap(view, length);
        SetLastError(lpBaseAddress ? ERROR_INVALID_ADDRESS : platform::win32_error_from_errno(errno));
        return nullptr;
    }
    std::lock_guard lock(g_views_mutex);
    g_views[view] = View{mapping->section, static_cast<size_t>(length),
                         static_cast<DWORD>(copy ? PAGE_WRITECOPY : write ? PAGE_READWRITE : PAGE_READONLY)};
    SetLastError(ERROR_SUCCESS);
    return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
    View released;  // the section may go with it, after the lock is let go
    {
        std::lock_guard lock(g_views_mutex);
        // Only the exact base address of a view matches; an address inside it fails.
        auto it = g_views.find(lpBaseAddress);
        if (it == g_views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        // Unmapping and erasing share one lock hold. The kernel may give the freed address to a
        // concurrent MapViewOfFileEx at once, but that call can record its view only after the old
        // entry is gone, so the erase cannot remove the new one.
        munmap(const_cast<void*>(lpBaseAddress), it->second.length);
        released = std::move(it->second);
        g_views.erase(it);
    }
    return TRUE;
}

namespace {

// The highest address an application may use, as a 64-bit Windows process has it.
constexpr uintptr_t kMaximumApplicationAddress = 0x7FFFFFFEFFFF;

DWORD protection_of(const char* perms) {
    bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    // PAGE_ constants are single values, not combinable bits, so the strongest match is chosen:
    // "rw-" gives PAGE_READWRITE, "r-x" PAGE_EXECUTE_READ. Write access is reported as read-write
    // even without 'r'.
    if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    return w ? PAGE_READWRITE : r ? PAGE_READONLY : PAGE_NOACCESS;
}

// Memory the process mapped otherwise (heap, stacks, modules): what /proc/self/maps says of the
// page, or, when nothing holds it, the free range up to the next mapping.
void describe_other_memory(uintptr_t page, MEMORY_BASIC_INFORMATION& info) {
    // Starts from the answer for a free page, which also stands when the maps file cannot be
    // opened.
    info.State = MEM_FREE;
    info.Protect = PAGE_NOACCESS;
    uintptr_t free_end = kMaximumApplicationAddress + 1;
    if (FILE* maps = std::fopen("/proc/self/maps", "re")) {
        uintptr_t start = 0, end = 0;
        char perms[5] = {};
        char line[512];
        while (std::fgets(line, sizeof line, maps)) {
            // The tail of a line longer than the buffer arrives as a separate piece; pieces that
            // do not parse as a mapping are skipped.
            if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3) continue;
            // The kernel lists mappings in ascending order, so the first one that ends above the
            // page settles the answer.
            if (page >= end) continue;
            // The page lies in a gap. The free range ends at this mapping, or at the application
            // limit if the mapping starts beyond it.
            if (page < start) {
                free_end = start < free_end ? start : free_end;
                break;
            }
            info.AllocationBase = reinterpret_cast<PVOID>(start);
            info.AllocationProtect = info.Protect = protection_of(perms);
            // Counted from the queried page, not from the start of the mapping, as for views in
            // VirtualQuery.
            info.RegionSize = end - page;
            info.State = MEM_COMMIT;
            info.Type = MEM_PRIVATE;
            break;
        }
        std::fclose(maps);
    }
    if (info.State == MEM_FREE) info.RegionSize = free_end - page;
}

}  // namespace

SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength) {
    if (!lpBuffer || dwLength < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_BAD_LENGTH);
        return 0;
    }
    auto address = reinterpret_cast<uintptr_t>(lpAddress);
    if (address > kMaximumApplicationAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const uintptr_t page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounds down to the page start, which works because page sizes are powers of two: 0x12345
    // becomes 0x12000 with 4096-byte pages.
    const uintptr_t page = address & ~(page_size - 1);
    MEMORY_BASIC_INFORMATION info{};
    info.BaseAddress = reinterpret_cast<PVOID>(page);
    bool in_view = false;
    {
        std::lock_guard lock(g_views_mutex);
        // The view that starts last at or below the page is the only one that can hold it.
        auto it = g_views.upper_bound(reinterpret_cast<const void*>(page));
        if (it != g_views.begin()) {
            --it;
            auto base = reinterpret_cast<uintptr_t>(it->first);
            // mmap maps whole pages, so the end is rounded up: with 4096-byte pages a view of 5000
            // bytes covers 8192.
            uintptr_t end = base + (it->second.length + page_size - 1) / page_size * page_size;
            if (page < end) {
                in_view = true;
                info.AllocationBase = const_cast<void*>(it->first);
                info.AllocationProtect = info.Protect = it->second.protect;
                info.RegionSize = end - page;
                info.State = MEM_COMMIT;
                info.Type = MEM_MAPPED;
            }
        }
    }
    // Runs after the lock is released, so reading the maps file does not hold up threads that map
    // or unmap views.
    if (!in_view) describe_other_memory(page, info);
    *lpBuffer = info;
    SetLastError(ERROR_SUCCESS);
    return sizeof info;
}
