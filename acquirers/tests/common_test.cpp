// What acquirers/common gives every acquirer, through the checksum acquirer registered by
// regsvr32 and run by the real manager: registration and listing, the formats it takes, the
// common values, and the per-run state (one object, several runs; stopped runs store nothing).
#include <atlbase.h>

#include <InfogleanAcquirers.h>
#include <ksmedia.h>
#include <mmreg.h>
#include <streams.h>

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include "acquirer_fixture.h"
#include "class_registration.h"
#include "message_pump.h"
#include "pcm_input.h"
#include "run_process.h"

namespace acquirerstest {
namespace {

std::string ReadClassesRoot(const std::string& key, const char* value = nullptr) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    char data[1024] = {};
    DWORD size = sizeof data;
    LONG rc = RegQueryValueExA(h, value, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

std::vector<std::pair<std::string, std::string>> Listed(IInfogleanManager* manager) {
    std::vector<std::pair<std::string, std::string>> listed;
    ACQUIRERINFO* entries = nullptr;
    ULONG count = 0;
    if (FAILED(manager->GetAvailableAcquirers(&entries, &count))) return listed;
    for (ULONG i = 0; i < count; ++i) {
        OLECHAR clsid[39];
        StringFromGUID2(entries[i].clsid, clsid, 39);
        listed.emplace_back(std::string(clsid, clsid + 38), entries[i].szName);
    }
    CoTaskMemFree(entries);
    return listed;
}

CComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    while (pins && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        CComPtr<IPin> held;
        held.Attach(pin);
        if (dir == wanted) return held;
    }
    return nullptr;
}

// The object keys the checksum acquirer has identifiers for.
std::vector<std::string> ObjectKeys() {
    std::vector<std::string> keys;
    HKEY map = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Vantrel Tech\\Component Installed\\{39960F95-277A-4907-9180-F15954AA530E}\\Object ID Map",
                      0, KEY_READ, &map) != ERROR_SUCCESS)
        return keys;
    char name[1024];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumValueA(map, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        keys.push_back(name);
    }
    RegCloseKey(map);
    return keys;
}

class AcquirerCommon : public AcquirerFixture {
protected:
    static void SetUpTestSuite() { RegisterModules({CHECKSUM_ACQUIRER_PATH}); }
};

TEST_F(AcquirerCommon, RegsvrRegistersTheClassAndTheComponentAndUnregistersBoth) {
    const std::string key = "CLSID\\{39960F95-277A-4907-9180-F15954AA530E}";
    EXPECT_EQ(CHECKSUM_ACQUIRER_PATH, ReadClassesRoot(key + "\\InprocServer32"));
    EXPECT_EQ("Apartment", ReadClassesRoot(key + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ("Checksum Acquirer", ReadClassesRoot(key));
    EXPECT_EQ("Infoglean.ChecksumAcquirer.1", ReadClassesRoot(key + "\\ProgID"));
    EXPECT_EQ("{39960F95-277A-4907-9180-F15954AA530E}", ReadClassesRoot("Infoglean.ChecksumAcquirer\\CLSID"));
    using Entry = std::pair<std::string, std::string>;
    EXPECT_EQ(std::vector<Entry>({{"{39960F95-277A-4907-9180-F15954AA530E}", ACQUIRER_NAME_CHECKSUM}}),
              Listed(manager));

    for (int round = 0; round < 2; ++round) {
        testsupport::ProcessResult r = testsupport::run_process({REGSVR32_PATH, "/s", "/u", CHECKSUM_ACQUIRER_PATH});
        EXPECT_EQ(0, r.exit_code) << r.output;
    }
    EXPECT_EQ("<no key>", ReadClassesRoot(key));
    EXPECT_EQ("<no key>", ReadClassesRoot("Infoglean.ChecksumAcquirer"));
    EXPECT_TRUE(Listed(manager).empty());
    RegisterModules({CHECKSUM_ACQUIRER_PATH});  // for the suite's other tests in this process
}

// The three formats, whatever the channels and rate; everything else is left to a converter.
TEST(AcquirerFormats, TakesSixteenBitsThirtyTwoBitsOfTwentyFourOrThirtyTwoAndFloat) {
    struct Case {
        const char* what;
        WORD tag;
        GUID subFormat;  // for WAVE_FORMAT_EXTENSIBLE
        WORD bits, valid, channels;
        GUID subtype;
        bool accepted;
        SampleKind kind;
    } cases[] = {
        {"16-bit", WAVE_FORMAT_PCM, GUID_NULL, 16, 0, 2, MEDIASUBTYPE_PCM, true, SampleKind::Int16},
        {"16-bit, 6 channels", WAVE_FORMAT_EXTENSIBLE, KSDATAFORMAT_SUBTYPE_PCM, 16, 16, 6, MEDIASUBTYPE_PCM, true,
         SampleKind::Int16},
        {"24 of 32 bits", WAVE_FORMAT_EXTENSIBLE, KSDATAFORMAT_SUBTYPE_PCM, 32, 24, 2, MEDIASUBTYPE_PCM, true,
         SampleKind::Int32},
        {"32 of 32 bits", WAVE_FORMAT_EXTENSIBLE, KSDATAFORMAT_SUBTYPE_PCM, 32, 32, 1, MEDIASUBTYPE_PCM, true,
         SampleKind::Int32},
        {"32-bit float", WAVE_FORMAT_IEEE_FLOAT, GUID_NULL, 32, 0, 2, MEDIASUBTYPE_IEEE_FLOAT, true,
         SampleKind::Float32},
        {"32-bit float, extensible", WAVE_FORMAT_EXTENSIBLE, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32, 32, 8,
         MEDIASUBTYPE_IEEE_FLOAT, true, SampleKind::Float32},
        {"8-bit", WAVE_FORMAT_PCM, GUID_NULL, 8, 0, 2, MEDIASUBTYPE_PCM, false, {}},
        {"24-bit packed", WAVE_FORMAT_EXTENSIBLE, KSDATAFORMAT_SUBTYPE_PCM, 24, 24, 2, MEDIASUBTYPE_PCM, false, {}},
        {"20 of 32 bits", WAVE_FORMAT_EXTENSIBLE, KSDATAFORMAT_SUBTYPE_PCM, 32, 20, 2, MEDIASUBTYPE_PCM, false, {}},
        {"64-bit float", WAVE_FORMAT_IEEE_FLOAT, GUID_NULL, 64, 0, 2, MEDIASUBTYPE_IEEE_FLOAT, false, {}},
        {"float tag, PCM subtype", WAVE_FORMAT_IEEE_FLOAT, GUID_NULL, 32, 0, 2, MEDIASUBTYPE_PCM, false, {}},
        {"no channels", WAVE_FORMAT_PCM, GUID_NULL, 16, 0, 0, MEDIASUBTYPE_PCM, false, {}},
        {"MP3", WAVE_FORMAT_MPEGLAYER3, GUID_NULL, 0, 0, 2, MEDIASUBTYPE_PCM, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WAVEFORMATEXTENSIBLE w{};
        w.Format.wFormatTag = c.tag;
        w.Format.nChannels = c.channels;
        w.Format.nSamplesPerSec = 96000;
        w.Format.wBitsPerSample = c.bits;
        w.Format.nBlockAlign = WORD(c.channels * c.bits / 8);
        w.Format.nAvgBytesPerSec = 96000 * w.Format.nBlockAlign;
        ULONG size = sizeof(WAVEFORMATEX);
        if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
            w.Format.cbSize = sizeof w - sizeof w.Format;
            w.Samples.wValidBitsPerSample = c.valid;
            w.SubFormat = c.subFormat;
            size = sizeof w;
        }
        CMediaType mt;
        mt.SetType(&MEDIATYPE_Audio);
        mt.SetSubtype(&c.subtype);
        mt.SetFormatType(&FORMAT_WaveFormatEx);
        mt.SetFormat(reinterpret_cast<BYTE*>(&w), size);
        PcmInput input;
        ASSERT_EQ(c.accepted, ReadPcmInput(mt, &input));
        if (!c.accepted) continue;
        EXPECT_EQ(c.kind, input.kind);
        EXPECT_EQ(c.channels, input.channels);
        EXPECT_EQ(96000, input.sampleRate);
        EXPECT_EQ(c.valid ? c.valid : c.bits, input.validBits);
    }
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    PcmInput input;
    EXPECT_FALSE(ReadPcmInput(video, &input));
}

// Each source reaches the acquirer at its own depth and the common values describe it.
TEST_F(AcquirerCommon, StoresTheCommonValuesOfEachSource) {
    const struct {
        const char* name;
        const char* arguments;
        DWORD rate, channels, bits;
        const char* duration;
    } cases[] = {
        {"s16.wav", "-f lavfi -i sine=f=440:r=44100:d=1.5 -ac 2", 44100, 2, 16, "1.500"},
        {"u8.wav", "-f lavfi -i sine=f=440:r=8000:d=1 -c:a pcm_u8", 8000, 1, 16, "1.000"},
        {"s24.flac", "-f lavfi -i sine=f=440:r=96000:d=0.25 -ac 6 -c:a flac -sample_fmt s32", 96000, 6, 24, "0.250"},
        {"s32.wav", "-f lavfi -i sine=f=440:r=48000:d=1 -c:a pcm_s32le", 48000, 1, 32, "1.000"},
        {"f64.wav", "-f lavfi -i sine=f=440:r=22050:d=2 -ac 2 -c:a pcm_f64le", 22050, 2, 32, "2.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = MakeFile(c.name, c.arguments);
        time_t before = std::time(nullptr);
        ASSERT_TRUE(Run(file, {CLSID_ChecksumAcquirer}).completed());
        StoredResults r = Stored(CLSID_ChecksumAcquirer, file);
        EXPECT_EQ(c.rate, r[RESULT_SAMPLE_RATE].number());
        EXPECT_EQ(c.channels, r[RESULT_CHANNELS].number());
        EXPECT_EQ(c.bits, r[RESULT_BITS_PER_SAMPLE].number());
        EXPECT_EQ(c.duration, r[RESULT_DURATION_SECONDS].text());
        EXPECT_EQ(VNVALUETYPE_STRING, r[RESULT_DURATION_SECONDS].type);

        std::string scanned = r[RESULT_SCANNED_AT].text();
        ASSERT_TRUE(std::regex_match(scanned, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << scanned;
        struct tm tm {};
        strptime(scanned.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
        time_t at = timegm(&tm);
        EXPECT_GE(at, before);
        EXPECT_LE(at, std::time(nullptr));
    }
}

TEST_F(AcquirerCommon, AStreamWithoutSamplesStoresTheCommonValuesOnly) {
    std::string file = MakeFile("empty.wav", "-f lavfi -i anullsrc=r=44100:cl=stereo -t 0 -c:a pcm_s16le");
    ASSERT_TRUE(Run(file, {CLSID_ChecksumAcquirer}).completed());
    StoredResults r = Stored(CLSID_ChecksumAcquirer, file);
    EXPECT_EQ("0.000", r[RESULT_DURATION_SECONDS].text());
    std::vector<std::string> names;
    for (const auto& [name, value] : r) names.push_back(name);
    // The file's size and modification time are the scanner's to add, not the acquirer's.
    EXPECT_EQ((std::vector<std::string>{RESULT_BITS_PER_SAMPLE, RESULT_CHANNELS, RESULT_DECODE_ERRORS,
                                        RESULT_DURATION_SECONDS, RESULT_SAMPLE_RATE, RESULT_SCANNED_AT}),
              names);
}

// A later scan of the same path replaces everything the earlier one stored, so no value of
// another file's kind lingers beside fresh ones.
TEST_F(AcquirerCommon, ARescanLeavesNoValueOfTheEarlierScan) {
    std::string file = MakeFile("changes.flac", "-f lavfi -i sine=f=440:r=44100:d=1 -c:a flac");
    ASSERT_TRUE(Run(file, {CLSID_ChecksumAcquirer}).completed());
    ASSERT_EQ(1u, Stored(CLSID_ChecksumAcquirer, file).count(RESULT_FLAC_MD5_CHECK));
    // The same path now holds a WAV file.
    std::string wav = MakeFile("changes.wav", "-f lavfi -i sine=f=440:r=44100:d=2");
    std::filesystem::rename(wav, file);
    ASSERT_TRUE(Run(file, {CLSID_ChecksumAcquirer}).completed());
    StoredResults r = Stored(CLSID_ChecksumAcquirer, file);
    EXPECT_EQ(0u, r.count(RESULT_FLAC_MD5_CHECK));
    EXPECT_EQ("2.000", r[RESULT_DURATION_SECONDS].text());
    EXPECT_EQ(FfmpegMd5(file), r[RESULT_PCM_MD5].text());
    EXPECT_EQ(1u, r.count(RESULT_SCANNED_AT));
}

// The module stays loaded while an object it made is alive, and may go once none is.
TEST(AcquirerModule, CanBeUnloadedOnlyWhenNoObjectLives) {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    HMODULE module = LoadLibraryA(CHECKSUM_ACQUIRER_PATH);
    ASSERT_NE(nullptr, module);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnloadNow);
    EXPECT_EQ(S_OK, canUnloadNow());
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, getClassObject(CLSID_ChecksumAcquirer, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_FALSE, canUnloadNow());
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);  // any non-null outer unknown
    IUnknown* refused = nullptr;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&refused)));
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
    factory->Release();
    EXPECT_EQ(S_FALSE, canUnloadNow());
    CLSID clsid{};
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_EQ(CLSID_ChecksumAcquirer, clsid);
    filter->Release();
    EXPECT_EQ(S_OK, canUnloadNow());
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              getClassObject(CLSID_LevelsAcquirer, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    FreeLibrary(module);
    CoUninitialize();
}

// One acquirer object, handed to the manager for every run through a class object of the test.
class OneAcquirerObject : public AcquirerCommon {
protected:
    void SetUp() override {
        AcquirerCommon::SetUp();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ChecksumAcquirer, nullptr, CLSCTX_INPROC_SERVER, IID_IInfogleaner,
                                         reinterpret_cast<void**>(&acquirer)));
        shared = std::make_unique<testsupport::ClassRegistration>(CLSID_ChecksumAcquirer, [this]() -> IUnknown* {
            acquirer->AddRef();
            return acquirer;
        });
    }
    void TearDown() override {
        shared.reset();
        if (acquirer) acquirer->Release();
        AcquirerCommon::TearDown();
    }
    IInfogleaner* acquirer = nullptr;
    std::unique_ptr<testsupport::ClassRegistration> shared;
};

TEST_F(OneAcquirerObject, ServesSeveralRunsEachFromACleanStart) {
    // Another depth and layout the second time: a new connection as well as a new run.
    std::string first = MakeFile("first.wav", "-f lavfi -i sine=f=440:r=44100:d=2 -ac 2");
    std::string second = MakeFile("second.flac", "-f lavfi -i sine=f=1000:r=48000:d=1 -c:a flac -sample_fmt s32");
    for (const std::string& file : {first, second, first}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Run(file, {CLSID_ChecksumAcquirer}).completed());
        StoredResults r = Stored(CLSID_ChecksumAcquirer, file);
        EXPECT_EQ(FfmpegMd5(file), r[RESULT_PCM_MD5].text());
        EXPECT_EQ(file == first ? "2.000" : "1.000", r[RESULT_DURATION_SECONDS].text());
    }
    EXPECT_EQ("match", Stored(CLSID_ChecksumAcquirer, second)[RESULT_FLAC_MD5_CHECK].text());
}

TEST_F(OneAcquirerObject, ARunStoppedBeforeItsEndStoresNothing) {
    std::string file = MakeFile("long.mp3", "-f lavfi -i sine=f=440:r=44100:d=300 -ac 2 -c:a libmp3lame");
    Start(file, {CLSID_ChecksumAcquirer});
    ASSERT_EQ(S_OK, manager->StopAcquisition());
    testsupport::pump_messages_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(outcome.completed());
    // Told of completion after all, the object still has no whole run to store.
    EXPECT_EQ(S_FALSE, acquirer->OnAcquisitionComplete());
    EXPECT_TRUE(Stored(CLSID_ChecksumAcquirer, file).empty());
}

TEST_F(OneAcquirerObject, ARunAbortedByDamageStoresNothing) {
    // The second half of the audio payload is noise: decoding starts, then gives up.
    std::string file = MakeFile("damaged.m4a", "-f lavfi -i sine=f=440:r=44100:d=20 -c:a aac");
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        size_t at = 0;
        uint32_t seed = 7;
        while (at + 8 <= bytes.size()) {
            uint32_t size = (uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) |
                            (uint8_t(bytes[at + 2]) << 8) | uint8_t(bytes[at + 3]);
            if (size < 8) break;
            if (std::string(&bytes[at + 4], 4) == "mdat")
                for (size_t i = at + size / 2; i < at + size && i < bytes.size(); ++i)
                    bytes[i] = char((seed = seed * 1103515245u + 12345u) >> 16);
            at += size;
        }
        f.seekp(0);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    RunOutcome run = Run(file, {CLSID_ChecksumAcquirer});
    EXPECT_EQ(std::vector<LONG>{ACQNOTIFY_ERROR}, run.codes);
    EXPECT_EQ(S_FALSE, acquirer->OnAcquisitionComplete());
    EXPECT_TRUE(Stored(CLSID_ChecksumAcquirer, file).empty());
}

TEST_F(OneAcquirerObject, ARunWithoutAFileNameStoresNothingAndSucceeds) {
    // A graph of the test's own: the acquirer is never told a file name.
    std::string file = MakeFile("unnamed.wav", "-f lavfi -i sine=f=440:r=44100:d=1");
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER));
    CComPtr<IBaseFilter> renderer;
    ASSERT_EQ(S_OK, renderer.CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER));
    ASSERT_EQ(S_OK, graph->AddFilter(renderer, u"renderer"));
    std::u16string wide(file.begin(), file.end());
    ASSERT_TRUE(SUCCEEDED(graph->RenderFile(wide.c_str(), nullptr)));
    // The acquirer goes in between the renderer and what feeds it.
    CComQIPtr<IBaseFilter> filter(acquirer);
    ASSERT_TRUE(filter);
    ASSERT_EQ(S_OK, graph->AddFilter(filter, u"acquirer"));
    CComPtr<IPin> rendererIn = FirstPin(renderer, PINDIR_INPUT), feeder;
    ASSERT_EQ(S_OK, rendererIn->ConnectedTo(&feeder));
    ASSERT_EQ(S_OK, graph->Disconnect(feeder));
    ASSERT_EQ(S_OK, graph->Disconnect(rendererIn));
    ASSERT_EQ(S_OK, graph->Connect(feeder, FirstPin(filter, PINDIR_INPUT)));
    ASSERT_EQ(S_OK, graph->Connect(FirstPin(filter, PINDIR_OUTPUT), rendererIn));
    CComQIPtr<IMediaControl> control(graph);
    CComQIPtr<IMediaEvent> events(graph);
    CComQIPtr<IMediaFilter> clockless(graph);
    clockless->SetSyncSource(nullptr);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    ASSERT_EQ(S_OK, events->WaitForCompletion(20000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    control->Stop();
    const std::vector<std::string> before = ObjectKeys();
    EXPECT_EQ(S_OK, acquirer->OnAcquisitionComplete());
    EXPECT_EQ(before, ObjectKeys());
}

}  // namespace
}  // namespace acquirerstest
