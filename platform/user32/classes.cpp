// Window classes and registered window messages. Both draw their numbers from one atom table, as on
// Windows, so a class and a message of the same name share a number.
#include <windows.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "user32/window_system.h"

namespace platform::user32 {
namespace {

constexpr ATOM kFirstAtom = 0xC000;
constexpr size_t kMaxAtomName = 255;

struct AtomTable {
    std::unordered_map<std::string, ATOM> by_name;  // lower-cased name
    ATOM next = kFirstAtom;
};

struct ClassTable {
    AtomTable atoms;
    std::vector<std::shared_ptr<WindowClass>> classes;
};

ClassTable& class_table() {
    static ClassTable* t = new ClassTable;
    return *t;
}

std::string lower(const char* s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// 0 when the table is full. Call with the mutex held.
ATOM add_atom(const char* name) {
    AtomTable& atoms = class_table().atoms;
    std::string key = lower(name);
    auto it = atoms.by_name.find(key);
    if (it != atoms.by_name.end()) return it->second;
    if (atoms.next == 0) return 0;  // wrapped past 0xFFFF
    ATOM atom = atoms.next++;
    atoms.by_name.emplace(std::move(key), atom);
    return atom;
}

bool valid_atom_name(const char* name) { return name && *name && std::strlen(name) <= kMaxAtomName; }

HINSTANCE instance_or_process(HINSTANCE instance) {
    return instance ? instance : reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
}

bool class_is_named(const WindowClass& cls, LPCSTR name) {
    if (IS_INTRESOURCE(name)) return cls.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    return strcasecmp(cls.name.c_str(), name) == 0;
}

ATOM register_class(const WindowClass& wanted) {
    std::lock_guard lock(window_system_mutex());
    auto& classes = class_table().classes;
    for (auto& cls : classes) {
        if (!class_is_named(*cls, wanted.name.c_str())) continue;
        bool both_global = (cls->style & CS_GLOBALCLASS) && (wanted.style & CS_GLOBALCLASS);
        if (cls->instance == wanted.instance || both_global) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    ATOM atom = add_atom(wanted.name.c_str());
    if (!atom) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>(wanted);
    cls->atom = atom;
    classes.push_back(std::move(cls));
    return atom;
}

}  // namespace

std::shared_ptr<WindowClass> find_class(LPCSTR name, HINSTANCE instance) {
    if (!name) return nullptr;
    instance = instance_or_process(instance);
    std::shared_ptr<WindowClass> global;
    for (auto& cls : class_table().classes) {
        if (!class_is_named(*cls, name)) continue;
        if (cls->instance == instance) return cls;
        if ((cls->style & CS_GLOBALCLASS) && !global) global = cls;
    }
    return global;
}

}  // namespace platform::user32

using namespace platform::user32;

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
    if (!lpWndClass || IS_INTRESOURCE(lpWndClass->lpszClassName) || !valid_atom_name(lpWndClass->lpszClassName) ||
        lpWndClass->cbClsExtra < 0 || lpWndClass->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WindowClass cls;
    cls.name = lpWndClass->lpszClassName;
    cls.style = lpWndClass->style;
    cls.proc = lpWndClass->lpfnWndProc;
    cls.instance = instance_or_process(lpWndClass->hInstance);
    cls.class_extra = lpWndClass->cbClsExtra;
    cls.window_extra = lpWndClass->cbWndExtra;
    cls.icon = lpWndClass->hIcon;
    cls.cursor = lpWndClass->hCursor;
    cls.background = lpWndClass->hbrBackground;
    return register_class(cls);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass) {
    if (!lpWndClass || lpWndClass->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSA plain{lpWndClass->style,       lpWndClass->lpfnWndProc, lpWndClass->cbClsExtra,
                    lpWndClass->cbWndExtra,  lpWndClass->hInstance,   lpWndClass->hIcon,
                    lpWndClass->hCursor,     lpWndClass->hbrBackground, lpWndClass->lpszMenuName,
                    lpWndClass->lpszClassName};
    return RegisterClassA(&plain);
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
    std::lock_guard lock(window_system_mutex());
    HINSTANCE instance = instance_or_process(hInstance);
    auto& classes = class_table().classes;
    auto it = std::find_if(classes.begin(), classes.end(), [&](const std::shared_ptr<WindowClass>& cls) {
        return lpClassName && class_is_named(*cls, lpClassName) && cls->instance == instance;
    });
    if (it == classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if ((*it)->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    classes.erase(it);
    return TRUE;
}

BOOL WINAPI GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass) {
    if (!lpWndClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(window_system_mutex());
    std::shared_ptr<WindowClass> cls = find_class(lpClassName, hInstance);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *lpWndClass = WNDCLASSA{cls->style,      cls->proc,   cls->class_extra, cls->window_extra, cls->instance,
                            cls->icon,       cls->cursor, cls->background,  nullptr,           lpClassName};
    return cls->atom;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR lpString) {
    if (!valid_atom_name(lpString)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(window_system_mutex());
    ATOM atom = add_atom(lpString);
    if (!atom) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return atom;
}
