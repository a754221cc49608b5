/* What our code takes from the platform beyond what mingw-w64's SDK declares, for the Windows
   build. Every module of that build includes it first (a forced include), so that the system's
   sources build unchanged on both platforms.

   - DECLARE_INTERFACE_IID ties an interface to its IID, as on our stand-in platform (unknwn.h
     there); iid_of<I>() answers it, or __uuidof(I) for the SDK's interfaces, which carry theirs.
     The SDK's macro of that name (combaseapi.h, for interfaces declared through macros, which no
     code of ours does) is replaced, so the SDK's COM headers come first.
   - CLSID_NullRenderer is in the SDK's strmiids library but in none of its headers.
   - EXTERN_C_START and EXTERN_C_END, which newer SDKs have in winnt.h. */
#pragma once

#include <guiddef.h>
#include <cguid.h> /* GUID_NULL, which our guiddef.h declares */

#ifdef __cplusplus
#define EXTERN_C_START extern "C" {
#define EXTERN_C_END }
#else
#define EXTERN_C_START
#define EXTERN_C_END
#endif

#ifdef __cplusplus

#include <objbase.h>

#include <type_traits>

#undef DECLARE_INTERFACE_IID

template <class Interface>
constexpr const IID& interface_iid(std::type_identity<Interface>) {
    return __uuidof(Interface);
}

#define DECLARE_INTERFACE_IID(itf, iid) \
    [[maybe_unused]] constexpr const IID& interface_iid(std::type_identity<itf>) { return iid; }

template <class Interface>
constexpr const IID& iid_of() {
    return interface_iid(std::type_identity<std::remove_cv_t<Interface>>{});
}

extern "C" const CLSID CLSID_NullRenderer;

#else

extern const CLSID CLSID_NullRenderer;

#endif
