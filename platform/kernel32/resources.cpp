// Resources are ELF notes of the module (owner "Infoglean", type 1), which the loader maps with
// the module's first segment, so they are found in memory like Windows' resource section. The
// note's descriptor holds the data's offset and size, the type and name as strings ("REGISTRY",
// "#102"), and the data (see cmake/InfogleanResources.cmake). An HRSRC is the address of the
// descriptor; the data is the loaded module's own bytes.
#include <windows.h>

#include <link.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel32/modules.h"
#include "kernel32/resources.h"

namespace {

constexpr char kNoteOwner[] = "Infoglean";
constexpr uint32_t kResourceNoteType = 1;

struct ResourceHeader {
    uint32_t data_offset;  // from the start of the descriptor
    uint32_t data_size;
    // then the type and the name, each with its zero, and the data
};

// The form names are compared in: "#<decimal>" for numbers, upper case for names.
std::string resource_key(LPCSTR id) {
    if (IS_INTRESOURCE(id)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id));
    if (id[0] == '#') return "#" + std::to_string(std::strtoul(id + 1, nullptr, 10));
    std::string key = id;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

enum class Match { NoResources, NoType, NoName, Found };

thread_local std::string t_last_missing;

// "#102" as people write it: 102.
std::string shown(const std::string& key) { return key[0] == '#' ? key.substr(1) : key; }

struct Search {
    link_map* module;
    std::string type, name;
    Match best = Match::NoResources;
    const ResourceHeader* found = nullptr;
};

void search_notes(const char* p, const char* end, size_t align, Search& s) {
    auto pad = [align](uint32_t n) { return (n + align - 1) & ~(align - 1); };
    while (end - p >= 12 && !s.found) {
        uint32_t namesz, descsz, type;
        std::memcpy(&namesz, p, 4);
        std::memcpy(&descsz, p + 4, 4);
        std::memcpy(&type, p + 8, 4);
        const char* name = p + 12;
        const char* desc = name + pad(namesz);
        if (desc + descsz > end) return;
        if (type == kResourceNoteType && namesz == sizeof kNoteOwner && std::memcmp(name, kNoteOwner, namesz) == 0 &&
            descsz >= sizeof(ResourceHeader)) {
            auto* header = reinterpret_cast<const ResourceHeader*>(desc);
            const char* res_type = desc + sizeof(ResourceHeader);
            const char* res_name = res_type + std::strlen(res_type) + 1;
            if (resource_key(res_type) != s.type) {
                if (s.best < Match::NoType) s.best = Match::NoType;
            } else if (resource_key(res_name) != s.name) {
                if (s.best < Match::NoName) s.best = Match::NoName;
            } else {
                s.best = Match::Found;
                s.found = header;
            }
        }
        p = desc + pad(descsz);
    }
}

const ResourceHeader* header_of(HRSRC resource) { return reinterpret_cast<const ResourceHeader*>(resource); }

}  // namespace

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
    link_map* module = platform::module_link_map(hModule);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Search s{module, resource_key(lpType), resource_key(lpName)};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            const char* name = info->dlpi_name ? info->dlpi_name : "";
            const char* module_name = s.module->l_name ? s.module->l_name : "";
            if (info->dlpi_addr != s.module->l_addr || std::strcmp(name, module_name) != 0) return 0;
            for (int i = 0; i < info->dlpi_phnum && !s.found; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE) continue;
                const char* start = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                search_notes(start, start + ph.p_memsz, ph.p_align == 8 ? 8 : 4, s);
            }
            return 1;
        },
        &s);
    t_last_missing = s.best == Match::Found ? std::string() : shown(s.type) + " " + shown(s.name);
    switch (s.best) {
    case Match::Found: return reinterpret_cast<HRSRC>(const_cast<ResourceHeader*>(s.found));
    case Match::NoName: SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND); break;
    case Match::NoType: SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND); break;
    case Match::NoResources: SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND); break;
    }
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const ResourceHeader* header = header_of(hResInfo);
    return const_cast<char*>(reinterpret_cast<const char*>(header) + header->data_offset);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return header_of(hResInfo)->data_size;
}

std::string platform::last_missing_resource() { return t_last_missing; }
