// Files made by the ffmpeg program, rendered the way the manager renders them: Async File Reader,
// Render into a renderer already in the graph, no clock, run to the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <dshow.h>

#include "media_fixtures.h"
#include "pcm_collector.h"
#include "quartz/media/media_filters.h"
#include "quartz/media/media_time.h"
#include "run_process.h"
#include "temp_prefix.h"

namespace {

template <class T>
struct Ref {
    T* p = nullptr;
    ~Ref() { reset(); }
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T* operator->() const { return p; }
    void** out() { return reinterpret_cast<void**>(&p); }
};

class MediaGraph : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.out()),
                  S_OK);
        graph->QueryInterface(IID_IMediaControl, control.out());
        graph->QueryInterface(IID_IMediaEvent, events.out());
        graph->QueryInterface(IID_IMediaPosition, position.out());
        Ref<IMediaFilter> timing;
        graph->QueryInterface(IID_IMediaFilter, timing.out());
        ASSERT_TRUE(control.p && events.p && position.p && timing.p);
        ASSERT_EQ(timing->SetSyncSource(nullptr), S_OK);
    }

    void TearDown() override {
        if (control.p) control->Stop();
        control.reset();
        events.reset();
        position.reset();
        out.reset();
        graph.reset();  // the graph disconnects and releases its filters
        if (collector) collector->NonDelegatingRelease();
        collector = nullptr;
        CoUninitialize();
    }

    // The reader with the file loaded, in the graph.
    HRESULT add_reader(const std::string& path) {
        Ref<IBaseFilter> reader;
        HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter, reader.out());
        if (FAILED(hr)) return hr;
        Ref<IFileSourceFilter> file;
        reader->QueryInterface(IID_IFileSourceFilter, file.out());
        std::u16string wide(path.begin(), path.end());
        if (FAILED(hr = file->Load(wide.c_str(), nullptr))) return hr;
        graph->AddFilter(reader.p, u"reader");
        out.reset();
        Ref<IEnumPins> pins;
        reader->EnumPins(&pins.p);
        return pins->Next(1, &out.p, nullptr) == S_OK ? S_OK : E_FAIL;
    }

    void add_null_renderer() {
        Ref<IBaseFilter> renderer;
        ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter, renderer.out()), S_OK);
        graph->AddFilter(renderer.p, u"null renderer");
    }

    CPcmCollector* add_collector(std::optional<media::PcmFormat> only = std::nullopt) {
        collector = new CPcmCollector(only);
        collector->NonDelegatingAddRef();
        graph->AddFilter(collector, u"collector");
        return collector;
    }

    std::vector<CLSID> filters() {
        std::vector<CLSID> result;
        Ref<IEnumFilters> e;
        graph->EnumFilters(&e.p);
        IBaseFilter* f = nullptr;
        while (e->Next(1, &f, nullptr) == S_OK) {
            CLSID clsid{};
            f->GetClassID(&clsid);
            result.push_back(clsid);
            f->Release();
        }
        return result;
    }

    bool has(const CLSID& clsid) {
        for (const CLSID& c : filters())
            if (c == clsid) return true;
        return false;
    }

    // Runs (or goes on running) until an event that ends the stream; its code.
    LONG run_to_end() {
        if (FAILED(control->Run())) return 0;
        for (;;) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (events->GetEvent(&code, &p1, &p2, 20000) != S_OK) return 0;
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) return code;
        }
    }

    Ref<IGraphBuilder> graph;
    Ref<IMediaControl> control;
    Ref<IMediaEvent> events;
    Ref<IMediaPosition> position;
    Ref<IPin> out;
    CPcmCollector* collector = nullptr;
};

TEST_F(MediaGraph, RenderBuildsReaderParserDecoderNullRendererAndRunsToTheEnd) {
    for (const std::string& ext : media_fixtures::formats()) {
        SCOPED_TRACE(ext);
        TearDown();
        SetUp();
        const std::string& file = media_fixtures::path(ext);
        ASSERT_EQ(add_reader(file), S_OK);
        add_null_renderer();
        ASSERT_TRUE(SUCCEEDED(graph->Render(out.p)));
        std::vector<CLSID> made = filters();
        EXPECT_EQ(made.size(), 4u);
        EXPECT_TRUE(has(CLSID_MediaParser));
        EXPECT_TRUE(has(CLSID_AudioDecoder));
        EXPECT_FALSE(has(CLSID_PcmConverter));

        media_fixtures::Reference ref = media_fixtures::reference(file);
        REFTIME duration = 0;
        ASSERT_EQ(position->get_Duration(&duration), S_OK);
        EXPECT_NEAR(duration, double(ref.samples) / ref.sample_rate, 1.0 / ref.sample_rate);
        EXPECT_EQ(run_to_end(), EC_COMPLETE);
    }
}

TEST_F(MediaGraph, DecodesTheSamplesFfmpegDecodes) {
    for (const std::string& ext : media_fixtures::formats()) {
        SCOPED_TRACE(ext);
        TearDown();
        SetUp();
        const std::string& file = media_fixtures::path(ext);
        ASSERT_EQ(add_reader(file), S_OK);
        CPcmCollector* sink = add_collector();
        ASSERT_TRUE(SUCCEEDED(graph->Render(out.p)));
        ASSERT_EQ(run_to_end(), EC_COMPLETE);
        media_fixtures::Reference ref = media_fixtures::reference(file);
        EXPECT_EQ(int64_t(sink->pcm.size()) / sink->format.bytes_per_frame(), ref.samples);
        EXPECT_EQ(sink->format.sample_rate, ref.sample_rate);
        ASSERT_FALSE(sink->starts.empty());
        EXPECT_EQ(sink->starts.front(), 0);
        EXPECT_FALSE(sink->gap);
        if (ext == "wav" || ext == "flac" || ext == "aiff") {
            EXPECT_EQ(media_fixtures::md5_hex(sink->pcm), media_fixtures::reference_md5(file));
        }
    }
}

// Progress and an acquirer's per-slice analysis rest on the duration: it is the length of what
// the stream delivers, whatever the container records (an MP3's padding, an M4A's last whole
// AAC frame, a WMA decoder's priming frame), and the samples tile it without gap or overlap.
TEST_F(MediaGraph, TheDurationIsTheLengthOfWhatIsDelivered) {
    const struct {
        int sample_rate;
        double seconds;
    } signals[] = {{44100, 3.0}, {48000, 7.3}, {22050, 1.7}};
    for (const std::string ext : {"wav", "flac", "mp3", "ogg", "opus", "m4a", "wma"}) {
        for (const auto& signal : signals) {
            const std::string& file = media_fixtures::tones(ext, signal.sample_rate, signal.seconds);
            SCOPED_TRACE(file);
            TearDown();
            SetUp();
            ASSERT_EQ(add_reader(file), S_OK);
            CPcmCollector* sink = add_collector();
            ASSERT_TRUE(SUCCEEDED(graph->Render(out.p)));
            Ref<IMediaSeeking> seeking;
            graph->QueryInterface(IID_IMediaSeeking, seeking.out());
            LONGLONG duration = -1;
            ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
            REFTIME seconds = -1;
            ASSERT_EQ(position->get_Duration(&seconds), S_OK);
            ASSERT_EQ(run_to_end(), EC_COMPLETE);

            media_fixtures::Reference ref = media_fixtures::reference(file);
            const int64_t delivered = int64_t(sink->pcm.size()) / sink->format.bytes_per_frame();
            ASSERT_EQ(delivered, ref.samples);
            ASSERT_EQ(sink->format.sample_rate, ref.sample_rate);
            EXPECT_EQ(sink->starts.front(), 0);
            EXPECT_FALSE(sink->gap);
            EXPECT_EQ(sink->last_stop, media::samples_to_100ns(delivered, ref.sample_rate));
            // Within one sample's time, rounded up to whole units.
            const double sample_time = double(media::kUnitsPerSecond) / ref.sample_rate;
            EXPECT_NEAR(double(duration), double(sink->last_stop), sample_time);
            EXPECT_NEAR(seconds * double(media::kUnitsPerSecond), double(sink->last_stop), sample_time);
        }
    }
}

TEST_F(MediaGraph, ARendererOfAnotherDepthGetsTheConverter) {
    const struct {
        const char* file;
        AVSampleFormat wanted;
        const char* reference_codec;
    } cases[] = {
        {"mp3", AV_SAMPLE_FMT_S16, "pcm_s16le"},       // float to 16 bits
        {"s24.flac", AV_SAMPLE_FMT_S16, "pcm_s16le"},  // 24 valid bits to 16
        {"wav", AV_SAMPLE_FMT_FLT, "pcm_f32le"},       // 16 bits to float
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TearDown();
        SetUp();
        const std::string& file = media_fixtures::path(c.file);
        ASSERT_EQ(add_reader(file), S_OK);
        CPcmCollector* sink = add_collector(media::PcmFormat{c.wanted, 44100, 2, AV_CH_LAYOUT_STEREO});
        ASSERT_TRUE(SUCCEEDED(graph->Render(out.p)));
        EXPECT_TRUE(has(CLSID_PcmConverter));
        ASSERT_EQ(run_to_end(), EC_COMPLETE);
        EXPECT_EQ(sink->format.sample_format, c.wanted);
        EXPECT_EQ(media_fixtures::md5_hex(sink->pcm),
                  media_fixtures::reference_md5(file, std::string("-c:a ") + c.reference_codec));
    }
}

TEST_F(MediaGraph, SeekingToZeroAndRunningAgainGivesTheSameSamples) {
    for (const char* ext : {"mp3", "flac", "opus", "m4a"}) {
        SCOPED_TRACE(ext);
        TearDown();
        SetUp();
        ASSERT_EQ(add_reader(media_fixtures::path(ext)), S_OK);
        CPcmCollector* sink = add_collector();
        ASSERT_TRUE(SUCCEEDED(graph->Render(out.p)));
        ASSERT_EQ(run_to_end(), EC_COMPLETE);
        std::vector<uint8_t> first = sink->pcm;
        ASSERT_FALSE(first.empty());

        control->Stop();
        sink->Clear();
        ASSERT_EQ(position->put_CurrentPosition(0.0), S_OK);
        ASSERT_EQ(run_to_end(), EC_COMPLETE);
        EXPECT_EQ(sink->starts.front(), 0);
        EXPECT_TRUE(sink->pcm == first);
    }
}

TEST_F(MediaGraph, FilesWithoutDecodableAudioDoNotRender) {
    for (const char* name : {"truncated.m4a", "empty.wav", "garbage.mp3", "video.mp4"}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        HRESULT loaded = add_reader(media_fixtures::path(name));
        if (FAILED(loaded)) continue;  // the reader itself may refuse an empty file
        add_null_renderer();
        EXPECT_TRUE(FAILED(graph->Render(out.p)));
        // Nothing is left behind: the reader and the renderer only, the reader's pin free.
        EXPECT_EQ(filters().size(), 2u);
        IPin* peer = nullptr;
        EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    }
}

TEST_F(MediaGraph, WavHeadersNoRealStreamHasAreRefusedAtConnection) {
    // Formats at the bounds still play; beyond them the header would size the decoder's buffers
    // (a rate of 2^31 - 1 once took gigabytes, with 8 channels the size overflowed).
    using media_fixtures::WavFields;
    struct Case {
        const char* what;
        WavFields fields;
        bool renders;
    } cases[] = {
        {"the lowest rate", {2, 1000, 4, 16}, true},
        {"the highest rate", {2, 768000, 4, 16}, true},
        {"the most channels", {64, 44100, 128, 16}, true},
        {"a rate of 2^31 - 1", {2, 0x7fffffff, 4, 16}, false},
        {"a rate of 2^31 - 1, 8 channels", {8, 0x7fffffff, 16, 16}, false},
        {"a rate over 768 kHz", {2, 768001, 4, 16}, false},
        {"a rate of 1 Hz", {2, 1, 4, 16}, false},
        {"65 channels", {65, 44100, 130, 16}, false},
        {"a block align of 0", {2, 44100, 0, 16}, false},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::string file = dir.file("hostile.wav");
        media_fixtures::write_wav(file, c.fields);
        ASSERT_EQ(add_reader(file), S_OK);
        add_null_renderer();
        HRESULT hr = graph->Render(out.p);
        if (c.renders) {
            ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
            EXPECT_EQ(run_to_end(), EC_COMPLETE);
            continue;
        }
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(filters().size(), 2u);
    }
}

TEST_F(MediaGraph, TheFirstSampleAfterDamagedDataIsADiscontinuity) {
    // Garbage over the middle of an MP3: the frames there do not decode and are skipped. The
    // sample after them is marked, directly and through the converter to 16 bits; a sound file
    // marks only the first sample of its segment.
    testsupport::TempDir dir;
    const std::string damaged = dir.file("damaged.mp3");
    std::filesystem::copy_file(media_fixtures::path("mp3"), damaged);
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(long(std::filesystem::file_size(damaged) / 2));
        std::mt19937 noise(11);
        for (int i = 0; i < 3000; ++i) f.put(char(noise()));
    }
    const struct {
        std::string file;
        bool converted;
        bool broken;
    } cases[] = {
        {media_fixtures::path("mp3"), false, false},
        {damaged, false, true},
        {damaged, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (c.converted ? " through the converter" : ""));
        TearDown();
        SetUp();
        ASSERT_EQ(add_reader(c.file), S_OK);
        CPcmCollector* sink =
            c.converted ? add_collector(media::PcmFormat{AV_SAMPLE_FMT_S16, 44100, 2, AV_CH_LAYOUT_STEREO})
                        : add_collector();
        ASSERT_TRUE(SUCCEEDED(graph->Render(out.p)));
        EXPECT_EQ(has(CLSID_PcmConverter), c.converted);
        ASSERT_EQ(run_to_end(), EC_COMPLETE);
        if (c.broken)
            EXPECT_GE(sink->discontinuities, 2);
        else
            EXPECT_EQ(sink->discontinuities, 1);
    }
}

TEST_F(MediaGraph, EachStreamStatesItsOwnLengthAndAGuessGivesWayToWhatWasRead) {
    testsupport::TempDir dir;
    const auto make = [&](const std::string& name, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(dir.file(name));
        testsupport::ProcessResult r = testsupport::run_process(argv);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return dir.file(name);
    };
    // Two audio streams, 2 s and 5 s: the first is the one rendered.
    const std::string two = make("two.m4a", {"-f", "lavfi", "-i", "sine=duration=2", "-f", "lavfi", "-i",
                                             "sine=duration=5", "-map", "0", "-map", "1", "-c:a", "aac"});
    // No length header and a rate that rises: libavformat's guess from the first frames is about
    // three times the 3 s the file holds, until the stream has been read.
    const std::string guessed =
        make("guessed.mp3", {"-f", "lavfi", "-i", "anoisesrc=duration=1:amplitude=0.5,apad=pad_dur=2,areverse",
                             "-q:a", "0", "-write_xing", "0"});
    const struct {
        std::string file;
        double before, after;  // seconds, the stream's length before the run and after it
    } cases[] = {{two, 2.0, 2.0}, {guessed, -1, 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TearDown();
        SetUp();
        ASSERT_EQ(add_reader(c.file), S_OK);
        add_collector();
        ASSERT_TRUE(SUCCEEDED(graph->Render(out.p)));
        Ref<IMediaSeeking> seeking;
        graph->QueryInterface(IID_IMediaSeeking, seeking.out());
        LONGLONG duration = -1;
        ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
        if (c.before > 0)
            EXPECT_NEAR(double(duration) / media::kUnitsPerSecond, c.before, 0.03);
        else
            EXPECT_GT(double(duration) / media::kUnitsPerSecond, 2 * c.after);
        ASSERT_EQ(run_to_end(), EC_COMPLETE);
        ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
        EXPECT_NEAR(double(duration) / media::kUnitsPerSecond, c.after, 0.03);
        EXPECT_NEAR(double(duration), double(collector->last_stop), 0.03 * media::kUnitsPerSecond);
    }
}

TEST_F(MediaGraph, AStreamOfNothingButDamageAbortsWithAnError) {
    // An M4A whose index is intact but whose audio payload is noise: every packet arrives, and
    // none decodes.
    testsupport::TempDir dir;
    std::string damaged = dir.file("noise.m4a");
    std::filesystem::copy_file(media_fixtures::path("m4a"), damaged);
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::mt19937 noise(7);
        size_t at = 0;
        while (at + 8 <= bytes.size()) {
            uint32_t size = (uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) |
                            (uint8_t(bytes[at + 2]) << 8) | uint8_t(bytes[at + 3]);
            if (size < 8) break;
            if (std::string(&bytes[at + 4], 4) == "mdat") {
                for (size_t i = at + 8; i < at + size && i < bytes.size(); ++i) bytes[i] = char(noise());
            }
            at += size;
        }
        f.seekp(0);
        f.write(bytes.data(), long(bytes.size()));
    }
    ASSERT_EQ(add_reader(damaged), S_OK);
    add_null_renderer();
    ASSERT_TRUE(SUCCEEDED(graph->Render(out.p)));
    EXPECT_EQ(run_to_end(), EC_ERRORABORT);
}

}  // namespace
