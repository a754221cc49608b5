/* Included before the headers that declare GUIDs, in the one C unit that is to hold their
   definitions: every DEFINE_GUID after it defines its constant instead of declaring it.
       #include <initguid.h>
       #include <InfogleanMgr.h>
   In C++ nothing changes: each unit already gets the same inline constant. */
#pragma once

#include "guiddef.h"

#ifndef INITGUID
#define INITGUID
#endif

#ifndef __cplusplus
#undef DEFINE_GUID
/* Weak, as selectany is on Windows: two units that both define a GUID link to one constant. */
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    const GUID __attribute__((weak)) name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif
