#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "held.h"
#include "test_filters.h"

using namespace quartz_test;

namespace {

IPin* pin_of(CBaseFilter* filter, int n) { return filter->GetPin(n); }

// Connected pins hold each other's filters, as on Windows: without a graph to remove the filters,
// the test takes the connections apart itself.
void disconnect_all(std::initializer_list<CBaseFilter*> filters) {
    for (CBaseFilter* f : filters) {
        for (int i = 0; i < f->GetPinCount(); ++i) f->GetPin(i)->Disconnect();
    }
}

// Drives the filters of a chain without a graph manager: downstream first, as a graph does.
void set_state(std::initializer_list<CBaseFilter*> downstream_first, FILTER_STATE state) {
    for (CBaseFilter* f : downstream_first) {
        HRESULT hr = state == State_Stopped ? f->Stop() : state == State_Paused ? f->Pause() : f->Run(0);
        ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    }
}

TEST(BaseClasses, InPlaceChainPassesTheSourceBuffersThroughUnchanged) {
    Held<ToneSource> source(new ToneSource());
    Held<WatchingFilter> first(new WatchingFilter());
    Held<WatchingFilter> second(new WatchingFilter());
    Held<RecordingRenderer> renderer(new RecordingRenderer());

    ASSERT_EQ(pin_of(source.get(), 0)->Connect(pin_of(first.get(), 0), nullptr), S_OK);
    ASSERT_EQ(pin_of(first.get(), 1)->Connect(pin_of(second.get(), 0), nullptr), S_OK);
    ASSERT_EQ(pin_of(second.get(), 1)->Connect(pin_of(renderer.get(), 0), nullptr), S_OK);

    set_state({renderer.get(), second.get(), first.get(), source.get()}, State_Running);
    ASSERT_TRUE(renderer->WaitForEnd(10000));
    set_state({renderer.get(), second.get(), first.get(), source.get()}, State_Stopped);

    EXPECT_EQ(renderer->frames(), 44100);
    EXPECT_EQ(renderer->wrongFrames(), 0);
    EXPECT_EQ(renderer->samples(), 10);
    // No copy anywhere: every filter saw the very buffers the source filled.
    std::vector<BYTE*> filled = source->pin()->filled();
    EXPECT_EQ(first->seen(), filled);
    EXPECT_EQ(second->seen(), filled);
    EXPECT_EQ(renderer->seen(), filled);
    EXPECT_FALSE(source->pin()->WorkerRunning());
    disconnect_all({source.get(), first.get(), second.get(), renderer.get()});
}

TEST(BaseClasses, TransformDeliversCopiesInItsOwnBuffers) {
    ToneSettings coded;
    coded.subtype = MEDIASUBTYPE_TestCoded;
    Held<ToneSource> source(new ToneSource(coded));
    Held<TestConverter> converter(new TestConverter());
    Held<RecordingRenderer> renderer(new RecordingRenderer());

    ASSERT_EQ(pin_of(source.get(), 0)->Connect(pin_of(converter.get(), 0), nullptr), S_OK);
    ASSERT_EQ(pin_of(converter.get(), 1)->Connect(pin_of(renderer.get(), 0), nullptr), S_OK);
    set_state({renderer.get(), converter.get(), source.get()}, State_Running);
    ASSERT_TRUE(renderer->WaitForEnd(10000));
    set_state({renderer.get(), converter.get(), source.get()}, State_Stopped);

    EXPECT_EQ(renderer->frames(), 44100);
    EXPECT_EQ(renderer->wrongFrames(), 0);
    for (BYTE* p : renderer->seen()) {
        for (BYTE* q : source->pin()->filled()) EXPECT_NE(p, q);
    }
    disconnect_all({source.get(), converter.get(), renderer.get()});
}

TEST(BaseClasses, ConnectionRefusalsLeaveBothPinsFree) {
    ToneSettings coded;
    coded.subtype = MEDIASUBTYPE_TestCoded;
    Held<ToneSource> codedSource(new ToneSource(coded));
    Held<ToneSource> pcmSource(new ToneSource());
    Held<WatchingFilter> watcher(new WatchingFilter());
    Held<RecordingRenderer> renderer(new RecordingRenderer());
    Held<RecordingRenderer> other(new RecordingRenderer());

    // A type the renderer does not take.
    EXPECT_TRUE(FAILED(pin_of(codedSource.get(), 0)->Connect(pin_of(renderer.get(), 0), nullptr)));
    // A transform's output before its input.
    EXPECT_TRUE(FAILED(pin_of(watcher.get(), 1)->Connect(pin_of(renderer.get(), 0), nullptr)));
    // Two outputs.
    EXPECT_TRUE(FAILED(pin_of(pcmSource.get(), 0)->Connect(pin_of(watcher.get(), 1), nullptr)));
    CBaseFilter* all[] = {codedSource.get(), pcmSource.get(), watcher.get(), renderer.get()};
    for (CBaseFilter* f : all) {
        for (int i = 0; i < f->GetPinCount(); ++i) {
            IPin* peer = nullptr;
            EXPECT_EQ(f->GetPin(i)->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
            EXPECT_EQ(peer, nullptr);
        }
    }

    ASSERT_EQ(pin_of(pcmSource.get(), 0)->Connect(pin_of(renderer.get(), 0), nullptr), S_OK);
    EXPECT_EQ(pin_of(pcmSource.get(), 0)->Connect(pin_of(other.get(), 0), nullptr), VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(renderer->Pause(), S_OK);
    EXPECT_EQ(pin_of(renderer.get(), 0)->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(renderer->Stop(), S_OK);
    EXPECT_EQ(pin_of(renderer.get(), 0)->Disconnect(), S_OK);
    EXPECT_EQ(pin_of(pcmSource.get(), 0)->Disconnect(), S_OK);
    EXPECT_EQ(pin_of(pcmSource.get(), 0)->Disconnect(), S_FALSE);
}

// A renderer's seeking pass-through asks upstream for the stop position at the end of the stream,
// on the streaming thread, which may be inside the in-place filter's EndOfStream, holding its
// streaming lock, while Stop holds the filter's lock and waits for that streaming lock. The
// question must pass the filter without its lock.
TEST(BaseClasses, SeekingThroughAFilterDoesNotWaitForItsStateLock) {
    Held<ToneSource> source(new ToneSource());
    Held<WatchingFilter> watcher(new WatchingFilter());
    ASSERT_EQ(pin_of(source.get(), 0)->Connect(pin_of(watcher.get(), 0), nullptr), S_OK);
    IMediaSeeking* seeking = nullptr;
    ASSERT_EQ(pin_of(watcher.get(), 1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);

    LONGLONG stop = 0;
    HRESULT hr = E_FAIL;
    std::atomic<bool> answered{false};
    std::thread streaming;
    {
        CAutoLock stopping(watcher->pStateLock());
        streaming = std::thread([&] {
            hr = seeking->GetStopPosition(&stop);
            answered = true;
        });
        for (int waited = 0; waited < 200 && !answered; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(answered) << "the stop position waited for the filter's lock";
    }
    streaming.join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(stop, ToneSettings{}.duration);
    seeking->Release();
    disconnect_all({source.get(), watcher.get()});
}

TEST(BaseClasses, AllocatorPoolWaitsForReturnedSamplesAndWakesOnDecommit) {
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(CMemAllocator::Create(&allocator), S_OK);
    ALLOCATOR_PROPERTIES want{2, 100, 16, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&want, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 2);
    EXPECT_GE(actual.cbBuffer, 100);

    IMediaSample* s = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample *a = nullptr, *b = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    BYTE* pa = nullptr;
    a->GetPointer(&pa);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pa) % 16, 0u);
    EXPECT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(allocator->SetProperties(&want, &actual), VFW_E_ALREADY_COMMITTED);

    // A waiter gets the sample that comes back.
    IMediaSample* got = nullptr;
    std::thread waiter([&] { allocator->GetBuffer(&got, nullptr, nullptr, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    a->SetActualDataLength(7);
    a->Release();
    waiter.join();
    ASSERT_NE(got, nullptr);
    // Back in the pool with its properties cleared.
    EXPECT_EQ(got->GetActualDataLength(), got->GetSize());

    // Decommit wakes a waiter with VFW_E_NOT_COMMITTED; the memory stays until the samples return.
    HRESULT waited = S_OK;
    std::thread second([&] { waited = allocator->GetBuffer(&s, nullptr, nullptr, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(allocator->Decommit(), S_OK);
    second.join();
    EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(allocator->SetProperties(&want, &actual), VFW_E_BUFFERS_OUTSTANDING);
    got->Release();
    b->Release();
    EXPECT_EQ(allocator->SetProperties(&want, &actual), S_OK);
    allocator->Release();
}

}  // namespace
