/* The SDK's guiddef.h, with DEFINE_GUID as our code expects it in C++: the GUID is defined
   wherever it is named, once per module (a selectany constant), as on the stand-in platform,
   instead of only where INITGUID was defined first. C keeps the SDK's rule, which is ours too. */
#include_next <guiddef.h>

#ifdef __cplusplus
#undef DEFINE_GUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    extern "C" const GUID __declspec(selectany) name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif
