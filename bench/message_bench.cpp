// Message throughput between two threads, and what an idle message loop costs.
//   build/default/bench/message_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <windows.h>

#include <time.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<long> g_dispatched{0};

LRESULT CALLBACK counting_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_USER) {
        g_dispatched.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

LPCSTR counting_class() {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = counting_proc;
        wc.lpszClassName = "CountingWindow";
        return RegisterClassA(&wc) != 0;
    }();
    return registered ? "CountingWindow" : nullptr;
}

// A thread with one window and a GetMessageA/DispatchMessageA loop, as the graph host's thread has.
class PumpThread {
public:
    PumpThread() {
        thread_ = std::thread([this] {
            thread_id_ = GetCurrentThreadId();
            hwnd_ = CreateWindowExA(0, counting_class(), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                    nullptr);
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
            DestroyWindow(hwnd_.load());
        });
        while (!hwnd_) std::this_thread::yield();
    }
    ~PumpThread() {
        PostThreadMessageA(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

private:
    std::atomic<DWORD> thread_id_{0};
    std::atomic<HWND> hwnd_{nullptr};
    std::thread thread_;
};

// One thread posts, the window's own thread fetches and dispatches. Each iteration is a batch that
// the consumer has fully dispatched before the next begins, so the figure is end to end.
void BM_PostAndDispatchAcrossThreads(benchmark::State& state) {
    const long batch = state.range(0);
    PumpThread pump;
    HWND hwnd = pump.hwnd();
    for (auto _ : state) {
        long target = g_dispatched.load() + batch;
        for (long i = 0; i < batch; ++i)
            while (!PostMessageA(hwnd, WM_USER, static_cast<WPARAM>(i), 0)) std::this_thread::yield();  // queue full
        while (g_dispatched.load(std::memory_order_relaxed) < target) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndDispatchAcrossThreads)->Arg(1000)->Arg(10000)->UseRealTime();

// Sends across threads: each one waits for the owner's loop to deliver it.
void BM_SendAcrossThreads(benchmark::State& state) {
    PumpThread pump;
    HWND hwnd = pump.hwnd();
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(hwnd, WM_USER, 0, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendAcrossThreads)->UseRealTime();

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A loop that waits 300 ms in GetMessageA, for a posted message or for its timer: the CPU time the
// waiting thread used, per second of waiting.
void BM_IdleGetMessage(benchmark::State& state) {
    const bool with_timer = state.range(0) != 0;
    double cpu_per_idle_second = 0;
    for (auto _ : state) {
        std::atomic<DWORD> waiter_id{0};
        double cpu = 0;
        std::thread waiter([&] {
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
            if (with_timer) SetTimer(nullptr, 0, 300, nullptr);
            waiter_id = GetCurrentThreadId();
            double before = thread_cpu_seconds();
            GetMessageA(&msg, nullptr, 0, 0);
            cpu = thread_cpu_seconds() - before;
        });
        while (!waiter_id) std::this_thread::yield();
        if (!with_timer) {
            Sleep(300);
            PostThreadMessageA(waiter_id, WM_USER, 0, 0);
        }
        waiter.join();
        cpu_per_idle_second = cpu / 0.3;
    }
    state.counters["cpu_ms_per_idle_s"] = cpu_per_idle_second * 1000;
}
BENCHMARK(BM_IdleGetMessage)->ArgName("timer")->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
