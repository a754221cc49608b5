#include <dshow.h>
#include <gtest/gtest.h>
#include <ksmedia.h>

#include <cstddef>

extern "C" {
size_t c_sizeof_am_media_type(void);
size_t c_sizeof_pin_info(void);
size_t c_sizeof_filter_info(void);
size_t c_sizeof_waveformatextensible(void);
size_t c_offsetof_pbformat(void);
}

namespace {

// Records cross module boundaries and are written into files (wave formats), so C and C++ must
// agree with each other and with the 64-bit Windows layout.
TEST(DirectShowHeaders, RecordsHaveTheWindowsLayoutInCAndCxx) {
    struct Case {
        const char* what;
        size_t cxx, c, windows;
    } cases[] = {
        {"AM_MEDIA_TYPE", sizeof(AM_MEDIA_TYPE), c_sizeof_am_media_type(), 88},
        {"AM_MEDIA_TYPE::pbFormat", offsetof(AM_MEDIA_TYPE, pbFormat), c_offsetof_pbformat(), 80},
        {"PIN_INFO", sizeof(PIN_INFO), c_sizeof_pin_info(), 272},
        {"FILTER_INFO", sizeof(FILTER_INFO), c_sizeof_filter_info(), 264},
        {"WAVEFORMATEXTENSIBLE", sizeof(WAVEFORMATEXTENSIBLE), c_sizeof_waveformatextensible(), 40},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cxx, c.windows) << c.what;
        EXPECT_EQ(c.c, c.windows) << c.what;
    }
}

// The FOURCC-based audio GUIDs and the kernel-streaming subtypes are the same values by design:
// a WAVEFORMATEXTENSIBLE's SubFormat can be compared with a media subtype.
TEST(DirectShowHeaders, WaveSubtypesMatchKernelStreamingSubformats) {
    EXPECT_EQ(MEDIASUBTYPE_PCM, KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(MEDIASUBTYPE_IEEE_FLOAT, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    EXPECT_EQ(MEDIASUBTYPE_PCM.Data1, static_cast<DWORD>(WAVE_FORMAT_PCM));
    EXPECT_EQ(MEDIATYPE_Audio.Data1, 0x73647561u);  // 'auds'
}

}  // namespace
