/* The DirectShow headers as a C client sees them: they must compile as C and give the records the
   layout C++ gives them. */
#include <dshow.h>
#include <ksmedia.h>

size_t c_sizeof_am_media_type(void) { return sizeof(AM_MEDIA_TYPE); }
size_t c_sizeof_pin_info(void) { return sizeof(PIN_INFO); }
size_t c_sizeof_filter_info(void) { return sizeof(FILTER_INFO); }
size_t c_sizeof_waveformatextensible(void) { return sizeof(WAVEFORMATEXTENSIBLE); }
size_t c_offsetof_pbformat(void) { return offsetof(AM_MEDIA_TYPE, pbFormat); }
