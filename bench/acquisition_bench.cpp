// A whole acquisition through the manager: a minute of audio made by ffmpeg, from
// StartAcquisition to ACQNOTIFY_COMPLETE, with one or three counting acquirers, the client's
// thread pumping messages. The counter "audio_x" is seconds of audio per second of wall time.
//   build/default/bench/acquisition_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "counting_acquirer.h"
#include "manager/InfogleanManager.h"
#include "message_pump.h"
#include "scratch_prefix.h"
#include "temp_prefix.h"

CComModule _Module;

namespace {

constexpr double kSeconds = 60.0;

CLSID AcquirerClsid(int n) { return acquirertest::CountingClsid(n); }

struct Client {
    int completes = 0;
    static void CALLBACK Proc(LONG code, LPVOID, LONG_PTR user) {
        if (code == ACQNOTIFY_COMPLETE || code == ACQNOTIFY_ERROR || code == ACQNOTIFY_UNSUPPORTED)
            ++reinterpret_cast<Client*>(user)->completes;
    }
};

testsupport::TempDir& MediaDir() {
    static testsupport::TempDir dir("acquisition-bench");
    return dir;
}

const std::string& Media(const char* name) {
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it == made.end()) it = made.emplace(name, acquirertest::MakeMediaFile(MediaDir().path(), name, kSeconds)).first;
    return it->second;
}

void BM_Acquisition(benchmark::State& state, const char* file) {
    const int acquirers = static_cast<int>(state.range(0));
    const std::string& path = Media(file);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        std::vector<std::unique_ptr<acquirertest::CountingAcquirerClass>> classes;
        std::vector<ACQUIRERINFO> selection;
        for (int i = 1; i <= acquirers; ++i) {
            classes.push_back(std::make_unique<acquirertest::CountingAcquirerClass>(AcquirerClsid(i), "bench"));
            ACQUIRERINFO info{};
            info.clsid = AcquirerClsid(i);
            selection.push_back(info);
        }
        CComObject<CInfogleanManager>* manager = nullptr;
        CComObject<CInfogleanManager>::CreateInstance(&manager);
        manager->AddRef();
        Client client;
        manager->SetNotifyCallback(&Client::Proc, reinterpret_cast<LONG_PTR>(&client));
        manager->SetMediaFile(path.c_str());
        manager->AddAcquirers(selection.data(), ULONG(selection.size()));
        for (auto _ : state) {
            client.completes = 0;
            if (FAILED(manager->StartAcquisition())) {
                state.SkipWithError("the acquisition did not start");
                break;
            }
            testsupport::pump_messages_until([&] { return client.completes > 0; }, std::chrono::minutes(2));
        }
        state.counters["audio_x"] =
            benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
        manager->Release();
    }
    CoUninitialize();
}

BENCHMARK_CAPTURE(BM_Acquisition, wav, "minute.wav")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Acquisition, flac, "minute.flac")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Acquisition, mp3, "minute.mp3")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    static ScratchPrefix prefix("acquisition-bench-prefix");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
