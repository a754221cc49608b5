// The WM ASF Reader and the PCM converter, connected by hand (no graph): what comes out of the
// reader's pin must be what the ffmpeg program decodes, and seeking must repeat it exactly.
#include <gtest/gtest.h>

#include <string>

#include <dshow.h>

#include "media_fixtures.h"
#include "pcm_collector.h"
#include "quartz/media/media_filters.h"
#include "quartz/media/media_time.h"

namespace {

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

template <class T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    void** out() { return reinterpret_cast<void**>(&p); }
};

IPin* pin_of(IBaseFilter* filter, PIN_DIRECTION dir) {
    Ref<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins.p))) return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir) return pin;
        pin->Release();
    }
    return nullptr;
}

void disconnect_all(IBaseFilter* filter) {
    Ref<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins.p))) return;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        IPin* peer = nullptr;
        if (pin->ConnectedTo(&peer) == S_OK) {
            peer->Disconnect();
            peer->Release();
        }
        pin->Disconnect();
        pin->Release();
    }
}

HRESULT connect(IBaseFilter* from, IBaseFilter* to) {
    Ref<IPin> out, in;
    out.p = pin_of(from, PINDIR_OUTPUT);
    in.p = pin_of(to, PINDIR_INPUT);
    if (!out.p || !in.p) return E_FAIL;
    return out->Connect(in.p, nullptr);
}

class AsfReader : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(CoCreateInstance(CLSID_WMAsfReader, nullptr, CLSCTX_ALL, IID_IBaseFilter, reader.out()), S_OK);
    }
    void TearDown() override {
        for (IBaseFilter* f : chain) f->Stop();
        // Connected pins hold each other's filters, as a graph's would until it removes them.
        for (IBaseFilter* f : chain) disconnect_all(f);
        for (IBaseFilter* f : chain) f->Release();
        chain.clear();
        if (reader.p) reader.p->Release();
        reader.p = nullptr;
        if (collector) collector->NonDelegatingRelease();
        CoUninitialize();
    }

    HRESULT load(const std::string& path) {
        Ref<IFileSourceFilter> source;
        HRESULT hr = reader->QueryInterface(IID_IFileSourceFilter, source.out());
        if (FAILED(hr)) return hr;
        return source->Load(wide(path).c_str(), nullptr);
    }

    CPcmCollector* make_collector(std::optional<media::PcmFormat> only = std::nullopt) {
        collector = new CPcmCollector(only);
        collector->NonDelegatingAddRef();
        return collector;
    }

    // Pauses and runs the filters, downstream first, as the graph does.
    void run(std::vector<IBaseFilter*> filters) {
        chain = filters;
        for (IBaseFilter* f : chain) f->AddRef();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) ASSERT_TRUE(SUCCEEDED((*it)->Pause()));
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) ASSERT_TRUE(SUCCEEDED((*it)->Run(0)));
    }

    IMediaSeeking* seeking() {
        Ref<IPin> out;
        out.p = pin_of(reader.p, PINDIR_OUTPUT);
        IMediaSeeking* s = nullptr;
        if (out.p) out->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s));
        return s;
    }

    Ref<IBaseFilter> reader;
    CPcmCollector* collector = nullptr;
    std::vector<IBaseFilter*> chain;
};

TEST_F(AsfReader, LoadFailsWithTheReasonsCode) {
    struct Case {
        std::string path;
        HRESULT expected;
    } cases[] = {
        {"/nonexistent/file.wma", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {media_fixtures::path("empty.wav") + ".missing", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {media_fixtures::path("empty.wav"), VFW_E_INVALID_FILE_FORMAT},
        {media_fixtures::path("garbage.mp3"), VFW_E_INVALID_FILE_FORMAT},
        {media_fixtures::path("mp3"), VFW_E_INVALID_FILE_FORMAT},  // media, but no ASF
        {media_fixtures::path("video.mp4"), VFW_E_UNSUPPORTED_AUDIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(load(c.path), c.expected);
        Ref<IPin> out;
        out.p = pin_of(reader.p, PINDIR_OUTPUT);
        EXPECT_EQ(out.p, nullptr);
    }
    ASSERT_EQ(load(media_fixtures::path("wma")), S_OK);
    EXPECT_EQ(load(media_fixtures::path("wma")), E_UNEXPECTED);
}

TEST_F(AsfReader, DeliversWhatFfmpegDecodesAndRepeatsItAfterASeekToZero) {
    const std::string& file = media_fixtures::path("wma");
    ASSERT_EQ(load(file), S_OK);
    CPcmCollector* sink = make_collector();
    ASSERT_EQ(connect(reader.p, sink), S_OK);
    media_fixtures::Reference ref = media_fixtures::reference(file);

    Ref<IMediaSeeking> seek;
    seek.p = seeking();
    ASSERT_TRUE(seek.p);
    LONGLONG duration = 0;
    ASSERT_EQ(seek->GetDuration(&duration), S_OK);
    // The length of what decodes, not the header's, which counts the decoder's priming frame.
    EXPECT_NEAR(double(duration), double(media::samples_to_100ns(ref.samples, ref.sample_rate)),
                double(media::kUnitsPerSecond) / ref.sample_rate);

    run({reader.p, sink});
    ASSERT_TRUE(sink->WaitForEnd());
    EXPECT_EQ(int64_t(sink->pcm.size()) / sink->format.bytes_per_frame(), ref.samples);
    ASSERT_FALSE(sink->starts.empty());
    EXPECT_EQ(sink->starts.front(), 0);
    EXPECT_FALSE(sink->gap);
    std::vector<uint8_t> first = sink->pcm;

    sink->Clear();
    LONGLONG zero = 0;
    ASSERT_EQ(seek->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_TRUE(sink->WaitForEnd());
    EXPECT_EQ(sink->starts.front(), 0);
    EXPECT_EQ(sink->discontinuities, 1);
    EXPECT_TRUE(sink->pcm == first);
}

TEST_F(AsfReader, SeekingWhileStoppedStartsThereOnRun) {
    ASSERT_EQ(load(media_fixtures::path("wma")), S_OK);
    CPcmCollector* sink = make_collector();
    ASSERT_EQ(connect(reader.p, sink), S_OK);
    Ref<IMediaSeeking> seek;
    seek.p = seeking();
    LONGLONG start = media::kUnitsPerSecond, stop = 2 * media::kUnitsPerSecond;
    ASSERT_EQ(seek->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    run({reader.p, sink});
    ASSERT_TRUE(sink->WaitForEnd());
    // Stamps count from the segment's start. A lossy codec restarts at a packet boundary: the
    // audio begins at the target or up to one frame (2048 samples) after it, nothing earlier.
    const double frame = 2048.0 / 44100;
    ASSERT_FALSE(sink->starts.empty());
    EXPECT_GE(sink->starts.front(), 0);
    EXPECT_LT(double(sink->starts.front()) / media::kUnitsPerSecond, frame);
    double seconds = double(sink->pcm.size()) / sink->format.bytes_per_frame() / sink->format.sample_rate;
    EXPECT_NEAR(seconds, 1.0, 2 * frame);
}

TEST_F(AsfReader, ConverterGivesTheFfmpegProgramsSixteenBitSamples) {
    const std::string& file = media_fixtures::path("wma");
    ASSERT_EQ(load(file), S_OK);
    Ref<IBaseFilter> converter;
    ASSERT_EQ(CoCreateInstance(CLSID_PcmConverter, nullptr, CLSCTX_ALL, IID_IBaseFilter, converter.out()), S_OK);
    CPcmCollector* sink = make_collector(media::PcmFormat{AV_SAMPLE_FMT_S16, 44100, 2, AV_CH_LAYOUT_STEREO});
    // WMA decodes to float, which the sink refuses.
    EXPECT_TRUE(FAILED(connect(reader.p, sink)));
    ASSERT_EQ(connect(reader.p, converter.p), S_OK);
    ASSERT_EQ(connect(converter.p, sink), S_OK);
    run({reader.p, converter.p, sink});
    ASSERT_TRUE(sink->WaitForEnd());
    EXPECT_EQ(sink->format.sample_format, AV_SAMPLE_FMT_S16);
    EXPECT_FALSE(sink->gap);
    EXPECT_EQ(media_fixtures::md5_hex(sink->pcm), media_fixtures::reference_md5(file));
}

}  // namespace
