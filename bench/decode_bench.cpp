// Decodes one file through a filter graph as the manager builds it, with no clock: the Async File
// Reader (the WM ASF Reader for .wma) rendered into a Null Renderer, run to EC_COMPLETE. The
// whole process is timed against the ffmpeg program by bench/decode_bench.sh.
//   decode_bench FILE        exit status 0 when the stream ran to its end
#include <cstdio>
#include <string>

#include <dshow.h>

namespace {

// Owns one COM reference and releases it at scope exit. out() hands the bare slot to a creating
// call and releases nothing first, so it needs a Ref that is still empty.
template <class T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    void** out() { return reinterpret_cast<void**>(&p); }
};

int fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "decode_bench: %s failed (0x%08X)\n", what, unsigned(hr));
    return 1;
}

// Locals are destroyed in reverse order, so every early return releases the pins, filters and
// control interfaces before the graph itself.
int decode(const std::string& path) {
    Ref<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out());
    if (FAILED(hr)) return fail("creating the graph", hr);

    // The match is case-sensitive and needs something before the suffix: "a.wma" picks the ASF
    // reader, while "a.WMA" goes to the async reader.
    bool wma = path.size() > 4 && path.compare(path.size() - 4, 4, ".wma") == 0;
    Ref<IBaseFilter> source;
    hr = CoCreateInstance(wma ? CLSID_WMAsfReader : CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                          source.out());
    if (FAILED(hr)) return fail("creating the source", hr);
    Ref<IFileSourceFilter> file;
    source->QueryInterface(IID_IFileSourceFilter, file.out());
    std::u16string wide(path.begin(), path.end());
    if (!file.p || FAILED(hr = file->Load(wide.c_str(), nullptr))) return fail("loading the file", hr);
    graph->AddFilter(source.p, nullptr);

    Ref<IBaseFilter> renderer;
    hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter, renderer.out());
    if (FAILED(hr)) return fail("creating the null renderer", hr);
    // The renderer must be in the graph before Render runs, since graph building tries filters
    // already present before it brings in others.
    graph->AddFilter(renderer.p, nullptr);

    Ref<IEnumPins> pins;
    source->EnumPins(&pins.p);
    IPin* pin = nullptr;
    while (pins.p && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        if (dir == PINDIR_OUTPUT) hr = graph->Render(pin);
        // Released before the check, so a failed Render does not leak the pin. For an input pin hr
        // still holds an earlier success.
        pin->Release();
        if (FAILED(hr)) return fail("rendering", hr);
    }

    Ref<IMediaFilter> timing;
    graph->QueryInterface(IID_IMediaFilter, timing.out());
    // Has to come before Run; otherwise the graph picks a default clock and samples may wait for
    // their presentation times.
    if (timing.p) timing->SetSyncSource(nullptr);
    Ref<IMediaControl> control;
    Ref<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, control.out());
    graph->QueryInterface(IID_IMediaEvent, events.out());
    if (!control.p || !events.p) return fail("asking the graph for control", E_NOINTERFACE);
    if (FAILED(hr = control->Run())) return fail("running", hr);
    LONG code = 0;
    for (;;) {
        LONG_PTR p1 = 0, p2 = 0;
        // The limit is 60 seconds for each wait, not for the whole run. A timeout leaves without
        // EC_COMPLETE, so the result is a failure.
        if (events->GetEvent(&code, &p1, &p2, 60000) != S_OK) break;
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) break;
    }
    control->Stop();
    return code == EC_COMPLETE ? 0 : fail("running to the end", E_FAIL);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_bench FILE\n");
        return 2;
    }
    CoInitialize(nullptr);
    // decode() returns with its references already dropped, as they must be before CoUninitialize.
    int status = decode(argv[1]);
    CoUninitialize();
    return status;
}
